/*
 * Builds two workflow panels for one audio clip of a song snapshot: recording cleanup (mains hum,
 * isolated clicks and steady noise from a learned profile) and pitch editing with audio-to-MIDI.
 * Each panel reads its clip's source range once at construction, collects settings from its
 * controls, and calls the base Panel's run with a background job plus a completion step. The job
 * captures only copies and shared pointers, and only the completion touches the panel. Previews
 * render an excerpt and play it as a preview song. Apply copies the source song into a draft, the
 * job edits that draft and the completion commits it under an undo label. Input checks throw
 * std::invalid_argument with a sentence meant for the user.
 */
#include "workspace/workflow/CleanupPitchEditors.h"

#include "audio/cleanup/AudioCleanupOptions.h"
#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/AudioCleanupResult.h"
#include "audio/cleanup/AudioClipCleanup.h"
#include "audio/cleanup/AudioNoiseProfile.h"
#include "audio/pitch/AudioClipPitchCorrection.h"
#include "audio/pitch/AudioPitchRender.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "audio/pitch/PitchNotesToMidi.h"
#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using workflow_detail::buildPreviewSong;
using workflow_detail::commitLabelEdits;
using workflow_detail::findSourceAudioClip;
using workflow_detail::findSourceTrackIndex;
using workflow_detail::fixedText;
using workflow_detail::parseDecimal;
using workflow_detail::parseSourceFrames;
using workflow_detail::setUpButton;
using workflow_detail::setUpCaption;
using workflow_detail::setUpField;
using workflow_detail::themeTableHeader;

double sourceSeconds(const AudioCleanupSource& range)
{
    // Length of the clip's source range in seconds; 96000 frames at 48000 Hz give 2.0. It caps the
    // default lengths typed into the range fields.
    return static_cast<double>(range.frameCount) / static_cast<double>(range.audio->sampleRate);
}

// Frames within a clip's source range.
struct FrameRange
{
    // Offset from the start of the clip's source range, not from the start of the asset; callers
    // add clipSource.startFrame to get asset frames.
    std::uint64_t start = 0;
    // Number of frames; zero is allowed by fits.
    std::uint64_t length = 0;
};

// The excerpt alone as a preview song, played in the direction the clip plays in `song`.
Song excerptPreview(const Song& song, const std::string& trackId, const std::string& clipId,
                    std::shared_ptr<const AudioAsset> audio, std::uint64_t start, std::uint64_t length)
{
    // The clip is looked up in the given song by track and clip id, so a preview plays forwards or
    // reversed the same way the clip does.
    const bool reversed = findSourceAudioClip(song, trackId, clipId).reversed;
    return buildPreviewSong(std::move(audio), start, length, reversed);
}

// ---------------------------------------------------------------------------------------------
// Recording cleanup

struct CleanupSliderSetting
{
    // Shown both as the slider's caption and as its name.
    const char* caption;
    // Becomes the slider's component ID.
    const char* id;
    // The minimum, maximum and step feed setRange, so a step of 1.0 keeps harmonics whole.
    double minimum;
    double maximum;
    double step;
    // The value the slider shows before any edit.
    double initial;
};

// Rows are read by index through the CleanupSlider enum, so their order must match the enum, and
// the count of 7 must match the sliderCaptions and sliders arrays.
constexpr std::array<CleanupSliderSetting, 7> cleanupSliderSettings { {
    { "Hum harmonics", "cleanup.harmonics", 1.0, 16.0, 1.0, 4.0 },
    { "Notch bandwidth (Hz)", "cleanup.bandwidth", 0.25, 10.0, 0.25, 2.0 },
    { "Hum reduction (dB)", "cleanup.hum-amount", 0.0, 60.0, 1.0, 36.0 },
    { "Click threshold", "cleanup.threshold", 3.0, 20.0, 0.1, 6.0 },
    { "Maximum click width (ms)", "cleanup.click-width", 0.02, 2.0, 0.01, 0.5 },
    { "Noise reduction (dB)", "cleanup.noise-amount", 0.0, 30.0, 0.5, 12.0 },
    { "Noise sensitivity", "cleanup.sensitivity", 0.5, 3.0, 0.1, 1.5 },
} };

// Indexes both cleanupSliderSettings and the sliders array, so the values double as positions in
// them.
enum CleanupSlider
{
    harmonicsSlider,
    bandwidthSlider,
    humAmountSlider,
    thresholdSlider,
    clickWidthSlider,
    noiseAmountSlider,
    sensitivitySlider,
};

// The recording cleanup dialog for one audio clip; it learns an optional noise profile from a
// passage, previews a processed excerpt, and applies cleanup to the whole clip in a draft song.
class CleanupPanel final : public workflow_detail::Panel
{
public:
    // clipSource is built from trackId and clipId in the initializer list, which works only
    // because those two members are declared before clipSource; reordering the declarations would
    // hand it empty ids.
    CleanupPanel(std::shared_ptr<const Song> sourceSong, std::string sourceTrackId, std::string sourceClipId,
                 WorkflowEditorCallbacks hostCallbacks)
        : Panel(
              std::move(sourceSong), std::move(hostCallbacks), "Recording cleanup",
              "Reduce narrow mains hum, isolated clicks or steady noise. Compare the dry audio; the complete "
              "original stays available for Revert.")
        , trackId(std::move(sourceTrackId))
        , clipId(std::move(sourceClipId))
        , clipSource(cleanupSourceForClip(*source, findSourceTrackIndex(*source, trackId), clipId))
    {
        // The three effect toggles are read only when options are gathered; none of them changes
        // which buttons are enabled.
        setUpButton(content, humToggle, "Reduce mains hum", "cleanup.hum");
        setUpButton(content, clicksToggle, "Repair isolated clicks", "cleanup.clicks");
        setUpButton(content, noiseToggle, "Reduce steady noise", "cleanup.noise");
        setUpButton(content, noiseOnlyToggle, "This selection contains noise only, without speech or music",
                    "cleanup.noise-only");

        mainsBox.setName("Mains frequency");
        mainsBox.setComponentID("cleanup.frequency");
        // Item id 1 is 50 Hz and id 2 is 60 Hz; cleanupOptions maps id 1 to 50 and any other id to
        // 60.
        mainsBox.addItem("50 Hz", 1);
        mainsBox.addItem("60 Hz", 2);
        mainsBox.setSelectedId(2, juce::dontSendNotification);
        content.addAndMakeVisible(mainsBox);

        // Each slider and its caption are set up from the matching row of cleanupSliderSettings.
        for (std::size_t i = 0; i < cleanupSliderSettings.size(); ++i)
        {
            const auto& entry = cleanupSliderSettings[i];
            setUpCaption(content, sliderCaptions[i], entry.caption);
            auto& slider = sliders[i];
            slider.setName(entry.caption);
            slider.setComponentID(entry.id);
            slider.setSliderStyle(juce::Slider::LinearHorizontal);
            // An 82 by 24 text box to the right; the false leaves it editable, so values can be
            // typed.
            slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 82, 24);
            slider.setRange(entry.minimum, entry.maximum, entry.step);
            slider.setValue(entry.initial, juce::dontSendNotification);
            content.addAndMakeVisible(slider);
        }

        setUpCaption(content, noiseCaption, "Noise profile - source seconds within this clip");
        setUpCaption(content, noiseStartCaption, "Start seconds");
        setUpCaption(content, noiseLengthCaption, "Length seconds");
        setUpCaption(content, previewCaption,
                     "Original / Processed comparison - same source range, at most 30 seconds");
        setUpCaption(content, previewStartCaption, "Start seconds");
        setUpCaption(content, previewLengthCaption, "Length seconds");

        // Default lengths are capped by the clip: for a 0.3 s source the noise length starts at
        // 0.3 instead of 0.5, and the preview at 0.3 instead of 5.
        const double seconds = sourceSeconds(clipSource);
        setUpField(content, noiseStartEditor, "Noise profile start seconds", "cleanup.noise-start", "0");
        setUpField(content, noiseLengthEditor, "Noise profile length seconds", "cleanup.noise-length",
                   fixedText(std::min(0.5, seconds), 6));
        setUpField(content, previewStartEditor, "Preview start seconds", "cleanup.preview-start", "0");
        setUpField(content, previewLengthEditor, "Preview length seconds", "cleanup.preview-length",
                   fixedText(std::min(5.0, seconds), 6));

        setUpButton(content, learnButton, "Learn noise profile", "cleanup.learn");
        setUpButton(content, originalButton, "Original", "cleanup.original");
        setUpButton(content, processedButton, "Processed", "cleanup.processed");
        setUpButton(content, stopButton, "Stop preview", "cleanup.stop");
        setUpButton(content, applyButton, "Apply cleanup", "cleanup.apply");

        // Confirming or clearing noise-only changes whether Learn is enabled.
        noiseOnlyToggle.onClick = [this] { updateControls(); };
        const auto forgetProfile = [this]
        {
            // A profile belongs to the passage it was learned from; a new passage must be confirmed
            // and learned again.
            noiseProfile.reset();
            // The toggle is cleared without a notification, so updateControls is called explicitly
            // on the next line.
            noiseOnlyToggle.setToggleState(false, juce::dontSendNotification);
            updateControls();
        };
        // Any edit to either noise range field drops the learned profile.
        noiseStartEditor.onTextChange = forgetProfile;
        noiseLengthEditor.onTextChange = forgetProfile;
        // Every click that can throw runs through guarded; Stop does not need it.
        learnButton.onClick = [this] { guarded([this] { learnProfile(); }); };
        originalButton.onClick = [this] { guarded([this] { playOriginal(); }); };
        processedButton.onClick = [this] { guarded([this] { process(false); }); };
        applyButton.onClick = [this] { guarded([this] { process(true); }); };
        stopButton.onClick = [this] { stopOwnAudition(); };

        setSize(780, 620);
        // Sets the initial enabled states before the panel is first shown.
        refreshBusyState();
    }

    // Fixed positions inside a content area of width w; only widths follow w.
    void layoutContent(int w) override
    {
        humToggle.setBounds(8, 4, 210, 28);
        mainsBox.setBounds(230, 4, 125, 28);
        // Places a caption in the left 205 pixels and its slider across the rest, w - 225 wide.
        const auto pair = [this, w](int index, int y)
        {
            sliderCaptions[static_cast<std::size_t>(index)].setBounds(8, y, 205, 27);
            sliders[static_cast<std::size_t>(index)].setBounds(215, y, w - 225, 27);
        };
        // Harmonics, bandwidth and hum reduction are the first three enum values, so they land at
        // y 40, 74 and 108 under the hum toggle.
        for (int i = 0; i < 3; ++i)
            pair(i, 40 + 34 * i);
        clicksToggle.setBounds(8, 148, w - 16, 28);
        pair(thresholdSlider, 182);
        pair(clickWidthSlider, 216);
        noiseToggle.setBounds(8, 256, w - 16, 28);
        pair(noiseAmountSlider, 290);
        pair(sensitivitySlider, 324);
        noiseCaption.setBounds(8, 364, w - 16, 28);
        noiseStartCaption.setBounds(8, 397, 110, 28);
        noiseStartEditor.setBounds(122, 397, 120, 28);
        noiseLengthCaption.setBounds(260, 397, 110, 28);
        noiseLengthEditor.setBounds(374, 397, 120, 28);
        noiseOnlyToggle.setBounds(8, 432, w - 16, 28);
        learnButton.setBounds(8, 467, 190, 28);
        previewCaption.setBounds(8, 507, w - 16, 28);
        previewStartCaption.setBounds(8, 540, 110, 28);
        previewStartEditor.setBounds(122, 540, 120, 28);
        previewLengthCaption.setBounds(260, 540, 110, 28);
        previewLengthEditor.setBounds(374, 540, 120, 28);
        originalButton.setBounds(8, 580, 110, 30);
        processedButton.setBounds(126, 580, 110, 30);
        stopButton.setBounds(244, 580, 125, 30);
        // Apply is aligned to the right edge; it ends at y 656, inside the 670 pixels of
        // contentHeight.
        applyButton.setBounds(w - 165, 624, 157, 32);
        contentHeight = 670;
    }

    // Processed and Apply need the panel idle and its source current; Learn also needs the
    // noise-only confirmation.
    void updateControls() override
    {
        const bool ready = !isBusy() && !isStale();
        learnButton.setEnabled(ready && noiseOnlyToggle.getToggleState());
        processedButton.setEnabled(ready);
        applyButton.setEnabled(ready);
    }

private:
    // Converts the two fields' seconds into frames of the clip source at its sample rate, with the
    // source's frame count passed to parseSourceFrames as the bound.
    [[nodiscard]] FrameRange readRange(const juce::TextEditor& startField,
                                       const juce::TextEditor& lengthField) const
    {
        const double rate = clipSource.audio->sampleRate;
        return { static_cast<std::uint64_t>(
                     parseSourceFrames(startField.getText(), rate, clipSource.frameCount, false)),
                 static_cast<std::uint64_t>(
                     parseSourceFrames(lengthField.getText(), rate, clipSource.frameCount, true)) };
    }

    [[nodiscard]] bool fits(FrameRange range) const
    {
        // Checked as start < frameCount and then frameCount - start >= length, so the unsigned
        // subtraction cannot wrap and start + length is never formed. With 1000 frames: start 900,
        // length 100 fits; length 101 does not; start 1000 fails even with length 0.
        return range.start < clipSource.frameCount && clipSource.frameCount - range.start >= range.length;
    }

    void learnProfile()
    {
        // Learning from a passage that holds music or speech would be refused here before any
        // range is read.
        if (!noiseOnlyToggle.getToggleState())
            throw std::invalid_argument(
                "Confirm that the selected passage contains noise only before learning it.");
        const auto range = readRange(noiseStartEditor, noiseLengthEditor);
        if (!fits(range))
            throw std::invalid_argument("The noise profile range must stay inside this clip's source.");
        // The passage in asset frames: the clip's source start plus the field's offset.
        const AudioCleanupSource passage { clipSource.audio, clipSource.startFrame + range.start,
                                           range.length };
        // A shared slot the background job writes and the completion reads; neither lambda holds
        // the panel while the job runs.
        auto learned = std::make_shared<std::shared_ptr<AudioNoiseProfile>>();
        run(
            "Learning the noise-only passage...",
            [passage, learned](const AudioCleanupCallbacks& jobCallbacks) {
                *learned = std::make_shared<AudioNoiseProfile>(learnAudioNoiseProfile(passage, jobCallbacks));
            },
            [this, learned]
            {
                // The profile becomes visible to cleanupOptions only here, after the job finished.
                noiseProfile = *learned;
                showStatus("Noise profile learned. Compare Original and Processed before applying.");
            });
    }

    [[nodiscard]] FrameRange previewRange() const
    {
        const auto range = readRange(previewStartEditor, previewLengthEditor);
        // The 30 second cap is counted in frames at the source rate; at 48000 Hz that is 1,440,000
        // frames.
        if (!fits(range) || range.length > static_cast<std::uint64_t>(clipSource.audio->sampleRate) * 30)
            throw std::invalid_argument("Preview must fit inside the source and be at most 30 seconds.");
        return range;
    }

    void playOriginal()
    {
        // The same range check as Processed, so Original and Processed always compare the same
        // excerpt.
        const auto range = previewRange();
        startPreview(excerptPreview(*source, trackId, clipId, clipSource.audio,
                                    clipSource.startFrame + range.start, range.length));
        showStatus("Playing the original dry source excerpt.");
    }

    // Reads every control into one options value; validateCleanupOptions may throw before the
    // profile check.
    [[nodiscard]] AudioCleanupOptions cleanupOptions() const
    {
        AudioCleanupOptions options;
        options.humEnabled = humToggle.getToggleState();
        options.mainsHz = mainsBox.getSelectedId() == 1 ? 50 : 60;
        // The slider's step of 1 keeps this a whole number before the cast.
        options.harmonics = static_cast<std::int32_t>(sliders[harmonicsSlider].getValue());
        options.notchWidthHz = sliders[bandwidthSlider].getValue();
        options.humReductionDb = sliders[humAmountSlider].getValue();
        options.clicksEnabled = clicksToggle.getToggleState();
        options.clickThreshold = sliders[thresholdSlider].getValue();
        options.maxClickWidthMs = sliders[clickWidthSlider].getValue();
        options.noiseEnabled = noiseToggle.getToggleState();
        options.noiseReductionDb = sliders[noiseAmountSlider].getValue();
        options.noiseSensitivity = sliders[sensitivitySlider].getValue();
        validateCleanupOptions(options);
        // Noise reduction set to 0 dB needs no profile, even with the noise toggle on.
        if (options.noiseEnabled && options.noiseReductionDb != 0.0 && noiseProfile == nullptr)
            throw std::invalid_argument(
                "Select a noise-only passage and learn its profile before noise reduction.");
        return options;
    }

    void process(bool apply)
    {
        // Label edits still being typed are committed first, so the options below see them.
        commitLabelEdits(content);
        const auto options = cleanupOptions();
        // The job gets its own reference to the profile, so a later forgetProfile does not pull it
        // from under a running job.
        std::shared_ptr<const AudioNoiseProfile> profile = noiseProfile;
        const int trackIndex = findSourceTrackIndex(*source, trackId);
        auto result = std::make_shared<AudioCleanupResult>();
        auto draft = std::make_shared<Song>(*source);
        // Apply processes the whole clip and never reads the preview fields, so invalid preview
        // text does not block it.
        const auto range = apply ? FrameRange {} : previewRange();
        const AudioCleanupSource whole = clipSource;
        const std::string clip = clipId;

        // Apply edits the draft copy of the song in the job; the completion commits it as the
        // "Recording cleanup" step.
        if (apply)
        {
            run(
                "Preparing complete cleanup; original audio retained...",
                [draft, trackIndex, clip, options, profile, result](const AudioCleanupCallbacks& jobCallbacks)
                {
                    *result =
                        cleanupAudioClip(*draft, trackIndex, clip, options, profile.get(), jobCallbacks);
                },
                [this, draft] { commitDraft(std::move(*draft), "Recording cleanup"); });
            return;
        }
        // Preview renders only the chosen range from the unchanged clip source; the draft is used
        // afterwards only to find the clip's direction.
        run(
            "Preparing a dry cleanup comparison...",
            [whole, options, range, profile, result](const AudioCleanupCallbacks& jobCallbacks) {
                *result = previewAudioCleanup(whole, options, range.start, range.length, profile.get(),
                                              jobCallbacks);
            },
            [this, draft, result]
            {
                // Plays the rendered audio from the result's own start and frame count, not from
                // the requested range.
                startPreview(excerptPreview(*draft, trackId, clipId, result->audio, result->startFrame,
                                            result->frameCount));
                showStatus("Playing processed dry source. Clip timing, gain and fades apply after commit.");
            });
    }

    std::string trackId;
    std::string clipId;
    // Fixed at construction from the source song; all ranges here are offsets into it.
    AudioCleanupSource clipSource;
    // Null until a profile is learned, and reset whenever a noise range field changes.
    std::shared_ptr<AudioNoiseProfile> noiseProfile;
    juce::ToggleButton humToggle;
    juce::ToggleButton clicksToggle;
    juce::ToggleButton noiseToggle;
    juce::ToggleButton noiseOnlyToggle;
    juce::ComboBox mainsBox;
    std::array<juce::Label, 7> sliderCaptions;
    std::array<juce::Slider, 7> sliders;
    juce::Label noiseCaption;
    juce::Label noiseStartCaption;
    juce::Label noiseLengthCaption;
    juce::Label previewCaption;
    juce::Label previewStartCaption;
    juce::Label previewLengthCaption;
    juce::TextEditor noiseStartEditor;
    juce::TextEditor noiseLengthEditor;
    juce::TextEditor previewStartEditor;
    juce::TextEditor previewLengthEditor;
    juce::TextButton learnButton;
    juce::TextButton originalButton;
    juce::TextButton processedButton;
    juce::TextButton stopButton;
    juce::TextButton applyButton;
};

// ---------------------------------------------------------------------------------------------
// Pitch editing and audio to MIDI

enum PitchColumn
{
    // Column ids start at 1 because JUCE table headers do not accept 0 as a column id.
    useColumn = 1,
    startColumn,
    lengthColumn,
    detectedColumn,
    targetColumn,
    centsColumn,
    strengthColumn,
};

struct PitchColumnLayout
{
    int id;
    const char* header;
    int width;
};

// Header text and starting width for each column; the constructor adds them in this order.
constexpr std::array<PitchColumnLayout, 7> pitchColumns { {
    { useColumn, "Use", 44 },
    { startColumn, "Start s", 90 },
    { lengthColumn, "Length s", 90 },
    { detectedColumn, "Detected / confidence", 145 },
    { targetColumn, "Target MIDI", 95 },
    { centsColumn, "Cents", 75 },
    { strengthColumn, "Strength %", 90 },
} };

// Looks a header up by column id; an unknown id gives an empty string.
const char* pitchColumnHeader(int column)
{
    for (const auto& entry : pitchColumns)
        if (entry.id == column)
            return entry.header;
    return "";
}

// The semitone the note is corrected to, cents included.
double editedPitch(const AudioPitchNote& note)
{
    // For target 60 and -25 cents this is 59.75, the height at which the plot draws the note.
    return note.targetNote + note.cents / 100.0;
}

// The pitch editing dialog; it is also the model of its own note table. notes is the editable
// draft copied from the analysis, and cellErrors holds the table cells whose last edit was
// refused; the action buttons stay disabled while any remain.
class PitchPanel final : public workflow_detail::Panel, public juce::TableListBoxModel
{
public:
    PitchPanel(std::shared_ptr<const Song> sourceSong, std::string sourceTrackId, std::string sourceClipId,
               WorkflowEditorCallbacks hostCallbacks)
        : Panel(std::move(sourceSong), std::move(hostCallbacks), "Pitch editing / audio to MIDI",
                "For one vocal or instrument melody. Chords are unsupported. Audio retains cents; MIDI uses "
                "the "
                "nearest semitone.")
        , trackId(std::move(sourceTrackId))
        , clipId(std::move(sourceClipId))
        , clipSource(pitchSourceForClip(*source, findSourceTrackIndex(*source, trackId), clipId))
        , plot(*this)
    {
        setUpCaption(content, minimumHzCaption, "Minimum Hz");
        setUpCaption(content, maximumHzCaption, "Maximum Hz");
        setUpCaption(content, minimumNoteCaption, "Minimum note ms");
        setUpCaption(content, hint,
                     "Drag a note vertically in the contour, or edit exact values in the table.");
        hint.setName("Pitch editing hint");
        hint.setJustificationType(juce::Justification::topLeft);
        // Defaults of 50 to 1500 Hz and 60 ms are sent to the analyzer only when Analyze is
        // clicked.
        setUpField(content, minimumHzEditor, "Lowest detected frequency Hz", "pitch.minimum", "50");
        setUpField(content, maximumHzEditor, "Highest detected frequency Hz", "pitch.maximum", "1500");
        setUpField(content, minimumNoteEditor, "Minimum note duration milliseconds", "pitch.minimum-length",
                   "60");

        table.setName("Detected melody notes");
        table.setComponentID("pitch.notes");
        table.setModel(this);
        table.setRowHeight(27);
        for (const auto& entry : pitchColumns)
            table.getHeader().addColumn(entry.header, entry.id, entry.width, 30, -1,
                                        juce::TableHeaderComponent::defaultFlags);
        themeTableHeader(table.getHeader());
        content.addAndMakeVisible(table);

        setUpButton(content, formantsToggle, "Preserve formants", "pitch.formants");
        // Formant preservation starts on and is read only when a correction is prepared.
        formantsToggle.setToggleState(true, juce::dontSendNotification);
        setUpButton(content, analyzeButton, "Analyze melody", "pitch.analyze");
        setUpButton(content, originalButton, "Original", "pitch.original");
        setUpButton(content, correctedButton, "Corrected", "pitch.corrected");
        setUpButton(content, stopButton, "Stop preview", "pitch.stop");
        setUpButton(content, applyButton, "Apply pitch correction", "pitch.apply");
        setUpButton(content, midiButton, "Create MIDI track", "pitch.midi");

        plot.setName("Detected pitch contour; use the note table for exact keyboard edits");
        plot.setComponentID("pitch.contour");
        content.addAndMakeVisible(plot);

        analyzeButton.onClick = [this] { guarded([this] { analyzeSource(); }); };
        originalButton.onClick = [this] { guarded([this] { playOriginal(); }); };
        // Corrected, Apply and Create MIDI share process and differ only in the mode passed.
        correctedButton.onClick = [this] { guarded([this] { process(previewMode); }); };
        applyButton.onClick = [this] { guarded([this] { process(correctMode); }); };
        midiButton.onClick = [this] { guarded([this] { process(midiMode); }); };
        stopButton.onClick = [this] { stopOwnAudition(); };

        setSize(780, 620);
        refreshBusyState();
    }

    // Clearing the model keeps the table, destroyed later as a member, from calling back into a
    // panel whose body has already ended.
    ~PitchPanel() override { table.setModel(nullptr); }

    // Fixed vertical layout; the contour plot and note table stretch across the width.
    void layoutContent(int w) override
    {
        minimumHzCaption.setBounds(8, 0, 115, 23);
        minimumHzEditor.setBounds(8, 24, 115, 28);
        maximumHzCaption.setBounds(133, 0, 115, 23);
        maximumHzEditor.setBounds(133, 24, 115, 28);
        minimumNoteCaption.setBounds(258, 0, 150, 23);
        minimumNoteEditor.setBounds(258, 24, 120, 28);
        analyzeButton.setBounds(w - 156, 24, 148, 28);
        plot.setBounds(8, 65, w - 16, 150);
        table.setBounds(8, 225, w - 16, 220);
        hint.setBounds(8, 449, w - 16, 42);
        formantsToggle.setBounds(8, 495, 200, 28);
        originalButton.setBounds(8, 532, 110, 28);
        correctedButton.setBounds(126, 532, 110, 28);
        stopButton.setBounds(244, 532, 125, 28);
        applyButton.setBounds(8, 578, 210, 32);
        midiButton.setBounds(228, 578, 180, 32);
        contentHeight = 622;
    }

    void updateControls() override
    {
        // All three actions need an analysis, at least one note and no refused cell.
        const bool ready =
            !isBusy() && !isStale() && analysis != nullptr && !notes.empty() && cellErrors.empty();
        correctedButton.setEnabled(ready);
        applyButton.setEnabled(ready);
        midiButton.setEnabled(ready);
    }

    // Rows are the draft notes, not the analysis's own notes.
    int getNumRows() override { return static_cast<int>(notes.size()); }

    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override
    {
        workflow_detail::paintRowBackground(g, row, width, height, selected);
    }

    // Left empty because every cell is drawn by the component made in refreshComponentForCell.
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}

    // JUCE hands in the cell's previous component for reuse. Whatever is not returned must be
    // deleted here, which is why each type mismatch and out-of-range row deletes it.
    juce::Component* refreshComponentForCell(int row, int column, bool, juce::Component* existing) override
    {
        if (row < 0 || static_cast<std::size_t>(row) >= notes.size())
        {
            delete existing;
            return nullptr;
        }
        const auto& note = notes[static_cast<std::size_t>(row)];
        if (column == useColumn)
        {
            auto* toggle = dynamic_cast<juce::ToggleButton*>(existing);
            if (toggle == nullptr)
            {
                delete existing;
                toggle = new juce::ToggleButton("Use");
            }
            toggle->setName("Use detected note " + juce::String(row + 1));
            toggle->setComponentID("pitch.use." + juce::String(row));
            toggle->setToggleState(note.enabled, juce::dontSendNotification);
            // The callback is rebound on every refresh, so a reused toggle always reports the row
            // it now shows.
            toggle->onClick = [this, row, toggle] { useClicked(row, *toggle); };
            return toggle;
        }
        auto* label = dynamic_cast<juce::Label*>(existing);
        if (label == nullptr)
        {
            delete existing;
            label = new juce::Label();
        }
        label->setName(juce::String(pitchColumnHeader(column)) + " for note " + juce::String(row + 1));
        label->setComponentID("pitch.cell." + juce::String(row) + "." + juce::String(column));
        label->setText(cellText(note, column), juce::dontSendNotification);
        label->setJustificationType(juce::Justification::centredLeft);
        // The detected pitch is measured, not edited, so its column stays read-only.
        const bool editable = column != detectedColumn;
        // Editable on single and double click; losing focus keeps the typed text rather than
        // discarding it.
        label->setEditable(editable, editable, false);
        label->onTextChange = editable ? std::function<void()>([this, row, column, label]
                                                               { commitCellEdit(row, column, *label); })
                                       : std::function<void()>();
        return label;
    }

    // The selected row drives the plot highlight and the preview range, so both follow the table
    // selection.
    void selectedRowsChanged(int lastRowSelected) override
    {
        if (lastRowSelected >= 0 && static_cast<std::size_t>(lastRowSelected) < notes.size())
            hint.setText("Selected note " + juce::String(lastRowSelected + 1) +
                             ": edit target, cents, strength or source boundaries in the table.",
                         juce::dontSendNotification);
        plot.repaint();
    }

private:
    // Modes of process: a preview of the selected range, a correction of the clip, or a new MIDI
    // track.
    static constexpr int previewMode = 0;
    static constexpr int correctMode = 1;
    static constexpr int midiMode = 2;

    // The pitches the plot shows: bottom and the height of the range in semitones.
    struct Span
    {
        // Semitones 48 to 72, used while there are no notes.
        double bottom = 48.0;
        double range = 24.0;
    };

    // The contour of the analysis and the notes of the draft; a note drags up or down by whole
    // semitones.
    class Plot final : public juce::Component
    {
    public:
        // Only keeps a reference; the panel owns the plot and is constructed before using it.
        explicit Plot(PitchPanel& owningPanel)
            : panel(owningPanel)
        {
        }

        // Hit-tests each note's bar with a margin: from 2 px left of its start and 4 px above its
        // top, its width (at least 4) plus 4 wide and 15 high. The first note in list order that
        // contains the click wins.
        void mouseDown(const juce::MouseEvent& event) override
        {
            if (panel.isBusy() || panel.isStale())
                return;
            dragIndex = -1;
            const auto span = panel.pitchSpan();
            for (std::size_t i = 0; i < panel.notes.size(); ++i)
            {
                const auto& note = panel.notes[i];
                const float left = xAt(static_cast<double>(note.startFrame)) - 2.0f;
                const float top = yAt(editedPitch(note), span) - 4.0f;
                const juce::Rectangle<float> hit(left, top, std::max(4.0f, noteWidth(note)) + 4.0f, 15.0f);
                if (hit.contains(event.position))
                {
                    dragIndex = static_cast<int>(i);
                    // The target at the press is kept so each drag step is measured from the
                    // press, not added to the last step's rounding.
                    dragStartTarget = note.targetNote;
                    dragStartY = event.position.y;
                    panel.table.selectRow(dragIndex);
                    return;
                }
            }
        }

        void mouseDrag(const juce::MouseEvent& event) override
        {
            if (dragIndex < 0 || panel.isBusy() || panel.isStale())
                return;
            const float y = event.position.y;
            // Passes the pixels raised since the press, positive when the mouse moves up.
            panel.guarded([this, y] { panel.dragNote(dragIndex, dragStartTarget, dragStartY - y); });
        }

        void mouseUp(const juce::MouseEvent&) override { dragIndex = -1; }

        void paint(juce::Graphics& g) override
        {
            g.fillAll(opaquePaletteColour(palette::windowBackground));
            g.setFont(11.0f);
            const auto span = panel.pitchSpan();
            const float width = static_cast<float>(getWidth());

            const auto gridColour =
                opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine)
                    .withAlpha(0.5f);
            const auto numberColour = opaquePaletteColour(palette::secondaryText);
            // One line per whole semitone in the span, numbered on multiples of 3; for bottom 56.5
            // and range 12, lines run 57 to 68 and numbers show at 57, 60, 63 and 66.
            for (int d = static_cast<int>(std::ceil(span.bottom)); d <= span.bottom + span.range; ++d)
            {
                const float y = yAt(d, span);
                g.setColour(gridColour);
                g.drawHorizontalLine(juce::roundToInt(y), 40.0f, width);
                if (d % 3 == 0)
                {
                    g.setColour(numberColour);
                    g.drawText(juce::String(d), juce::Rectangle<float>(1.0f, y - 6.0f, 36.0f, 14.0f),
                               juce::Justification::centredRight, true);
                }
            }

            if (panel.analysis == nullptr)
            {
                g.setColour(opaquePaletteColour(palette::text));
                g.drawText("Analyze a monophonic recording to see its notes.",
                           getLocalBounds().reduced(46, 12), juce::Justification::centred, true);
                return;
            }

            juce::Path contour;
            const auto& frames = panel.analysis->frames;
            // Keeps about 4 frames per pixel at most: 20000 frames on a 500 px plot give a stride
            // of 10. The max with 1 keeps a zero width from dividing by zero.
            const std::size_t stride = std::max<std::size_t>(
                1, frames.size() / (4 * static_cast<std::size_t>(std::max(1, getWidth()))));
            // An unvoiced frame breaks the line; the next voiced frame starts a new subpath, and
            // points falling on the same integer x as the previous one are skipped.
            bool broken = true;
            int previousX = 0;
            for (std::size_t i = 0; i < frames.size(); i += stride)
            {
                const auto& frame = frames[i];
                if (frame.voicing != AudioPitchVoicing::voiced)
                {
                    broken = true;
                    continue;
                }
                const juce::Point<float> point(xAt(static_cast<double>(frame.frame)), yAt(frame.pitch, span));
                const int x = static_cast<int>(point.x);
                if (broken)
                    contour.startNewSubPath(point);
                else if (x != previousX)
                    contour.lineTo(point);
                else
                    continue;
                broken = false;
                previousX = x;
            }
            g.setColour(numberColour);
            g.strokePath(contour, juce::PathStrokeType(1.0f));

            // The selected note is drawn at full strength and the others at 60%; unused notes take
            // the secondary text colour.
            const int selected = panel.table.getSelectedRow();
            for (std::size_t i = 0; i < panel.notes.size(); ++i)
            {
                const auto& note = panel.notes[i];
                const auto colour =
                    opaquePaletteColour(note.enabled ? palette::accent : palette::secondaryText);
                g.setColour(static_cast<int>(i) == selected ? colour : colour.withAlpha(0.6f));
                g.fillRoundedRectangle(xAt(static_cast<double>(note.startFrame)),
                                       yAt(editedPitch(note), span), std::max(4.0f, noteWidth(note)), 7.0f,
                                       2.0f);
            }
        }

    private:
        // The plot width minus the 42 px label margin on the left and 4 px on the right, at least
        // 1.
        [[nodiscard]] float usableWidth() const { return static_cast<float>(std::max(1, getWidth() - 46)); }

        // Frames are taken as offsets into the clip's source range: with 48000 frames and a 446 px
        // plot (400 usable), frame 12000 lands at 42 + 0.25 * 400 = 142.
        [[nodiscard]] float xAt(double frame) const
        {
            const double total = static_cast<double>(std::max<std::uint64_t>(1, panel.clipSource.frameCount));
            return 42.0f + static_cast<float>(frame / total) * usableWidth();
        }

        [[nodiscard]] float noteWidth(const AudioPitchNote& note) const
        {
            const double total = static_cast<double>(std::max<std::uint64_t>(1, panel.clipSource.frameCount));
            return static_cast<float>(static_cast<double>(note.frameCount) / total) * usableWidth();
        }

        [[nodiscard]] float yAt(double pitch, const Span& span) const
        {
            // The span's top pitch maps to y 8 and its bottom to height - 14; on a 150 px plot
            // with span 48 to 72, pitch 60 lands at 8 + 0.5 * 128 = 72.
            return 8.0f + static_cast<float>(1.0 - (pitch - span.bottom) / span.range) *
                              static_cast<float>(std::max(1, getHeight() - 22));
        }

        PitchPanel& panel;
        int dragIndex = -1;
        int dragStartTarget = 0;
        float dragStartY = 0.0f;
    };

    // Covers every note's detected and edited pitch with 3 semitones of room each side and at
    // least 12 in all; notes between 60 and 64 give bottom 57 and range max(10, 12) = 12.
    [[nodiscard]] Span pitchSpan() const
    {
        if (notes.empty())
            return { 48.0, 24.0 };
        double low = 127.0;
        double high = 0.0;
        for (const auto& note : notes)
        {
            low = std::min({ low, note.detectedPitch, editedPitch(note) });
            high = std::max({ high, note.detectedPitch, editedPitch(note) });
        }
        const double bottom = low - 3.0;
        return { bottom, std::max(high + 3.0 - bottom, 12.0) };
    }

    [[nodiscard]] juce::String cellText(const AudioPitchNote& note, int column) const
    {
        // Frames are shown as seconds at the source rate: 24000 frames at 48000 Hz read 0.5.
        const double rate = clipSource.audio->sampleRate;
        switch (column)
        {
            case startColumn:
                return fixedText(static_cast<double>(note.startFrame) / rate, 6);
            case lengthColumn:
                return fixedText(static_cast<double>(note.frameCount) / rate, 6);
            case detectedColumn:
                return fixedText(note.detectedPitch, 2) + " / " + juce::String(note.confidence * 100.0) + "%";
            case targetColumn:
                return juce::String(note.targetNote);
            case centsColumn:
                return fixedText(note.cents, 2);
            case strengthColumn:
                // Strength is stored from 0 to 1 and shown as a percent.
                return fixedText(note.strength * 100.0, 1);
            default:
                return {};
        }
    }

    void analyzeSource()
    {
        // The three fields are parsed when the click happens, so unparsable text stops the
        // analysis before any job starts; the silence level is fixed at -60 dBFS.
        AudioPitchAnalysisOptions options;
        options.minPitchHz = parseDecimal(minimumHzEditor.getText());
        options.maxPitchHz = parseDecimal(maximumHzEditor.getText());
        options.minNoteMs = parseDecimal(minimumNoteEditor.getText());
        options.silenceDbfs = -60.0;
        auto result = std::make_shared<AudioPitchAnalysis>();
        const AudioCleanupSource range = clipSource;
        run(
            "Analyzing one melody at a time...",
            [analyze = workflow_detail::pitchAnalyzer(), range, options,
             result](const AudioCleanupCallbacks& jobCallbacks)
            { *result = analyze(range, options, jobCallbacks); },
            [this, result] { takeAnalysis(result); });
    }

    void takeAnalysis(std::shared_ptr<AudioPitchAnalysis> result)
    {
        // A new analysis replaces the draft notes and clears every refused cell, so analyzing
        // again discards any unsaved edits.
        analysis = std::move(result);
        notes = analysis->notes;
        cellErrors.clear();
        table.updateContent();
        // Selecting the first note sets the preview range and plot highlight to it.
        if (!notes.empty())
            table.selectRow(0);
        else
            table.deselectAllRows();
        const auto uncertain = std::count_if(analysis->frames.begin(), analysis->frames.end(),
                                             [](const AudioPitchFrame& frame)
                                             { return frame.voicing == AudioPitchVoicing::unclear; });
        showStatus(juce::String(static_cast<juce::int64>(notes.size())) + " detected notes; " +
                   juce::String(static_cast<juce::int64>(uncertain)) +
                   " uncertain windows. Review before applying.");
        table.repaint();
        plot.repaint();
    }

    // The selected note with 0.2 s around it (at most 5 s), or the first 5 s of the source.
    [[nodiscard]] FrameRange previewRange() const
    {
        // With rate 48000, fifth is 9600. A note at frame 5000 starts the range at 0, since start
        // cannot go below the source. A note at 100000 of length 48000 gives start 90400 and
        // length min(available, 67200, 240000).
        const std::uint64_t rate = clipSource.audio->sampleRate;
        const std::uint64_t fifth = rate / 5;
        const std::uint64_t total = clipSource.frameCount;
        const int row = table.getSelectedRow();
        if (row >= 0 && static_cast<std::size_t>(row) < notes.size())
        {
            const auto& note = notes[static_cast<std::size_t>(row)];
            const std::uint64_t start = note.startFrame <= fifth ? 0 : note.startFrame - fifth;
            // Guards the unsigned subtraction for a note starting past the end of the source.
            const std::uint64_t available = total > start ? total - start : 0;
            return { start, std::min({ available, note.frameCount + 2 * fifth, 5 * rate }) };
        }
        return { 0, std::min(5 * rate, total) };
    }

    void playOriginal()
    {
        // Uses the same range rule as Corrected, so both play the same excerpt.
        const auto range = previewRange();
        startPreview(excerptPreview(*source, trackId, clipId, clipSource.audio,
                                    clipSource.startFrame + range.start, range.length));
        showStatus("Playing the original dry excerpt using the same selected-note range as Corrected.");
    }

    void process(int mode)
    {
        // Committing label edits may refuse a cell and add to cellErrors, so it runs before the
        // errors are checked.
        commitLabelEdits(content);
        if (!cellErrors.empty())
            throw std::invalid_argument(
                "Correct the invalid note-table value before previewing or applying, or "
                "Analyze again to discard the draft.");
        if (analysis == nullptr)
            throw std::invalid_argument("Analyze this recording before correcting it or making MIDI.");
        // The whole draft is checked against the analysis once more, since edits may have been
        // made after the last check.
        checkPitchNotes(*analysis, notes);

        // The job gets shared or copied snapshots of the analysis, notes and ids; later edits in
        // the panel do not reach a running job.
        std::shared_ptr<const AudioPitchAnalysis> measured = analysis;
        const auto draftNotes = notes;
        const int trackIndex = findSourceTrackIndex(*source, trackId);
        const std::string clip = clipId;
        AudioPitchRenderOptions options;
        options.preserveFormants = formantsToggle.getToggleState();
        options.transitionMs = 10.0;
        auto result = std::make_shared<AudioPitchResult>();
        auto draft = std::make_shared<Song>(*source);
        const auto range = previewRange();

        const auto job = [mode, measured, draftNotes, trackIndex, clip, options, result, draft,
                          range](const AudioCleanupCallbacks& jobCallbacks)
        {
            // Preview renders only the selected range from the analysis; correct and MIDI edit the
            // draft copy of the song.
            if (mode == previewMode)
                *result = previewAudioPitch(*measured, draftNotes, range.start, range.length, options,
                                            jobCallbacks);
            else if (mode == correctMode)
                *result = correctAudioClipPitch(*draft, trackIndex, clip, *measured, draftNotes, options,
                                                jobCallbacks);
            else
                createMidiFromPitchNotes(*draft, trackIndex, clip, *measured, draftNotes, jobCallbacks);
        };
        // Correction and MIDI commit the draft under their own undo labels; a preview plays the
        // rendered excerpt and leaves the project unchanged.
        const auto done = [this, mode, result, draft]
        {
            if (mode == correctMode)
                commitDraft(std::move(*draft), "Pitch correction");
            else if (mode == midiMode)
                commitDraft(std::move(*draft), "Audio to MIDI");
            else
            {
                startPreview(excerptPreview(*draft, trackId, clipId, result->audio, result->startFrame,
                                            result->frameCount));
                showStatus("Playing the corrected dry excerpt. The original project is unchanged.");
            }
        };
        run(mode == midiMode ? "Preparing a new MIDI track..."
                             : "Preparing corrected pitch; original audio retained...",
            job, done);
    }

    // Stores an edited copy of the notes once it passes the checks; a running comparison stops,
    // since it plays the draft as it was.
    void storeNotes(std::vector<AudioPitchNote> edited)
    {
        if (analysis == nullptr)
            throw std::invalid_argument("Analyze this recording before correcting it or making MIDI.");
        // Refused edits throw here, before notes changes, so the draft keeps its last accepted
        // state.
        checkPitchNotes(*analysis, edited);
        notes = std::move(edited);
        stopOwnAudition();
    }

    void useClicked(int row, juce::ToggleButton& toggle)
    {
        // Read before guarded runs, since the table may refresh the toggle during the edit.
        const bool wanted = toggle.getToggleState();
        guarded(
            [this, row, wanted]
            {
                if (row < 0 || static_cast<std::size_t>(row) >= notes.size())
                    throw std::invalid_argument("The pitch region no longer exists.");
                auto edited = notes;
                edited[static_cast<std::size_t>(row)].enabled = wanted;
                storeNotes(std::move(edited));
                refreshBusyState();
                plot.repaint();
            });
        // A refused or ignored click must not leave the box showing a state the draft does not have.
        if (row >= 0 && static_cast<std::size_t>(row) < notes.size())
            toggle.setToggleState(notes[static_cast<std::size_t>(row)].enabled, juce::dontSendNotification);
    }

    // Runs from a label's text change. It catches its own errors, so a refused value becomes the
    // status text and a cellErrors entry that keeps the action buttons off until the cell is
    // fixed.
    void commitCellEdit(int row, int column, juce::Label& label)
    {
        if (isBusy() || isStale())
            return;
        try
        {
            requireCurrentSource();
            if (row < 0 || static_cast<std::size_t>(row) >= notes.size())
                throw std::invalid_argument("The pitch region no longer exists.");
            auto edited = notes;
            auto& note = edited[static_cast<std::size_t>(row)];
            const juce::String text = label.getText();
            // Every column goes through parseDecimal first, so unparsable text is refused whatever
            // the column.
            const double value = parseDecimal(text);
            const double rate = clipSource.audio->sampleRate;
            switch (column)
            {
                case startColumn:
                    note.startFrame = static_cast<std::uint64_t>(
                        parseSourceFrames(text, rate, clipSource.frameCount, false));
                    break;
                case lengthColumn:
                    note.frameCount = static_cast<std::uint64_t>(
                        parseSourceFrames(text, rate, clipSource.frameCount, true));
                    break;
                case targetColumn:
                    // Only whole numbers from 0 to 127: 61.5 and 128 are both refused.
                    if (value != std::floor(value) || value < 0.0 || value > 127.0)
                        throw std::invalid_argument(
                            "Target MIDI pitch must be a whole number from 0 to 127.");
                    note.targetNote = static_cast<int>(value);
                    break;
                case centsColumn:
                    note.cents = value;
                    break;
                case strengthColumn:
                    // Typed as a percent: 80 is stored as 0.8.
                    note.strength = value / 100.0;
                    break;
                default:
                    // Columns without an editable value leave the draft and the error list as they
                    // are.
                    return;
            }
            storeNotes(std::move(edited));
            cellErrors.erase({ row, column });
            // Rewrites the cell in the table's own format, so 0.5 typed as a start shows as the
            // formatted stored value.
            label.setText(cellText(notes[static_cast<std::size_t>(row)], column), juce::dontSendNotification);
            showStatus("Private pitch draft updated. Apply changes the audio; Create MIDI keeps the original "
                       "audio.");
            refreshBusyState();
            plot.repaint();
        }
        catch (const std::exception& error)
        {
            const auto text = juce::String::fromUTF8(error.what());
            cellErrors[{ row, column }] = text;
            showStatus(text);
            refreshBusyState();
        }
    }

    void dragNote(int index, int startTarget, float raisedPixels)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= notes.size())
            return;
        const auto span = pitchSpan();
        // Pixels become semitones at the plot's current scale: a range of 24 on a 150 px plot (128
        // px usable) turns a 16 px raise into 3 semitones, taking target 60 to 63.
        const double semitones = raisedPixels * span.range / std::max(1, plot.getHeight() - 22);
        auto edited = notes;
        edited[static_cast<std::size_t>(index)].targetNote =
            std::clamp(static_cast<int>(std::round(startTarget + semitones)), 0, 127);
        storeNotes(std::move(edited));
        // The table is refreshed so the target cell shows the dragged value.
        table.updateContent();
        table.repaint();
        refreshBusyState();
        plot.repaint();
    }

    std::string trackId;
    std::string clipId;
    AudioCleanupSource clipSource;
    std::shared_ptr<const AudioPitchAnalysis> analysis;
    // The editable draft; it replaces the analysis's notes only when the user makes edits, and is
    // refilled on every new analysis.
    std::vector<AudioPitchNote> notes;
    // Refused edits by (row, column) with their messages; an entry clears when that cell later
    // takes a valid value.
    std::map<std::pair<int, int>, juce::String> cellErrors;
    juce::Label minimumHzCaption;
    juce::Label maximumHzCaption;
    juce::Label minimumNoteCaption;
    juce::Label hint;
    juce::TextEditor minimumHzEditor;
    juce::TextEditor maximumHzEditor;
    juce::TextEditor minimumNoteEditor;
    juce::TableListBox table;
    juce::ToggleButton formantsToggle;
    juce::TextButton analyzeButton;
    juce::TextButton originalButton;
    juce::TextButton correctedButton;
    juce::TextButton stopButton;
    juce::TextButton applyButton;
    juce::TextButton midiButton;
    Plot plot;
};

} // namespace

// Builds the cleanup panel for one clip of the given song snapshot.
std::unique_ptr<workflow_detail::Panel> makeCleanupEditor(std::shared_ptr<const Song> source,
                                                          std::string trackId, std::string clipId,
                                                          WorkflowEditorCallbacks callbacks)
{
    return std::make_unique<CleanupPanel>(std::move(source), std::move(trackId), std::move(clipId),
                                          std::move(callbacks));
}

// Builds the pitch panel for one clip of the given song snapshot.
std::unique_ptr<workflow_detail::Panel> makePitchEditor(std::shared_ptr<const Song> source,
                                                        std::string trackId, std::string clipId,
                                                        WorkflowEditorCallbacks callbacks)
{
    return std::make_unique<PitchPanel>(std::move(source), std::move(trackId), std::move(clipId),
                                        std::move(callbacks));
}

workflow_detail::PitchAnalyzer& workflow_detail::pitchAnalyzer()
{
    // A function-local static, made on first use and returned by reference so it can be replaced;
    // by default it calls analyzeAudioPitch.
    static PitchAnalyzer analyzer = [](const AudioCleanupSource& range,
                                       const AudioPitchAnalysisOptions& options,
                                       const AudioCleanupCallbacks& jobCallbacks)
    { return analyzeAudioPitch(range, options, jobCallbacks); };
    return analyzer;
}

} // namespace quillvane::desktop

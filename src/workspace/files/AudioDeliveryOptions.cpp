/*
 * Builds the options panel for audio export and project bounce from combo boxes, processing check
 * boxes and a scrolling list of per-source check boxes. Each box's item ids follow the order of
 * its item list, and the Sources and Range enums mirror those orders. Every change runs through
 * sourcesChanged, updateFormatControls or updateStatus, which re-derive the dependent controls and
 * end by calling onChoicesChanged. buildRequest reads the controls into a MidiBounceRequest, and
 * buildPlan plans it on the song snapshot, adding the project-mode mute list and capacity checks.
 * updateDeliveryAcceptButton runs buildPlan to decide whether the dialog may accept.
 */
#include "workspace/files/AudioDeliveryOptions.h"

#include "delivery/audio/BounceMuteRouting.h"
#include "delivery/bounce/BouncePlanner.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Read by item position, so each order must match the bitrate, sample-rate and tail item lists
// added in the constructor.
constexpr std::array<std::int32_t, 4> bitratesKbps { 320, 256, 192, 128 };
constexpr std::array<double, 3> deliverySampleRates { 44'100.0, 48'000.0, 96'000.0 };
constexpr std::array<double, 5> tailsSeconds { 0.0, 1.0, 2.0, 5.0, 10.0 };

// The bounce dialog is taller because it adds the destination row (36 high) and the after-bounce
// row; see resized.
constexpr int bounceHeight = 460;
constexpr int exportHeight = 388;
// Height of one source check-box row; the list grows by this much per track or bus.
constexpr int sourceRowHeight = 28;

// Item ids of sourcesChoice, numbered from 1 in the order of its item list; rangeChoice's ids
// below follow the same rule.
enum Sources : int
{
    songMix = 1,
    chooseTracks = 2,
    chooseBuses = 3,
    selectedClips = 4,
    patternLoop = 5,
};

enum Range : int
{
    completeSong = 1,
    loopRange = 2,
    clipBounds = 3,
    fullPattern = 4,
};

// Item id of the fourth format entry (MP3). Ids 1 to 3 are WAV 24-bit, WAV float and AIFF 24-bit.
constexpr int mp3Format = 4;

void addItems(juce::ComboBox& box, std::initializer_list<const char*> items)
{
    // Ids start at 1 because a JUCE ComboBox reserves 0 for "no selection".
    int id = 1;
    for (const char* item : items)
        box.addItem(juce::String(juce::CharPointer_UTF8(item)), id++);
}

// The table entry at the chosen item's position; a position outside the table counts as its
// nearest end.
template <typename Value, std::size_t Size>
Value byPosition(const juce::ComboBox& box, const std::array<Value, Size>& table)
{
    // getSelectedItemIndex returns -1 when nothing is selected, which clamps to the first entry.
    // For example, the tail item "2 seconds" is position 2 and gives 2.0.
    const int index = std::clamp(box.getSelectedItemIndex(), 0, static_cast<int>(Size) - 1);
    return table[static_cast<std::size_t>(index)];
}

// True when any clip in the list lies on the track; used to pre-tick the tracks of the selected
// clips.
bool clipOnTrack(const std::vector<ClipRef>& clips, const std::string& trackId)
{
    return std::any_of(clips.begin(), clips.end(),
                       [&](const ClipRef& clip) { return clip.trackId == trackId; });
}

} // namespace

AudioDeliveryOptions::AudioDeliveryOptions(std::shared_ptr<const Song> snapshot, std::string focusedTrack,
                                           MidiBounceSelection clips, bool aiffMix, bool separateStems,
                                           int sourceMode, AudioExportPreset preset,
                                           std::optional<MidiBounceNoteSelection> notes, bool bounce)
    : bounceToProject(bounce)
    , song(std::move(snapshot))
    , focusedTrackId(std::move(focusedTrack))
    , selection(std::move(clips))
    , noteSelection(std::move(notes))
{
    // Checked before any control is built, so a throw leaves no half-built panel.
    if (song == nullptr)
        throw std::invalid_argument("The delivery options need the project's song.");
    if (preset == AudioExportPreset::quickMp3PatternLoop && !noteSelection.has_value())
        throw std::runtime_error("Select a MIDI pattern before exporting its loop.");

    // Each list's item ids start at 1 in the order written here. The enums, mp3Format and the
    // literal ids used below all depend on that order.
    addItems(destinationChoice, { "Add audio to project", "Export audio files" });
    addItems(afterBounceChoice, { "Keep originals; add muted audio", "Keep originals; play new audio",
                                  "Mute original tracks; play new audio" });
    addItems(sourcesChoice, { "Song mix (all tracks)", "Choose tracks", "Choose buses / returns",
                              "Selected clips", "Active pattern loop" });
    addItems(formatChoice, { "WAV \xc2\xb7 24-bit PCM", "WAV \xc2\xb7 32-bit float",
                             "AIFF \xc2\xb7 24-bit PCM", "MP3 \xc2\xb7 stereo CBR" });
    addItems(sampleRateChoice, { "44,100 Hz", "48,000 Hz", "96,000 Hz" });
    addItems(bitrateChoice, { "320 kbps", "256 kbps", "192 kbps", "128 kbps" });
    addItems(outputChoice, { "One stereo mix", "Separate source stems" });
    addItems(rangeChoice, { "Complete song", "Loop range", "Selected clip bounds", "Full source pattern" });
    addItems(tailChoice, { "No tail", "1 second", "2 seconds", "5 seconds", "10 seconds" });

    // The defaults are: add to project, keep originals and add muted audio, WAV 24-bit (AIFF when
    // aiffMix), 48 kHz, 320 kbps, mix or stems per separateStems, complete song, and a 2-second
    // tail.
    destinationChoice.setSelectedId(1, juce::dontSendNotification);
    afterBounceChoice.setSelectedId(1, juce::dontSendNotification);
    formatChoice.setSelectedId(aiffMix ? 3 : 1, juce::dontSendNotification);
    sampleRateChoice.setSelectedId(2, juce::dontSendNotification);
    bitrateChoice.setSelectedId(1, juce::dontSendNotification);
    outputChoice.setSelectedId(separateStems ? 2 : 1, juce::dontSendNotification);
    rangeChoice.setSelectedId(completeSong, juce::dontSendNotification);
    tailChoice.setSelectedId(3, juce::dontSendNotification);

    // Choices with nothing to act on are disabled: buses when there are no routing nodes, clip
    // sources and clip bounds when nothing is selected, and the pattern loop when there are no
    // notes. The user can never pick Full pattern; sourcesChanged selects it for the pattern-loop
    // source.
    const bool loopOn = song->loopRange.has_value();
    sourcesChoice.setItemEnabled(chooseBuses, !song->routingNodes.empty());
    sourcesChoice.setItemEnabled(selectedClips, !selection.empty());
    sourcesChoice.setItemEnabled(patternLoop, noteSelection.has_value());
    rangeChoice.setItemEnabled(loopRange, loopOn);
    rangeChoice.setItemEnabled(clipBounds, !selection.empty());
    rangeChoice.setItemEnabled(fullPattern, false);

    for (juce::Label* label : { &destinationLabel, &afterBounceLabel, &sourcesLabel, &formatLabel,
                                &sampleRateLabel, &bitrateLabel, &outputLabel, &rangeLabel, &tailLabel })
    {
        label->setFont(juce::Font(12.0f));
        addAndMakeVisible(*label);
    }
    for (juce::ComboBox* box :
         { &destinationChoice, &afterBounceChoice, &sourcesChoice, &formatChoice, &sampleRateChoice,
           &bitrateChoice, &outputChoice, &rangeChoice, &tailChoice })
        addAndMakeVisible(*box);
    for (juce::ToggleButton* toggle :
         { &wetToggle, &sharedReturnsToggle, &sidechainToggle, &masterToggle, &muteSoloToggle })
    {
        // Every processing switch starts ticked; sourcesChanged then adjusts Master and Mute/Solo
        // for the chosen sources.
        toggle->setToggleState(true, juce::dontSendNotification);
        addAndMakeVisible(*toggle);
    }
    addAndMakeVisible(selectAllButton);
    addAndMakeVisible(clearButton);
    sourceViewport.setScrollBarsShown(true, false);
    sourceViewport.setViewedComponent(&sourceList, false);
    addAndMakeVisible(sourceViewport);
    statusLabel.setFont(juce::Font(11.0f));
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    statusLabel.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(statusLabel);

    // Only the bounce dialog chooses between the project and files, and how originals play.
    for (juce::Component* row : std::initializer_list<juce::Component*> {
             &destinationLabel, &destinationChoice, &afterBounceLabel, &afterBounceChoice })
        row->setVisible(bounceToProject);

    // Destination, format and range can change which formats, bitrates, Master processing and
    // after-bounce modes are allowed, so they re-run updateFormatControls. The other boxes only
    // change the status text.
    destinationChoice.onChange = [this] { updateFormatControls(); };
    formatChoice.onChange = [this] { updateFormatControls(); };
    rangeChoice.onChange = [this] { updateFormatControls(); };
    sourcesChoice.onChange = [this] { sourcesChanged(); };
    for (juce::ComboBox* box :
         { &afterBounceChoice, &sampleRateChoice, &bitrateChoice, &outputChoice, &tailChoice })
        box->onChange = [this] { updateStatus(); };
    for (juce::ToggleButton* toggle :
         { &sharedReturnsToggle, &sidechainToggle, &masterToggle, &muteSoloToggle })
        toggle->onClick = [this] { updateStatus(); };
    wetToggle.onClick = [this]
    {
        // Shared returns only matter with wet sources; their own state is kept for when wet returns.
        sharedReturnsToggle.setEnabled(wetToggle.getToggleState());
        updateStatus();
    };
    // Select all and Clear tick or untick every row. They are enabled only while choosing tracks
    // or buses, the only modes where the rows themselves are editable.
    const auto tickAll = [this](bool on)
    {
        for (auto& toggle : sourceToggles)
            toggle->setToggleState(on, juce::dontSendNotification);
        updateStatus();
    };
    selectAllButton.onClick = [tickAll] { tickAll(true); };
    clearButton.onClick = [tickAll] { tickAll(false); };

    // sourceMode 2 starts on Choose tracks. Mode 1 starts on Selected clips when clips are
    // selected; otherwise it starts on the song mix, limited to the loop range when a loop is set.
    // Any other mode starts on the song mix.
    if (sourceMode == 2)
        sourcesChoice.setSelectedId(chooseTracks, juce::dontSendNotification);
    else if (sourceMode == 1 && !selection.empty())
        sourcesChoice.setSelectedId(selectedClips, juce::dontSendNotification);
    else
    {
        sourcesChoice.setSelectedId(songMix, juce::dontSendNotification);
        if (sourceMode == 1 && loopOn)
            rangeChoice.setSelectedId(loopRange, juce::dontSendNotification);
    }
    // A preset overrides the format after the source mode is applied. The pattern-loop preset also
    // overrides the source and sets the tail to "No tail".
    if (preset != AudioExportPreset::none)
        formatChoice.setSelectedId(mp3Format, juce::dontSendNotification);
    if (preset == AudioExportPreset::quickMp3PatternLoop)
    {
        sourcesChoice.setSelectedId(patternLoop, juce::dontSendNotification);
        tailChoice.setSelectedId(1, juce::dontSendNotification);
    }

    setSize(624, bounceToProject ? bounceHeight : exportHeight);
    // sourcesChanged builds the source list and, through updateFormatControls, applies the format
    // and Master rules and writes the first status text.
    sourcesChanged();
    updateFormatControls();
}

AudioDeliveryOptions::~AudioDeliveryOptions()
{
    // Detaches sourceList first. It is declared after sourceViewport, so it is destroyed before
    // the viewport, which must not keep pointing at it.
    sourceViewport.setViewedComponent(nullptr, false);
}

bool AudioDeliveryOptions::projectMode() const
{
    // Id 1 is "Add audio to project". The export dialog hides that row, so it is never in project
    // mode.
    return bounceToProject && destinationChoice.getSelectedId() == 1;
}

void AudioDeliveryOptions::sourcesChanged()
{
    const int sources = sourcesChoice.getSelectedId();
    // Mute/Solo is honoured by default only for the song mix, and every change of Sources resets
    // it.
    muteSoloToggle.setToggleState(sources == songMix, juce::dontSendNotification);
    // Master processing is turned off and locked for project audio and for bus/return sources.
    // Unlike updateFormatControls, this also re-ticks Master when neither case applies.
    const bool noMaster = projectMode() || sources == chooseBuses;
    masterToggle.setEnabled(!noMaster);
    masterToggle.setToggleState(!noMaster, juce::dontSendNotification);

    // The pattern loop renders the whole pattern as one mix, so Range and Output are locked to
    // Full pattern and one stereo mix. Selected clips switches the range to clip bounds. Leaving
    // the pattern loop changes a Full pattern range back to Complete song.
    const bool pattern = sources == patternLoop;
    rangeChoice.setEnabled(!pattern);
    outputChoice.setEnabled(!pattern);
    if (pattern)
    {
        rangeChoice.setSelectedId(fullPattern, juce::dontSendNotification);
        outputChoice.setSelectedId(1, juce::dontSendNotification);
    }
    else if (sources == selectedClips)
        rangeChoice.setSelectedId(clipBounds, juce::dontSendNotification);
    else if (rangeChoice.getSelectedId() == fullPattern)
        rangeChoice.setSelectedId(completeSong, juce::dontSendNotification);

    rebuildSources();
    updateFormatControls();
}

void AudioDeliveryOptions::rebuildSources()
{
    // Old rows are detached from sourceList before their unique_ptrs free them. sourceIds is
    // cleared at the same time so the two vectors stay parallel.
    for (auto& toggle : sourceToggles)
        sourceList.removeChildComponent(toggle.get());
    sourceToggles.clear();
    sourceIds.clear();

    const int sources = sourcesChoice.getSelectedId();
    const auto add = [this](const std::string& text, const std::string& id, bool on, bool enabled)
    {
        auto toggle = std::make_unique<juce::ToggleButton>(juce::String::fromUTF8(text.c_str()));
        toggle->setToggleState(on, juce::dontSendNotification);
        toggle->setEnabled(enabled);
        toggle->onClick = [this] { updateStatus(); };
        sourceList.addAndMakeVisible(*toggle);
        sourceToggles.push_back(std::move(toggle));
        sourceIds.push_back(id);
    };
    // Bus mode lists the routing nodes, all unticked. A node of type 1 is labelled as a return;
    // any other type is labelled as a bus.
    if (sources == chooseBuses)
    {
        for (const auto& node : song->routingNodes)
            add((node.type == 1 ? "Return: " : "Bus: ") + node.name, node.id, false, true);
    }
    else
    {
        // Every other mode lists every track, ticked by mode: all tracks for the song mix, only
        // the focused track for chosen tracks and the pattern loop, and tracks holding a selected
        // MIDI or audio clip for selected clips. Rows are editable only in Choose tracks;
        // elsewhere they just show what will render.
        for (const auto& track : song->tracks)
        {
            bool on = false;
            if (sources == songMix)
                on = true;
            else if (sources == chooseTracks || sources == patternLoop)
                on = track.id == focusedTrackId;
            else if (sources == selectedClips)
                on =
                    clipOnTrack(selection.midiClips, track.id) || clipOnTrack(selection.audioClips, track.id);
            add(track.name, track.id, on, sources == chooseTracks);
        }
    }
    const bool choosing = sources == chooseTracks || sources == chooseBuses;
    selectAllButton.setEnabled(choosing);
    clearButton.setEnabled(choosing);
    // The row count has changed, so resized resizes sourceList and places the new rows.
    resized();
}

void AudioDeliveryOptions::updateFormatControls()
{
    const bool project = projectMode();
    formatChoice.setEnabled(!project);
    if (project)
    {
        formatLabel.setText("Project audio", juce::dontSendNotification);
        formatChoice.setTooltip(
            "Project audio retains 32-bit float samples. Choose Export audio files for WAV, AIFF or MP3.");
    }
    else
    {
        formatLabel.setText("File format", juce::dontSendNotification);
        formatChoice.setTooltip("Choose WAV, AIFF or MP3.");
    }
    // Entering project mode remembers the file format and forces WAV float (id 2); leaving
    // restores the remembered format. inProjectMode stops repeated calls in one mode from
    // overwriting it. For example, with the MP3 preset in the bounce dialog, 4 is remembered and 2
    // is shown; switching to Export audio files shows MP3 again.
    if (project && !inProjectMode)
    {
        rememberedFormat = formatChoice.getSelectedId();
        formatChoice.setSelectedId(2, juce::dontSendNotification);
    }
    else if (!project && inProjectMode)
        formatChoice.setSelectedId(rememberedFormat, juce::dontSendNotification);
    inProjectMode = project;

    // MP3 enables the bitrate and disables 96 kHz (item 3), moving a 96 kHz choice to 48 kHz.
    const bool mp3 = !project && formatChoice.getSelectedId() == mp3Format;
    bitrateChoice.setEnabled(mp3);
    bitrateLabel.setEnabled(mp3);
    sampleRateChoice.setItemEnabled(3, !mp3);
    if (mp3 && sampleRateChoice.getSelectedId() == 3)
        sampleRateChoice.setSelectedId(2, juce::dontSendNotification);

    const int sources = sourcesChoice.getSelectedId();
    // Same Master rule as in sourcesChanged, except that leaving project mode only re-enables the
    // box and does not tick it.
    if (project || sources == chooseBuses)
    {
        masterToggle.setEnabled(false);
        masterToggle.setToggleState(false, juce::dontSendNotification);
    }
    else
        masterToggle.setEnabled(true);

    afterBounceChoice.setEnabled(project);
    afterBounceLabel.setEnabled(project);
    // "Mute original tracks" (id 3) needs whole tracks over the complete song. Otherwise it is
    // disabled, and a current choice of it falls back to keeping originals with muted new audio.
    // buildPlan repeats this check.
    const bool muteAvailable =
        (sources == songMix || sources == chooseTracks) && rangeChoice.getSelectedId() == completeSong;
    afterBounceChoice.setItemEnabled(3, muteAvailable);
    if (!muteAvailable && afterBounceChoice.getSelectedId() == 3)
        afterBounceChoice.setSelectedId(1, juce::dontSendNotification);

    updateStatus();
}

void AudioDeliveryOptions::updateStatus()
{
    juce::String text;
    if (projectMode())
    {
        // In project mode the text explains the after-bounce choice. For files it warns about
        // lossy MP3 or explains mix versus stems.
        switch (afterBounceChoice.getSelectedId())
        {
            case 2:
                text = "Originals and new audio will play together. This can increase the level.";
                break;
            case 3:
                text = "Original tracks mute only after success. Shared processing may require keeping "
                       "originals.";
                break;
            default:
                text = "Originals keep playing. New audio starts muted to avoid doubling; unmute it to "
                       "audition.";
                break;
        }
    }
    else if (formatChoice.getSelectedId() == mp3Format)
        text = "MP3 is lossy; peaks above full scale clip. Choose WAV float for uncompressed headroom.";
    else
        text = "One stereo mix combines sources at their timeline positions. Stems share a start and length.";
    // Appended in either mode whenever stems are chosen with wet sources.
    if (outputChoice.getSelectedId() == 2 && wetToggle.getToggleState())
        text += " Shared effects can make separate stems differ from one combined mix.";
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
    // All change paths end in updateStatus, so the owner hears of every change through this call.
    if (onChoicesChanged)
        onChoicesChanged();
}

std::vector<std::string> AudioDeliveryOptions::tickedSourceIds() const
{
    std::vector<std::string> ids;
    // Rows and ids are pushed together in rebuildSources; bounding by both sizes keeps every index
    // valid.
    for (std::size_t i = 0; i < sourceToggles.size() && i < sourceIds.size(); ++i)
        if (sourceToggles[i]->getToggleState())
            ids.push_back(sourceIds[i]);
    return ids;
}

MidiBounceRequest AudioDeliveryOptions::buildRequest() const
{
    MidiBounceRequest request;
    const bool project = projectMode();
    const int format = formatChoice.getSelectedId();
    // Format id 4 maps to fileFormat 2, id 3 (AIFF) to 1, and anything else to 0 (WAV). Only id 2
    // uses float samples, so AIFF and MP3 carry pcm24. Project mode then forces 0 and float32,
    // whatever the box shows.
    request.fileFormat = format == mp3Format ? 2u : format == 3 ? 1u : 0u;
    request.encoding = format == 2 ? WavEncoding::float32 : WavEncoding::pcm24;
    if (project)
    {
        request.fileFormat = 0;
        request.encoding = WavEncoding::float32;
    }
    // Bitrate, sample rate and tail are read by item position even when their boxes are disabled,
    // so the MP3 bitrate is filled in for every format.
    request.mp3BitrateKbps = byPosition(bitrateChoice, bitratesKbps);
    request.sampleRate = byPosition(sampleRateChoice, deliverySampleRates);
    request.tailSeconds = byPosition(tailChoice, tailsSeconds);
    request.separateStems = outputChoice.getSelectedId() == 2;
    request.includeSourceEffects = wetToggle.getToggleState();
    request.includeSharedReturns = sharedReturnsToggle.getToggleState();
    request.keepSidechainDetectors = sidechainToggle.getToggleState();
    request.honorMuteSolo = muteSoloToggle.getToggleState();
    // Master processing never applies to project audio, whatever the toggle shows.
    request.includeMasterProcessing = masterToggle.getToggleState() && !project;

    const int sources = sourcesChoice.getSelectedId();
    // The pattern loop carries only the captured notes as one mix. It has no track or bus ids, and
    // it returns before the range step, so no start or end tick is set here.
    if (sources == patternLoop)
    {
        if (!noteSelection.has_value())
            throw std::runtime_error("The captured pattern is unavailable. Choose another source.");
        request.selection.notes = noteSelection;
        request.separateStems = false;
        return request;
    }
    // Selected clips pass the clip selection, and the song mix lists every track id. Chosen tracks
    // or buses pass only the ticked rows, which may be an empty list.
    if (sources == selectedClips)
        request.selection = selection;
    else if (sources == songMix)
        for (const auto& track : song->tracks)
            request.trackIds.push_back(track.id);
    else if (sources == chooseTracks)
        request.trackIds = tickedSourceIds();
    else if (sources == chooseBuses)
        request.routingNodeIds = tickedSourceIds();

    const int range = rangeChoice.getSelectedId();
    if (range == loopRange)
    {
        if (!song->loopRange.has_value())
            throw std::runtime_error("Set a loop range before exporting it.");
        // The loop's start and end ticks bound the render.
        request.startTick = song->loopRange->start;
        request.endTick = song->loopRange->end;
    }
    else if (range == clipBounds)
    {
        // The bounds of the selected clips, as a plan of the selection alone finds them.
        MidiBounceRequest trial = request;
        // The trial keeps the current format and processing but swaps the sources for the
        // selection alone, rendered as one mix, so its plan spans just the selected clips. When
        // the sources are Selected clips, the bounds are not copied because the request already
        // holds the selection. The trial still runs either way, so a planner refusal throws.
        trial.trackIds.clear();
        trial.routingNodeIds.clear();
        trial.selection = selection;
        trial.separateStems = false;
        const auto bounds = planMidiBounce(*song, trial);
        if (sources != selectedClips)
        {
            request.startTick = bounds->startTick;
            request.endTick = bounds->endTick;
        }
    }
    else
    {
        // Complete song renders from tick 0 to the arrangement's end tick.
        request.startTick = 0;
        request.endTick = arrangementEndTick(*song);
    }
    return request;
}

std::shared_ptr<MidiBouncePlan> AudioDeliveryOptions::buildPlan() const
{
    const MidiBounceRequest request = buildRequest();
    // The planner's result is copied into a plan the caller owns, so the mute ids added below
    // change only that copy.
    auto plan = std::make_shared<MidiBouncePlan>(*planMidiBounce(*song, request));
    if (!projectMode())
        return plan;
    if (afterBounceChoice.getSelectedId() == 3)
    {
        const int sources = sourcesChoice.getSelectedId();
        if (!((sources == songMix || sources == chooseTracks) && rangeChoice.getSelectedId() == completeSong))
            throw std::runtime_error(
                "Muting originals requires complete tracks and the complete song range. Keep "
                "originals for clip or loop selections.");
        // Every track id of every stem joins sourceTracksToMute once, after any ids the planner
        // already put there.
        for (const auto& stem : plan->stems)
            for (const auto& id : stem.trackIds)
                if (std::find(plan->sourceTracksToMute.begin(), plan->sourceTracksToMute.end(), id) ==
                    plan->sourceTracksToMute.end())
                    plan->sourceTracksToMute.push_back(id);
    }
    // Both checks run for every project-mode plan, whatever the after-bounce choice, and throw
    // their refusals.
    checkBounceMuteOriginals(*song, *plan);
    checkProjectBounceCapacity(*song, *plan, plan->stems.size());
    return plan;
}

void AudioDeliveryOptions::fitToDisplay(juce::Viewport& viewport, juce::Rectangle<int> displayArea)
{
    // Viewport width is 56% of the display width minus 20, kept between 240 and 642. The panel is
    // 18 narrower but never under 520. For example, a 1920-wide display gives 642 and a 624 panel;
    // an 800-wide display gives 428 and a 520 panel, which scrolls sideways. Viewport height is
    // the display height less 290, at least 100 and at most the panel height.
    const int width = std::clamp(
        static_cast<int>(std::floor(0.56 * static_cast<double>(displayArea.getWidth()))) - 20, 240, 642);
    setSize(std::max(width - 18, 520), getHeight());
    viewport.setViewedComponent(this, false);
    viewport.setScrollBarsShown(true, true);
    viewport.setSize(width, std::min(std::max(displayArea.getHeight() - 290, 100), getHeight()));
}

void AudioDeliveryOptions::resized()
{
    const int w = getWidth();
    // d shifts everything below the destination row, which only the bounce dialog shows. c is the
    // column width: at width 624 it is 304, so the right column's boxes run from 424 and end
    // exactly at the panel edge (424 + 200).
    const int d = bounceToProject ? 36 : 0;
    const int c = (w - 16) / 2;

    destinationLabel.setBounds(0, 0, 100, 28);
    destinationChoice.setBounds(104, 0, w - 104, 28);
    sourcesLabel.setBounds(0, d, c, 18);
    sourcesChoice.setBounds(0, d + 20, c, 28);
    sourceViewport.setBounds(0, d + 56, c, 150);
    selectAllButton.setBounds(0, d + 212, 92, 26);
    clearButton.setBounds(100, d + 212, 92, 26);

    const std::array<std::pair<juce::Label*, juce::ComboBox*>, 6> rows { {
        { &formatLabel, &formatChoice },
        { &sampleRateLabel, &sampleRateChoice },
        { &bitrateLabel, &bitrateChoice },
        { &outputLabel, &outputChoice },
        { &rangeLabel, &rangeChoice },
        { &tailLabel, &tailChoice },
    } };
    for (int k = 0; k < static_cast<int>(rows.size()); ++k)
    {
        // Six right-column rows, 34 apart, starting level with the Sources label.
        rows[static_cast<std::size_t>(k)].first->setBounds(c + 16, d + 34 * k, 100, 28);
        rows[static_cast<std::size_t>(k)].second->setBounds(c + 120, d + 34 * k, c - 104, 28);
    }

    wetToggle.setBounds(0, d + 252, c, 26);
    masterToggle.setBounds(c + 16, d + 252, c, 26);
    sharedReturnsToggle.setBounds(0, d + 282, c, 26);
    sidechainToggle.setBounds(c + 16, d + 282, c, 26);
    muteSoloToggle.setBounds(0, d + 312, w, 26);
    afterBounceLabel.setBounds(0, d + 342, 100, 28);
    afterBounceChoice.setBounds(104, d + 342, w - 104, 28);
    // In the bounce dialog the status sits under the after-bounce row; in the export dialog it
    // takes that row's place, since the row is hidden there.
    statusLabel.setBounds(0, d + (bounceToProject ? 378 : 346), w, 42);

    const int listHeight = sourceRowHeight * static_cast<int>(sourceToggles.size());
    // At least 150 high so the list fills the 150-high viewport; longer lists scroll vertically.
    sourceList.setSize(c - 16, listHeight < 149 ? 150 : listHeight);
    for (std::size_t i = 0; i < sourceToggles.size(); ++i)
        sourceToggles[i]->setBounds(2, sourceRowHeight * static_cast<int>(i), c - 20, sourceRowHeight);
}

void updateDeliveryAcceptButton(AudioDeliveryOptions& panel, juce::Button& button)
{
    // Same test as projectMode, written inline.
    button.setButtonText(panel.bounceToProject && panel.destinationChoice.getSelectedId() == 1
                             ? "Bounce to project"
                             : "Choose destination...");
    // The plan is built only to see whether it throws, and the result is dropped. A refusal
    // replaces the status text that updateStatus wrote, so the user sees why the button is
    // disabled.
    try
    {
        (void)panel.buildPlan();
        button.setEnabled(true);
        button.setTooltip({});
    }
    catch (const std::exception& refusal)
    {
        const juce::String text = juce::String::fromUTF8(refusal.what());
        button.setEnabled(false);
        button.setTooltip(text);
        panel.statusLabel.setText(text, juce::dontSendNotification);
        panel.statusLabel.setTooltip(text);
    }
}

} // namespace quillvane::desktop

// The recording cleanup editor and the pitch editor on a virtual display, each on one audio clip
// of a small song, behind a fake host that records what reaches it. Cleanup runs for real; the
// pitch editor analyses for real where the melody matters and through a stand-in analysis where
// a test needs exact notes.

#include "workspace/workflow/CleanupPitchEditors.h"

#include "workspace/ui/WorkflowTestHost.h"

#include "audio/AudioTestSongs.h"
#include "audio/RenderTestMedia.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"
#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace ui = tests::ui;
using workflow_detail::Panel;

// The status both a cancelled cleanup and a cancelled analysis end on.
constexpr const char* cancelledText = "Cancelled. Your original project is unchanged.";

using ClipSong = tests::WorkflowSourceClip;

// Wraps the asset as the only audio clip of a small song and gives back the song with the track
// and clip ids.
ClipSong clipSong(std::shared_ptr<AudioAsset> asset)
{
    return tests::workflowSourceClip(std::move(asset));
}

// A tone with a little 60 Hz hum, named "Take 1".
std::shared_ptr<AudioAsset> take(double seconds, std::uint32_t channels = 1, std::uint32_t rate = 48'000)
{
    // The frame count is seconds × rate truncated, e.g. 2.0 s at 48 kHz is 96,000 frames; every
    // channel gets the same sample, and the peak stays under 0.3 + 0.05 + 0.01 = 0.36.
    auto asset = tests::shapedAsset("take-1", static_cast<std::uint64_t>(seconds * rate), channels, rate,
                                    [rate](std::uint32_t, std::uint64_t t)
                                    {
                                        const double time = static_cast<double>(t) / rate;
                                        return static_cast<float>(
                                            0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * time) +
                                            0.05 * std::sin(2.0 * std::numbers::pi * 60.0 * time) +
                                            0.01 * std::sin(2.0 * std::numbers::pi * 2'911.0 * time));
                                    });
    asset->name = "Take 1";
    return asset;
}

// Five sung-like notes, each a little sharp of its semitone, with short rests between them.
std::shared_ptr<AudioAsset> melody()
{
    constexpr std::uint32_t rate = 48'000;
    constexpr double pitches[] = { 60.3, 64.2, 67.25, 64.3, 72.2 };
    constexpr double noteSeconds = 0.45;
    constexpr double restSeconds = 0.1;
    // Five 0.55 s slots make 2.75 s, 132,000 frames at 48 kHz.
    const auto frames = static_cast<std::uint64_t>((noteSeconds + restSeconds) * 5 * rate);
    auto asset = tests::shapedAsset(
        "melody", frames, 1, rate,
        [&](std::uint32_t, std::uint64_t t)
        {
            const double time = static_cast<double>(t) / rate;
            // `index` picks the 0.55 s slot and `within` is the time inside it; the last 0.1 s of
            // each slot is silent.
            const auto index = static_cast<std::size_t>(time / (noteSeconds + restSeconds));
            const double within = time - static_cast<double>(index) * (noteSeconds + restSeconds);
            if (index >= 5 || within >= noteSeconds)
                return 0.0f;
            // MIDI pitch to Hz: 60.3 gives 440 × 2^(−8.7/12), about 266 Hz.
            const double hz = 440.0 * std::pow(2.0, (pitches[index] - 69.0) / 12.0);
            // A 10 ms linear fade in and out, so no note starts or ends with a jump.
            const double fade = std::min({ 1.0, within / 0.01, (noteSeconds - within) / 0.01 });
            // The phase counts from the note's own start, so every note begins at zero.
            return static_cast<float>(0.4 * fade * std::sin(2.0 * std::numbers::pi * hz * within));
        });
    asset->name = "Lead vocal";
    return asset;
}

// Throws with the id instead of returning null, so a missing control fails the test with its name.
juce::Component& child(juce::Component& root, const char* id)
{
    auto* found = ui::findComponentWithId(root, id);
    if (found == nullptr)
        throw std::runtime_error(std::string("no component ") + id);
    return *found;
}

template <typename Type>
Type& childAs(juce::Component& root, const char* id)
{
    auto* found = dynamic_cast<Type*>(&child(root, id));
    if (found == nullptr)
        throw std::runtime_error(std::string("component of another type: ") + id);
    return *found;
}

juce::String statusOf(juce::Component& panel)
{
    return childAs<juce::Label>(panel, "workflow.status").getText();
}

// What a click on an enabled button does; a disabled one is pressed through its handler, as a
// self-check driving the controls by id would.
void press(juce::Component& panel, const char* id)
{
    childAs<juce::Button>(panel, id).onClick();
}

// False when dispatchUntil gives up while the panel is still busy.
bool finishes(Panel& panel)
{
    return ui::dispatchUntil([&] { return !panel.isBusy(); });
}

void setField(juce::Component& panel, const char* id, const juce::String& text)
{
    // setText with true sends the change, but the editor delivers it by a posted message, hence
    // the dispatch.
    childAs<juce::TextEditor>(panel, id).setText(text, true);
    ui::dispatchPendingMessages(); // the editor tells of its change by a posted message
}

class CleanupPitchEditorsTest : public ::testing::Test
{
protected:
    // Every test starts in the dark appearance with the same system appearance, so colours and
    // shots do not depend on the machine.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        setSystemAppearance(true, false);
    }
    void TearDown() override
    {
        setAppearanceMode(appearanceDark);
        workflow_detail::pitchAnalyzer() = savedAnalyzer;
    }

    tests::InstalledSongRulesScope rules;
    tests::WorkflowTestHost host;
    workflow_detail::PitchAnalyzer savedAnalyzer = workflow_detail::pitchAnalyzer();
};

// ---------------------------------------------------------------------------------------------
// Recording cleanup

TEST_F(CleanupPitchEditorsTest, CleanupFieldsStartFromTheClipsLength)
{
    struct Case
    {
        double seconds;
        const char* noiseLength;
        const char* previewLength;
    };
    // The noise passage starts at min(0.5 s, clip length) and the preview at min(5 s, clip
    // length): 0.3 → 0.3/0.3, 2 → 0.5/2, 8 → 0.5/5, written with six decimals.
    const Case cases[] = {
        { 0.3, "0.300000", "0.300000" },
        { 2.0, "0.500000", "2.000000" },
        { 8.0, "0.500000", "5.000000" },
    };
    for (const auto& c : cases)
    {
        const auto source = clipSong(take(c.seconds));
        auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
        EXPECT_EQ(panel->getWidth(), 780);
        EXPECT_EQ(childAs<juce::TextEditor>(*panel, "cleanup.noise-length").getText(), c.noiseLength)
            << c.seconds;
        EXPECT_EQ(childAs<juce::TextEditor>(*panel, "cleanup.preview-length").getText(), c.previewLength)
            << c.seconds;
        EXPECT_EQ(childAs<juce::TextEditor>(*panel, "cleanup.noise-start").getText(), "0");
        EXPECT_EQ(childAs<juce::ComboBox>(*panel, "cleanup.frequency").getText(), "60 Hz");
        EXPECT_EQ(childAs<juce::Slider>(*panel, "cleanup.noise-amount").getValue(), 12.0);
        // The layout is pinned: a 780-px-wide editor with Apply at these bounds inside a
        // 670-px-high parent.
        EXPECT_EQ(child(*panel, "cleanup.apply").getBounds(), juce::Rectangle<int>(577, 624, 157, 32));
        EXPECT_EQ(child(*panel, "cleanup.apply").getParentHeight(), 670);
    }

    // A source the editor cannot work on opens no editor.
    const auto source = clipSong(take(1.0));
    // An unknown track or clip throws std::invalid_argument instead of opening an editor.
    EXPECT_THROW((void)makeCleanupEditor(source.song, "no-such-track", source.clipId, host.callbacks()),
                 std::invalid_argument);
    EXPECT_THROW((void)makeCleanupEditor(source.song, source.trackId, "no-such-clip", host.callbacks()),
                 std::invalid_argument);
}

TEST_F(CleanupPitchEditorsTest, ANoiseProfileIsLearnedOnlyFromAConfirmedPassage)
{
    const auto source = clipSong(take(2.0));
    auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
    auto& learn = childAs<juce::Button>(*panel, "cleanup.learn");
    auto& noiseOnly = childAs<juce::ToggleButton>(*panel, "cleanup.noise-only");
    // Learn stays disabled until the noise-only box is ticked, but its handler still runs and
    // explains why.
    EXPECT_FALSE(learn.isEnabled());
    press(*panel, "cleanup.learn");
    EXPECT_EQ(statusOf(*panel), "Confirm that the selected passage contains noise only before learning it.");

    noiseOnly.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(learn.isEnabled());
    noiseOnly.setToggleState(true, juce::dontSendNotification);
    setField(*panel, "cleanup.noise-start", "1.8"); // 1.8 s + 0.5 s runs past the 2-s clip
    // Changing the passage clears the confirmation and disables Learn again.
    EXPECT_FALSE(noiseOnly.getToggleState());
    EXPECT_FALSE(learn.isEnabled());
    // Ticked again, Learn now fails on the range: 1.8 + 0.5 = 2.3 s runs past the 2 s clip.
    noiseOnly.setToggleState(true, juce::sendNotificationSync);
    press(*panel, "cleanup.learn");
    EXPECT_EQ(statusOf(*panel), "The noise profile range must stay inside this clip's source.");

    // Noise reduction at 12 dB needs the profile; at 0 dB it does nothing and needs none.
    childAs<juce::ToggleButton>(*panel, "cleanup.noise").setToggleState(true, juce::dontSendNotification);
    press(*panel, "cleanup.processed");
    EXPECT_EQ(statusOf(*panel), "Select a noise-only passage and learn its profile before noise reduction.");
    // At 0 dB the processed preview runs without any profile.
    childAs<juce::Slider>(*panel, "cleanup.noise-amount").setValue(0.0, juce::dontSendNotification);
    press(*panel, "cleanup.processed");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel),
              "Playing processed dry source. Clip timing, gain and fades apply after commit.");
    // Put back to 12 dB so the learned profile is needed for the next processed preview.
    childAs<juce::Slider>(*panel, "cleanup.noise-amount").setValue(12.0, juce::dontSendNotification);

    // 0.2 + 0.5 = 0.7 s lies inside the 2 s clip.
    setField(*panel, "cleanup.noise-start", "0.2");
    noiseOnly.setToggleState(true, juce::sendNotificationSync);
    press(*panel, "cleanup.learn");
    // Learning runs as a job: the status changes at once and the result arrives when the panel is
    // no longer busy.
    EXPECT_EQ(statusOf(*panel), "Learning the noise-only passage...");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), "Noise profile learned. Compare Original and Processed before applying.");
    press(*panel, "cleanup.processed");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel),
              "Playing processed dry source. Clip timing, gain and fades apply after commit.");

    // Typing in the passage forgets the profile and asks for the confirmation again.
    childAs<juce::TextEditor>(*panel, "cleanup.noise-start").insertTextAtCaret("5");
    ui::dispatchPendingMessages();
    EXPECT_FALSE(noiseOnly.getToggleState());
    EXPECT_FALSE(learn.isEnabled());
    press(*panel, "cleanup.processed");
    EXPECT_EQ(statusOf(*panel), "Select a noise-only passage and learn its profile before noise reduction.");
    // No step of learning or previewing committed anything to the host.
    EXPECT_TRUE(host.commits.empty());
}

TEST_F(CleanupPitchEditorsTest, ComparisonsAreAtMostThirtySecondsOfTheDrySource)
{
    // A 31 s take, so a 30 s window fits inside it.
    const auto source = clipSong(take(31.0));
    struct Case
    {
        const char* button;
        const char* start;
        const char* length;
        const char* status; // empty: a preview of `length` seconds starts
    };
    // 30.000021 s at 48 kHz is 1,440,001 frames, one over the 30 s limit; 2 + 29.5 = 31.5 s runs
    // past the 31 s source; "1,5" is refused for its comma.
    const Case cases[] = {
        { "cleanup.original", "0", "30", "" },
        { "cleanup.processed", "1", "30", "" },
        { "cleanup.original", "0", "30.000021",
          "Preview must fit inside the source and be at most 30 seconds." },
        { "cleanup.processed", "0", "30.000021",
          "Preview must fit inside the source and be at most 30 seconds." },
        { "cleanup.original", "2", "29.5", "Preview must fit inside the source and be at most 30 seconds." },
        { "cleanup.original", "0", "0", "Choose a nonempty source range." },
        { "cleanup.processed", "0", "1,5", "Enter a finite number using a decimal point." },
        { "cleanup.original", "31.5", "1", "Choose seconds inside the source recording." },
    };
    for (const auto& c : cases)
    {
        tests::WorkflowTestHost caseHost;
        auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, caseHost.callbacks());
        setField(*panel, "cleanup.preview-start", c.start);
        setField(*panel, "cleanup.preview-length", c.length);
        press(*panel, c.button);
        ASSERT_TRUE(finishes(*panel));
        // An empty status means the case expects a preview to start.
        if (*c.status != '\0')
        {
            EXPECT_EQ(statusOf(*panel), c.status) << c.button << " " << c.length;
            EXPECT_TRUE(caseHost.previews.empty());
            continue;
        }
        ASSERT_EQ(caseHost.previews.size(), 1u) << c.button << " " << statusOf(*panel);
        const auto& clip = caseHost.previews.front().tracks.front().audioClips.front();
        // 30 s × 48,000 = 1,440,000 frames.
        EXPECT_EQ(clip.frameCount, 30u * 48'000u) << c.button;
        EXPECT_EQ(caseHost.previews.front().tracks.front().name, "Dry source preview");
        EXPECT_TRUE(caseHost.commits.empty());
    }
}

TEST_F(CleanupPitchEditorsTest, ComparisonsPlayAReversedClipReversed)
{
    auto source = clipSong(take(2.0));
    // The reversed clip lives in a copy of the song, so `source.song` now points at the copy while
    // the first song stays unchanged.
    auto reversedSong = std::make_shared<Song>(*source.song);
    reversedSong->tracks.front().audioClips.front().reversed = true;
    source.song = reversedSong;
    for (const char* button : { "cleanup.original", "cleanup.processed" })
    {
        tests::WorkflowTestHost caseHost;
        auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, caseHost.callbacks());
        childAs<juce::ToggleButton>(*panel, "cleanup.hum").setToggleState(true, juce::dontSendNotification);
        press(*panel, button);
        ASSERT_TRUE(finishes(*panel));
        ASSERT_EQ(caseHost.previews.size(), 1u) << button << " " << statusOf(*panel);
        const auto& preview = caseHost.previews.front().tracks.front();
        // Both comparisons keep the clip reversed and play it at unity gain.
        EXPECT_TRUE(preview.audioClips.front().reversed) << button;
        EXPECT_EQ(preview.gain, 1.0f);
    }
}

TEST_F(CleanupPitchEditorsTest, ApplyCommitsOneRecordingCleanupAndCloses)
{
    const auto source = clipSong(take(1.0));
    auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
    childAs<juce::ToggleButton>(*panel, "cleanup.hum").setToggleState(true, juce::dontSendNotification);
    press(*panel, "cleanup.apply");
    // The status and the disabled controls show the job before it finishes.
    EXPECT_EQ(statusOf(*panel), "Preparing complete cleanup; original audio retained...");
    EXPECT_FALSE(child(*panel, "cleanup.hum").isEnabled());
    ASSERT_TRUE(finishes(*panel));
    // The host receives the commit first and the close second, nothing else.
    ASSERT_EQ(host.calls, (std::vector<std::string> { "commit Recording cleanup Source", "close" }));
    const auto& before = source.song->tracks.front().audioClips.front();
    const auto& after = host.commits.front().tracks.front().audioClips.front();
    // The cleaned clip gets a new asset of the same length.
    EXPECT_NE(after.asset, before.asset);
    EXPECT_EQ(after.asset->frameCount(), before.asset->frameCount());
}

TEST_F(CleanupPitchEditorsTest, CancellingTheCleanupLeavesTheProjectAndTheProfile)
{
    // A 60 s stereo take with hum and click removal on; the test asserts the job is still busy
    // when Escape arrives.
    const auto source = clipSong(take(60.0, 2));
    auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
    childAs<juce::ToggleButton>(*panel, "cleanup.hum").setToggleState(true, juce::dontSendNotification);
    childAs<juce::ToggleButton>(*panel, "cleanup.clicks").setToggleState(true, juce::dontSendNotification);
    press(*panel, "cleanup.apply");
    ASSERT_TRUE(panel->isBusy());
    panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), cancelledText);
    // Nothing reached the host, and Apply is enabled again.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(child(*panel, "cleanup.apply").isEnabled());
}

TEST_F(CleanupPitchEditorsTest, TheCleanupFieldsFollowTheAppearance)
{
    const auto source = clipSong(take(1.0));
    auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
    ui::ShownWindow window(*panel);
    auto& field = childAs<juce::TextEditor>(*panel, "cleanup.noise-start");
    // The colours change after the switch, so the test waits for the text colour and then checks
    // the background.
    setAppearanceMode(appearanceLight);
    ASSERT_TRUE(ui::dispatchUntil(
        [&] { return field.findColour(juce::TextEditor::textColourId) == juce::Colour(0xFF24262A); }));
    EXPECT_EQ(field.findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xFFFFFDF8));
}

TEST_F(CleanupPitchEditorsTest, CleanupShots)
{
    const auto source = clipSong(take(90.0, 2));
    auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, host.callbacks());
    ui::ShownWindow window(*panel);
    childAs<juce::ToggleButton>(*panel, "cleanup.hum").setToggleState(true, juce::dontSendNotification);
    childAs<juce::ToggleButton>(*panel, "cleanup.noise").setToggleState(true, juce::dontSendNotification);
    ui::dispatchPendingMessages();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-cleanup.png"));

    childAs<juce::ToggleButton>(*panel, "cleanup.noise").setToggleState(false, juce::dontSendNotification);
    childAs<juce::ToggleButton>(*panel, "cleanup.clicks").setToggleState(true, juce::dontSendNotification);

    // The job's thread is held back until the busy editor has been shot; a render fast enough to
    // finish first would otherwise leave nothing busy to show.
    auto& start = workflow_detail::workerStart();
    const auto real = start;
    std::function<void()> held;
    start = [&held](std::function<void()> body) { held = std::move(body); };
    press(*panel, "cleanup.apply");
    start = real;
    ASSERT_TRUE(panel->isBusy());
    ASSERT_TRUE(held != nullptr);
    // Scrolled down, so the two shots show the whole editor between them.
    for (auto* part : panel->getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*>(part))
            viewport->setViewPosition(0, 1000);
    ui::dispatchPendingMessages();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-cleanup-busy.png"));

    // Escape is pressed while the body is still held; the body then runs on a detached thread and
    // the panel must end with the cancelled status.
    panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    std::thread(std::move(held)).detach();
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), cancelledText);
    EXPECT_TRUE(host.calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Pitch editing and audio to MIDI

struct NoteShape
{
    // Start and length in seconds, detected pitch as a fractional MIDI note, the target note, and
    // whether the note is in use.
    double startSeconds;
    double seconds;
    double detected;
    int target;
    bool enabled = true;
};

// An analysis of the range as the stand-in analyser hands it over: the notes as given, a voiced
// 10 ms window inside every note and `uncertain` unclear windows after them.
AudioPitchAnalysis analysisOf(const AudioCleanupSource& range, const std::vector<NoteShape>& shapes,
                              int uncertain)
{
    AudioPitchAnalysis analysis;
    analysis.source = range;
    const double rate = range.audio->sampleRate;
    // One window per 10 ms: 480 frames at 48 kHz.
    analysis.hopFrames = static_cast<std::uint64_t>(rate / 100);
    for (const auto& shape : shapes)
    {
        AudioPitchNote note;
        note.startFrame = static_cast<std::uint64_t>(std::llround(shape.startSeconds * rate));
        note.frameCount = static_cast<std::uint64_t>(std::llround(shape.seconds * rate));
        note.detectedPitch = shape.detected;
        note.confidence = 0.9;
        note.level = 0.2;
        note.targetNote = shape.target;
        note.enabled = shape.enabled;
        analysis.notes.push_back(note);
        // One voiced frame per hop across the note at its detected pitch, e.g. a 0.3 s note at 48
        // kHz gives 14,400 / 480 = 30 frames.
        for (auto frame = note.startFrame; frame < note.startFrame + note.frameCount;
             frame += analysis.hopFrames)
            analysis.frames.push_back({ frame, shape.detected, 0.9, 0.2, AudioPitchVoicing::voiced });
    }
    // The unclear windows all sit on the range's last frame, with no pitch and no confidence.
    for (int i = 0; i < uncertain; ++i)
        analysis.frames.push_back({ range.frameCount - 1, 0.0, 0.0, 0.2, AudioPitchVoicing::unclear });
    return analysis;
}

// Replaces the analyser with one that records its options and answers `shapes`.
struct StandInAnalyser
{
    explicit StandInAnalyser(std::vector<NoteShape> answer, int uncertainWindows = 0)
        : shapes(std::move(answer))
        , uncertain(uncertainWindows)
    {
    }

    std::vector<NoteShape> shapes;
    int uncertain;
    // The options of each call, in call order.
    std::vector<AudioPitchAnalysisOptions> seen;

    void install()
    {
        // The installed analyser captures `this`, so the object must outlive every call made
        // through it; it stays installed until another install or TearDown.
        workflow_detail::pitchAnalyzer() = [this](const AudioCleanupSource& range,
                                                  const AudioPitchAnalysisOptions& options,
                                                  const AudioCleanupCallbacks&)
        {
            seen.push_back(options);
            return analysisOf(range, shapes, uncertain);
        };
    }
};

juce::TableListBox& tableOf(juce::Component& panel)
{
    return childAs<juce::TableListBox>(panel, "pitch.notes");
}

// Types into a table cell as the musician does: open the cell's editor, type, commit.
void typeInCell(juce::Component& panel, int row, int column, const juce::String& text)
{
    // Cells have ids "pitch.cell.<row>.<column>"; column 2 shows a note's start, 3 its length, 4
    // the detected pitch with confidence, and 5 the target pitch.
    auto& label = childAs<juce::Label>(
        panel, ("pitch.cell." + juce::String(row) + "." + juce::String(column)).toRawUTF8());
    label.showEditor();
    ASSERT_NE(label.getCurrentTextEditor(), nullptr);
    // The text is set without notification; commitLabelEdits then commits the open editors as if
    // the musician had finished typing.
    label.getCurrentTextEditor()->setText(text, false);
    workflow_detail::commitLabelEdits(panel);
}

std::unique_ptr<Panel> analysedPitchEditor(const ClipSong& source, tests::WorkflowTestHost& host)
{
    auto panel = makePitchEditor(source.song, source.trackId, source.clipId, host.callbacks());
    press(*panel, "pitch.analyze");
    // Throws so a test fails instead of working on an editor without an analysis.
    if (!finishes(*panel))
        throw std::runtime_error("the analysis did not finish");
    return panel;
}

bool processingEnabled(juce::Component& panel)
{
    // Processing counts as enabled only when Corrected, Apply and Create MIDI all are.
    return child(panel, "pitch.corrected").isEnabled() && child(panel, "pitch.apply").isEnabled() &&
           child(panel, "pitch.midi").isEnabled();
}

TEST_F(CleanupPitchEditorsTest, AnalysisFillsTheDraftAndSelectsTheFirstNote)
{
    StandInAnalyser analyser { { { 0.1, 0.3, 60.2, 60 },
                                 { 0.5, 0.3, 62.1, 62 },
                                 { 0.9, 0.3, 64.0, 64 },
                                 { 1.3, 0.3, 65.1, 65 },
                                 { 1.7, 0.2, 67.3, 67 } },
                               2 };
    analyser.install();
    const auto source = clipSong(take(2.0));
    auto panel = makePitchEditor(source.song, source.trackId, source.clipId, host.callbacks());
    EXPECT_EQ(child(*panel, "pitch.analyze").getBounds(), juce::Rectangle<int>(586, 24, 148, 28));
    EXPECT_EQ(child(*panel, "pitch.analyze").getParentHeight(), 622);
    EXPECT_FALSE(processingEnabled(*panel));
    // Apply before any analysis is refused.
    press(*panel, "pitch.apply");
    EXPECT_EQ(statusOf(*panel), "Analyze this recording before correcting it or making MIDI.");

    press(*panel, "pitch.analyze");
    EXPECT_EQ(statusOf(*panel), "Analyzing one melody at a time...");
    ASSERT_TRUE(finishes(*panel));
    // The analyser runs once, with the editor's default options.
    ASSERT_EQ(analyser.seen.size(), 1u);
    EXPECT_EQ(analyser.seen[0].minPitchHz, 50.0);
    EXPECT_EQ(analyser.seen[0].maxPitchHz, 1500.0);
    EXPECT_EQ(analyser.seen[0].minNoteMs, 60.0);
    EXPECT_EQ(analyser.seen[0].silenceDbfs, -60.0);
    // The status counts the five notes and the two unclear windows handed back.
    EXPECT_EQ(statusOf(*panel), "5 detected notes; 2 uncertain windows. Review before applying.");
    EXPECT_EQ(tableOf(*panel).getNumRows(), 5);
    EXPECT_EQ(tableOf(*panel).getSelectedRow(), 0);
    EXPECT_TRUE(processingEnabled(*panel));
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.1.2").getText(), "0.500000");
    // Detected pitch 62.1 with confidence 0.9, shown as "62.10 / 90%".
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.1.4").getText(), "62.10 / 90%");
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.1.7").getText(), "100.0");

    // A field the analysis cannot read leaves the draft as it was.
    setField(*panel, "pitch.minimum", "fifty");
    press(*panel, "pitch.analyze");
    EXPECT_EQ(statusOf(*panel), "Enter a finite number using a decimal point.");
    EXPECT_EQ(tableOf(*panel).getNumRows(), 5);
}

TEST_F(CleanupPitchEditorsTest, RefusedCellsHoldBackProcessingUntilCorrected)
{
    StandInAnalyser analyser({ { 0.2, 0.5, 60.0, 60 }, { 1.0, 0.5, 62.0, 62 } });
    analyser.install();
    const auto source = clipSong(take(2.0));
    auto panel = analysedPitchEditor(source, host);

    struct Case
    {
        int row;
        int column;
        const char* text;
        const char* status;
    };
    // Row 0 covers 0.2 to 0.7 s, so row 1 starting at 0.5 s overlaps it; target 80 from detected
    // 60 is a 20-semitone move.
    const Case refused[] = {
        { 0, 5, "60.5", "Target MIDI pitch must be a whole number from 0 to 127." },
        { 0, 5, "128", "Target MIDI pitch must be a whole number from 0 to 127." },
        { 0, 3, "0", "Choose a nonempty source range." },
        { 1, 2, "0.5", "Pitch regions must be ordered, nonoverlapping and inside the recording." },
        { 0, 6, "1,5", "Enter a finite number using a decimal point." },
        { 0, 5, "80", "Pitch correction is limited to +/-12 semitones per operation." },
    };
    for (const auto& c : refused)
    {
        typeInCell(*panel, c.row, c.column, c.text);
        EXPECT_EQ(statusOf(*panel), c.status) << c.text;
        EXPECT_FALSE(processingEnabled(*panel)) << c.text;
    }
    // Corrected is refused while a refused value stays in the table.
    press(*panel, "pitch.corrected");
    EXPECT_EQ(
        statusOf(*panel),
        "Correct the invalid note-table value before previewing or applying, or Analyze again to discard "
        "the draft.");

    // Each refused cell must be put right before processing comes back.
    const Case corrected[] = {
        { 0, 5, "61", "" }, { 0, 3, "0.4", "" }, { 1, 2, "1.000000", "" }, { 0, 6, "25", "" }
    };
    for (const auto& c : corrected)
    {
        EXPECT_FALSE(processingEnabled(*panel)) << c.text;
        typeInCell(*panel, c.row, c.column, c.text);
        EXPECT_EQ(
            statusOf(*panel),
            "Private pitch draft updated. Apply changes the audio; Create MIDI keeps the original audio.");
    }
    EXPECT_TRUE(processingEnabled(*panel));
    // Column 7 shows one decimal while the length keeps six.
    typeInCell(*panel, 0, 7, "50");
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.0.7").getText(), "50.0");
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.0.3").getText(), "0.400000");

    // Analysing again discards the draft, refused cells included.
    typeInCell(*panel, 1, 5, "60.5");
    EXPECT_FALSE(processingEnabled(*panel));
    press(*panel, "pitch.analyze");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_TRUE(processingEnabled(*panel));
    // The new analysis brings back the detected target 60.
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.0.5").getText(), "60");
}

TEST_F(CleanupPitchEditorsTest, ARefusedUseToggleShowsTheStoredState)
{
    // The second note would move 20 semitones once used: its box must not stay ticked.
    StandInAnalyser analyser({ { 0.2, 0.5, 60.0, 60 }, { 1.0, 0.5, 60.0, 80, false } });
    analyser.install();
    const auto source = clipSong(take(2.0));
    auto panel = analysedPitchEditor(source, host);
    auto& use = childAs<juce::ToggleButton>(*panel, "pitch.use.1");
    EXPECT_FALSE(use.getToggleState());
    use.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(statusOf(*panel), "Pitch correction is limited to +/-12 semitones per operation.");
    // The box falls back to the stored state: unticked.
    EXPECT_FALSE(use.getToggleState());

    auto& first = childAs<juce::ToggleButton>(*panel, "pitch.use.0");
    // With both notes out of use, Create MIDI ends with a refusal and commits nothing.
    first.setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(first.getToggleState());
    press(*panel, "pitch.midi");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), "Enable at least one confirmed note before creating MIDI.");
    EXPECT_TRUE(host.commits.empty());
}

TEST_F(CleanupPitchEditorsTest, ComparisonsPlayTheSelectedNoteWithAFifthOfASecondAround)
{
    struct Case
    {
        double clipSeconds;
        int selectRow; // -1: none
        std::uint64_t start;
        std::uint64_t frames;
    };
    // At 44.1 kHz 8,820 frames are 0.2 s: a selected note plays with 0.2 s on each side, e.g. 10 s
    // for 1 s gives 9.8 s to 11.2 s; without a selection the first 5 s play, or the whole 3 s
    // clip.
    const Case cases[] = {
        { 20.0, 1, 441'000 - 8'820, 44'100 + 2 * 8'820 }, // a note at 10 s for 1 s: 9.8 s to 11.2 s
        { 20.0, -1, 0, 5 * 44'100 },
        { 3.0, -1, 0, 3 * 44'100 },
        { 20.0, 0, 0, 4'410 + 8'820 + 8'820 }, // a note at 0.1 s starts the window at the source start
        { 20.0, 2, 19 * 44'100 - 8'820, 8'820 + 44'100 }, // a note ending with the clip
    };
    for (const auto& c : cases)
    {
        // Rows 0, 1 and 2 of the 20 s clip are the notes at 0.1, 10 and 19 s; the 3 s clip has
        // only the first.
        StandInAnalyser analyser(c.clipSeconds > 19.0 ? std::vector<NoteShape> { { 0.1, 0.1, 60.0, 60 },
                                                                                 { 10.0, 1.0, 60.0, 60 },
                                                                                 { 19.0, 1.0, 60.0, 60 } }
                                                      : std::vector<NoteShape> { { 0.1, 0.1, 60.0, 60 } });
        analyser.install();
        const auto source = clipSong(take(c.clipSeconds, 1, 44'100));
        tests::WorkflowTestHost caseHost;
        auto panel = analysedPitchEditor(source, caseHost);
        if (c.selectRow < 0)
            tableOf(*panel).deselectAllRows();
        else
            tableOf(*panel).selectRow(c.selectRow);
        // Original plays the same range that Corrected would.
        press(*panel, "pitch.original");
        ASSERT_EQ(caseHost.previews.size(), 1u) << statusOf(*panel);
        EXPECT_EQ(statusOf(*panel),
                  "Playing the original dry excerpt using the same selected-note range as Corrected.");
        const auto& clip = caseHost.previews.front().tracks.front().audioClips.front();
        EXPECT_EQ(clip.sourceStartFrame, c.start) << c.clipSeconds << " row " << c.selectRow;
        EXPECT_EQ(clip.frameCount, c.frames) << c.clipSeconds << " row " << c.selectRow;
    }
}

TEST_F(CleanupPitchEditorsTest, DraggingANoteMovesItsTargetBySemitones)
{
    struct Case
    {
        double detected;
        int target;
        int expected;
    };
    // With one note the plot spans 12 semitones over H - 22 pixels.
    const Case cases[] = { { 60.0, 60, 72 }, { 122.0, 122, 127 } };
    for (const auto& c : cases)
    {
        StandInAnalyser analyser({ { 1.0, 0.5, c.detected, c.target } });
        analyser.install();
        const auto source = clipSong(take(2.0));
        tests::WorkflowTestHost caseHost;
        auto panel = analysedPitchEditor(source, caseHost);
        ui::ShownWindow window(*panel);
        ui::dispatchPendingMessages();
        auto& plot = child(*panel, "pitch.contour");
        const float usable = static_cast<float>(plot.getWidth() - 46);
        // The middle of the usable width, where the note's 1.0 s start falls in the 2 s clip, plus
        // 4 px so the press lands inside the note.
        const float x = 42.0f + 0.5f * usable + 4.0f;
        const float height = static_cast<float>(plot.getHeight() - 22);
        // The note sits 3 semitones above the bottom of its 12-semitone span.
        const float y = 8.0f + 0.75f * height + 3.0f;
        ui::SyntheticMouse mouse;
        mouse.press(plot, { x, y });
        // Dragging up by the full height moves the note by 12 semitones.
        mouse.dragTo(plot, { x, y - height });
        mouse.release(plot, { x, y - height });
        EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.0.5").getText(), juce::String(c.expected))
            << c.target;
        // The dragged note is selected.
        EXPECT_EQ(tableOf(*panel).getSelectedRow(), 0);
    }
}

TEST_F(CleanupPitchEditorsTest, EscapeDuringAnAnalysisKeepsThePreviousOne)
{
    StandInAnalyser first({ { 0.2, 0.5, 60.0, 60 }, { 1.0, 0.5, 62.0, 62 } });
    first.install();
    const auto source = clipSong(take(2.0));
    auto panel = analysedPitchEditor(source, host);
    typeInCell(*panel, 0, 5, "61");

    // Shared with the blocking analyser so the worker waits until the test lets it go; the
    // shared_ptr keeps the flag alive for that worker's copy of the lambda.
    auto release = std::make_shared<std::atomic<bool>>(false);
    workflow_detail::pitchAnalyzer() = [release](const AudioCleanupSource& range,
                                                 const AudioPitchAnalysisOptions&,
                                                 const AudioCleanupCallbacks&)
    {
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return analysisOf(range, { { 0.5, 0.5, 70.0, 70 } }, 0);
    };
    press(*panel, "pitch.analyze");
    ASSERT_TRUE(panel->isBusy());
    // Escape arrives while the worker is still blocked, and the status tells of the cancel at
    // once.
    panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(statusOf(*panel), "Cancelling processing; the original remains unchanged.");
    *release = true;
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), cancelledText);
    // The released result, one note at 70, is thrown away: the two notes and the edited target
    // stay.
    EXPECT_EQ(tableOf(*panel).getNumRows(), 2);
    EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.0.5").getText(), "61");
}

TEST_F(CleanupPitchEditorsTest, AMelodyBecomesCorrectedAudioOrAMidiTrack)
{
    const auto source = clipSong(melody());
    struct Case
    {
        const char* button;
        const char* label;
    };
    const Case cases[] = { { "pitch.apply", "Pitch correction" }, { "pitch.midi", "Audio to MIDI" } };
    for (const auto& c : cases)
    {
        tests::WorkflowTestHost caseHost;
        auto panel = analysedPitchEditor(source, caseHost);
        ASSERT_EQ(tableOf(*panel).getNumRows(), 5) << statusOf(*panel);
        // The third note, sung at 67.25, gets target 67.
        EXPECT_EQ(childAs<juce::Label>(*panel, "pitch.cell.2.5").getText(), "67");
        press(*panel, c.button);
        ASSERT_TRUE(finishes(*panel));
        ASSERT_EQ(caseHost.calls,
                  (std::vector<std::string> { std::string("commit ") + c.label + " Source", "close" }))
            << statusOf(*panel);
        const auto& draft = caseHost.commits.front();
        const auto& before = source.song->tracks.front().audioClips.front();
        const auto& after = draft.tracks.front().audioClips.front();
        // Pitch correction gives the clip a new asset, while Create MIDI keeps the asset and adds
        // one track named after it: "Lead vocal MIDI".
        if (std::string(c.label) == "Pitch correction")
        {
            EXPECT_NE(after.asset, before.asset);
            EXPECT_EQ(draft.tracks.size(), source.song->tracks.size());
        }
        else
        {
            EXPECT_EQ(after.asset, before.asset);
            ASSERT_EQ(draft.tracks.size(), source.song->tracks.size() + 1);
            EXPECT_EQ(draft.tracks.back().name, "Lead vocal MIDI");
        }
    }
}

TEST_F(CleanupPitchEditorsTest, PitchShot)
{
    const auto source = clipSong(melody());
    auto panel = makePitchEditor(source.song, source.trackId, source.clipId, host.callbacks());
    ui::ShownWindow window(*panel);
    ui::dispatchPendingMessages();
    // The first shot shows the editor before any analysis.
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-pitch-empty.png"));
    press(*panel, "pitch.analyze");
    ASSERT_TRUE(finishes(*panel));
    // Row 4's target becomes 74 and row 1's column 7 becomes 80 before the second shot.
    typeInCell(*panel, 4, 5, "74");
    typeInCell(*panel, 1, 7, "80");
    tableOf(*panel).selectRow(2);
    ui::dispatchPendingMessages();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-pitch-analysed.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The groove template editor on a virtual display, behind a fake host that records what reaches
// it: a swung MIDI pattern placed twice, and a tempo-following audio clip with confirmed beats.

#include "workspace/workflow/GrooveTimingEditors.h"

#include "workspace/ui/WorkflowTestHost.h"

#include "audio/TempoFollowTestClips.h"
#include "audio/groove/GrooveTemplate.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "shell/Appearance.h"
#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace ui = tests::ui;
using workflow_detail::Panel;

// Status shown when a changed cycle or grid blocks processing until one of the three buttons
// rebuilds the template.
constexpr const char* rebuildText =
    "Click Extract source, Straight or Light swing to rebuild the changed cycle/grid.";

// A bar of sixteenths whose off-beats come 40 ticks late, louder on the beats, placed at bars 1
// and 2 of the first track.
std::shared_ptr<const Song> swungPatternSong(bool lockAll = false)
{
    // At 120 bpm, 3,840 ticks hold 16 steps of 240: a bar of sixteenths with 960 ticks per beat.
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 4;
    Track track;
    track.id = "keys";
    track.name = "Keys";
    song.tracks.push_back(track);
    MidiPattern pattern;
    pattern.id = "groove-source";
    pattern.length = 3'840;
    for (int step = 0; step < 16; ++step)
    {
        Note note;
        note.id = "n" + std::to_string(step);
        // Odd steps come 40 ticks late: step 1 at 280, step 3 at 760.
        note.start = step * 240 + (step % 2 == 1 ? 40 : 0);
        note.length = 120;
        // Pitch and length are checked unchanged after Apply, so only note starts may move.
        note.pitch = 60 + step % 5;
        // Steps 0, 4, 8 and 12 are the loud ones, at 110.
        note.velocity = step % 4 == 0 ? 110 : 70;
        // With lockAll, every note is locked, which the refusal test expects to be rejected.
        note.locked = lockAll;
        pattern.notes.push_back(note);
    }
    song.patterns.push_back(pattern);
    // Two placements of the same pattern, at tick 0 and at 3,840.
    for (const auto& [id, start] : { std::pair { "first", 0 }, std::pair { "second", 3'840 } })
    {
        MidiClip clip;
        clip.id = id;
        clip.patternId = pattern.id;
        clip.start = start;
        clip.length = 3'840;
        song.tracks[0].midiClips.push_back(clip);
    }
    // Fills the track's played notes from the placements. The Apply test later expects 32 of them
    // after a commit.
    expandPatternPlacements(song);
    return std::make_shared<const Song>(std::move(song));
}

// A two-second loop on an audio track following tempo, with its start and end and, when asked,
// confirmed beats 2 and 3 played a little off the beat (late and early).
std::shared_ptr<const Song> beatMarkedSong(bool interiorBeats)
{
    auto song = tests::songWithAudioTrack();
    song.tempos = { TempoPoint {} };
    // 96,000 frames at 48 kHz is two seconds, laid over ticks 0 to 3,840.
    auto clip =
        tests::followingClip("loop", tests::floatAsset("loop-original", 96'000, 1, 48'000, 0.25f), 0, 3'840);
    clip.tempoFollow->warpMarkers = { { "warp-start", 0, 0, true }, { "warp-end", 96'000, 3'840, true } };
    // Inserted after the start marker, so the markers stay in frame order: beat 2 at tick 1,010 is
    // 50 late of 960, and beat 3 at 1,900 is 20 early of 1,920.
    if (interiorBeats)
        clip.tempoFollow->warpMarkers.insert(
            clip.tempoFollow->warpMarkers.begin() + 1,
            { { "beat-2", 24'000, 1'010, false }, { "beat-3", 48'000, 1'900, false } });
    tests::markRendered(song, clip);
    song.tracks[0].audioClips.push_back(clip);
    return std::make_shared<const Song>(std::move(song));
}

// A component that exists with another type also gives null from the cast, so both cases throw.
template <typename Type>
Type& childAs(juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<Type*>(ui::findComponentWithId(root, id));
    if (found == nullptr)
        throw std::runtime_error(("no component of that type: " + id).toStdString());
    return *found;
}

juce::String statusOf(juce::Component& panel)
{
    return childAs<juce::Label>(panel, "workflow.status").getText();
}

// Calls the handler directly, bypassing the button's enabled state, so a test can see a handler
// refuse on its own.
void press(juce::Component& panel, const char* id)
{
    childAs<juce::Button>(panel, id).onClick();
}

// The change notification is requested; the dispatch delivers anything it posted before the test
// reads the panel.
void setField(juce::Component& panel, const char* id, const juce::String& text)
{
    childAs<juce::TextEditor>(panel, id).setText(text, true);
    ui::dispatchPendingMessages();
}

// The label of a table cell, scrolled into view: only the rows in view have cells.
juce::Label& cellLabel(juce::Component& panel, int row, int column)
{
    auto& table = childAs<juce::TableListBox>(panel, "groove.points");
    table.updateContent();
    table.scrollToEnsureRowIsOnscreen(row);
    table.updateContent();
    return childAs<juce::Label>(panel, "groove.cell." + juce::String(row) + "." + juce::String(column));
}

// Opens the label's editor and sets its text without a notification; commitLabelEdits then commits
// the pending edit as the panel would.
void typeInCell(juce::Component& panel, int row, int column, const juce::String& text)
{
    auto& label = cellLabel(panel, row, column);
    label.showEditor();
    ASSERT_NE(label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText(text, false);
    workflow_detail::commitLabelEdits(panel);
}

// Counts the model's rows, not the cells on screen.
int rowsOf(juce::Component& panel)
{
    return childAs<juce::TableListBox>(panel, "groove.points").getModel()->getNumRows();
}

juce::String cellText(juce::Component& panel, int row, int column)
{
    return cellLabel(panel, row, column).getText();
}

// True only when Apply, Preview and Export are all enabled.
bool processingEnabled(juce::Component& panel)
{
    return childAs<juce::Button>(panel, "groove.apply").isEnabled() &&
           childAs<juce::Button>(panel, "groove.preview").isEnabled() &&
           childAs<juce::Button>(panel, "groove.export").isEnabled();
}

// Export, import, Apply and Preview finish asynchronously; this dispatches until the panel is no
// longer busy.
bool finishes(Panel& panel)
{
    return ui::dispatchUntil([&] { return !panel.isBusy(); });
}

class GrooveEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ui::requireDisplay());
        setAppearanceMode(appearanceDark);
    }
    // The file test installs a chooser that captures a local by reference. It is cleared so no
    // later test calls it after that local is gone.
    void TearDown() override { workflow_detail::grooveFileChoice() = nullptr; }

    // The false flag opens a MIDI source; the audio-clip tests pass true.
    std::unique_ptr<Panel> midiEditor(std::shared_ptr<const Song> song = swungPatternSong(),
                                      std::set<std::uint64_t> selection = {})
    {
        return makeGrooveEditor(std::move(song), "keys", "groove-source", std::move(selection), false,
                                host.callbacks());
    }

    tests::InstalledSongRulesScope rules;
    // Records what reaches the host: its calls, committed songs and previews.
    tests::WorkflowTestHost host;
};

TEST_F(GrooveEditorTest, SourcesItCannotWorkOnAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Panel>()> open;
        const char* text;
    };
    // A separate host, so the refusals leave the fixture's host untouched.
    tests::WorkflowTestHost quiet;
    const Case cases[] = {
        { "all notes locked",
          [&] {
              return makeGrooveEditor(swungPatternSong(true), "keys", "groove-source", {}, false,
                                      quiet.callbacks());
          },
          "Select unlocked MIDI notes, or open a nonempty unlocked pattern." },
        { "a selection past the pattern",
          [&] {
              // The pattern's notes are indices 0 to 15, so 16 lies past it.
              return makeGrooveEditor(swungPatternSong(), "keys", "groove-source", { 16 }, false,
                                      quiet.callbacks());
          },
          "The note selection changed. Reopen Groove." },
        { "no such pattern",
          [&] { return makeGrooveEditor(swungPatternSong(), "keys", "gone", {}, false, quiet.callbacks()); },
          "Choose a MIDI source pattern before using Groove." },
        { "no such track",
          [&] {
              return makeGrooveEditor(swungPatternSong(), "drums", "groove-source", {}, false,
                                      quiet.callbacks());
          },
          "The source track no longer exists." },
        { "only the endpoints confirmed",
          [&]
          { return makeGrooveEditor(beatMarkedSong(false), "audio-1", "loop", {}, true, quiet.callbacks()); },
          "Open Audio Timing, enable Follow project and confirm interior beat markers before using an audio "
          "groove." },
    };
    // Each case must throw std::invalid_argument with the exact text; any other exception escapes
    // and fails the test.
    for (const auto& c : cases)
    {
        try
        {
            (void)c.open();
            ADD_FAILURE() << c.name << " opened";
        }
        catch (const std::invalid_argument& refusal)
        {
            EXPECT_EQ(std::string(refusal.what()), c.text) << c.name;
        }
    }

    // Locked notes among unlocked ones are left out quietly.
    Song partlyLocked = *swungPatternSong();
    // Only note 1 is locked, so the selection 0, 1, 2 still opens.
    partlyLocked.patterns[0].notes[1].locked = true;
    auto panel = midiEditor(std::make_shared<const Song>(partlyLocked), { 0, 1, 2 });
    // Rows follow the grid, not the selected notes: 4 beats × 960 / 240 = 16.
    EXPECT_EQ(rowsOf(*panel), 16);
}

TEST_F(GrooveEditorTest, TheExtractedFeelIsEditedPrivately)
{
    auto panel = midiEditor();
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "groove.name").getText(), "MIDI groove");
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "groove.cycle").getText(), "4.000000");
    EXPECT_EQ(childAs<juce::ComboBox>(*panel, "groove.grid").getSelectedId(), 240);
    ASSERT_EQ(rowsOf(*panel), 16);
    // Row 1 is the second sixteenth, a quarter beat after beat 1, and its offset is the 40 ticks
    // it was played late.
    EXPECT_EQ(cellText(*panel, 1, 1), "2 / beat 1.250");
    EXPECT_EQ(cellText(*panel, 1, 2), "40.0000");
    EXPECT_TRUE(processingEnabled(*panel));

    // A changed cycle or grid blocks processing until the template is rebuilt for it.
    setField(*panel, "groove.cycle", "8");
    // An 8-beat cycle no longer matches the extracted template, so processing is blocked until a
    // rebuild.
    EXPECT_FALSE(processingEnabled(*panel));
    EXPECT_EQ(statusOf(*panel), rebuildText);
    // The rebuild uses the new cycle: 8 × 960 / 240 = 32 rows, and the name changes with it.
    press(*panel, "groove.straight");
    EXPECT_EQ(rowsOf(*panel), 32);
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "groove.name").getText(), "Straight timing");
    EXPECT_TRUE(processingEnabled(*panel));
    // Over 64, zero and negative cycles are refused, and the 32-row template is kept.
    for (const char* bad : { "65", "0", "-1" })
    {
        setField(*panel, "groove.cycle", bad);
        press(*panel, "groove.straight");
        EXPECT_EQ(statusOf(*panel), "Use a cycle of up to 64 quarter-note beats.") << bad;
        EXPECT_EQ(rowsOf(*panel), 32) << bad;
    }

    setField(*panel, "groove.cycle", "4");
    childAs<juce::ComboBox>(*panel, "groove.grid").setSelectedId(240);
    // Back to 4 beats of 240, light swing gives 16 rows, with an offset only on the off-beats.
    press(*panel, "groove.swing");
    ASSERT_EQ(rowsOf(*panel), 16);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(cellText(*panel, row, 2), row % 2 == 1 ? "43.2000" : "0.0000") << row;
    EXPECT_EQ(statusOf(*panel),
              "Private template ready. Preview before applying; one Undo restores the source.");

    // An empty name blocks processing until a valid one is typed.
    setField(*panel, "groove.name", "");
    EXPECT_FALSE(processingEnabled(*panel));
    EXPECT_EQ(statusOf(*panel), "Name the groove with 1–128 bytes and no line breaks or NUL.");
    setField(*panel, "groove.name", "Feel");
    EXPECT_TRUE(processingEnabled(*panel));

    // An offset over half a step is refused: the template keeps its value, the cell the typing.
    typeInCell(*panel, 3, 2, "130");
    // 130 ticks is more than half of a 240-tick step, so the value is refused.
    EXPECT_FALSE(processingEnabled(*panel));
    // Pressed while disabled, the handler itself refuses; the template keeps its value and the
    // cell keeps the typed 130.
    press(*panel, "groove.apply");
    EXPECT_EQ(statusOf(*panel),
              "Correct invalid groove table values before applying, or reset the template.");
    EXPECT_EQ(cellText(*panel, 3, 2), "130");
    // 12.5 is accepted and shown again with four decimals.
    typeInCell(*panel, 3, 2, "12.5");
    EXPECT_EQ(statusOf(*panel), "Private groove updated. Timing and accent strengths are independent.");
    EXPECT_TRUE(processingEnabled(*panel));
    EXPECT_EQ(cellText(*panel, 3, 2), "12.5000");
    // Editing the draft never reached the host.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GrooveEditorTest, TemplatesGoToAndComeFromGrooveFiles)
{
    const tests::TemporaryDirectory folder;
    // The chooser returns whatever this holds; an empty value stands for no file chosen.
    std::optional<std::filesystem::path> answer;
    workflow_detail::grooveFileChoice() = [&answer](bool) { return answer; };
    auto panel = midiEditor();

    // Both typed names end up as feel.plvgroove, and no file with the typed name itself is
    // created.
    for (const char* typed : { "feel", "feel.txt" })
    {
        answer = folder.path() / typed;
        press(*panel, "groove.export");
        // Saving runs in the background: the status first says Saving, then the panel becomes
        // idle.
        ASSERT_TRUE(ui::dispatchUntil([&] { return statusOf(*panel).startsWith("Saving"); })) << typed;
        ASSERT_TRUE(finishes(*panel));
        EXPECT_EQ(statusOf(*panel), "Template saved. Import the .plvgroove file into any project.");
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "feel.plvgroove")) << typed;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / typed)) << typed;
    }

    // A template another project saved, on a grid the editor does not list.
    GrooveTemplate odd = makeStraightGroove(1'920, 30);
    // A straight 1,920-tick template on a 30-tick grid, which the grid box does not list.
    odd.name = "Thirty";
    writeGrooveTemplateFile(odd, folder.path() / "odd.plvgroove");
    answer = folder.path() / "odd.plvgroove";
    press(*panel, "groove.import");
    ASSERT_TRUE(ui::dispatchUntil([&] { return statusOf(*panel).startsWith("Reading"); }));
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), "Template loaded into this private draft; the project is unchanged.");
    auto& grid = childAs<juce::ComboBox>(*panel, "groove.grid");
    // Import adds the unlisted grid as a custom entry, and the rows follow it: 1,920 / 30 = 64.
    EXPECT_EQ(grid.getSelectedId(), 30);
    EXPECT_EQ(grid.getText(), "Custom: 30 ticks");
    EXPECT_EQ(rowsOf(*panel), 64);
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "groove.name").getText(), "Thirty");

    // No file chosen: nothing happens.
    answer.reset();
    // With no file chosen, import changes nothing.
    press(*panel, "groove.import");
    ui::dispatchPendingMessages();
    EXPECT_EQ(rowsOf(*panel), 64);
    // Neither the exports nor the import reached the project.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GrooveEditorTest, ApplyMovesEveryPlacementOfThePatternAsOneStep)
{
    auto panel = midiEditor();
    press(*panel, "groove.straight");
    press(*panel, "groove.apply");
    ASSERT_TRUE(finishes(*panel));
    // Apply commits once, then closes the editor.
    ASSERT_EQ(host.calls, (std::vector<std::string> { "commit Apply MIDI groove Neon afterglow", "close" }));
    const Song& result = host.commits.front();
    const auto& notes = result.patterns[0].notes;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        // Straight timing removes the 40-tick lateness, so note i starts at i × 240.
        EXPECT_EQ(notes[i].start, static_cast<std::int64_t>(i) * 240) << i;
        EXPECT_EQ(notes[i].pitch, 60 + static_cast<int>(i) % 5) << i; // pitch and length stay
        EXPECT_EQ(notes[i].length, 120) << i;
    }
    // The track plays the pattern twice, straightened both times.
    const auto& played = result.tracks[0].notes;
    // Both placements show the change in the played notes: 16 each.
    ASSERT_EQ(played.size(), 32u);
    // Note 17 is the second placement's off-beat, now at 3,840 + 240 with no 40-tick delay.
    EXPECT_EQ(played[17].start, 3'840 + 240);
}

TEST_F(GrooveEditorTest, NoStrengthAtAllIsNoChangeAndPreviewLeavesTheProject)
{
    auto panel = midiEditor();
    press(*panel, "groove.straight");
    childAs<juce::Slider>(*panel, "groove.timing").setValue(0.0);
    // With both strengths at zero, Apply changes nothing and so commits nothing.
    childAs<juce::Slider>(*panel, "groove.velocity").setValue(0.0);
    press(*panel, "groove.apply");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel), "This draft makes no change; no Undo entry was added.");
    EXPECT_TRUE(host.commits.empty());

    childAs<juce::Slider>(*panel, "groove.timing").setValue(100.0);
    press(*panel, "groove.preview");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel),
              "Playing this private pattern through its instrument. No project notes changed.");
    // Preview hands the host one song and commits nothing.
    ASSERT_EQ(host.previews.size(), 1u);
    EXPECT_TRUE(host.commits.empty());
    // A slider change stops the editor's own preview.
    childAs<juce::Slider>(*panel, "groove.timing").setValue(50.0);
    // The host sees the stop only after the dispatch.
    ui::dispatchPendingMessages(); // a slider tells of its change by a posted message
    EXPECT_EQ(host.calls.back(), "stop 7");
}

TEST_F(GrooveEditorTest, AnAudioGrooveMovesOnlyTheInteriorBeats)
{
    // Audio mode on the loop's track, which has confirmed interior beats.
    auto panel = makeGrooveEditor(beatMarkedSong(true), "audio-1", "loop", {}, true, host.callbacks());
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "groove.name").getText(), "Audio groove");
    // Velocity strength is off for audio.
    EXPECT_FALSE(childAs<juce::Slider>(*panel, "groove.velocity").isEnabled());
    // A 960-tick grid, one step per beat.
    childAs<juce::ComboBox>(*panel, "groove.grid").setSelectedId(960);
    press(*panel, "groove.straight");
    press(*panel, "groove.apply");
    ASSERT_TRUE(finishes(*panel)) << statusOf(*panel);
    ASSERT_EQ(host.calls, (std::vector<std::string> { "commit Apply audio groove Neon afterglow", "close" }))
        << statusOf(*panel);
    const auto& markers = host.commits.front().tracks[0].audioClips[0].tempoFollow->warpMarkers;
    ASSERT_EQ(markers.size(), 4u);
    // A straight template puts the played beats on the beat; the endpoints stay where they are.
    const std::vector<std::int64_t> ticks { markers[0].tick, markers[1].tick, markers[2].tick,
                                            markers[3].tick };
    // Beats 2 and 3 move from 1,010 and 1,900 onto 960 and 1,920; the endpoints stay at 0 and
    // 3,840.
    EXPECT_EQ(ticks, (std::vector<std::int64_t> { 0, 960, 1'920, 3'840 }));
    // Only ticks move: each marker keeps its source frame.
    EXPECT_EQ(markers[1].sourceFrame, 24'000u);
    EXPECT_EQ(markers.back().sourceFrame, 96'000u);
}

TEST_F(GrooveEditorTest, ClipPreviewsAreAtMostThirtySecondsFromTheAudibleStart)
{
    auto song = tests::songWithAudioTrack();
    // A 40-second source at 48 kHz, longer than the 30-second preview limit.
    auto clip = tests::clipOf("long", tests::floatAsset("long", 48'000 * 40, 1, 48'000, 0.1f), 0);
    clip.gain = 0.5f;
    clip.fadeInSeconds = 2.0;
    clip.fadeOutSeconds = 3.0;
    song.tracks[0].audioClips.push_back(clip);

    struct Case
    {
        bool reversed;
        std::uint64_t startFrame;
    };
    // Forward, the preview starts at the first frame. Reversed, the audible start is the source's
    // end, so the 30 s window covers frames from 10 s (480,000) to the end.
    for (const Case c : { Case { false, 0 }, Case { true, 48'000 * 10 } })
    {
        song.tracks[0].audioClips[0].reversed = c.reversed;
        const Song preview = workflow_detail::buildClipPreviewSong(song, "audio-1", "long");
        const auto& played = preview.tracks[0].audioClips[0];
        // 30 s × 48,000 = 1,440,000 frames.
        EXPECT_EQ(played.frameCount, 48'000u * 30) << c.reversed;
        EXPECT_EQ(played.sourceStartFrame, c.startFrame) << c.reversed;
        EXPECT_EQ(played.gain, 0.5f);
        EXPECT_EQ(played.fadeInSeconds, 2.0);
        // The fade-in is kept, but the cut-off end has no fade-out.
        EXPECT_EQ(played.fadeOutSeconds, 0.0) << "the cut-off end has no fade-out";
    }
    // Without an asset, building the preview throws.
    song.tracks[0].audioClips[0].asset = nullptr;
    EXPECT_THROW((void)workflow_detail::buildClipPreviewSong(song, "audio-1", "long"), std::invalid_argument);
}

TEST_F(GrooveEditorTest, GrooveShot)
{
    auto panel = midiEditor();
    ui::ShownWindow window(*panel);
    ui::dispatchPendingMessages();
    // Off-beats that keep their own timing: the switches show both states.
    for (int row : { 1, 3 })
    {
        (void)cellLabel(*panel, row, 2);
        // Column 4 holds the per-row timing switch.
        auto& useTiming = childAs<juce::ToggleButton>(*panel, "groove.use." + juce::String(row) + ".4");
        // The state is set without a notification and the handler is called directly, so it runs
        // once with the new state.
        useTiming.setToggleState(false, juce::dontSendNotification);
        useTiming.onClick();
    }
    // Rebuilds the cells, so the switches show the stored state.
    childAs<juce::TableListBox>(*panel, "groove.points").updateContent();
    EXPECT_FALSE(childAs<juce::ToggleButton>(*panel, "groove.use.3.4").getToggleState());
    // Row 2 was not touched and keeps its timing switch on.
    EXPECT_TRUE(childAs<juce::ToggleButton>(*panel, "groove.use.2.4").getToggleState());
    ui::dispatchPendingMessages();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-groove-midi.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

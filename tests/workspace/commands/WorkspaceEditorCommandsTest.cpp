// The small rules of the commands beside the editors: which catalog entries the choosers offer,
// the track-height drag's start, and what the sound settings of a pitch open.

#include "workspace/commands/WorkspaceEditorCommands.h"
#include "workspace/commands/SoundSettings.h"
#include "workspace/core/Workspace.h"

#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/PluginState.h"
#include "document/model/SamplerState.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Tests for the small rules behind the commands beside the editors, checked at two levels. Free
// functions are fed hand-built input: `isUsableCatalogEntry` gets every status, format and
// outside-plug-in setting, `trackHeightDragDivisor` gets a table of row, scroll and height values,
// and `soundSettingsFor` gets songs built from `kitSong`. Headless `Workspace` tests then check
// that a drag or the Sound panel does not start while `jobRunning` is set, and that the loop
// toggle leaves revision and undo count alone. `OutsidePluginsScope` saves the global
// outside-plug-ins flag when it is built and writes it back when it is destroyed. Copying it is
// deleted so that only one object restores the saved value.
class OutsidePluginsScope
{
public:
    // `previous` is read in the initializer, before the body overwrites the flag, so the
    // destructor restores the value from before this scope.
    explicit OutsidePluginsScope(bool enabled)
        : previous(outsidePluginsEnabled())
    {
        setOutsidePluginsEnabled(enabled);
    }
    // Runs at scope exit, which also covers an ASSERT that returns early, so no later test sees
    // the changed flag.
    ~OutsidePluginsScope() { setOutsidePluginsEnabled(previous); }
    OutsidePluginsScope(const OutsidePluginsScope&) = delete;
    OutsidePluginsScope& operator=(const OutsidePluginsScope&) = delete;

private:
    bool previous;
};

// Only ready entries; a VST3 module only while outside plug-ins are enabled; an unknown format
// never.
TEST(WorkspaceEditorCommands, ChoosersOfferReadyBuiltInsAndReadyModulesOnlyWhileAllowed)
{
    // A new scope is built for each value and destroyed at the end of that pass, so the second
    // pass starts from the original flag.
    for (const bool enabled : { true, false })
    {
        const OutsidePluginsScope scope(enabled);
        // Only status 1 can pass, so values on both sides of it (0, 2, 3, 4) are tried against
        // each format.
        for (int status = 0; status <= 4; ++status)
            for (const char* format : { "VST3", "Quillvane", "AU", "" })
            {
                PluginCatalogEntry entry;
                entry.format = format;
                entry.status = status;
                // For example, "VST3" with status 1 is expected to pass while enabled and to fail
                // when not; "Quillvane" with status 1 passes either way; "AU" and the empty format
                // never pass.
                const bool expected = status == 1 && (std::string(format) == "Quillvane" ||
                                                      (std::string(format) == "VST3" && enabled));
                EXPECT_EQ(isUsableCatalogEntry(entry), expected)
                    << format << " status " << status << " enabled " << enabled;
            }
    }
}

TEST(WorkspaceEditorCommands, TheDraggedEdgeCountsTheVisibleRowsDownToIt)
{
    struct Case
    {
        // Row index, scroll offset in pixels, row height in pixels, and the divisor the function
        // must return.
        int row, scroll, height, expected;
    };
    // Worked cases: row 2 at scroll 0 counts rows 0 to 2, giving 3. Scrolling 48 by 48 hides one
    // row, giving 2, while 47 hides none. A scroll of 480 at height 96 hides 5 of row 9's 10 rows,
    // giving 5. The result never falls below 1, even for a negative row or a large scroll. The
    // largest int row at scroll 0 returns itself, not row plus one.
    const Case cases[] = {
        { 2, 0, 48, 3 },
        { 2, 48, 48, 2 },
        { 2, 200, 48, 1 },
        { 0, 0, 48, 1 },
        { 2, 47, 48, 3 },
        { 9, 480, 96, 5 },
        { 2, 1, 0, 2 },
        { 2, 1, 1, 2 },
        { 2, 4, 2, 1 },
        { -5, 0, 48, 1 },
        { 2'147'483'647, 0, 48, 2'147'483'647 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackHeightDragDivisor(c.row, c.scroll, c.height), c.expected)
            << c.row << " " << c.scroll << " " << c.height;
}

// The slot name becomes the plugin id, which the cases compare as the expected instrument.
PluginState instrument(const char* slot, bool bypassed = false)
{
    PluginState state;
    state.id = slot;
    state.bypassed = bypassed;
    return state;
}

// Type 1 with pads for notes 36, 38 and 42. Pitch 38 sits at index 1, which is the pad index the
// rack cases expect.
SamplerState drumRack()
{
    SamplerState sampler;
    sampler.type = 1;
    for (const int note : { 36, 38, 42 })
    {
        SamplerPad pad;
        pad.note = note;
        sampler.pads.push_back(pad);
    }
    return sampler;
}

// Track 0 "kit" owns the kit; track 1 "snare" is a drum part that plays it; track 2 "lead" plays
// an instrument.
Song kitSong()
{
    // The owner track "kit" holds neither an instrument nor a sampler, so each case's change
    // decides what the owner plays.
    Song song;
    Track kit;
    kit.id = "kit";
    Track part;
    part.id = "snare";
    part.sharedKitOwnerID = "kit";
    Track lead;
    lead.id = "lead";
    lead.instrument = instrument("lead-synth");
    song.tracks = { kit, part, lead };
    return song;
}

// Each expected step is kind, track index, instrument id and pad index. A selected part resolves
// to its kit owner's track 0 unless the owner id matches no track. An out-of-range or negative
// selection gives a default step.
TEST(WorkspaceEditorCommands, SoundSettingsOpenWhatPlaysThePitch)
{
    using Kind = SoundSettingsStep::Kind;
    struct Case
    {
        const char* name;
        int selected;
        // Applied to a fresh `kitSong` before the lookup, so each case starts from the same three
        // tracks.
        std::function<void(Song&)> change;
        SoundSettingsStep expected;
    };
    const Case cases[] = {
        { "part of a kit owner playing an instrument",
          1,
          [](Song& s) { s.tracks[0].instrument = instrument("kit-synth"); },
          { Kind::instrumentEditor, 0, "kit-synth", -1 } },
        { "part of a kit owner with a drum rack",
          1,
          [](Song& s) { s.tracks[0].sampler = drumRack(); },
          { Kind::soundPanel, 0, "", 1 } },
        { "part of a kit owner with a bypassed instrument and a rack",
          1,
          [](Song& s)
          {
              s.tracks[0].instrument = instrument("kit-synth", true);
              s.tracks[0].sampler = drumRack();
          },
          { Kind::soundPanel, 0, "", 1 } },
        { "drum rack without a pad for the pitch",
          0,
          [](Song& s)
          {
              s.tracks[0].sampler = drumRack();
              // Removes pad 38, the pitch that is looked up, so the rack case falls back to pad
              // index -1.
              s.tracks[0].sampler->pads.erase(s.tracks[0].sampler->pads.begin() + 1);
          },
          { Kind::soundPanel, 0, "", -1 } },
        { "melodic sampler",
          0,
          [](Song& s) { s.tracks[0].sampler = SamplerState {}; },
          { Kind::soundPanel, 0, "", -1 } },
        { "part of an owner with nothing", 1, [](Song&) {}, { Kind::instrumentChooser, 0, "", -1 } },
        { "part whose owner is gone, with its own instrument",
          1,
          [](Song& s)
          {
              // No track has this id, so the part is treated as having no owner and its own
              // instrument is used.
              s.tracks[1].sharedKitOwnerID = "gone";
              s.tracks[1].instrument = instrument("part-synth");
          },
          { Kind::instrumentEditor, 1, "part-synth", -1 } },
        { "an instrument", 2, [](Song&) {}, { Kind::instrumentEditor, 2, "lead-synth", -1 } },
        { "a bypassed instrument without a sampler",
          2,
          [](Song& s) { s.tracks[2].instrument->bypassed = true; },
          { Kind::instrumentEditor, 2, "lead-synth", -1 } },
        { "no track selected", 3, [](Song&) {}, {} },
        { "negative selection", -1, [](Song&) {}, {} },
    };
    for (const Case& c : cases)
    {
        // A new song for each case keeps one case's changes out of the next.
        Song song = kitSong();
        c.change(song);
        EXPECT_EQ(soundSettingsFor(song, c.selected, 38), c.expected) << c.name;
    }
}

using WorkspaceBesideEditorsTest = tests::WorkspaceTest;

TEST_F(WorkspaceBesideEditorsTest, ADragStartsOnlyWhileEditingIsAllowed)
{
    Workspace workspace(true);
    // While a job runs, the call still returns the height 48 but must not enter resizing.
    workspace.jobRunning = true;
    EXPECT_EQ(workspace.beginTrackHeightDrag(2, 300), 48);
    EXPECT_FALSE(workspace.trackResizing);
    workspace.jobRunning = false;

    EXPECT_EQ(workspace.beginTrackHeightDrag(2, 300), 48);
    EXPECT_TRUE(workspace.trackResizing);
    EXPECT_EQ(workspace.trackHeightDrag.startHeight, 48);
    EXPECT_EQ(workspace.trackHeightDrag.startY, 300);
    // Matches the table's row 2, scroll 0, height 48 case: three rows down to the dragged edge.
    EXPECT_EQ(workspace.trackHeightDrag.divisor, 3);
}

// On a sample kit, the sound of a pitch is its pad in the Sound panel; while a job runs, nothing.
TEST_F(WorkspaceBesideEditorsTest, TheSoundOfAKitPitchIsItsPadInTheSoundPanel)
{
    Workspace workspace(true);
    workspace.edit([](Song& song) { tests::makeSampleKitTrack(song.tracks[0]); });
    workspace.selectTrack(0);
    workspace.setEditorPanel(1);
    const auto& pads = workspace.documentSession.song().tracks[0].sampler->pads;
    // The panel's pad chooser is checked against this pad's position in the track's pad list.
    const auto snare = std::find_if(pads.begin(), pads.end(), [](const auto& pad) { return pad.note == 38; });
    ASSERT_NE(snare, pads.end());

    workspace.jobRunning = true;
    // Refused while the job runs: the editor stays on panel 1.
    showSoundSettings(workspace, 38, nullptr);
    EXPECT_EQ(workspace.editorMode, 1);
    workspace.jobRunning = false;

    showSoundSettings(workspace, 38, nullptr);
    EXPECT_EQ(workspace.editorMode, 2);
    // Chooser ids are one-based, so the pad at index 1 must be selected as id 2.
    EXPECT_EQ(workspace.soundEditor->padChooser.getSelectedId(), static_cast<int>(snare - pads.begin()) + 1);
}

// The Loop switch is a view of the transport, not an edit: twice leaves the document and its
// history as they were; the button follows the flag without a click of its own.
TEST_F(WorkspaceBesideEditorsTest, TheLoopSwitchMakesNoUndoStep)
{
    Workspace workspace(true);
    // Both counters are captured before toggling; the loop switch must move neither.
    const std::uint64_t revision = workspace.documentSession.revision();
    const std::size_t steps = workspace.documentSession.undoStepCount();
    const bool before = workspace.loopEnabled;
    workspace.toggleTimelineLoop();
    EXPECT_EQ(workspace.loopEnabled, !before);
    // The button state is read without being clicked, so it must follow `loopEnabled` by itself.
    EXPECT_EQ(workspace.loopToggle.getToggleState(), !before);
    workspace.toggleTimelineLoop();
    EXPECT_EQ(workspace.loopEnabled, before);
    EXPECT_EQ(workspace.loopToggle.getToggleState(), before);
    EXPECT_EQ(workspace.documentSession.revision(), revision);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

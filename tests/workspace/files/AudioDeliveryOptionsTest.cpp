// The options panel of the audio export and bounce dialogs, driven as its controls report a
// user's change (synchronous notifications), on a small song of three instrument tracks, a bus
// and a return, and one MIDI clip.

#include "workspace/files/AudioDeliveryOptions.h"

#include "support/Refusal.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Placed between container and encoding in the format choice's text. It is built from UTF-8 bytes
// so it compares equal to what the panel shows.
const juce::String dot = juce::String(juce::CharPointer_UTF8("\xc2\xb7"));
// The status expected while a bounce keeps the originals and adds muted audio.
const juce::String bounceMutedText =
    "Originals keep playing. New audio starts muted to avoid doubling; unmute it to audition.";
// The status for a file export as one stereo mix.
const juce::String mixText =
    "One stereo mix combines sources at their timeline positions. Stems share a start and length.";
const juce::String mp3Text =
    "MP3 is lossy; peaks above full scale clip. Choose WAV float for uncompressed headroom.";
// Appended to the MP3 status while stems and wet output are both chosen.
const juce::String stemsSentence = " Shared effects can make separate stems differ from one combined mix.";

// Which optional parts smallSong adds; both are on by default.
struct SongShape
{
    bool buses = true;
    bool loop = true;
};

// 120 BPM fixed, four bars; "keys" places a one-bar pattern at bar 2.
std::shared_ptr<const Song> smallSong(SongShape shape = {})
{
    // Three tracks in a four-bar song, with 3840 ticks a bar. The keys clip covers 3840 to 7680,
    // as the range test expects.
    Song song = tests::oneNoteSong(
        4, { { "keys", "Track keys" }, { "bass", "Track bass" }, { "drums", "Track drums" } }, 3'840);
    if (shape.buses)
    {
        RoutingNode bus;
        bus.id = "bus-a";
        bus.name = "Drum bus";
        RoutingNode ret;
        ret.id = "return-a";
        ret.name = "Hall";
        // Type 1 makes this node a return while the bus keeps the default, so the rows read "Bus:"
        // and "Return:".
        ret.type = 1;
        song.routingNodes = { bus, ret };
    }
    if (shape.loop)
        song.loopRange = TimelineLoopRange { 960, 2'880 };
    return std::make_shared<const Song>(std::move(song));
}

// One selected clip: clip-1 on keys.
MidiBounceSelection clipSelection()
{
    MidiBounceSelection selection;
    selection.midiClips.push_back({ "keys", "clip-1" });
    return selection;
}

// The whole of pattern-1 as placed by clip-1 on keys, which the pattern-loop source and preset
// need.
MidiBounceNoteSelection patternNotes()
{
    MidiBounceNoteSelection notes;
    notes.trackId = "keys";
    notes.patternId = "pattern-1";
    notes.clipId = "clip-1";
    notes.wholePattern = true;
    return notes;
}

// Constructor inputs with defaults. Designated initializers let each test name only what differs,
// in declared order.
struct PanelArguments
{
    bool bounce = false;
    int sourceMode = 0;
    bool aiff = false;
    bool stems = false;
    AudioExportPreset preset = AudioExportPreset::none;
    MidiBounceSelection selection {};
    std::optional<MidiBounceNoteSelection> notes {};
    SongShape shape {};
    // The focused track; in source mode 2 it is the only row ticked.
    std::string focused = "bass";
};

std::unique_ptr<AudioDeliveryOptions> makePanel(PanelArguments a)
{
    // Arguments go in the constructor's order, which is not the struct's order.
    return std::make_unique<AudioDeliveryOptions>(smallSong(a.shape), a.focused, a.selection, a.aiff, a.stems,
                                                  a.sourceMode, a.preset, a.notes, a.bounce);
}

void choose(juce::ComboBox& box, int id)
{
    // Synchronous, so the panel's reaction has run when the call returns, as it would after a
    // user's change.
    box.setSelectedId(id, juce::sendNotificationSync);
}

void click(juce::ToggleButton& toggle, bool on)
{
    toggle.setToggleState(on, juce::sendNotificationSync);
}

// Renders each row as its label, its tick state and "(locked)" when disabled, so a whole row list
// compares in one check.
std::vector<juce::String> rowTexts(const AudioDeliveryOptions& panel)
{
    std::vector<juce::String> texts;
    for (const auto& toggle : panel.sourceToggles)
        texts.push_back(toggle->getButtonText() + (toggle->getToggleState() ? " [x]" : " [ ]") +
                        (toggle->isEnabled() ? "" : " (locked)"));
    return texts;
}

using AudioDeliveryOptionsTest = tests::WorkspaceTest;

TEST_F(AudioDeliveryOptionsTest, TheBounceDialogOpensOnProjectAudioAndRestoresTheFileFormatForFiles)
{
    for (const bool aiff : { false, true })
    {
        // For each format the constructor is given, the bounce panel opens on project audio with a
        // fixed 32-bit float WAV and master processing off and disabled.
        auto panel = makePanel({ .bounce = true, .aiff = aiff });
        EXPECT_TRUE(panel->destinationChoice.isVisible());
        EXPECT_EQ(panel->destinationChoice.getText(), "Add audio to project");
        EXPECT_EQ(panel->afterBounceChoice.getText(), "Keep originals; add muted audio");
        EXPECT_TRUE(panel->afterBounceChoice.isEnabled());
        EXPECT_FALSE(panel->formatChoice.isEnabled());
        EXPECT_EQ(panel->formatChoice.getText(), "WAV " + dot + " 32-bit float");
        EXPECT_EQ(panel->formatLabel.getText(), "Project audio");
        EXPECT_FALSE(panel->bitrateChoice.isEnabled());
        EXPECT_FALSE(panel->masterToggle.isEnabled());
        EXPECT_FALSE(panel->masterToggle.getToggleState());
        EXPECT_EQ(panel->statusLabel.getText(), bounceMutedText);
        EXPECT_EQ(panel->statusLabel.getTooltip(), bounceMutedText);
        // The request matches what is shown: fileFormat 0, float32 and no master processing.
        const MidiBounceRequest project = panel->buildRequest();
        EXPECT_EQ(project.fileFormat, 0u);
        EXPECT_EQ(project.encoding, WavEncoding::float32);
        EXPECT_FALSE(project.includeMasterProcessing);

        // Destination 2 is a file. The format becomes the 24-bit PCM of WAV or AIFF, as given at
        // construction, and after-bounce is disabled.
        choose(panel->destinationChoice, 2);
        EXPECT_EQ(panel->formatChoice.getText(),
                  aiff ? "AIFF " + dot + " 24-bit PCM" : "WAV " + dot + " 24-bit PCM");
        EXPECT_EQ(panel->formatLabel.getText(), "File format");
        EXPECT_TRUE(panel->formatChoice.isEnabled());
        EXPECT_EQ(panel->formatChoice.getTooltip(), "Choose WAV, AIFF or MP3.");
        EXPECT_TRUE(panel->masterToggle.isEnabled());
        EXPECT_FALSE(panel->masterToggle.getToggleState()) << "enabled again, not switched back on";
        EXPECT_FALSE(panel->afterBounceChoice.isEnabled());
        EXPECT_EQ(panel->statusLabel.getText(), mixText);

        // Going back to project audio returns the format to float.
        choose(panel->destinationChoice, 1);
        EXPECT_EQ(panel->formatChoice.getText(), "WAV " + dot + " 32-bit float");
    }

    // The export panel hides the destination and after-bounce rows and starts with master on.
    auto files = makePanel({});
    EXPECT_FALSE(files->destinationChoice.isVisible());
    EXPECT_FALSE(files->afterBounceLabel.isVisible());
    EXPECT_TRUE(files->masterToggle.getToggleState());
    EXPECT_EQ(files->statusLabel.getText(), mixText);
}

TEST_F(AudioDeliveryOptionsTest, Mp3LeavesTheHighRateAndExplainsItsHeadroomAndStemsExplainSharedEffects)
{
    auto panel = makePanel({});
    // Rate id 3 is chosen first, then MP3 (format id 4). The rate falls back to 48,000 Hz, and
    // item 3 is disabled while MP3 stays chosen.
    choose(panel->sampleRateChoice, 3);
    choose(panel->formatChoice, 4);
    EXPECT_EQ(panel->sampleRateChoice.getText(), "48,000 Hz");
    EXPECT_FALSE(panel->sampleRateChoice.isItemEnabled(3));
    EXPECT_TRUE(panel->bitrateChoice.isEnabled());
    EXPECT_EQ(panel->statusLabel.getText(), mp3Text);

    // Output id 2 is stems. The shared-effects sentence shows only while wet is also on.
    choose(panel->outputChoice, 2);
    EXPECT_EQ(panel->statusLabel.getText(), mp3Text + stemsSentence);
    click(panel->wetToggle, false);
    EXPECT_EQ(panel->statusLabel.getText(), mp3Text);

    // Bitrate id 2 becomes 256 kbps and tail id 4 becomes 5 seconds in the request.
    choose(panel->bitrateChoice, 2);
    choose(panel->tailChoice, 4);
    MidiBounceRequest request = panel->buildRequest();
    EXPECT_EQ(request.fileFormat, 2u);
    EXPECT_EQ(request.mp3BitrateKbps, 256);
    EXPECT_EQ(request.sampleRate, 48'000.0);
    EXPECT_EQ(request.tailSeconds, 5.0);
    EXPECT_TRUE(request.separateStems);

    // Format id 2 re-enables rate item 3 and disables the bitrate. Format ids 2, 3 and 4 map to
    // fileFormat 0 with float32, 1 with pcm24, and 2.
    choose(panel->formatChoice, 2);
    EXPECT_TRUE(panel->sampleRateChoice.isItemEnabled(3));
    EXPECT_FALSE(panel->bitrateChoice.isEnabled());
    request = panel->buildRequest();
    EXPECT_EQ(request.fileFormat, 0u);
    EXPECT_EQ(request.encoding, WavEncoding::float32);
    choose(panel->formatChoice, 3);
    request = panel->buildRequest();
    EXPECT_EQ(request.fileFormat, 1u);
    EXPECT_EQ(request.encoding, WavEncoding::pcm24);
}

TEST_F(AudioDeliveryOptionsTest, ThePatternLoopForcesItsRangeAndOneMixUntilAnotherSourceIsChosen)
{
    auto panel = makePanel({ .stems = true, .notes = patternNotes() });
    // Source id 5 is the pattern loop, which forces the range and output and locks both.
    choose(panel->sourcesChoice, 5);
    EXPECT_EQ(panel->rangeChoice.getText(), "Full source pattern");
    EXPECT_EQ(panel->outputChoice.getText(), "One stereo mix");
    EXPECT_FALSE(panel->rangeChoice.isEnabled());
    EXPECT_FALSE(panel->outputChoice.isEnabled());
    // The request carries the notes selection, no stems, no start tick and no track ids.
    const MidiBounceRequest request = panel->buildRequest();
    ASSERT_TRUE(request.selection.notes.has_value());
    EXPECT_EQ(request.selection.notes->patternId, "pattern-1");
    EXPECT_FALSE(request.separateStems);
    EXPECT_FALSE(request.startTick.has_value());
    EXPECT_TRUE(request.trackIds.empty());

    // Choosing another source unlocks both and returns the range to the complete song.
    choose(panel->sourcesChoice, 1);
    EXPECT_EQ(panel->rangeChoice.getText(), "Complete song");
    EXPECT_TRUE(panel->rangeChoice.isEnabled());
    EXPECT_TRUE(panel->outputChoice.isEnabled());

    // The preset selects the pattern loop, no tail and MP3. Without notes, constructing it fails
    // with the message compared below.
    auto preset = makePanel({ .preset = AudioExportPreset::quickMp3PatternLoop, .notes = patternNotes() });
    EXPECT_EQ(preset->sourcesChoice.getSelectedId(), 5);
    EXPECT_EQ(preset->tailChoice.getText(), "No tail");
    EXPECT_EQ(preset->formatChoice.getSelectedId(), 4);
    EXPECT_EQ(failure([] { (void)makePanel({ .preset = AudioExportPreset::quickMp3PatternLoop }); }),
              "Select a MIDI pattern before exporting its loop.");
}

TEST_F(AudioDeliveryOptionsTest, TheSourceChoicesAndRowsFollowWhatTheSongAndSelectionOffer)
{
    // With no buses, loop, selection or pattern, sources 3 to 5 and range items 2 to 4 are
    // disabled. Every track row is ticked and locked, with mute/solo on.
    auto bare = makePanel({ .shape = { .buses = false, .loop = false } });
    EXPECT_FALSE(bare->sourcesChoice.isItemEnabled(3)) << "no bus or return";
    EXPECT_FALSE(bare->sourcesChoice.isItemEnabled(4)) << "no selected clips";
    EXPECT_FALSE(bare->sourcesChoice.isItemEnabled(5)) << "no focused pattern";
    EXPECT_FALSE(bare->rangeChoice.isItemEnabled(2)) << "no loop";
    EXPECT_FALSE(bare->rangeChoice.isItemEnabled(3));
    EXPECT_FALSE(bare->rangeChoice.isItemEnabled(4));
    EXPECT_EQ(rowTexts(*bare),
              (std::vector<juce::String> { "Track keys [x] (locked)", "Track bass [x] (locked)",
                                           "Track drums [x] (locked)" }));
    EXPECT_TRUE(bare->muteSoloToggle.getToggleState());
    EXPECT_FALSE(bare->selectAllButton.isEnabled());

    // Mode 2 ticks only the focused track and unlocks the rows.
    auto panel = makePanel({ .sourceMode = 2 });
    EXPECT_TRUE(panel->sourcesChoice.isItemEnabled(3));
    EXPECT_EQ(rowTexts(*panel),
              (std::vector<juce::String> { "Track keys [ ]", "Track bass [x]", "Track drums [ ]" }));
    EXPECT_FALSE(panel->muteSoloToggle.getToggleState());
    EXPECT_TRUE(panel->selectAllButton.isEnabled());
    // triggerClick posts its click, so the loop runs before the request is read.
    panel->selectAllButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(panel->buildRequest().trackIds, (std::vector<std::string> { "keys", "bass", "drums" }));

    // The buses/returns source swaps the rows for the bus and the return and turns master off and
    // disables it. Ticking row 1 sends only return-a.
    choose(panel->sourcesChoice, 3);
    EXPECT_EQ(rowTexts(*panel), (std::vector<juce::String> { "Bus: Drum bus [ ]", "Return: Hall [ ]" }));
    EXPECT_FALSE(panel->masterToggle.isEnabled());
    EXPECT_FALSE(panel->masterToggle.getToggleState());
    click(*panel->sourceToggles[1], true);
    const MidiBounceRequest buses = panel->buildRequest();
    EXPECT_EQ(buses.routingNodeIds, (std::vector<std::string> { "return-a" }));
    EXPECT_TRUE(buses.trackIds.empty());
    EXPECT_FALSE(buses.includeMasterProcessing);

    // Mode 1 with a selected clip picks the selected-clips source and clip bounds, ticking only
    // keys, with every row and both buttons locked.
    auto clips = makePanel({ .sourceMode = 1, .selection = clipSelection() });
    EXPECT_EQ(clips->sourcesChoice.getSelectedId(), 4);
    EXPECT_EQ(clips->rangeChoice.getText(), "Selected clip bounds");
    EXPECT_EQ(rowTexts(*clips),
              (std::vector<juce::String> { "Track keys [x] (locked)", "Track bass [ ] (locked)",
                                           "Track drums [ ] (locked)" }));
    EXPECT_FALSE(clips->selectAllButton.isEnabled());
    EXPECT_FALSE(clips->clearButton.isEnabled());

    // Mode 1 without a selection keeps source 1 and uses the loop range.
    auto loop = makePanel({ .sourceMode = 1 });
    EXPECT_EQ(loop->sourcesChoice.getSelectedId(), 1);
    EXPECT_EQ(loop->rangeChoice.getText(), "Loop range");
}

TEST_F(AudioDeliveryOptionsTest, TheRangeBecomesTheTicksOfTheLoopTheClipsOrTheSong)
{
    auto panel = makePanel({ .selection = clipSelection() });
    // The default complete-song range runs from 0 to 4 * 3840 = 15360, and the clip selection is
    // not passed on.
    MidiBounceRequest request = panel->buildRequest();
    EXPECT_EQ(request.startTick, 0);
    EXPECT_EQ(request.endTick, 4 * 3'840);
    EXPECT_TRUE(request.selection.empty());

    choose(panel->rangeChoice, 2);
    request = panel->buildRequest();
    EXPECT_EQ(request.startTick, 960);
    EXPECT_EQ(request.endTick, 2'880);

    // Range 3 takes clip-1's bounds, bar 2, while all three tracks are still sent.
    choose(panel->rangeChoice, 3);
    request = panel->buildRequest();
    EXPECT_EQ(request.startTick, 3'840) << "the clip's bounds";
    EXPECT_EQ(request.endTick, 7'680);
    EXPECT_EQ(request.trackIds.size(), 3u);

    // The selected-clips source sends the clips with no range and no tracks.
    choose(panel->sourcesChoice, 4);
    request = panel->buildRequest();
    EXPECT_FALSE(request.startTick.has_value()) << "the plan finds the clips' bounds itself";
    ASSERT_EQ(request.selection.midiClips.size(), 1u);
    EXPECT_TRUE(request.trackIds.empty());
}

TEST_F(AudioDeliveryOptionsTest, TurningWetOffDisablesSharedReturnsButTheRequestKeepsItsState)
{
    auto panel = makePanel({});
    // Wet off disables the shared-returns toggle but keeps it ticked, so the request still carries
    // includeSharedReturns.
    click(panel->wetToggle, false);
    EXPECT_FALSE(panel->sharedReturnsToggle.isEnabled());
    EXPECT_TRUE(panel->sharedReturnsToggle.getToggleState());
    MidiBounceRequest request = panel->buildRequest();
    EXPECT_FALSE(request.includeSourceEffects);
    EXPECT_TRUE(request.includeSharedReturns);
    click(panel->wetToggle, true);
    EXPECT_TRUE(panel->sharedReturnsToggle.isEnabled());
}

TEST_F(AudioDeliveryOptionsTest, MutingOriginalsIsOfferedOnlyForCompleteTracksOverTheCompleteSong)
{
    struct Case
    {
        const char* name;
        int sources;
        int range;
    };
    // Each case chooses mute-originals first, then a source or range that rules it out. The item
    // must become disabled and the choice must fall back to 1.
    const Case unavailable[] = {
        { "selected clips", 4, 0 }, { "buses / returns", 3, 0 },      { "pattern loop", 5, 0 },
        { "loop range", 1, 2 },     { "selected clip bounds", 1, 3 },
    };
    for (const Case& c : unavailable)
    {
        // The selection and notes are supplied so that sources 4 and 5 can be chosen.
        auto panel = makePanel({ .bounce = true, .selection = clipSelection(), .notes = patternNotes() });
        choose(panel->afterBounceChoice, 3);
        ASSERT_EQ(panel->afterBounceChoice.getSelectedId(), 3) << c.name;
        choose(panel->sourcesChoice, c.sources);
        if (c.range != 0)
            choose(panel->rangeChoice, c.range);
        EXPECT_FALSE(panel->afterBounceChoice.isItemEnabled(3)) << c.name;
        EXPECT_EQ(panel->afterBounceChoice.getSelectedId(), 1) << c.name;
    }

    // Mode 2 over the complete song keeps mute-originals available, with its own status text; item
    // 2 has another.
    auto panel = makePanel({ .bounce = true, .sourceMode = 2 });
    choose(panel->afterBounceChoice, 3);
    EXPECT_TRUE(panel->afterBounceChoice.isItemEnabled(3));
    EXPECT_EQ(panel->statusLabel.getText(),
              "Original tracks mute only after success. Shared processing may require keeping originals.");
    choose(panel->afterBounceChoice, 2);
    EXPECT_EQ(panel->statusLabel.getText(),
              "Originals and new audio will play together. This can increase the level.");
}

TEST_F(AudioDeliveryOptionsTest, MutingOriginalsOfTheSongMixListsEveryStemTrackOnceInFirstSeenOrder)
{
    for (const bool stems : { false, true })
    {
        auto panel = makePanel({ .bounce = true, .stems = stems });
        choose(panel->afterBounceChoice, 3);
        // With mute-originals, the plan lists each of the three tracks once in song order, whether
        // it makes one mix or three stems.
        const auto plan = panel->buildPlan();
        EXPECT_EQ(plan->sourceTracksToMute, (std::vector<std::string> { "keys", "bass", "drums" })) << stems;
        EXPECT_EQ(plan->stems.size(), stems ? 3u : 1u);
    }
    // Keeping the originals mutes nothing.
    auto keep = makePanel({ .bounce = true });
    EXPECT_TRUE(keep->buildPlan()->sourceTracksToMute.empty());
}

TEST_F(AudioDeliveryOptionsTest, ThePanelFitsTheDisplayAndPlacesItsStatusLine)
{
    struct Case
    {
        int width;
        int height;
        bool bounce;
        int viewportWidth;
        int viewportHeight;
        int panelWidth;
    };
    // Each case gives the display size and dialog kind, then the expected viewport size and panel
    // width. At 1366 wide the bounce panel's viewport is 50 px taller, and below 624 the panel
    // stays 520 wide, wider than its viewport.
    const Case cases[] = {
        { 1'366, 728, true, 642, 438, 624 },
        { 1'366, 728, false, 642, 388, 624 },
        { 600, 728, false, 316, 388, 520 },
        { 300, 300, true, 240, 100, 520 },
    };
    for (const Case& c : cases)
    {
        auto panel = makePanel({ .bounce = c.bounce });
        juce::Viewport viewport;
        panel->fitToDisplay(viewport, { 0, 0, c.width, c.height });
        EXPECT_EQ(viewport.getWidth(), c.viewportWidth) << c.width;
        EXPECT_EQ(viewport.getHeight(), c.viewportHeight) << c.width;
        EXPECT_EQ(panel->getWidth(), c.panelWidth) << c.width;
        EXPECT_EQ(viewport.getViewedComponent(), panel.get());
        if (c.panelWidth == 624)
        {
            // The status line is checked only at the full 624 width, at 414 for the bounce panel
            // and 346 otherwise.
            EXPECT_EQ(panel->statusLabel.getBounds(), juce::Rectangle<int>(0, c.bounce ? 414 : 346, 624, 42));
        }
        // Detaches the panel, passing false so this call does not delete it; the unique_ptr owns
        // it.
        viewport.setViewedComponent(nullptr, false);
    }
}

TEST_F(AudioDeliveryOptionsTest, TheAcceptButtonFollowsWhetherTheChoicesPlan)
{
    // A bounce to the project with only the focused track, keys, ticked.
    auto panel = makePanel({ .bounce = true, .sourceMode = 2, .focused = "keys" });
    juce::TextButton button("Choose destination...");
    panel->onChoicesChanged = [&] { updateDeliveryAcceptButton(*panel, button); };
    // Called once by hand so the button reflects the starting choices.
    panel->onChoicesChanged();
    EXPECT_EQ(button.getButtonText(), "Bounce to project");
    EXPECT_TRUE(button.isEnabled());

    // Clearing every row leaves nothing to plan. The button is disabled, and its tooltip, the
    // status line and buildPlan's refusal all carry the same message.
    panel->clearButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.getTooltip().isEmpty());
    EXPECT_EQ(panel->statusLabel.getText(), button.getTooltip());
    EXPECT_EQ(panel->statusLabel.getTooltip(), button.getTooltip());
    EXPECT_EQ(failure([&] { (void)panel->buildPlan(); }), button.getTooltip().toStdString());

    // Ticking a row enables the button again and clears its tooltip.
    click(*panel->sourceToggles[0], true);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(button.getTooltip().isEmpty());
    // A file destination gives the button back the text it was made with.
    choose(panel->destinationChoice, 2);
    EXPECT_EQ(button.getButtonText(), "Choose destination...");
    choose(panel->destinationChoice, 1);
    EXPECT_EQ(button.getButtonText(), "Bounce to project");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

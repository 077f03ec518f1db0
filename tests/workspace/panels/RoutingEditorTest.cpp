// The Routing panel: the texts of its rows, the row menus and what their entries do, the level
// dialog's arithmetic and refusals, the "+ Bus" and "+ Return" buttons and the solo banner, on a
// headless Workspace.

#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/routing/RoutingRules.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using RoutingEditorTest = tests::WorkspaceTest;
using RoutingEditor = Workspace::RoutingEditor;

// Two tracks and one return, nothing else routed.
struct RoutingFixture
{
    // One edit cuts the song down to two tracks with no sends, outputs, nodes, automation or
    // frozen state, then adds "Hall". Its type argument 1 is the value the "+ Return" test expects
    // of a return. The editor is sized and synced afterwards so its rows and menus reflect that
    // song.
    RoutingFixture()
    {
        workspace.edit(
            [this](Song& song)
            {
                song.tracks.resize(2);
                song.routingNodes.clear();
                song.automationLanes.clear();
                song.frozenTracks.clear();
                song.tracks[0].name = "Lead";
                song.tracks[1].name = "Drums";
                for (Track& track : song.tracks)
                {
                    track.sends.clear();
                    track.outputTarget.clear();
                }
                // Kept so tests can compare send targets, output targets and action targets
                // against the return's id.
                returnId = addRoutingNode(song, 1, "Hall");
            });
        workspace.selectTrack(0);
        // The width of 900 is what the banner bounds in the solo test are measured against: 12 +
        // 876 + 12 = 900.
        editor().setSize(900, 400);
        editor().sync();
    }

    RoutingEditor& editor() { return *workspace.routingEditor; }
    const Song& song() const { return workspace.documentSession.song(); }
    // rowMenu fills `actions` with one action for each selectable entry. menuEntries flattens the
    // menu into entries that carry their submenu path, text and result id.
    std::vector<tests::MenuEntry> menuOf(int row, std::vector<RoutingAction>& actions)
    {
        return tests::menuEntries(editor().rowMenu(row, actions));
    }
    // Chooses the entry with this text (inside `path` when given) in the row's menu.
    void choose(int row, const std::string& text, const std::string& path = {})
    {
        std::vector<RoutingAction> actions;
        const auto entries = menuOf(row, actions);
        // Submenu headers carry no action and are skipped. A selectable entry's id is the 1-based
        // result that chooseRowAction maps back into `actions`.
        for (const auto& entry : entries)
            if (!entry.submenu && entry.text == text && entry.path == path)
            {
                // The channel id is read from the song at the moment of choosing, and the
                // session's current identity is passed. The choice therefore counts as made for
                // this project.
                RoutingEditor::chooseRowAction(&workspace, routingRow(song(), row).channelId, actions,
                                               workspace.documentSession.identity(), entry.id);
                return;
            }
        // A missing text or path fails the test at once rather than letting later expectations
        // fail for an unrelated reason.
        ADD_FAILURE() << "no entry " << path << "/" << text;
    }

    Workspace workspace { true };
    std::string returnId;
};

TEST(RoutingRulesTest, RowTextsShowOutputsLevelsFlagsAndMissingDestinations)
{
    // Track 1 and the second bus share the id "shared", so the texts below show which name wins
    // when ids collide.
    Song song;
    song.tracks.resize(2);
    song.tracks[0].id = "t1";
    song.tracks[0].name = "Lead";
    song.tracks[1].id = "shared";
    song.tracks[1].name = "Drums";
    RoutingNode bus;
    bus.id = "b1";
    bus.name = "Drum bus";
    song.routingNodes.push_back(bus);
    bus.id = "shared";
    bus.name = "Shadowed bus";
    song.routingNodes.push_back(bus);

    // Both an empty target and an unknown id read as Master. So does a track id like "t1", since
    // only nodes are outputs.
    EXPECT_EQ(routingOutputText(song, ""), "Output: Master");
    EXPECT_EQ(routingOutputText(song, "b1"), "Output: Drum bus");
    EXPECT_EQ(routingOutputText(song, "t1"), "Output: Master") << "only a bus or return is an output";
    EXPECT_EQ(routingOutputText(song, "gone"), "Output: Master");

    EXPECT_EQ(routingSendsText(song, {}), "No sends");
    // From the expected texts, the flags after the level read as pre-fader, enabled and sidechain.
    // Level 0.25 gives 20·log10(0.25) = -12.04, shown as "-12.0 dB".
    const Send post { "s1", "b1", 0.25f, false, true, false };
    const Send sidechain { "s2", "shared", 0.25f, true, false, true };
    const Send missing { "s3", "gone", 0.0f, false, true, false };
    // Each send entry ends in two spaces, the last one included.
    EXPECT_EQ(routingSendsText(song, { post }), "Drum bus -12.0 dB [post]  ");
    EXPECT_EQ(routingSendsText(song, { sidechain }), "Drums -12.0 dB [SC] [pre] [off]  ")
        << "a track's name wins over a bus's";
    // A level of 0 shows as -100.0 dB in this list, while the level field floors at -60.0.
    EXPECT_EQ(routingSendsText(song, { post, missing }),
              "Drum bus -12.0 dB [post]  Missing destination -100.0 dB [post]  ");

    // Tracks come first and nodes after them: 2 tracks + 2 buses = 4 rows. Row 1 is the track
    // "shared" and row 2 the first bus.
    ASSERT_EQ(routingRowCount(song), 4u);
    EXPECT_EQ(routingRow(song, 1).channelId, "shared");
    EXPECT_FALSE(routingRow(song, 1).isNode);
    EXPECT_EQ(routingRow(song, 2).name, "Drum bus");
    EXPECT_TRUE(routingRow(song, 2).isNode);
    // An index below zero or at the count yields a row whose sends pointer is null.
    for (int outside : { -1, 4 })
        EXPECT_EQ(routingRow(song, outside).sends, nullptr);

    // With two nodes already present, both kinds get number 3. Buses and returns share one count,
    // node count + 1.
    EXPECT_EQ(newRoutingNodeName(song, false), "Bus 3");
    EXPECT_EQ(newRoutingNodeName(song, true), "Return 3");
}

TEST(RoutingRulesTest, TheLevelFieldShowsDecibelsAndSilencesAtMinus60)
{
    struct Case
    {
        float level;
        const char* text;
    };
    // The field shows 20·log10(level) with one decimal and is clamped at -60. So 1.995262 shows as
    // 6.0, and both 0 and 1e-6 (-120 dB) show as -60.0.
    for (const Case& c : { Case { 0.25f, "-12.0" }, Case { 1.0f, "0.0" }, Case { 0.0f, "-60.0" },
                           Case { 1e-6f, "-60.0" }, Case { 1.995262f, "6.0" } })
        EXPECT_EQ(sendLevelFieldText(c.level), c.text) << c.level;

    // The inverse is 10^(dB/20), except that -60 and below give exactly 0 instead of 0.001. Just
    // above, -59.9 gives 0.001012.
    EXPECT_EQ(sendLevelFromDecibels(-60.0), 0.0f);
    EXPECT_EQ(sendLevelFromDecibels(-75.0), 0.0f);
    EXPECT_NEAR(sendLevelFromDecibels(6.0), 1.995262f, 1e-6f);
    EXPECT_NEAR(sendLevelFromDecibels(-6.0), 0.501187f, 1e-6f);
    EXPECT_NEAR(sendLevelFromDecibels(-59.9), 0.001012f, 1e-6f);
}

TEST_F(RoutingEditorTest, RowMenusOfferOutputsSendsAndRemovalWhereTheyBelong)
{
    RoutingFixture f;
    // Lead, Drums and Hall.
    EXPECT_EQ(f.editor().getNumRows(), 3);
    EXPECT_EQ(f.editor().channelList().getName(), "Routing channels");
    EXPECT_EQ(f.editor().channelList().getRowHeight(), 36);

    // Flattens each entry to "path/text" and checks in passing that none of them is disabled or
    // ticked.
    const auto texts = [](const std::vector<tests::MenuEntry>& entries)
    {
        std::vector<std::string> out;
        for (const auto& entry : entries)
        {
            out.push_back((entry.path.empty() ? "" : entry.path + "/") + entry.text);
            EXPECT_TRUE(entry.enabled) << entry.text;
            EXPECT_FALSE(entry.ticked) << entry.text;
        }
        return out;
    };
    std::vector<RoutingAction> actions;
    // Lead's sidechain list names Drums and Hall but not Lead itself. The "Hall" submenu gathers
    // the output and send choices aimed at it.
    EXPECT_EQ(texts(f.menuOf(0, actions)),
              (std::vector<std::string> { "Output to master", "Hall", "Hall/Use as output",
                                          "Hall/Add post-fader send", "Hall/Add pre-fader send",
                                          "Sidechain detector only", "Sidechain detector only/Drums",
                                          "Sidechain detector only/Hall" }));
    // Eight entries less the two submenu headers leaves six actions. The last is the sidechain
    // aimed at Hall.
    ASSERT_EQ(actions.size(), 6u) << "one action per entry, submenus included";
    EXPECT_EQ(actions[5].kind, RoutingActionKind::addSidechain);
    EXPECT_EQ(actions[5].target, f.returnId);

    // Row 2 is Hall. It offers no sends or outputs to return nodes, a sidechain to each track, a
    // listening solo, and removal.
    EXPECT_EQ(texts(f.menuOf(2, actions)),
              (std::vector<std::string> { "Output to master", "Sidechain detector only",
                                          "Sidechain detector only/Lead", "Sidechain detector only/Drums",
                                          "Listen Solo (not saved/exported)", "Remove bus / return" }));
    // Row 3 is past the last row: the menu is empty and the action list is cleared, not left with
    // Hall's actions.
    EXPECT_TRUE(f.menuOf(3, actions).empty());
    EXPECT_TRUE(actions.empty());

    // A row's sends each get their own submenu, which names the send's present state.
    f.choose(0, "Add pre-fader send", "Hall");
    // The send is disabled by a direct edit so that its submenu offers "Enable". Being pre-fader,
    // it offers the switch to post-fader.
    f.workspace.edit([](Song& song) { song.tracks[0].sends[0].enabled = false; });
    const auto withSend = texts(f.menuOf(0, actions));
    // The send's submenu and its four entries are the last five entries of the row menu.
    const std::vector<std::string> sendPart(withSend.end() - 5, withSend.end());
    EXPECT_EQ(sendPart, (std::vector<std::string> { "Send 1", "Send 1/Edit send level", "Send 1/Enable",
                                                    "Send 1/Switch to post-fader", "Send 1/Remove send" }));
}

TEST_F(RoutingEditorTest, MenuChoicesEditTheRoutingOneUndoStepEach)
{
    RoutingFixture f;
    const std::string lead = f.song().tracks[0].id;
    const std::string drums = f.song().tracks[1].id;
    std::size_t steps = f.workspace.documentSession.undoStepCount();
    // Each accepted choice must add exactly one undo step. nextStep raises the expected count
    // before comparing.
    const auto nextStep = [&] { EXPECT_EQ(f.workspace.documentSession.undoStepCount(), ++steps); };

    f.choose(0, "Use as output", "Hall");
    EXPECT_EQ(f.song().tracks[0].outputTarget, f.returnId);
    nextStep();
    f.choose(0, "Output to master");
    EXPECT_EQ(f.song().tracks[0].outputTarget, "");
    nextStep();

    // A new post-fader send starts at level 0.25 (about -12 dB), enabled and not a sidechain.
    f.choose(0, "Add post-fader send", "Hall");
    ASSERT_EQ(f.song().tracks[0].sends.size(), 1u);
    Send send = f.song().tracks[0].sends[0];
    EXPECT_EQ(send.targetId, f.returnId);
    EXPECT_FLOAT_EQ(send.level, 0.25f);
    EXPECT_FALSE(send.preFader);
    EXPECT_TRUE(send.enabled);
    EXPECT_FALSE(send.sidechain);
    nextStep();

    f.choose(0, "Disable", "Send 1");
    EXPECT_FALSE(f.song().tracks[0].sends[0].enabled);
    nextStep();
    f.choose(0, "Switch to pre-fader", "Send 1");
    EXPECT_TRUE(f.song().tracks[0].sends[0].preFader);
    // Switching pre/post leaves the earlier Disable in place.
    EXPECT_FALSE(f.song().tracks[0].sends[0].enabled) << "one flag at a time";
    nextStep();

    // The sidechain send is appended after the first. It starts at 1.0 (0 dB), pre-fader.
    f.choose(0, "Drums", "Sidechain detector only");
    ASSERT_EQ(f.song().tracks[0].sends.size(), 2u);
    send = f.song().tracks[0].sends[1];
    EXPECT_EQ(send.targetId, drums);
    EXPECT_FLOAT_EQ(send.level, 1.0f);
    EXPECT_TRUE(send.preFader);
    EXPECT_TRUE(send.sidechain);
    nextStep();

    // Removing Send 1 leaves the sidechain as the only send, now at index 0.
    f.choose(0, "Remove send", "Send 1");
    ASSERT_EQ(f.song().tracks[0].sends.size(), 1u);
    EXPECT_EQ(f.song().tracks[0].sends[0].targetId, drums);
    nextStep();

    // Drums is routed into Hall first, so removing Hall has an input to reroute. Both choices
    // together add two steps, so the removal and its rerouting make one step.
    f.choose(1, "Use as output", "Hall");
    f.choose(2, "Remove bus / return");
    EXPECT_TRUE(f.song().routingNodes.empty());
    EXPECT_EQ(f.song().tracks[1].outputTarget, "") << "its inputs fall back to the master";
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 2);
}

TEST_F(RoutingEditorTest, StaleMenusAndRefusedEditsChangeNothing)
{
    RoutingFixture f;
    const std::string lead = f.song().tracks[0].id;
    f.choose(0, "Add post-fader send", "Hall");
    std::vector<RoutingAction> actions;
    (void)f.editor().rowMenu(0, actions);
    const std::uint64_t identity = f.workspace.documentSession.identity();
    // Maps an action kind to the 1-based result the menu would return, or 0 when no action has
    // that kind.
    const auto entryOf = [&](RoutingActionKind kind)
    {
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].kind == kind)
                return static_cast<int>(i + 1);
        return 0;
    };
    const int disable = entryOf(RoutingActionKind::toggleEnabled);
    const int remove = entryOf(RoutingActionKind::removeSend);
    ASSERT_GT(disable, 0);
    ASSERT_GT(remove, 0);

    // The send was removed after the menu opened: the edits refuse with their texts.
    f.workspace.edit([](Song& song) { song.tracks[0].sends.clear(); });
    const Song before = f.song();
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    RoutingEditor::chooseRowAction(&f.workspace, lead, actions, identity, disable);
    EXPECT_EQ(f.workspace.statusLine.getText(), "This send changed. Open its controls again.");
    RoutingEditor::chooseRowAction(&f.workspace, lead, actions, identity, remove);
    EXPECT_EQ(f.workspace.statusLine.getText(), "The selected send no longer exists.");
    EXPECT_EQ(f.song(), before);
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps);

    // Results outside the list, a gone Workspace and another project do nothing.
    for (int result : { 0, -1, static_cast<int>(actions.size()) + 1 })
        RoutingEditor::chooseRowAction(&f.workspace, lead, actions, identity, result);
    RoutingEditor::chooseRowAction(nullptr, lead, actions, identity, 1);
    f.workspace.edit([&](Song& song) { song.tracks[0].outputTarget = f.returnId; });
    const Song routed = f.song();
    // Opening the song again starts another project. The identity captured earlier no longer
    // matches, so result 1 ("Output to master") leaves the output on Hall.
    f.workspace.documentSession.open(routed, std::nullopt, false, nullptr, nullptr);
    RoutingEditor::chooseRowAction(&f.workspace, lead, actions, identity, 1); // Output to master
    EXPECT_EQ(f.song(), routed);
}

TEST_F(RoutingEditorTest, TheLevelDialogAppliesDecibelsInRangeOnly)
{
    RoutingFixture f;
    const std::string lead = f.song().tracks[0].id;
    f.choose(0, "Add post-fader send", "Hall");
    // A lambda, so each read sees the send as it is after the latest edit.
    const auto send = [&] { return f.song().tracks[0].sends.at(0); };
    const std::uint64_t identity = f.workspace.documentSession.identity();

    struct Case
    {
        const char* typed;
        float level;
    };
    // Typed text is trimmed before parsing. "-12.0" gives 10^(-0.6) = 0.251189, which differs from
    // the send's starting 0.25, so this case shows a real change.
    for (const Case& c : { Case { "-60", 0.0f }, Case { "6", 1.995262f }, Case { " -6 ", 0.501187f },
                           Case { "-12.0", 0.251189f } })
    {
        RoutingEditor::applySendLevel(&f.workspace, lead, send(), identity, c.typed);
        EXPECT_NEAR(send().level, c.level, 1e-6f) << c.typed;
    }

    const Song before = f.song();
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    // "7" is above the 6 dB limit and "loud" is no number. A mismatched identity and a null
    // Workspace are refused too. None of the four changes the song or adds a step.
    RoutingEditor::applySendLevel(&f.workspace, lead, send(), identity, "7");
    EXPECT_EQ(f.workspace.statusLine.getText(), "Enter send level between -60.000000 and 6.000000.");
    RoutingEditor::applySendLevel(&f.workspace, lead, send(), identity, "loud");
    EXPECT_EQ(f.workspace.statusLine.getText(), "Enter a valid number for send level.");
    RoutingEditor::applySendLevel(&f.workspace, lead, send(), identity + 1, "-20");
    RoutingEditor::applySendLevel(nullptr, lead, send(), identity, "-20");
    EXPECT_EQ(f.song(), before);
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps);

    // A copy of the send taken before another change of it is refused rather than overwritten.
    const Send old = send();
    f.workspace.edit([](Song& song) { song.tracks[0].sends[0].preFader = true; });
    RoutingEditor::applySendLevel(&f.workspace, lead, old, identity, "-20");
    EXPECT_TRUE(send().preFader);
    EXPECT_FLOAT_EQ(send().level, old.level);
}

TEST_F(RoutingEditorTest, NewBusesAndReturnsAreNumberedTogetherAndReturnsStartWet)
{
    RoutingFixture f;
    f.workspace.edit([](Song& song) { song.routingNodes.clear(); });
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    // The nodes were cleared, so the three clicks make Bus 1, Bus 2 and Return 3.
    f.editor().addBusButton().triggerClick();
    f.editor().addBusButton().triggerClick();
    f.editor().addReturnButton().triggerClick();
    // Runs the message loop for 20 ms so any work the clicks post to the message thread has run
    // before counting.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_EQ(f.song().routingNodes.size(), 3u);
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 3);
    const RoutingNode& bus = f.song().routingNodes[1];
    EXPECT_EQ(bus.name, "Bus 2");
    EXPECT_EQ(bus.type, 0);
    EXPECT_TRUE(bus.effects.empty());
    const RoutingNode& ret = f.song().routingNodes[2];
    EXPECT_EQ(ret.name, "Return 3");
    EXPECT_EQ(ret.type, 1);
    ASSERT_EQ(ret.effects.size(), 1u);
    // A new return starts with one stock reverb at mix 1.0. The expected state copies the
    // generated id, since that cannot be known in advance.
    PluginState expected = stockEffectPluginState("reverb", { { "mix", 1.0f } });
    expected.id = ret.effects[0].id;
    EXPECT_EQ(ret.effects[0], expected);
    // 2 tracks + 3 nodes = 5 rows.
    EXPECT_EQ(f.editor().getNumRows(), 5);
}

TEST_F(RoutingEditorTest, TheSoloBannerShowsWhileAListeningSoloIsActive)
{
    RoutingFixture f;
    juce::Label& banner = f.editor().soloBanner();
    EXPECT_FALSE(banner.isVisible());
    // With the banner hidden, the list starts at y 48.
    EXPECT_EQ(f.editor().channelList().getY(), 48);
    EXPECT_EQ(banner.getComponentID(), "routing.solo-status");
    EXPECT_EQ(banner.getName(), "Solo audition status");

    f.workspace.ensureAudioOutput();
    // A solo audition on Hall is what the next sync reads to show the banner.
    f.workspace.engine.setSoloAudition({ f.returnId });
    f.editor().sync();
    EXPECT_TRUE(banner.isVisible());
    // The banner spans y 40 to 76 and the list starts 8 pixels lower at 84. The list keeps the
    // remaining 316 of the 400 pixels.
    EXPECT_EQ(f.editor().channelList().getY(), 84);
    EXPECT_EQ(f.editor().channelList().getHeight(), 400 - 84);
    EXPECT_EQ(banner.getBounds(), juce::Rectangle<int>(12, 40, 876, 36));

    f.workspace.engine.setSoloAudition({});
    f.editor().sync();
    EXPECT_FALSE(banner.isVisible());
    EXPECT_EQ(f.editor().channelList().getY(), 48);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

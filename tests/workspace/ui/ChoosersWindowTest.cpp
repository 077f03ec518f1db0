// The "Audio / MIDI" menu and the instrument chooser of a Workspace in a visible window, each
// opened by a click on its toolbar button and photographed from the display (pop-ups are
// windows of their own) into build/ui-shots/.

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/device/FakeAudioDevice.h"
#include "instruments/BuiltinSoundStates.h"
#include "plugins/PluginLoading.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture for photographing the menus; setOutsidePluginsEnabled is a free function, so TearDown
// turns outside plug-ins back on for the tests that follow.
class ChoosersWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { setOutsidePluginsEnabled(true); }

    // Clicks the button, photographs the menu it opens and closes it again.
    void photographMenuOf(juce::Button& button, const juce::String& shot)
    {
        // The click needs the button on screen.
        ASSERT_TRUE(button.isShowing());
        mouse.click(button);
        // The menu opens as a window of its own, so the test waits until a popup is showing and
        // then photographs the whole display.
        ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
        tests::settleDisplay();
        EXPECT_TRUE(tests::photographDisplay(shot));
        juce::PopupMenu::dismissAllActiveMenus();
        // The test waits until the menu has gone, so the next photograph does not show it.
        ASSERT_TRUE(tests::ui::dispatchUntil([] { return !tests::popupShowing(); }));
        tests::settleDisplay();
    }

    tests::ui::SyntheticMouse mouse;
};

TEST_F(ChoosersWindowTest, TheAudioMidiMenuAndTheInstrumentChooserOpenFromTheirButtons)
{
    // Outside plug-ins are off while this Workspace is built and used, and TearDown turns them
    // back on.
    setOutsidePluginsEnabled(false);
    Workspace workspace(true);
    workspace.showDialogsWhenHeadless = true;
    // The fake device's state is shared with its device type; once installed, the Audio / MIDI
    // menu has a synthetic device to list.
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    workspace.engine.installSyntheticDeviceType(
        std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    // Two synthetic MIDI inputs, each given as a pair of strings, so the menu has inputs to show.
    workspace.liveEngine.setSyntheticMidiInputs(
        { { "Keystation 49", "keystation" }, { "Pad Controller", "pads" } });
    workspace.showStartPage(false);
    workspace.setEditorPanel(1);
    // Declared after the Workspace, so the window is destroyed first when the test ends.
    const tests::ui::ShownWindow window(workspace, &workspace.theme);
    tests::settleDisplay();

    photographMenuOf(workspace.audioMidiButton, "audio-midi-menu.png");

    // Selects the first track whose trackKind is 0, the kind PluginWindowsTest gives its Keys
    // instrument track; when none matches, the selection stays as it was.
    for (int index = 0; index < static_cast<int>(workspace.documentSession.song().tracks.size()); ++index)
        if (workspace.documentSession.song().tracks[static_cast<std::size_t>(index)].trackKind == 0)
        {
            workspace.selectTrack(index);
            break;
        }
    // The refresh lets the instrument button follow the new selection before it is clicked.
    workspace.refresh();
    tests::settleDisplay();
    photographMenuOf(workspace.instrumentButton, "instrument-menu.png");
}

// The plug-in editor windows a Workspace opens through its engine, and what they write back.
class PluginWindowsTest : public tests::WorkspaceTest
{
protected:
    // Builds a one-section song with one default tempo point and a Keys track that has a built-in
    // polysynth, EQ and delay inserts, plus a limiter on the master, then opens it in the
    // Workspace's document session.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        Song song;
        song.sections.resize(1);
        song.sections[0].id = "intro";
        song.sections[0].name = "Intro";
        song.tempos = { TempoPoint {} };
        Track keys;
        keys.id = "keys";
        keys.name = "Keys";
        keys.trackKind = 0;
        keys.instrument = makeBuiltinInstrumentState("polysynth", "");
        keys.effects = { makeStockEffectState("eq"), makeStockEffectState("delay") };
        song.tracks.push_back(keys);
        song.masterEffects = { makeStockEffectState("limiter") };
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
    }

    // Callers pass only ids the song holds: the find_if result is dereferenced without a check
    // against end().
    const Track& track(const std::string& id) const
    {
        const auto& tracks = workspace.documentSession.song().tracks;
        return *std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    }
    // The session identity is passed with a request, so an edit aimed at an older document can be
    // told apart; identity() + 1 never matches.
    std::uint64_t identity() const { return workspace.documentSession.identity(); }
    std::size_t undoSteps() const { return workspace.documentSession.undoStepCount(); }
    std::string status() const { return workspace.statusLine.getText().toStdString(); }

    // One Workspace built with true for each test, shared by SetUp and the test body.
    Workspace workspace { true };
};

TEST_F(PluginWindowsTest, AnEditorWindowWritesAChangedStateBackAsOneUndoStep)
{
    // The id of the Keys track's first insert, the EQ.
    const std::string eq = track("keys").effects[0].id;
    ASSERT_NO_THROW(workspace.showOwnerPlugin("keys", eq));
    // Opening the slot's plug-in gives exactly one editor window in the engine.
    ASSERT_EQ(ArrangementEngineTestAccess::impl(workspace.engine).editorWindows.size(), 1u);

    // Saving with nothing changed writes nothing.
    EXPECT_TRUE(workspace.engine.savePluginEditorChanges());
    EXPECT_EQ(undoSteps(), 0u);

    juce::AudioPluginInstance& live = workspace.engine.testPluginInstance("keys", eq);
    ASSERT_FALSE(live.getParameters().isEmpty());
    juce::AudioProcessorParameter& parameter = *live.getParameters()[0];
    // Moves the first parameter to the other side of 0.5 so its value surely changes: 0.7 becomes
    // 0.1, and 0.5 becomes 0.9.
    parameter.setValueNotifyingHost(parameter.getValue() > 0.5f ? 0.1f : 0.9f);
    // The stored state is copied before the save, so the comparison below sees whether the save
    // wrote a new one.
    const std::string before = track("keys").effects[0].state;
    EXPECT_TRUE(workspace.engine.savePluginEditorChanges());
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_NE(track("keys").effects[0].state, before);

    // A slot that plays nothing has no editor.
    workspace.statusLine.setText({}, juce::dontSendNotification);
    workspace.attempt([&] { workspace.showOwnerPlugin("keys", "missing"); });
    EXPECT_EQ(status(), "This plug-in is bypassed, missing, or has no active editor.");
    // Index 99 lies past the song's only track, so no track counts as selected.
    workspace.selectedTrackIndex = 99;
    workspace.attempt([&] { workspace.showSelectedTrackPlugin(eq); });
    EXPECT_EQ(status(), "Select a track before opening its plug-in.");
    // Closes the editor windows so none outlives the Workspace.
    workspace.engine.closePluginEditors();
}

TEST_F(PluginWindowsTest, LimiterInputGainGoesInFrontOfTheLimiterAndItsEditorShowsIt)
{
    const std::string limiter = workspace.documentSession.song().masterEffects[0].id;
    // An empty channel name addresses the master: the gain goes in front of the limiter, adds one
    // undo step and opens its editor.
    workspace.insertLimiterInputGainFor("", limiter, identity());
    const auto& master = workspace.documentSession.song().masterEffects;
    ASSERT_EQ(master.size(), 2u);
    EXPECT_EQ(master[0].name, "Limiter input gain");
    EXPECT_EQ(master[1].id, limiter);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(ArrangementEngineTestAccess::impl(workspace.engine).editorWindows.size(), 1u);

    // A channel that does not exist is refused with a message.
    workspace.insertLimiterInputGainFor("no-such-bus", limiter, identity());
    EXPECT_EQ(status(), "The limiter's channel no longer exists.");
    // An identity that does not match the document adds no undo step.
    workspace.insertLimiterInputGainFor("", limiter, identity() + 1);
    EXPECT_EQ(undoSteps(), 1u);
    workspace.engine.closePluginEditors();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

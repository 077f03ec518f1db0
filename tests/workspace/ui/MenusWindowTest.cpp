// The View menu and the "Track folders" menu in a shown window, each opened by a synthesised click
// (the toolbar's Layout button, a right-click on a folder row) and photographed from the display
// into build/ui-shots/; a panel floated from the View menu comes up in front; and each popup opens
// at the control that opened it, or at the pointer when a menu command, a key or a right-click
// opened it, whichever panels show.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

const std::string drumsFolder = "dddddddd-0000-4000-8000-000000000001";

// A right-click at a point of a shown component, with the display's pointer moved there first so
// that a menu opened at the mouse opens at the click.
void rightClick(juce::Component& component, juce::Point<int> position)
{
    juce::Desktop::setMousePosition(component.localPointToGlobal(position));
    juce::ComponentPeer* peer = component.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto inPeer = peer->getComponent().getLocalPoint(&component, position.toFloat());
    auto time = juce::Time::currentTimeMillis() + 1'000;
    const auto send = [&](juce::ModifierKeys modifiers)
    {
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    };
    send({});
    send(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    send({});
}

class MenusWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        owned->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        tests::ui::dispatchPendingMessages();
        desktopWindows = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    void closePopup()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE(tests::ui::dispatchUntil(
            [&] {
                return !tests::popupShowing() &&
                       juce::Desktop::getInstance().getNumComponents() == desktopWindows;
            }));
        owned->repaint();
        tests::settleDisplay();
    }

    // The track the instrument and effect menus are for: the starter song's Keys, a MIDI track
    // with an instrument, given an effect so that its effect slots' menu has a slot to list.
    void selectKeysWithAnEffect()
    {
        const auto& tracks = owned->documentSession.song().tracks;
        const auto keys = std::find_if(tracks.begin(), tracks.end(),
                                       [](const Track& track) { return track.name == "Keys"; });
        ASSERT_NE(keys, tracks.end());
        const auto index = static_cast<std::size_t>(keys - tracks.begin());
        owned->edit([index](Song& song)
                    { song.tracks[index].effects.push_back(makeStockEffectState("eq")); });
        owned->selectTrack(static_cast<int>(index));
        tests::ui::dispatchPendingMessages();
    }

    // Opens a popup with `open` and checks it sits on `control` (null: on the pointer, wherever the
    // display has it), as JUCE places a menu on a target area: its left edge on the area's left,
    // its top on the area's bottom or its bottom on the area's top. The display is photographed
    // when a name is given, and the popup is closed after.
    void expectPopupAt(const std::function<void()>& open, juce::Component* control,
                       const char* photo = nullptr)
    {
        open();
        ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
        if (photo != nullptr)
        {
            tests::settleDisplay();
            EXPECT_TRUE(tests::photographDisplay(photo));
        }
        const auto popup = juce::Component::getCurrentlyModalComponent(0)->getScreenBounds();
        const auto pointer = juce::Desktop::getMousePosition();
        const auto area = control != nullptr ? control->getScreenBounds()
                                             : juce::Rectangle<int>(pointer.x, pointer.y, 1, 1);
        EXPECT_EQ(popup.getX(), area.getX()) << "popup " << popup.toString() << ", area " << area.toString();
        EXPECT_TRUE(popup.getY() == area.getBottom() || popup.getBottom() == area.getY())
            << "popup " << popup.toString() << ", area " << area.toString();
        closePopup();
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    int desktopWindows = 0;
};

TEST_F(MenusWindowTest, TheLayoutButtonOpensTheViewMenuAndAFloatedPanelComesToTheFront)
{
    Workspace& workspace = *owned;
    ASSERT_TRUE(workspace.layoutButton.isShowing());
    tests::ui::SyntheticMouse mouse;
    mouse.click(workspace.layoutButton);
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("view-menu.png"));
    closePopup();

    // "Float in its own window" for the Mixer, chosen as the menu's answer delivers it.
    DockPanel& mixer = *workspace.dockPanels[3];
    workspace.performMainMenuCommand(3033);
    tests::ui::dispatchPendingMessages();
    ASSERT_TRUE(mixer.isFloating());
    EXPECT_TRUE(mixer.floatingWindow->isShowing());
    auto& desktop = juce::Desktop::getInstance();
    EXPECT_EQ(desktop.getComponent(desktop.getNumComponents() - 1), mixer.floatingWindow.get())
        << "the floated panel is the frontmost window";
    const auto entries = tests::menuEntries(workspace.createViewMenu());
    EXPECT_TRUE(tests::menuItem(entries, 3033)->ticked);
    EXPECT_FALSE(tests::menuItem(entries, 3043)->ticked);
    workspace.performMainMenuCommand(3043);
    EXPECT_FALSE(mixer.isFloating());
}

TEST_F(MenusWindowTest, ARightClickOnAFolderRowOpensItsMenuAtThePointer)
{
    Workspace& workspace = *owned;
    const Song& song = workspace.documentSession.song();
    TrackFolderState folders = flatTrackFolderState(song);
    groupTrackFolderItems(folders, song, drumsFolder, "Drums and bass",
                          { { TrackFolderChildKind::track, song.tracks[0].id },
                            { TrackFolderChildKind::track, song.tracks[1].id } });
    ASSERT_TRUE(workspace.documentSession.commitFolderEdit(
        std::move(folders), workspace.documentSession.captureEditContext({}, false), "Set up"));
    workspace.refresh();
    tests::ui::dispatchPendingMessages();

    int folderRow = -1;
    const auto& rows = workspace.timeline->rowLayout.rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].folderId == drumsFolder)
            folderRow = static_cast<int>(i);
    ASSERT_GE(folderRow, 0);
    ASSERT_TRUE(workspace.trackList.isShowing());
    const auto rowArea = workspace.trackList.getRowPosition(folderRow, true);
    rightClick(workspace.trackList, rowArea.getCentre());
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    // The menu opens at the pointer, wherever that is.
    auto* popup = juce::Component::getCurrentlyModalComponent(0);
    ASSERT_NE(popup, nullptr);
    const auto pointer = workspace.trackList.localPointToGlobal(rowArea.getCentre());
    EXPECT_LE(std::abs(popup->getScreenBounds().getX() - pointer.x), 24);
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("track-folders-menu.png"));
    closePopup();
}

// Each menu opens at the control clicked, and at the pointer when the menu bar, a key or an item
// of another menu opened it, whether or not the panel holding the menu's own button shows: a
// control that does not show keeps its old bounds, and a menu placed there opened far from
// anything the user touched.
TEST_F(MenusWindowTest, EachMenuOpensAtTheControlClickedOrAtThePointer)
{
    Workspace& workspace = *owned;
    ASSERT_NO_FATAL_FAILURE(selectKeysWithAnEffect());
    workspace.tempoGraphVisible = true; // shows the tempo Tools button
    workspace.resized();

    using ControlOf = std::function<juce::Component*(Workspace&)>;
    const ControlOf none;
    const ControlOf loadVst3 = [](Workspace& w) { return &w.browser->loadVst3Button; };
    struct Opening
    {
        const char* what;
        bool pianoShown;   // else the Sound panel shows in the editor, and the piano panel is hidden
        ControlOf clicked; // null: `command` runs, as the menu bar and the shortcut keys run it
        int command = 0;
        const char* photo = nullptr;
    };
    const std::vector<Opening> openings {
        { "Load VST3, piano panel shown", true, loadVst3 },
        { "Load VST3, piano panel hidden", false, loadVst3, 0, "instrument-menu-from-browser.png" },
        { "the piano panel's Instrument button", true, [](Workspace& w) { return &w.instrumentButton; } },
        { "the piano panel's Effects button", true, [](Workspace& w) { return &w.effectsButton; } },
        { "the piano panel's Add effect button", true, [](Workspace& w) { return &w.addEffectButton; } },
        { "the piano panel's Tools button", true, [](Workspace& w) { return &w.pianoToolsButton; } },
        { "Choose instrument, piano panel shown", true, none, command::chooseInstrument },
        { "Choose instrument, piano panel hidden", false, none, command::chooseInstrument },
        { "Manage effects, piano panel hidden", false, none, command::manageEffects },
        { "Add effect, piano panel hidden", false, none, command::addEffect },
        { "Quantize / transform pattern, piano panel hidden", false, none, command::quantizePattern },
        { "the Pattern button", false, [](Workspace& w) { return &w.patternMenuButton; } },
        { "Pattern settings", true, none, command::patternSettings },
        { "the Markers button", false, [](Workspace& w) { return &w.markersButton; } },
        { "Markers / loop range", false, none, command::markersAndLoop },
        { "the tempo Tools button", false, [](Workspace& w) { return &w.tempoToolsButton; } },
        { "Tempo map tools", false, none, command::tempoMapTools },
        { "the Audio / MIDI button", false, [](Workspace& w) { return &w.audioMidiButton; } },
        { "Audio / MIDI devices (the menu bar, Ctrl+,)", false, none, command::audioSettings },
    };

    tests::ui::SyntheticMouse mouse;
    for (const Opening& opening : openings)
    {
        SCOPED_TRACE(opening.what);
        workspace.setEditorPanel(opening.pianoShown ? 1 : 2);
        tests::ui::dispatchPendingMessages();
        ASSERT_EQ(workspace.instrumentButton.isShowing(), opening.pianoShown);
        // The pointer rests away from every control, so that a menu at the pointer and a menu at
        // a control are told apart.
        juce::Desktop::setMousePosition(workspace.timelineViewport.getScreenBounds().getCentre());
        juce::Component* control = opening.clicked ? opening.clicked(workspace) : nullptr;
        ASSERT_TRUE(control == nullptr || control->isShowing());
        expectPopupAt(
            [&]
            {
                if (control != nullptr)
                    mouse.click(*control);
                else
                    workspace.performMainMenuCommand(opening.command);
            },
            control, opening.photo);
    }
}

// The Steps panel's Sound button opens the instrument chooser of a track with nothing to play
// its rows, at the button, while the piano panel (with the chooser's own button) is hidden.
TEST_F(MenusWindowTest, TheStepsSoundButtonOpensTheInstrumentChooserAtItself)
{
    Workspace& workspace = *owned;
    ASSERT_NO_FATAL_FAILURE(selectKeysWithAnEffect());
    const int keys = workspace.selectedTrackIndex;
    workspace.edit([keys](Song& song) { song.tracks[static_cast<std::size_t>(keys)].instrument.reset(); });
    workspace.setEditorPanel(5);
    tests::ui::dispatchPendingMessages();
    ASSERT_FALSE(workspace.instrumentButton.isShowing());
    juce::Component& sound = workspace.channelRack->soundButton;
    ASSERT_TRUE(sound.isShowing());
    juce::Desktop::setMousePosition(workspace.timelineViewport.getScreenBounds().getCentre());
    tests::ui::SyntheticMouse mouse;
    expectPopupAt([&] { mouse.click(sound); }, &sound);
}

// A right-click opens its menu at the click: the loop ruler's marker menu (whose toolbar button
// is elsewhere), a step's menu in Steps (not at the edge of the whole step grid) and the piano
// roll's tools.
TEST_F(MenusWindowTest, AMenuOpenedByARightClickOpensAtTheClick)
{
    Workspace& workspace = *owned;
    ASSERT_NO_FATAL_FAILURE(selectKeysWithAnEffect());

    workspace.setEditorPanel(1);
    tests::ui::dispatchPendingMessages();
    juce::Component& ruler = *workspace.loopRuler;
    ASSERT_TRUE(ruler.isShowing());
    expectPopupAt([&] { rightClick(ruler, { ruler.getWidth() / 2, ruler.getHeight() / 2 }); }, nullptr);

    juce::Component& roll = *workspace.pianoRoll;
    ASSERT_TRUE(roll.isShowing());
    const auto rollArea = workspace.pianoViewport.getViewArea();
    expectPopupAt([&] { rightClick(roll, rollArea.getCentre()); }, nullptr);

    workspace.selectTrack(0);
    workspace.setEditorPanel(5);
    tests::ui::dispatchPendingMessages();
    Workspace::ChannelRack& rack = *workspace.channelRack;
    rack.rebuild();
    ASSERT_TRUE(rack.isShowing());
    ASSERT_FALSE(rack.rows.empty());
    const auto step = rack.stepBounds(0, 4).getCentre().roundToInt();
    expectPopupAt([&] { rightClick(rack, step); }, nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

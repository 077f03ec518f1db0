/*
 * Constructs the Workspace. The member initialisers open the document session on the starter song
 * and create the plugin host, the plugin catalog and every editor panel, each of which is handed
 * the Workspace itself. The body then sets up the loop ruler, the hardware or synthetic MIDI
 * session, the appearance, the viewports, the keyboard, the status line, the toolbar, menus and
 * dock panels, and the start page. It restores the saved layout before the appearance is applied
 * and before the first resize and refresh. Only after that are the piano roll's height and scroll
 * set, the start page shown and the 20 Hz timer started.
 */
#include "workspace/core/Workspace.h"

#include "workspace/commands/MainMenuCommands.h"

#include "workspace/core/StarterSong.h"
#include "workspace/core/WorkspaceLogo.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/dock/StartPage.h"
#include "workspace/dock/WorkspaceToolbar.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/browser/BrowserFavorites.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/Timeline.h"

#include "plugins/PluginHost.h"
#include "recording/InstalledDocumentSessionServices.h"
#include "shell/Appearance.h"

#include <memory>
#include <optional>

namespace quillvane::desktop
{
namespace
{

// One row for each MIDI note from 0 to 127.
constexpr int pianoRows = 128;
// The row of MIDI note 48 is the 79th from the top (note 127).
constexpr int rowsAboveNote48 = 127 - 48;

} // namespace

Workspace::Workspace(bool isHeadless)
    : documentSession(std::make_shared<const InstalledDocumentSessionServices>(), starterSong(), std::nullopt,
                      false)
    , pluginHost(makePluginHost())
    , pluginCatalog(PluginCatalogOptions {})
    , tempoGraph(std::make_unique<TempoGraph>(*this))
    , pianoKeys(std::make_unique<PianoKeys>(*this))
    , velocityLane(std::make_unique<VelocityLane>(*this))
    , arrangementOverview(std::make_unique<ArrangementOverview>(*this))
    , browser(std::make_unique<Browser>(*this))
    , mixer(std::make_unique<Mixer>(*this))
    , channelRack(std::make_unique<ChannelRack>(*this))
    , automationEditor(std::make_unique<AutomationEditor>(*this))
    , routingEditor(std::make_unique<RoutingEditor>(*this))
    , audioEditor(std::make_unique<AudioEditor>(*this))
    , soundEditor(std::make_unique<SoundEditor>(*this))
    , timeline(std::make_unique<Timeline>(*this))
    , pianoRoll(std::make_unique<PianoRoll>(*this))
{
    // This must be set before the rest of the body reads it: it chooses the synthetic MIDI
    // session, whether the favourites file is used and whether recording persistence is set up.
    headless = isHeadless;

    loopRuler = std::make_unique<LoopRuler>(*this);
    loopRuler->setName("Arrangement loop range");
    loopRuler->setWantsKeyboardFocus(true);
    loopRuler->setTooltip(
        "Drag to create a loop. Drag its edges to resize or its middle to move. Shift-drag "
        "replaces the range. Alt ignores snap. Double-click toggles Loop. Right-click for loop "
        "commands. Empty bars remain visible beyond the song; use +8 bars to extend its "
        "playable length.");
    addAndMakeVisible(*loopRuler);

    // A self-check must never open MIDI hardware, nor read or write the user's favourite sounds.
    if (headless)
        liveEngine.beginSyntheticSession();
    else
        browser->useFavoritesFile(defaultBrowserFavoritesFile());

    // Dark unless something set the appearance up before (then it is left exactly as it is); from
    // now on the desktop owns it, so instrument editors stop setting it up themselves.
    initialiseAppearance(appearanceDark, juce::Desktop::getInstance().isDarkModeActive(), false);
    // Once the desktop has claimed the appearance, this Workspace is what follows system changes
    // and re-colours on a new generation.
    claimDesktopAppearance();

    hoverHelpReadout = std::make_unique<HoverHelpReadout>();
    hoverHelpReadout->onUserGuide = [this] { performMainMenuCommand(command::userGuide); };
    addChildComponent(*hoverHelpReadout);

    setWantsKeyboardFocus(true);
    setLookAndFeel(&theme);

    logo = makeWorkspaceLogo();

    // The false means the viewports do not own their content; the Workspace's unique_ptr members
    // keep ownership, so the panels outlive their viewports' use of them.
    timelineViewport.setViewedComponent(timeline.get(), false);
    timelineViewport.onVisibleTopChanged = [this](int top) { timelineVisibleAreaMoved(top); };
    pianoViewport.setViewedComponent(pianoRoll.get(), false);
    mixerViewport.setName({});
    mixerViewport.setViewedComponent(mixer.get(), false);

    keyboardState.addListener(this);
    // The keyboard spans all 128 notes but opens at note 48, the same note the piano roll is
    // scrolled to below.
    keyboardComponent.setAvailableRange(0, 127);
    keyboardComponent.setLowestVisibleKey(48);

    statusLine.setText("Ready | Draw notes or load a project to start producing.",
                       juce::dontSendNotification);
    // The status line can take the focus (Return or Space then shows it whole, or cancels a
    // job), and a click on it reaches the Workspace.
    statusLine.setWantsKeyboardFocus(true);
    // The false means only clicks on the status line itself are passed on, not clicks on any child
    // of it.
    statusLine.addMouseListener(this, false);

    initialiseToolbar(*this);
    connectMenuButtons();
    initialiseDockPanels();

    startPage = std::make_unique<StartPage>(*this);
    addChildComponent(*startPage);
    homeButton.setClickingTogglesState(false);
    homeButton.onClick = [this] { showStartPage(!startPage->isVisible()); };

    // This is a default size; restoreLayout runs after it.
    setSize(1600, 928);
    setEditorPanel(1);
    editorVisible = false;
    restoreLayout();
    // checkSystemAppearance only re-applies when the appearance generation has moved, so
    // applyAppearance is called again unconditionally to make sure the colours are set at least
    // once.
    checkSystemAppearance();
    applyAppearance();
    resized();
    refresh();

    // This runs after refresh so it overrides the earlier sizing. For example, a pianoRowHeight of
    // 12 gives a roll 128 × 12 = 1536 pixels tall, and the view starts 12 × 79 = 948 pixels down,
    // with note 48 in the top row.
    pianoRoll->setSize(pianoRoll->getWidth(), pianoRows * pianoRowHeight);
    pianoViewport.setViewPosition(0, pianoRowHeight * rowsAboveNote48);

    // The edit context is captured once the starter song, the layout and the sizes are all in
    // place.
    starterContext = documentSession.captureEditContext({}, false);
    if (!headless)
        initializeRecordingPersistence();

    showStartPage(true);

    // 20 Hz means the timer fires about every 50 ms.
    startTimerHz(20);
}

} // namespace quillvane::desktop

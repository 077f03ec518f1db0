// The Record arm check: a track's Record arm appears in its track header row and in its mixer
// strip, and both must show the model (armed or not), be enabled exactly while editing is
// allowed, read out as a checkable "Armed"/"Not armed" control with a toggle action, refuse to
// act while disabled or hidden, and paint the armed or disarmed fill of either appearance.
// Arming is not an edit: the song and its Undo/Redo history never change.

#include "selfcheck/recording/RecordArmChecks.h"

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/Mixer.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/generators/DefaultSong.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/Palette.h"
#include "shell/ThemeColours.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// The sample rate the check's engine loads the song at.
constexpr double engineRate = 8'000.0;
// The barrier's time-out, in milliseconds; the thrown text states the same two seconds.
constexpr std::uint32_t barrierLimitMs = 2'000;

// A place a Record arm control lives: the component searched for it and the label prefixed to its
// failures.
struct Surface
{
    juce::Component* root = nullptr;
    const char* label = "";
};

[[nodiscard]] Surface timelineSurface(Workspace& workspace)
{
    return { &workspace.trackList, "Timeline" };
}

[[nodiscard]] Surface mixerSurface(Workspace& workspace)
{
    // May be null; `findButtonByName` then finds nothing and the control is reported as not found.
    return { workspace.mixer.get(), "Mixer" };
}

[[nodiscard]] const char* digit(bool value)
{
    return value ? "1" : "0";
}

[[nodiscard]] juce::String valueText(juce::AccessibilityHandler& handler)
{
    auto* value = handler.getValueInterface();
    return value == nullptr ? juce::String("missing") : value->getCurrentValueAsString();
}

// True only when all three agree with `armed`: checkable, checked state, and the value text
// "Armed" or "Not armed".
[[nodiscard]] bool showsArmed(juce::AccessibilityHandler& handler, bool armed)
{
    const auto state = handler.getCurrentState();
    auto* value = handler.getValueInterface();
    return state.isCheckable() && state.isChecked() == armed && value != nullptr &&
           value->getCurrentValueAsString() == (armed ? "Armed" : "Not armed");
}

// Empty when the track is gone; callers treat an empty name as no control.
[[nodiscard]] juce::String armControlName(const Workspace& workspace, const std::string& trackId)
{
    const Track* track = workspace.documentSession.song().findTrack(trackId);
    return track == nullptr ? juce::String() : "Record arm: " + juce::String(track->name);
}

// Waits until every message posted before it has been delivered: the queue is first in, first
// out. The flag is shared so a delivery after a time-out still has somewhere to write.
void waitForRecordArmActionBarrier()
{
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    if (!juce::MessageManager::callAsync([delivered] { delivered->store(true); }))
        throw std::runtime_error("Could not queue the Record arm accessibility action barrier.");
    dispatchMessagesUntil(
        [delivered] { return delivered->load(); }, 2, barrierLimitMs,
        [] { return juce::Time::getMillisecondCounter(); },
        []
        { throw std::runtime_error("Record arm accessibility action did not finish within two seconds."); });
}

void invokeRecordArmAction(Workspace& workspace, const Surface& surface, const std::string& trackId,
                           juce::AccessibilityActionType action, bool expectedArmed)
{
    const juce::String name = armControlName(workspace, trackId);
    juce::Button* button = name.isEmpty() ? nullptr : findButtonByName(surface.root, name);
    juce::AccessibilityHandler* handler = button == nullptr ? nullptr : button->getAccessibilityHandler();
    // `invoke` returns false when the handler has no such action.
    if (handler == nullptr || !handler->getActions().invoke(action))
        throw std::runtime_error("Actual Record arm accessibility action is unavailable.");

    // After the action, the model, the button's toggle state and its accessibility must all show
    // `expectedArmed`; otherwise the message lists each as 1 or 0, for example "expected=1,
    // model=0, checked=0".
    const bool model = workspace.isTrackArmed(trackId);
    const bool checked = button->getToggleState();
    if (model == expectedArmed && checked == expectedArmed && showsArmed(*handler, expectedArmed))
        return;
    throw std::runtime_error(
        std::string(surface.label) +
        " Record arm accessibility returned with stale/rejected state: expected=" + digit(expectedArmed) +
        ", model=" + digit(model) + ", checked=" + digit(checked) +
        ", showing=" + digit(button->isShowing()) + ", enabled=" + digit(button->isEnabled()) + ", value=" +
        valueText(*handler).toStdString() + ", status=" + workspace.statusLine.getText().toStdString());
}

// Everything one control must show, appended to `failures` with the prefix.
void compareControl(Workspace& workspace, const Surface& surface, const juce::String& name,
                    const std::string& trackId, bool expectedArmed, bool expectedAvailable,
                    const std::string& prefix, std::string& failures)
{
    // Each failure becomes one line: prefix, sentence, newline.
    const auto fail = [&](const char* sentence) { failures += prefix + sentence + "\n"; };
    juce::Button* button = findButtonByName(surface.root, name);
    if (button == nullptr)
    {
        fail("actual Record arm control was not found.");
        return;
    }
    if (button->getToggleState() != expectedArmed || button->isEnabled() != expectedAvailable)
        fail("Record arm display differs from model/availability.");

    if (auto* handler = button->getAccessibilityHandler(); handler == nullptr)
        fail("Record arm has no accessibility handler.");
    else
    {
        const auto state = handler->getCurrentState();
        if (!state.isCheckable() || state.isChecked() != expectedArmed)
            fail("Record arm does not expose the model's checked accessibility state.");
        if (!handler->getActions().contains(juce::AccessibilityActionType::toggle))
            fail("Record arm lacks an accessible toggle action.");
        auto* value = handler->getValueInterface();
        if (value == nullptr || value->getCurrentValueAsString() != (expectedArmed ? "Armed" : "Not armed"))
            fail("Record arm accessible value is missing or stale.");
        // A disabled control gets both toggle and press; their results are ignored, the barrier
        // waits for anything they posted, and then nothing may have changed.
        if (!expectedAvailable)
        {
            (void)handler->getActions().invoke(juce::AccessibilityActionType::toggle);
            (void)handler->getActions().invoke(juce::AccessibilityActionType::press);
            waitForRecordArmActionBarrier();
            if (button->getToggleState() != expectedArmed || workspace.isTrackArmed(trackId) != expectedArmed)
                fail("Disabled accessibility action changed armed state.");
        }
    }

    const int width = button->getWidth();
    const int height = button->getHeight();
    // Below 8 pixels either way the fill is not sampled.
    if (width < 8 || height < 8)
    {
        fail("Record arm has no usable bounds.");
        return;
    }
    // The palette colour made opaque by setting its alpha byte, so it can be compared with a pixel
    // drawn on a cleared ARGB image.
    const juce::Colour fill(0xFF000000u |
                            paletteColour(expectedArmed ? palette::accent : palette::controlSurface));
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        workspace.theme.drawButtonBackground(g, *button, fill, false, false);
    }
    // Only the centre pixel is compared, the point most likely to lie inside the drawn fill.
    if (image.getPixelAt(width / 2, height / 2) != fill)
        fail("actual Record arm lost its armed/disarmed fill.");
}

void setWorkspaceAppearance(Workspace& workspace, int mode)
{
    // The mode is set first, since the palette, colours and properties that follow are applied
    // after it.
    setAppearanceMode(mode);
    DesktopTheme::applyPanelPalette(workspace.theme);
    applyThemeColours(workspace);
    applyThemeProperties(workspace);
}

// The check's song: the default song's drum kit ("drum-kit", armable) and an audio track with no
// input chosen (cannot be armed).
[[nodiscard]] Song makeRecordArmFixture()
{
    Song song = makeDefaultSong("Record arm accessibility", ProjectSettings {});
    (void)addAudioTrack(song, "Audio without an input");
    return song;
}

void openFixture(Workspace& workspace, const Song& song)
{
    // Opening the song again starts from it afresh; at the end of the run the re-opened drum kit
    // is expected to be disarmed with no history.
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
}

// A background job in the eyes of the command gate, without starting one.
void markJobBusy(Workspace& workspace, bool busy)
{
    (void)workspace.jobRunning.exchange(busy);
}

// Both surfaces are rebuilt so the timeline row and the mixer strip show the current state.
void refreshBoth(Workspace& workspace)
{
    workspace.refresh();
    workspace.mixer->rebuild();
}

} // namespace

juce::Button* findButtonByName(juce::Component* root, const juce::String& name)
{
    // A null root ends that branch, so callers may pass a mixer that does not exist.
    if (root == nullptr)
        return nullptr;
    if (root->getName() == name)
        if (auto* button = dynamic_cast<juce::Button*>(root))
            return button;
    for (auto* child : root->getChildren())
        if (auto* found = findButtonByName(child, name))
            return found;
    return nullptr;
}

void checkRecordArmControls(Workspace& workspace, const std::string& trackId, bool expectedArmed,
                            bool expectedAvailable)
{
    workspace.showStartPage(false);
    workspace.setEditorPanel(3);
    refreshBoth(workspace);

    expect(workspace.documentSession.song().findTrack(trackId) != nullptr,
           "Record arm fixture lost its track.");
    // Snapshots taken before any action, so the end can tell whether the checks changed the song,
    // the arm state or the history.
    const Song before = workspace.documentSession.song();
    const std::size_t undoSteps = workspace.documentSession.undoStepCount();
    const std::size_t redoSteps = workspace.documentSession.redoStepCount();
    const int mode = appearanceMode();
    const juce::String name = armControlName(workspace, trackId);

    std::string failures;
    // Four combinations in all, each failure prefixed such as "Mixer Light: ".
    for (const int appearance : { appearanceDark, appearanceLight })
    {
        setWorkspaceAppearance(workspace, appearance);
        const std::string label = appearance == appearanceDark ? "Dark" : "Light";
        for (const Surface& surface : { timelineSurface(workspace), mixerSurface(workspace) })
            compareControl(workspace, surface, name, trackId, expectedArmed, expectedAvailable,
                           std::string(surface.label) + " " + label + ": ", failures);
    }
    if (workspace.isTrackArmed(trackId) != expectedArmed || !(workspace.documentSession.song() == before) ||
        workspace.documentSession.undoStepCount() != undoSteps ||
        workspace.documentSession.redoStepCount() != redoSteps)
        failures += "Record arm presentation/accessibility checks changed the project or history.\n";
    if (!failures.empty())
        throw std::runtime_error(failures);
    setAppearanceMode(mode);
}

void runRecordArmChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    workspace->stopTimer();
    auto window =
        std::make_unique<juce::DocumentWindow>("Quillvane Record arm checks", juce::Colours::black, 0);
    // The window and the engine's song go before the workspace they show, also when a step fails.
    struct Teardown
    {
        std::unique_ptr<Workspace>& workspace;
        std::unique_ptr<juce::DocumentWindow>& window;
        // The engine drops its song, then the window lets go of the Workspace, then the window
        // goes; the Workspace itself is freed after this, since `teardown` is declared after the
        // unique pointer that owns it.
        ~Teardown()
        {
            workspace->engine.unload();
            window->clearContentComponent();
            window.reset();
        }
    } teardown { workspace, window };
    window->setUsingNativeTitleBar(false);
    // Not owned: the window never deletes the Workspace; `workspace` does.
    window->setContentNonOwned(workspace.get(), false);
    window->centreWithSize(1280, 800);
    window->setVisible(true);

    const Song fixture = makeRecordArmFixture();
    openFixture(*workspace, fixture);
    workspace->engine.loadSong(workspace->documentSession.song(), false, engineRate);
    // `a` is the default song's first track and `b` the added audio track without an input.
    const std::string a = workspace->documentSession.song().tracks.front().id;
    const std::string b = workspace->documentSession.song().tracks.back().id;
    Workspace& ws = *workspace;

    // Arming `a` while a job counts as running: it must show armed but be disabled.
    ws.toggleTrackArm(a);
    markJobBusy(ws, true);
    checkRecordArmControls(ws, a, true, false);
    markJobBusy(ws, false);
    checkRecordArmControls(ws, a, true, true);

    // On each surface in turn: toggle disarms, press re-arms, and while busy a toggle must leave
    // it armed and disabled.
    for (const auto surfaceOf : { &timelineSurface, &mixerSurface })
    {
        invokeRecordArmAction(ws, surfaceOf(ws), a, juce::AccessibilityActionType::toggle, false);
        checkRecordArmControls(ws, a, false, true);
        invokeRecordArmAction(ws, surfaceOf(ws), a, juce::AccessibilityActionType::press, true);
        checkRecordArmControls(ws, a, true, true);
        markJobBusy(ws, true);
        refreshBoth(ws);
        invokeRecordArmAction(ws, surfaceOf(ws), a, juce::AccessibilityActionType::toggle, true);
        checkRecordArmControls(ws, a, true, false);
        markJobBusy(ws, false);
        refreshBoth(ws);
    }

    // `b` cannot be armed: it is enabled, yet toggling leaves it disarmed.
    checkRecordArmControls(ws, b, false, true);
    for (const auto surfaceOf : { &timelineSurface, &mixerSurface })
    {
        invokeRecordArmAction(ws, surfaceOf(ws), b, juce::AccessibilityActionType::toggle, false);
        checkRecordArmControls(ws, b, false, true);
    }
    markJobBusy(ws, true);
    checkRecordArmControls(ws, b, false, false);
    markJobBusy(ws, false);
    ws.refresh();

    window->setVisible(false);
    // With the window hidden the action must still be found and invoked, yet leave `a` armed.
    invokeRecordArmAction(ws, timelineSurface(ws), a, juce::AccessibilityActionType::toggle, true);
    expect(ws.isTrackArmed(a), "An accessible action changed a hidden workspace.");
    window->setVisible(true);
    checkRecordArmControls(ws, a, true, true);

    openFixture(ws, fixture);
    // Lets anything still queued be delivered before the re-opened song's controls are checked.
    waitForRecordArmActionBarrier();
    checkRecordArmControls(ws, a, false, true);

    expect(ws.documentSession.song() == fixture && ws.documentSession.undoStepCount() == 0 &&
               ws.documentSession.redoStepCount() == 0,
           "Record arm interactions changed musical content or Undo/Redo history.");
}

} // namespace quillvane::desktop

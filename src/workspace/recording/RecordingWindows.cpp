// The two recording panels in desktop windows of their own: Recording Setup, rebuilt at every
// opening from the document as it is then, and Take Lanes & Comp, built once and hidden on close
// so that a comp job still finds its panel when it ends. Every callback handed to a panel holds
// only a weak reference to the Workspace and does nothing once it is gone.

#include "workspace/core/Workspace.h"

#include "audio/clips/AudioClipTime.h"
#include "document/session/StaleEdit.h"
#include "recording/choices/TakeChoices.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "workspace/recording/RecordingSetupPanel.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// A recording panel's window: the native title bar with only a close button, whose press runs
// the owner's close action; the owner decides whether the window hides or goes.
class RecordingWindow : public juce::DocumentWindow
{
public:
    // The only title-bar button is close, and the window is added to the desktop at once.
    RecordingWindow(const juce::String& title, std::function<void()> closeAction)
        : juce::DocumentWindow(title, opaquePaletteColour(palette::panel), juce::DocumentWindow::closeButton,
                               true)
        , onClose(std::move(closeAction))
    {
        setUsingNativeTitleBar(true);
        setResizable(true, false);
    }

    // Drops the close action, and everything it captures, before the base window is torn down.
    ~RecordingWindow() override { onClose = nullptr; }

    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }

    std::function<void()> onClose;
};

// Null when there is no window or its content is not a take editor panel.
RecordingTakeEditorPanel* editorIn(const std::unique_ptr<juce::DocumentWindow>& window)
{
    return window != nullptr ? dynamic_cast<RecordingTakeEditorPanel*>(window->getContentComponent())
                             : nullptr;
}

// The tick range the selected clips span, over every track; none when no clip contributes.
std::optional<TimelineLoopRange> selectedClipRange(const Song& song, const std::vector<std::string>& clipIds)
{
    // Starts from opposite extremes so that any listed clip narrows the range. Example: clips at 0
    // to 480 and 960 to 1920 give 0 to 1920, gap included.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    const auto listed = [&clipIds](const std::string& id)
    { return std::find(clipIds.begin(), clipIds.end(), id) != clipIds.end(); };
    for (const Track& track : song.tracks)
    {
        for (const MidiClip& clip : track.midiClips)
            if (listed(clip.id))
            {
                first = std::min(first, clip.start);
                last = std::max(last, clip.start + clip.length);
            }
        for (const AudioClip& clip : track.audioClips)
            if (listed(clip.id))
            {
                first = std::min(first, clip.start);
                // An audio clip's end comes from audioClipEndTick, not from start + length.
                last = std::max(last, audioClipEndTick(song, clip));
            }
    }
    // first can exceed last only when no clip matched, because each matched clip has an end at or
    // after its start.
    if (first > last)
        return std::nullopt;
    return TimelineLoopRange { first, last };
}

const char* const pluginChangeUnsaved =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work "
    "with the plug-in's last saved settings, or reconnect audio and try again.";

// The close of the take editor window (and of its panel when nothing is being prepared).
void closeTakeEditor(Workspace& workspace)
{
    // A job still being prepared is asked to stop before anything else closes.
    if (workspace.pendingTakeContext)
        workspace.jobCancelRequested.store(true);
    workspace.attempt([&workspace] { workspace.stopTakePreview(true); });
    // If the preview could not be stopped, the window stays open.
    if (workspace.isTakePreviewActive())
        return;
    // While a comp is processing, the job is cancelled and the edit context is dropped. The panel
    // is emptied to a state with serial 1 and kept busy with a cancel message until processing
    // ends.
    if (auto* panel = editorIn(workspace.takeEditorWindow); panel != nullptr && panel->processing)
    {
        workspace.jobCancelRequested.store(true);
        workspace.takeEditorContext.reset();
        RecordingState empty;
        empty.serial = 1;
        panel->reloadProjectChoices(std::move(empty), {});
        panel->setProcessing(true,
                             "Cancelling comp. Retained take choices will reload when processing finishes.");
    }
    // The window is hidden, not destroyed, so a finishing job still finds its panel.
    if (workspace.takeEditorWindow != nullptr)
        workspace.takeEditorWindow->setVisible(false);
}

} // namespace

void Workspace::showRecordingSetup()
{
    // Setup does not open while editing is refused.
    if (!editingAllowed())
        return;
    // An already visible setup keeps its panel and state and is only raised.
    if (recordingSetupWindow != nullptr && recordingSetupWindow->isVisible())
    {
        recordingSetupWindow->toFront(true);
        return;
    }
    const Song& song = documentSession.song();
    // Settings from another project are replaced by ones adopted from this song.
    if (recordingSettings.projectIdentity != documentSession.identity())
        recordingSettings.adoptProject(song, documentSession.identity());

    // The apply callback checks this captured context to refuse settings made for an older
    // document.
    const EditContext context = documentSession.captureEditContext({}, true);
    const bool loopOn = loopEnabled;
    const std::int64_t playhead = song.tickAtSeconds(engine.positionSeconds());
    // With no song loop, the whole arrangement from tick 0 stands in as the loop.
    const TimelineLoopRange loop =
        song.loopRange ? *song.loopRange : TimelineLoopRange { 0, arrangementEndTick(song) };
    const std::optional<TimelineLoopRange> selection = selectedClipRange(song, selectedTrackClipIds());

    juce::Component::SafePointer<Workspace> self(this);
    // Cancel hides the window rather than resetting it. A later open builds a fresh one anyway.
    auto cancel = [self]
    {
        if (Workspace* workspace = self.getComponent();
            workspace != nullptr && workspace->recordingSetupWindow)
            workspace->recordingSetupWindow->setVisible(false);
    };
    auto apply = [self, context, loopOn, cancel](const RecordingSettings& settings)
    {
        Workspace* workspace = self.getComponent();
        if (workspace == nullptr)
            return;
        // A stale document or a toggled main Loop refuses the settings with StaleEdit. The
        // settings are then not stored and the window stays open.
        if (!workspace->editingAllowed() || !workspace->documentSession.isCurrent(context) ||
            workspace->loopEnabled != loopOn)
            throw StaleEdit(
                "The project or main Loop changed while Recording Setup was open. Reopen setup to use "
                "the current controls.");
        workspace->recordingSettings = settings;
        workspace->setStatusText(settings.loop
                                     ? "Loop recording ready: up to " +
                                           juce::String(static_cast<juce::uint64>(settings.maximumPasses)) +
                                           " passes. Arm the tracks, then press Record."
                                     : juce::String("Single-take recording ready. Turn on the main Loop "
                                                    "button for repeated takes."));
        cancel();
    };

    auto panel = std::make_unique<RecordingSetupPanel>(song, recordingSettings, documentSession.identity(),
                                                       playhead, loop, selection, apply, cancel, loopOn);
    // The old window goes first: its panel's callbacks must not outlive their replacement.
    recordingSetupWindow.reset();
    auto window = std::make_unique<RecordingWindow>("Recording Setup", cancel);
    // Minimum 600 x 414, the same size the window is centred at.
    window->setResizeLimits(600, 414, 1000, 700);
    window->setContentOwned(panel.release(), true);
    window->centreAroundComponent(this, 600, 414);
    recordingSetupWindow = std::move(window);
    recordingSetupWindow->setVisible(true);
    recordingSetupWindow->toFront(true);
}

void Workspace::showRecordingTakeEditor(const std::string& groupId)
{
    // While editing is refused, only a processing editor is shown again, so its progress stays
    // visible. Otherwise nothing opens.
    if (!editingAllowed())
    {
        if (auto* panel = editorIn(takeEditorWindow); panel != nullptr && panel->processing)
        {
            takeEditorWindow->setVisible(true);
            takeEditorWindow->toFront(true);
        }
        return;
    }
    // The first open builds the panel and window. Later opens reuse them.
    if (takeEditorWindow == nullptr)
    {
        // Refuses to open while an unsaved plug-in change could be lost.
        if (!engine.savePluginEditorChanges())
            throw std::runtime_error(pluginChangeUnsaved);
        const auto choices = collectTakeChoices();
        if (choices == nullptr || !choices->state || choices->state->groups.empty())
            throw std::runtime_error("Record an armed track to create takes, or open a complete project with "
                                     "matching recording state.");
        // The audition callback checks this context. Reloading captures it again.
        takeEditorContext = documentSession.captureEditContext({}, true);

        juce::Component::SafePointer<Workspace> self(this);
        auto onApply = [self](const RecordingComp& comp)
        {
            if (Workspace* workspace = self.getComponent())
                workspace->applyRecordingComp(comp);
        };
        auto onReload = [self]
        {
            Workspace* workspace = self.getComponent();
            if (workspace == nullptr)
                return;
            // A reload is refused while editing is not allowed, and the reason is shown in the
            // panel's status line.
            if (!workspace->editingAllowed())
            {
                if (auto* panel = editorIn(workspace->takeEditorWindow))
                    panel->setStatus(
                        "Finish the current recording or operation before reloading take choices.");
                return;
            }
            workspace->attempt(
                [workspace]
                {
                    const auto reloaded = workspace->collectTakeChoices();
                    workspace->takeEditorContext = workspace->documentSession.captureEditContext({}, true);
                    if (auto* panel = editorIn(workspace->takeEditorWindow))
                    {
                        // When nothing could be collected, the panel gets an empty state with
                        // serial 1 instead of keeping old choices.
                        RecordingState state;
                        state.serial = 1;
                        if (reloaded != nullptr && reloaded->state)
                            state = *reloaded->state;
                        panel->reloadProjectChoices(std::move(state),
                                                    trackNamesById(workspace->documentSession.song()));
                    }
                });
        };
        auto onClose = [self]
        {
            Workspace* workspace = self.getComponent();
            if (workspace == nullptr)
                return;
            // While processing, the panel's own close only requests cancellation and leaves the
            // window open. The title-bar button goes through closeTakeEditor instead.
            if (auto* panel = editorIn(workspace->takeEditorWindow); panel != nullptr && panel->processing)
            {
                workspace->jobCancelRequested.store(true);
                return;
            }
            closeTakeEditor(*workspace);
        };
        auto onAudition = [self](const std::string& group, const std::string& pass)
        {
            Workspace* workspace = self.getComponent();
            if (workspace == nullptr)
                return;
            // Previewing is refused with StaleEdit when the project has changed since choices were
            // last captured.
            if (!workspace->takeEditorContext ||
                !workspace->documentSession.isCurrent(*workspace->takeEditorContext))
                throw StaleEdit("The project changed. Reload take choices before previewing.");
            workspace->toggleTakePreview(group, pass);
        };
        auto isAuditioning = [self](const std::string& group, const std::string& pass)
        {
            const Workspace* workspace = self.getComponent();
            // Reports false once the Workspace is gone.
            return workspace != nullptr && workspace->isPreviewingTake(group, pass);
        };

        auto panel = std::make_unique<RecordingTakeEditorPanel>(
            RecordingState(*choices->state), onApply, onReload, onClose,
            trackNamesById(documentSession.song()), onAudition, isAuditioning);
        // The requested group is selected before the window first shows.
        panel->selectGroup(groupId);
        auto window = std::make_unique<RecordingWindow>("Take Lanes & Comp",
                                                        [self]
                                                        {
                                                            if (Workspace* workspace = self.getComponent())
                                                                closeTakeEditor(*workspace);
                                                        });
        // Minimum 680 x 500, maximum 1800 x 1200, first centred at 800 x 560.
        window->setResizeLimits(680, 500, 1800, 1200);
        window->setContentOwned(panel.release(), true);
        window->centreAroundComponent(this, 800, 560);
        takeEditorWindow = std::move(window);
        takeEditorWindow->setVisible(true);
        takeEditorWindow->toFront(true);
        return;
    }
    // A reused window refreshes its take choices before switching to the requested group.
    refreshTakeChoices();
    if (auto* panel = editorIn(takeEditorWindow))
        panel->selectGroup(groupId);
    takeEditorWindow->setVisible(true);
    takeEditorWindow->toFront(true);
}

} // namespace quillvane::desktop

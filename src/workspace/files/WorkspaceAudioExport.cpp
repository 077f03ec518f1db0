// The audio export and bounce commands: one options dialog, then a file chooser and a replace
// prompt for files, then one background render and its completion. Every asynchronous step checks
// again that the Workspace exists, that editing is allowed and that the same document is open,
// and ends silently otherwise. The dialog, the plan and the render work on the song snapshot
// taken when the dialog opened; only the completion touches the project or the user's files.

#include "workspace/core/Workspace.h"
#include "workspace/files/AudioDeliveryCompletion.h"
#include "workspace/files/AudioDeliveryOptions.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"

#include "delivery/audio/DeliveryRequest.h"
#include "delivery/audio/DeliveryService.h"
#include "delivery/bounce/BouncePlan.h"
#include "shell/DesktopTheme.h"
#include "shell/PathText.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Command id of the dialog's accept button; buttonWithResult finds the button by it, and answered
// treats only this result as acceptance, with 0 meaning Cancel.
constexpr int acceptResult = 1;

// The theme of an alert window, built before the window and gone only after it, so the window
// never lays itself out again without a look-and-feel while it is taken down.
struct AlertTheme
{
    DesktopTheme theme;
};

// An alert window in the Workspace's theme; it owns its look-and-feel, so it may outlive anything.
class ThemedAlertWindow : private AlertTheme, public juce::AlertWindow
{
public:
    // Constructs the AlertWindow with the owner as its associated component, then switches it to
    // the theme inherited from AlertTheme.
    ThemedAlertWindow(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                      juce::Component* owner)
        : juce::AlertWindow(title, message, icon, owner)
    {
        // theme is already constructed here because AlertTheme is the first base class.
        setLookAndFeel(&theme);
    }
};

// Scans only the window's direct children for a TextButton whose command id equals result, relying
// on JUCE's AlertWindow giving each added button its return value as command id; returns null when
// none matches.
juce::Button* buttonWithResult(juce::Component& window, int result)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getCommandID() == result)
            return button;
    return nullptr;
}

// The render's work on the job thread: the delivery service with the Workspace's cancel request
// and progress value, read and written only through atomics that outlive the job.
std::function<void()> deliveryWork(Workspace& workspace, DeliveryRequest request,
                                   std::shared_ptr<DeliveryResult> result, std::string failureText)
{
    // The shared alive flag is copied so the job can still read it after the Workspace is deleted;
    // cancel and progress are raw pointers into the Workspace.
    std::shared_ptr<const std::atomic<bool>> alive = workspace.alive;
    const std::atomic<bool>* cancelRequested = &workspace.jobCancelRequested;
    std::atomic<double>* progress = &workspace.jobProgress;
    return [alive, cancelRequested, progress, request = std::move(request), result = std::move(result),
            failureText = std::move(failureText)]
    {
        // The cancel test reads cancelRequested only while alive is true, thanks to short-circuit
        // order, and the progress sink stores only while the Workspace lives.
        const DeliveryService service;
        *result = service.prepare(
            request, [alive, cancelRequested] { return !alive->load() || cancelRequested->load(); },
            [alive, progress](const DeliveryProgress& step)
            {
                if (alive->load())
                    progress->store(step.fraction);
            });
        // A failed status becomes an exception carrying the service's message, or failureText when
        // that message is empty; any other status leaves its outcome in the shared result for the
        // completion to read.
        if (result->status == DeliveryStatus::failed)
            throw std::runtime_error(result->message.empty() ? failureText : result->message);
    };
}

} // namespace

// What one export or bounce carries from its dialog to its render, and its steps.
struct Workspace::AudioDeliveryCommand
{
    // Becomes null when the Workspace is deleted; every step after a wait checks it through
    // stillCurrent or directly.
    juce::Component::SafePointer<Workspace> workspace;
    // Captured when the dialog opened; the bounce path compares it with isCurrent before writing
    // into the project.
    EditContext context;
    std::shared_ptr<const Song> snapshot;
    // The document identity at dialog time; stillCurrent compares it to notice that another
    // project was opened.
    std::uint64_t identity = 0;
    // Shared so it lives as long as the command; the panel's own callback holds it only weakly.
    std::shared_ptr<AudioDeliveryOptions> panel;
    std::shared_ptr<juce::Viewport> viewport;
    // Set in accept only on the file-export path, and read by startRender.
    std::shared_ptr<const MidiBouncePlan> plan;
    bool stems = false;
    juce::String label;
    // Both label and extension come from plan->fileFormat in accept: 2 gives MP3, 1 gives AIFF and
    // anything else gives WAV.
    juce::String extension;

    // True only while the Workspace exists, allows editing and still has the same document open.
    [[nodiscard]] bool stillCurrent() const
    {
        return workspace != nullptr && workspace->editingAllowed() &&
               workspace->documentSession.identity() == identity;
    }

    static void openDialog(Workspace& self, bool aiffMix, bool separateStems, int sourceMode,
                           AudioExportPreset preset, bool bounceToProject);
    static void answered(const std::shared_ptr<AudioDeliveryCommand>& command, int result);
    static void accept(const std::shared_ptr<AudioDeliveryCommand>& command);
    static void destinationChosen(const std::shared_ptr<AudioDeliveryCommand>& command,
                                  const juce::File& chosen);
    static void startRender(const std::shared_ptr<AudioDeliveryCommand>& command,
                            const juce::File& destination);
};

// fileChooserOpen refuses a second command while a dialog or chooser from this one is up. Errors
// thrown by openDialog go through attempt.
void Workspace::exportAudioDelivery(bool aiffMix, bool separateStems, int sourceMode,
                                    AudioExportPreset preset, bool bounceToProject)
{
    if (!editingAllowed() || fileChooserOpen)
        return;
    attempt(
        [&] {
            AudioDeliveryCommand::openDialog(*this, aiffMix, separateStems, sourceMode, preset,
                                             bounceToProject);
        });
}

void Workspace::AudioDeliveryCommand::openDialog(Workspace& self, bool aiffMix, bool separateStems,
                                                 int sourceMode, AudioExportPreset preset,
                                                 bool bounceToProject)
{
    // Plug-in edits must be captured before the snapshot is taken, or the export would not include
    // them.
    if (!self.engine.savePluginEditorChanges())
        throw std::runtime_error(
            "A plug-in could not capture its current settings. Apply its edits before exporting.");
    // Audition, browser preview and transport stop before the edit context is captured below.
    self.stopAudition(0);
    self.browser->stopPreview(true, true);
    self.engine.stop();

    auto command = std::make_shared<AudioDeliveryCommand>();
    command->workspace = &self;
    // The identity is read right beside the capture, so later steps can tell whether the dialog's
    // snapshot still belongs to the open document.
    command->context = self.documentSession.captureEditContext({}, true);
    command->snapshot = command->context.snapshot;
    command->identity = self.documentSession.identity();
    const Song& song = *command->snapshot;

    MidiBounceSelection selection = self.selectedClipsForBounce();
    // Source mode 1 needs something to bound it: selected clips or a loop range.
    if (sourceMode == 1 && selection.empty() && !song.loopRange.has_value())
        throw std::runtime_error(
            "Select arrangement clips or set a loop range before exporting a selection.");

    // The focused pattern of a selected instrument track, for the "Active pattern loop" source;
    // the selected clip places it when it can, else the first clip that does.
    std::optional<MidiBounceNoteSelection> notes;
    const Track* track = self.selectedTrack();
    const MidiPattern* pattern = self.pianoRoll != nullptr ? self.pianoRoll->focusedPattern() : nullptr;
    // A note selection is offered only when a track is selected, its trackKind is not 1, and the
    // piano roll has a focused pattern.
    if (track != nullptr && track->trackKind != 1 && pattern != nullptr)
    {
        MidiBounceNoteSelection focused;
        focused.trackId = track->id;
        focused.patternId = pattern->id;
        focused.wholePattern = true;
        // For example, pattern P is placed by clips A then B, with B selected. A is taken first
        // because clipId is empty, then B replaces it as the selected clip. Had nothing been
        // selected, A would stay.
        for (const auto& clip : track->midiClips)
            if (clip.patternId == pattern->id && (focused.clipId.empty() || clip.id == self.selectedClipId))
                focused.clipId = clip.id;
        notes = std::move(focused);
    }

    command->panel = std::make_shared<AudioDeliveryOptions>(
        command->snapshot, track != nullptr ? track->id : "", std::move(selection), aiffMix, separateStems,
        sourceMode, preset, std::move(notes), bounceToProject);
    command->viewport = std::make_shared<juce::Viewport>();
    // This fallback area is used when headless without visible dialogs, or when no display
    // contains the Workspace's bounds.
    juce::Rectangle<int> displayArea(0, 0, 1024, 640);
    if (!self.headless || self.showDialogsWhenHeadless)
        if (const auto* display =
                juce::Desktop::getInstance().getDisplays().getDisplayForRect(self.getScreenBounds()))
            displayArea = display->userArea;
    command->panel->fitToDisplay(*command->viewport, displayArea);
    self.shownDeliveryOptions = command->panel;

    // The builder copies the command's shared pointer, so the panel and viewport stay alive for as
    // long as askUser keeps the builder.
    auto build = [command, bounceToProject, owner = self.getTopLevelComponent()]
    {
        auto window = std::make_unique<ThemedAlertWindow>(
            bounceToProject ? "Bounce / combine audio" : "Export audio",
            bounceToProject
                ? "Combine selected MIDI and audio at their timeline positions, or create separate "
                  "stems. Choose how originals and new audio play."
                : "Choose sources and delivery settings. All files share the same start and length. "
                  "Temporary bus/return listening Solo is not exported.",
            juce::MessageBoxIconType::NoIcon, owner);
        // The window shows the viewport without owning it; the command owns it, so it outlives the
        // alert.
        window->addCustomComponent(command->viewport.get());
        window->addButton("Choose destination...", acceptResult, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        std::weak_ptr<AudioDeliveryOptions> panel = command->panel;
        juce::Component::SafePointer<juce::Component> shown(window.get());
        // Captures only a weak panel pointer and a safe window pointer, so a change arriving after
        // either is gone does nothing.
        command->panel->onChoicesChanged = [panel, shown]
        {
            const auto options = panel.lock();
            if (options == nullptr || shown == nullptr)
                return;
            if (juce::Button* button = buttonWithResult(*shown, acceptResult))
                updateDeliveryAcceptButton(*options, *button);
        };
        // Called once immediately so the accept button reflects the initial choices.
        command->panel->onChoicesChanged();
        return std::unique_ptr<juce::AlertWindow>(std::move(window));
    };
    // Set before askUser so another command is refused meanwhile. If askUser throws, the flag is
    // reset and the error passes on to attempt.
    self.fileChooserOpen = true;
    try
    {
        self.askUser(build, [command](int result) { answered(command, result); });
    }
    catch (...)
    {
        self.fileChooserOpen = false;
        throw;
    }
}

void Workspace::AudioDeliveryCommand::answered(const std::shared_ptr<AudioDeliveryCommand>& command,
                                               int result)
{
    // The guard is cleared whenever the Workspace still exists, even if the document changed, so
    // later commands are not blocked.
    Workspace* self = command->workspace.getComponent();
    if (self == nullptr)
        return;
    self->fileChooserOpen = false;
    if (result == acceptResult && command->stillCurrent())
        self->attempt([&] { accept(command); });
    // The dialog is gone: the panel and its viewport go with this step.
    command->panel->onChoicesChanged = nullptr;
}

void Workspace::AudioDeliveryCommand::accept(const std::shared_ptr<AudioDeliveryCommand>& command)
{
    // accept is reached only after stillCurrent passed in answered, so the workspace pointer is
    // non-null here.
    Workspace& self = *command->workspace;
    AudioDeliveryOptions& panel = *command->panel;
    const MidiBounceRequest request = panel.buildRequest();
    std::shared_ptr<const MidiBouncePlan> plan = panel.buildPlan();

    // Destination id 1 on a bounce renders into the project; every other combination continues as
    // a file export below.
    if (panel.bounceToProject && panel.destinationChoice.getSelectedId() == 1)
    {
        // The bounce writes into the project, so it is refused when the session no longer matches
        // the edit context captured with the dialog.
        if (!self.documentSession.isCurrent(command->context))
            throw std::runtime_error(
                "The project changed while choosing bounce options. Reopen Bounce from the current project.");
        const bool addMuted = panel.afterBounceChoice.getSelectedId() == 1;
        auto result = std::make_shared<DeliveryResult>();
        self.liveEngine.allNotesOff();

        DeliveryRequest delivery;
        delivery.kind = DeliveryKind::projectBounce;
        delivery.plan = plan;
        delivery.sourceSong = command->snapshot;
        auto work = deliveryWork(self, std::move(delivery), result, "Audio bounce failed.");
        // The completion copies the safe pointer and does nothing if the Workspace is gone when
        // the job finishes.
        auto completion = [workspace = command->workspace, result, context = command->context, addMuted]
        {
            if (workspace != nullptr)
                completeProjectBounce(*workspace, *result, context, addMuted);
        };
        self.beginRenderJob("Bouncing audio to project", plan->song, std::move(work), std::move(completion));
        return;
    }

    command->plan = plan;
    command->stems = request.separateStems;
    command->label = plan->fileFormat == 2 ? "MP3" : plan->fileFormat == 1 ? "AIFF" : "WAV";
    command->extension = plan->fileFormat == 2 ? "mp3" : plan->fileFormat == 1 ? "aiff" : "wav";
    auto next = [command](juce::File chosen) { destinationChosen(command, chosen); };
    // Stems choose a containing folder in open mode. A mix chooses a file in save mode, filtered
    // to the format's extension, with the chooser's overwrite warning.
    if (command->stems)
        self.chooseFile("Choose the containing folder for new " + command->label + " stems", {},
                        juce::FileBrowserComponent::openMode |
                            juce::FileBrowserComponent::canSelectDirectories,
                        std::move(next));
    else
        self.chooseFile("Export stereo " + command->label + " mix", "*." + command->extension,
                        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting,
                        std::move(next));
}

void Workspace::AudioDeliveryCommand::destinationChosen(const std::shared_ptr<AudioDeliveryCommand>& command,
                                                        const juce::File& chosen)
{
    if (!command->stillCurrent())
        return;
    // The stems folder is used as chosen, with no replace prompt.
    if (command->stems)
    {
        startRender(command, chosen);
        return;
    }
    // The chooser's own warning covered the chosen name, not the one the format gives it.
    const juce::File destination = chosen.withFileExtension(command->extension);
    // For example, the user typed "mix.wav" while AIFF was selected, so destination is "mix.aiff".
    // The chooser never warned about that name, so an existing file leads to the prompt below.
    // Equal names or an absent file start rendering at once.
    if (destination == chosen || !destination.exists())
    {
        startRender(command, destination);
        return;
    }
    Workspace& self = *command->workspace;
    auto build = [name = destination.getFileName(), owner = self.getTopLevelComponent()]
    {
        auto prompt = std::make_unique<ThemedAlertWindow>("Replace audio export?",
                                                          "The selected format will save as " + name +
                                                              ". This file already exists. Replace it?",
                                                          juce::MessageBoxIconType::QuestionIcon, owner);
        prompt->addButton("Replace", 1, juce::KeyPress(juce::KeyPress::returnKey));
        prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        return std::unique_ptr<juce::AlertWindow>(std::move(prompt));
    };
    // The same guard as the options dialog: it is set while the prompt is up and cleared in its
    // callback, or here if askUser throws.
    self.fileChooserOpen = true;
    try
    {
        self.askUser(build,
                     [command, destination](int result)
                     {
                         Workspace* workspace = command->workspace.getComponent();
                         if (workspace == nullptr)
                             return;
                         // Cleared before the answer is checked, so Cancel also releases the
                         // guard.
                         workspace->fileChooserOpen = false;
                         // Only Replace continues, and startRender checks stillCurrent again after
                         // the wait.
                         if (result == 1)
                             workspace->attempt([&] { startRender(command, destination); });
                     });
    }
    catch (...)
    {
        self.fileChooserOpen = false;
        throw;
    }
}

void Workspace::AudioDeliveryCommand::startRender(const std::shared_ptr<AudioDeliveryCommand>& command,
                                                  const juce::File& destination)
{
    // This is the last check before the job starts, which covers the wait at the replace prompt.
    if (!command->stillCurrent())
        return;
    Workspace& self = *command->workspace;
    DeliveryRequest delivery;
    delivery.kind = command->stems ? DeliveryKind::stemFolder : DeliveryKind::stereoMixFile;
    delivery.plan = command->plan;
    delivery.sourceSong = command->snapshot;
    delivery.destination = toFilesystemPath(destination.getFullPathName());
    // A fresh random UUID for each render.
    delivery.deliveryId = juce::Uuid().toString().toStdString();
    auto result = std::make_shared<DeliveryResult>();
    auto work = deliveryWork(self, std::move(delivery), result, "Audio export failed.");
    auto completion = [workspace = command->workspace, result]
    {
        if (workspace != nullptr)
            completeAudioExport(*workspace, *result);
    };
    // The job is given the plan's song, while the request's sourceSong stays the snapshot taken
    // when the dialog opened.
    self.beginRenderJob(command->stems ? "Rendering audio stems" : "Rendering stereo mix",
                        command->plan->song, std::move(work), std::move(completion));
}

} // namespace quillvane::desktop

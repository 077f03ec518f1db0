// Opening a workflow editor from the Workspace and the five calls through which the editor
// reaches it. The editor works on a snapshot; every call back first checks that the Workspace
// still shows the project, track and source the editor was opened on, so a draft can never land
// on something else. One editor window exists at a time: opening another closes the first, whose
// callbacks then answer "stale" and whose pending close does nothing.

#include "workspace/core/Workspace.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/workflow/CleanupPitchEditors.h"
#include "workspace/workflow/GrooveTimingEditors.h"
#include "workspace/workflow/WorkflowPanel.h"
#include "workspace/workflow/WorkflowWindow.h"

#include "document/session/StaleEdit.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

struct EditorKind
{
    int kind;
    const char* title;
};

constexpr EditorKind editorKinds[] = {
    { 1, "Recording cleanup" },      { 2, "Pitch editing and audio to MIDI" }, { 3, "MIDI groove templates" },
    { 4, "Audio groove templates" }, { 5, "Audio timing and beat markers" },
};

const EditorKind* findKind(int kind)
{
    const auto* found = std::find_if(std::begin(editorKinds), std::end(editorKinds),
                                     [kind](const EditorKind& entry) { return entry.kind == kind; });
    return found == std::end(editorKinds) ? nullptr : found;
}

// The positions, in the focused pattern's note list, of the notes selected in the piano roll.
std::set<std::uint64_t> selectedNoteIndices(const Workspace::PianoRoll& roll)
{
    std::set<std::uint64_t> indices;
    if (const MidiPattern* pattern = roll.focusedPattern(); pattern != nullptr)
        for (std::size_t i = 0; i < pattern->notes.size(); ++i)
            if (roll.isNoteSelected(pattern->notes[i], i))
                indices.insert(i);
    return indices;
}

// What one opening's callbacks remember of the Workspace they were opened from.
struct OpenedSource
{
    juce::Component::SafePointer<Workspace> workspace;
    EditContext context;
    std::uint64_t generation = 0;
    int kind = 0;
    std::string trackId;
    std::string sourceId;
    std::set<std::uint64_t> noteIndices; // the note selection a MIDI groove was opened on
};

bool sourceIsCurrent(const OpenedSource& opened)
{
    Workspace* workspace = opened.workspace.getComponent();
    if (workspace == nullptr || !workspace->editingAllowed() ||
        workspace->workflowEditorGeneration != opened.generation ||
        !workspace->documentSession.isCurrent(opened.context))
        return false;
    const Track* track = workspace->selectedTrack();
    if (track == nullptr || track->id != opened.trackId)
        return false;
    if (opened.kind == 3)
    {
        const MidiPattern* pattern = workspace->pianoRoll->focusedPattern();
        return pattern != nullptr && pattern->id == opened.sourceId &&
               selectedNoteIndices(*workspace->pianoRoll) == opened.noteIndices;
    }
    return workspace->selectedClipId == opened.sourceId;
}

WorkflowEditorCallbacks makeCallbacks(std::shared_ptr<const OpenedSource> opened)
{
    WorkflowEditorCallbacks callbacks;
    callbacks.isSourceCurrent = [opened] { return sourceIsCurrent(*opened); };
    callbacks.commit = [opened](Song draft, const std::string& undoLabel)
    {
        if (!sourceIsCurrent(*opened))
            return false;
        Workspace& workspace = *opened->workspace.getComponent();
        workspace.stopAudition(0);
        const bool changed =
            workspace.documentSession.commitEdit(std::move(draft), opened->context, undoLabel);
        if (changed)
        {
            // The edit is in the history now: the editor must learn that it landed even when the
            // engine refuses the new song, which the musician is told about like any other error.
            try
            {
                workspace.updateEngine();
            }
            catch (const std::exception& error)
            {
                workspace.reportError(error);
            }
        }
        workspace.refresh();
        return changed;
    };
    callbacks.audition = [opened](Song draft) -> std::uint64_t
    {
        if (!sourceIsCurrent(*opened))
            throw StaleEdit("The source project changed. Reopen the editor before previewing.");
        return opened->workspace.getComponent()->auditionDraft(std::move(draft));
    };
    callbacks.stopAudition = [opened](std::uint64_t generation)
    {
        if (Workspace* workspace = opened->workspace.getComponent(); workspace != nullptr && generation != 0)
            workspace->stopAudition(generation);
    };
    // Deferred, so that a panel may ask from inside its own handlers.
    callbacks.close = [opened]
    {
        juce::MessageManager::callAsync(
            [opened]
            {
                Workspace* workspace = opened->workspace.getComponent();
                if (workspace != nullptr && workspace->workflowEditorGeneration == opened->generation)
                    workspace->workflowWindow.reset();
            });
    };
    return callbacks;
}

} // namespace

void Workspace::showWorkflowEditor(int kind)
{
    if (!editingAllowed() || selectedTrack() == nullptr)
        return;
    attempt(
        [this, kind]
        {
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before opening this editor.");
            // An editor works on a snapshot: a half-made Steps or Sound edit would be lost under it.
            if (channelRack->editInProgress() || soundEditor->hasPendingChanges())
                throw std::runtime_error("Finish or cancel the current Steps or Sound edit first.");
            // An unknown kind must not cost the musician the editor that is open.
            const EditorKind* entry = findKind(kind);
            if (entry == nullptr)
                throw std::invalid_argument("Unknown workflow editor.");

            const Track& track = *selectedTrack();
            std::string sourceId;
            if (kind == 3)
            {
                const MidiPattern* pattern = pianoRoll->focusedPattern();
                if (pattern == nullptr)
                    throw std::runtime_error("Select a MIDI pattern for groove editing.");
                sourceId = pattern->id;
            }
            else
            {
                const auto clip = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                               [this](const AudioClip& candidate)
                                               { return candidate.id == selectedClipId; });
                if (clip == track.audioClips.end())
                    throw std::runtime_error("Select one audio clip in the arrangement first.");
                if (track.locked || clip->locked)
                    throw std::runtime_error("This audio clip or its track is locked.");
                sourceId = clip->id;
            }

            auto opened = std::make_shared<OpenedSource>();
            opened->workspace = this;
            opened->context = documentSession.captureEditContext({ track.id, sourceId }, true);
            opened->kind = kind;
            opened->trackId = track.id;
            opened->sourceId = sourceId;
            if (kind == 3)
                opened->noteIndices = selectedNoteIndices(*pianoRoll);
            opened->generation = ++workflowEditorGeneration;
            workflowWindow.reset();
            stopAudition(0);

            WorkflowEditorCallbacks callbacks = makeCallbacks(opened);
            auto onClose = callbacks.close;
            std::unique_ptr<workflow_detail::Panel> panel;
            if (kind == 1)
                panel = makeCleanupEditor(opened->context.snapshot, opened->trackId, sourceId,
                                          std::move(callbacks));
            else if (kind == 2)
                panel = makePitchEditor(opened->context.snapshot, opened->trackId, sourceId,
                                        std::move(callbacks));
            else if (kind == 5)
                panel = makeTimingEditor(opened->context.snapshot, opened->trackId, sourceId,
                                         std::move(callbacks));
            else
                panel = makeGrooveEditor(opened->context.snapshot, opened->trackId, sourceId,
                                         opened->noteIndices, kind == 4, std::move(callbacks));

            auto window =
                std::make_unique<WorkflowWindow>(juce::String::fromUTF8(entry->title), std::move(onClose));
            window->setLookAndFeel(&theme);
            window->setContentOwned(panel.release(), true);
            const juce::Rectangle<int> area = userAreaAround(getScreenBounds());
            window->setBounds(area.withSizeKeepingCentre(workflowWindowSize(area).getWidth(),
                                                         workflowWindowSize(area).getHeight()));
            workflowWindow = std::move(window);
            workflowWindow->setVisible(true);
            workflowWindow->toFront(true);
        });
}

} // namespace quillvane::desktop

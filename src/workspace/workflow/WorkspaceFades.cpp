// The Fades dialog of the Workspace: opened on the selected audio clips of the selected track,
// committed as one Undo step by Apply. The dialog is modal, but a job or a recording can still
// finish while it is open, so Apply checks that the document, the view and the selection are
// the ones it was opened on before anything is committed.

#include "workspace/core/Workspace.h"
#include "workspace/workflow/FadeEditorPanel.h"
#include "workspace/workflow/FadeEdits.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr const char* selectionChangedText =
    "The project or selection changed. Close Fades and select the clips again.";

// What Apply needs to find the Workspace again and to know it still shows what Fades opened on.
struct FadeApplyContext
{
    juce::Component::SafePointer<Workspace> workspace;
    FadeDraft draft;
    EditContext context;
    std::uint64_t viewIdentity = 0;
    std::vector<std::string> clipIds;
};

void applyFades(const FadeApplyContext& opened, const FadeEdits& edits)
{
    Workspace* workspace = opened.workspace.getComponent();
    if (workspace == nullptr)
        throw std::runtime_error("The project window was closed.");
    DocumentSession& session = workspace->documentSession;
    const Track* track = workspace->selectedTrack();
    if (!workspace->editingAllowed() || workspace->fileChooserOpen || !session.isCurrent(opened.context) ||
        workspace->shownSessionIdentity != opened.viewIdentity || track == nullptr ||
        track->id != opened.draft.trackId || workspace->selectedTrackClipIds() != opened.clipIds)
        throw std::runtime_error(selectionChangedText);
    // Saving may commit plug-in state, which makes the context stale.
    if (!workspace->engine.savePluginEditorChanges() || !session.isCurrent(opened.context))
        throw std::runtime_error("Plug-in state changed. Close Fades and open it again.");

    Song edited = applyFadeEdits(session.song(), opened.draft, edits);
    if (session.commitEdit(std::move(edited), opened.context, {}))
    {
        // The fades are committed: the dialog closes whatever the engine says, and its complaint
        // is reported like any other.
        try
        {
            workspace->updateEngine();
        }
        catch (const std::exception& error)
        {
            workspace->reportError(error);
        }
    }
    workspace->attempt([workspace] { workspace->refresh(); });
}

} // namespace

void Workspace::showFadeEditor()
{
    if (!editingAllowed() || fileChooserOpen || selectedTrack() == nullptr)
        return;
    attempt(
        [this]
        {
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before editing fades.");
            std::vector<std::string> ids = selectedTrackClipIds();
            FadeDraft draft = collectFadeTargets(documentSession.song(), selectedTrack()->id, ids);

            auto opened = std::make_shared<FadeApplyContext>();
            opened->workspace = this;
            opened->draft = draft;
            opened->context = documentSession.captureEditContext(ids, false);
            opened->viewIdentity = shownSessionIdentity;
            opened->clipIds = std::move(ids);
            auto panel = createFadeEditorPanel(std::move(draft), [opened](const FadeEdits& edits)
                                               { applyFades(*opened, edits); });

            juce::DialogWindow::LaunchOptions options;
            options.dialogTitle = "Fades";
            options.dialogBackgroundColour = opaquePaletteColour(palette::panel);
            options.content.setOwned(panel.release());
            options.componentToCentreAround = this;
            options.escapeKeyTriggersCloseButton = true;
            options.useNativeTitleBar = true;
            options.resizable = false;
            options.launchAsync();
        });
}

} // namespace quillvane::desktop

// The "Track folders" menu, its naming dialog and the expand/collapse toggle of the folder rows.
// Folders only organise the rows: they change neither the song nor what plays, so each command
// commits the organisation alone, as one undo step, and only when nothing at all changed since
// the menu or the row captured it.

#include "workspace/core/Workspace.h"

#include "workspace/commands/TrackFolderMenu.h"

#include "document/folders/TrackFolderEdits.h"
#include "platform/RandomUuid.h"

#include <memory>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Commits the organisation a command made from the plan's copy; one that changes nothing is not
// an undo step.
void commitFolderChange(Workspace& workspace, const TrackFolderMenuPlan& plan, TrackFolderChange change,
                        const EditContext& context)
{
    if (change.state == plan.state)
        return;
    if (workspace.documentSession.commitFolderEdit(std::move(change.state), context, std::move(change.label)))
        workspace.refresh();
}

} // namespace

std::optional<Workspace::PreparedMenu> Workspace::prepareTrackFolderMenu(const std::string& folderId)
{
    const EditContext context = documentSession.captureEditContext({}, false);
    const Track* track = selectedTrack();
    const Song& song = documentSession.song();
    auto planned = planTrackFolderMenu(context.folders.get(), song, folderId,
                                       track != nullptr ? track->id : std::string());
    if (!planned)
        return std::nullopt;
    auto plan = std::make_shared<const TrackFolderMenuPlan>(std::move(*planned));

    PreparedMenu prepared;
    prepared.menu = buildTrackFolderMenu(*plan, song);
    prepared.answer = [self = juce::Component::SafePointer<Workspace>(this), plan, context](int item)
    {
        if (self == nullptr || item == 0 || !self->editingAllowed() ||
            !self->documentSession.isCurrent(context))
            return;
        if (item == folderMenuItem::group || item == folderMenuItem::newFolder ||
            item == folderMenuItem::rename)
        {
            self->showTrackFolderNameDialog(plan, context, item);
            return;
        }
        self->attempt(
            [&]
            {
                commitFolderChange(*self, *plan,
                                   applyTrackFolderMenuItem(*plan, self->documentSession.song(), item),
                                   context);
            });
    };
    return prepared;
}

void Workspace::showTrackFolderMenu(const std::string& folderId)
{
    if (!editingAllowed())
        return;
    // A subject the organisation has lost is reported here, and the menu stays closed.
    attempt(
        [&]
        {
            auto prepared = prepareTrackFolderMenu(folderId);
            if (!prepared || (headless && !showDialogsWhenHeadless))
                return;
            prepared->menu.setLookAndFeel(&theme);
            const auto mouse = juce::Desktop::getMousePosition();
            prepared->menu.showMenuAsync(
                juce::PopupMenu::Options().withTargetScreenArea({ mouse.x, mouse.y, 1, 1 }),
                std::move(prepared->answer));
        });
}

void Workspace::showTrackFolderNameDialog(std::shared_ptr<const TrackFolderMenuPlan> plan,
                                          const EditContext& context, int item)
{
    const bool renaming = item == folderMenuItem::rename;
    const TrackFolder* folder = renaming ? plan->state.findFolder(plan->folderId) : nullptr;
    const juce::String initialName =
        folder != nullptr ? juce::String::fromUTF8(folder->name.c_str()) : "Folder";
    // The field is read in the dialog's own callback, before the window goes; a headless answer
    // without a window takes the name the field would have shown.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
    askUser(
        [this, shown, renaming, initialName]
        {
            auto dialog = std::make_unique<juce::AlertWindow>(
                renaming ? "Rename folder" : "Create track folder",
                "Folders organize the timeline. They keep the original tracks, sounds and routing.",
                juce::MessageBoxIconType::NoIcon, this);
            dialog->addTextEditor("name", initialName, "Folder name");
            dialog->addButton(renaming ? "Rename" : "Create", 1, juce::KeyPress(juce::KeyPress::returnKey));
            dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
            *shown = dialog.get();
            return dialog;
        },
        [this, shown, initialName, plan = std::move(plan), context, item](int result)
        {
            const juce::String name =
                *shown != nullptr ? (*shown)->getTextEditorContents("name") : initialName;
            trackFolderNameEntered(plan, context, item, result, name);
        });
}

void Workspace::trackFolderNameEntered(const std::shared_ptr<const TrackFolderMenuPlan>& plan,
                                       const EditContext& context, int item, int result,
                                       const juce::String& name)
{
    if (plan == nullptr || result != 1 || !editingAllowed() || !documentSession.isCurrent(context))
        return;
    attempt(
        [&]
        {
            const std::string newFolderId =
                item == folderMenuItem::rename ? std::string() : platform::randomUuidText();
            commitFolderChange(
                *this, *plan,
                applyTrackFolderName(*plan, documentSession.song(), item, name.toStdString(), newFolderId),
                context);
        });
}

void Workspace::toggleTrackFolder(const std::string& folderId, const EditContext& context)
{
    if (!editingAllowed() || !documentSession.isCurrent(context))
        return;
    attempt(
        [&]
        {
            // Without an organisation of its own the song has no folders to toggle.
            if (context.folders == nullptr)
                return;
            TrackFolderState folders = *context.folders;
            const bool collapsed = folders.collapsed.count(folderId) != 0;
            setTrackFolderCollapsed(folders, documentSession.song(), folderId, !collapsed);
            if (folders == *context.folders)
                return;
            if (documentSession.commitFolderEdit(std::move(folders), context, "Toggle folder visibility"))
                refresh();
        });
}

} // namespace quillvane::desktop

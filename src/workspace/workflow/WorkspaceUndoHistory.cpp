// The Undo History window of the Workspace. Its buttons step the history exactly as the ordinary
// Undo and Redo commands do, so the engine and the views follow; its calls hold only a weak
// reference, so a window outliving the Workspace shows "No open project.".

#include "workspace/core/Workspace.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/workflow/UndoHistoryPanel.h"
#include "workspace/workflow/WorkflowWindow.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace quillvane::desktop
{

void Workspace::showUndoHistory()
{
    if (undoHistoryWindow != nullptr)
    {
        undoHistoryWindow->toFront(true);
        return;
    }
    const std::uint64_t generation = ++undoHistoryGeneration;
    juce::Component::SafePointer<Workspace> self(this);

    UndoHistoryPanel::Actions actions;
    actions.session = [self]() -> const DocumentSession*
    { return self == nullptr ? nullptr : &self.getComponent()->documentSession; };
    actions.canStep = [self](bool redo)
    {
        Workspace* workspace = self.getComponent();
        if (workspace == nullptr || !workspace->editingAllowed())
            return false;
        const DocumentSession& session = workspace->documentSession;
        return (redo ? session.redoStepCount() : session.undoStepCount()) > 0;
    };
    actions.step = [self](bool redo)
    {
        // The ordinary Undo and Redo commands, the ones the Edit menu sends: refused while editing
        // is not allowed.
        if (Workspace* workspace = self.getComponent(); workspace != nullptr && workspace->editingAllowed())
            workspace->performMainMenuCommand(redo ? command::redo : command::undo);
    };

    auto window = std::make_unique<WorkflowWindow>(
        "Undo History",
        [self, generation]
        {
            juce::MessageManager::callAsync(
                [self, generation]
                {
                    Workspace* workspace = self.getComponent();
                    if (workspace != nullptr && workspace->undoHistoryGeneration == generation)
                        workspace->undoHistoryWindow.reset();
                });
        });
    window->setLookAndFeel(&theme);
    window->setContentOwned(new UndoHistoryPanel(std::move(actions)), true);
    window->centreWithSize(620, 480);
    undoHistoryWindow = std::move(window);
    undoHistoryWindow->setVisible(true);
    undoHistoryWindow->toFront(true);
}

} // namespace quillvane::desktop

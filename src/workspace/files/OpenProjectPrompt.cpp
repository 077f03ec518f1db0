// "Open project..." asks first which kind of project to open, because one chooser cannot offer a
// ".plvp" folder and a ".plv" file at once. Each asynchronous step holds only the Workspace's
// safe pointer and the identity of the document it was started for, and does nothing once
// another project is open. The chooser results of the import command live here as well.

#include "workspace/core/Workspace.h"
#include "workspace/files/ImportChoice.h"

#include <memory>

namespace quillvane::desktop
{

void Workspace::openProjectDialog()
{
    if (!editingAllowed())
        return;
    const auto identity = documentSession.identity();
    attempt(
        [&]
        {
            askUser(
                [this]
                {
                    auto prompt =
                        std::make_unique<juce::AlertWindow>("Open Quillvane project",
                                                            "Choose the project type. A portable .plvp "
                                                            "project is a folder containing its audio. A "
                                                            ".plv project is a single file.",
                                                            juce::MessageBoxIconType::NoIcon, this);
                    prompt->addButton("Project folder (.plvp)", 1, juce::KeyPress(juce::KeyPress::returnKey));
                    prompt->addButton("Project file (.plv)", 2, juce::KeyPress());
                    prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
                    return prompt;
                },
                [this, identity](int result) { openProjectTypeChosen(result, identity); });
        });
}

void Workspace::openProjectTypeChosen(int result, std::uint64_t identity)
{
    if (result == 0 || !editingAllowed() || documentSession.identity() != identity)
        return;
    auto chosen = [this, identity](juce::File file) { openProjectChosen(file, identity); };
    attempt(
        [&]
        {
            if (result == 1)
                chooseFile("Select the .plvp project folder", {},
                           juce::FileBrowserComponent::openMode |
                               juce::FileBrowserComponent::canSelectDirectories,
                           std::move(chosen));
            else if (result == 2)
                chooseFile("Open a Quillvane project file", "*.plv",
                           juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           std::move(chosen));
        });
}

void Workspace::openProjectChosen(const juce::File& file, std::uint64_t identity)
{
    if (!editingAllowed() || documentSession.identity() != identity)
        return;
    openProject(file);
}

void Workspace::importChosenFile(const juce::File& file)
{
    if (choosesMidiImport(file))
        importMidiFileAtPlayhead(file.getFullPathName());
    else
        importAudioFileAtPlayhead(file.getFullPathName());
}

} // namespace quillvane::desktop

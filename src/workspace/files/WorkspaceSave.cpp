// Save and Save As. The write runs as the Workspace's one background job and calls the recording
// project writer itself. Three things protect the user's files: a project changed on disk since
// it was opened or last saved is never overwritten, the destination is checked again right
// before anything is published, and a save counts only once every destination on disk shows
// exactly what was published. Every failure leaves the document open with its unsaved marks,
// and the continuation of a failed or overtaken save never runs, so a save asked for by the
// replace prompt or by quitting can never lead to discarded work.

#include "workspace/core/Workspace.h"

#include "workspace/files/ProjectFileRules.h"
#include "workspace/files/ProjectSavePlan.h"

#include "document/recordings/RecordingStateError.h"
#include "document/recordings/RecordingStorageOptions.h"
#include "persistence/ProjectFileVersion.h"
#include "shell/PathText.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

namespace fs = std::filesystem;
using FileVersion = PersistenceService::FileVersion;

constexpr const char* changedOutside =
    "The project changed outside Quillvane. Use Save As to preserve both versions.";
constexpr const char* changedWhileSaving =
    "The saved musical project or recording state changed outside Quillvane while saving. Your work is still "
    "open. Use Save As to preserve both versions.";

bool anythingPublished(const RecordingProjectPublication& publication)
{
    return publication.projectPublished || publication.recordingPublished || publication.foldersPublished;
}

} // namespace

void Workspace::save(bool saveAs, std::function<void()> onSaved)
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            if (!engine.savePluginEditorChanges())
            {
                resolveUncapturedPluginEdit("save", [this, saveAs, onSaved] { save(saveAs, onSaved); });
                return;
            }
            const auto& path = documentSession.projectPath();
            if (saveAs || !path.has_value())
            {
                chooseFile("Save Quillvane project", "*.plvp;*.plv",
                           juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                               juce::FileBrowserComponent::warnAboutOverwriting,
                           [this, onSaved](juce::File file) { saveToFile(std::move(file), true, onSaved); });
                return;
            }
            saveToFile(juce::File(pathToJuceString(*path)), false, std::move(onSaved));
        });
}

void Workspace::saveToFile(juce::File file, bool askBeforeReplacing, std::function<void()> onSaved)
{
    if (!editingAllowed())
        return;
    if (!engine.savePluginEditorChanges())
    {
        // The retry comes back to this file; a Save As does not ask for the file a second time.
        resolveUncapturedPluginEdit("save", [this, file, askBeforeReplacing, onSaved]
                                    { saveToFile(file, askBeforeReplacing, onSaved); });
        return;
    }
    const juce::File destination = withProjectExtension(file);
    // The chooser warned about the name the user typed, not about the package it became: a
    // project already there is only replaced when the user says so.
    if (askBeforeReplacing && destination != file && (destination.exists() || destination.isSymbolicLink()))
    {
        const auto identity = documentSession.identity();
        const auto build = [this, destination]
        {
            auto prompt = std::make_unique<juce::AlertWindow>(
                "File already exists",
                "There's already a file called: " + destination.getFullPathName() +
                    "\n\nAre you sure you want to overwrite it?",
                juce::MessageBoxIconType::WarningIcon, this);
            prompt->addButton("Overwrite", 1, juce::KeyPress(juce::KeyPress::returnKey));
            prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
            return prompt;
        };
        askUser(build,
                [this, identity, destination, onSaved](int result)
                {
                    if (result != 1)
                        return;
                    if (documentSession.identity() != identity)
                    {
                        statusLine.setText(
                            "The active project changed. Choose the file again for this project.",
                            juce::dontSendNotification);
                        return;
                    }
                    attempt([&] { saveToFile(destination, false, onSaved); });
                });
        return;
    }

    const EditContext captured = documentSession.captureEditContext({}, true);
    const std::shared_ptr<const Song> song = captured.snapshot;
    const fs::path path = toFilesystemPath(destination.getFullPathName());
    std::optional<FileVersion> expected;
    if (knownFileVersion.has_value() && documentSession.projectPath().has_value() &&
        documentSession.projectPath()->lexically_normal() == path.lexically_normal())
        expected = knownFileVersion;
    auto fingerprint = std::make_shared<FileVersion>();

    auto work =
        [this, song, captured, path, expected, fingerprint, hook = storageStepHook, forSelfChecks = headless]
    {
        std::atomic<bool>& cancel = jobCancelRequested;
        const FileVersion current = projectFileVersion(path);
        if (expected.has_value() && !(current == *expected))
            throw std::runtime_error(changedOutside);
        const auto checkBeforePublication = [&]
        {
            if (cancel.load())
                throw std::runtime_error("Save cancelled before publication.");
            if (!(projectFileVersion(path) == current))
                throw std::runtime_error(changedOutside);
        };
        checkBeforePublication();

        const RecordingSavePlan plan = planProjectSave(song, captured, path, current, forSelfChecks);
        RecordingStorageOptions options;
        options.cancelQuery = [&cancel] { return cancel.load(); };
        options.checkpointObserver = [&](std::string_view step)
        {
            if (hook)
                hook(step);
            if (step == "before-project-publication" || step == "before-windows-publication")
                checkBeforePublication();
        };
        const RecordingSaveResult result = saveRecordingProject(plan, options);

        const bool published = anythingPublished(result.main);
        // Once data is on disk a cancel must not hide what happened: the full error is shown.
        if (result.status != 0 && published)
            cancel.exchange(false);
        if (result.status == 0 && result.main.confirmed)
        {
            try
            {
                for (const auto& archive : result.archives)
                    if (!diskShowsPublication(projectFileVersion(archive.publication.path),
                                              archive.publication))
                        throw std::runtime_error(changedWhileSaving);
                const FileVersion saved = projectFileVersion(path);
                if (!diskShowsPublication(saved, result.main))
                    throw std::runtime_error(changedWhileSaving);
                *fingerprint = saved;
            }
            catch (...)
            {
                cancel.exchange(false);
                throw;
            }
            return;
        }
        std::string message = result.message.empty()
                                  ? std::string("The complete recording project was not confirmed saved.")
                                  : result.message;
        if (published)
            message +=
                " Some data was published. Keep the current project open and inspect the saved copy before "
                "retrying; rollback has not been assumed.";
        throw RecordingStateError(message);
    };

    auto done = [this, song, captured, path, fingerprint, onSaved]
    {
        documentSession.markPairedSaved(*song, captured.recordings, captured, path, true);
        knownFileVersion = *fingerprint;
        checkpointRecordingHistory();
        releaseCommittedTakeFiles(song.get());
        if (!onSaved)
            return;
        if (!jobCancelRequested.load() && documentSession.isCurrent(captured) &&
            !documentSession.hasUnsavedChanges())
            onSaved();
        else
            statusLine.setText(
                "Saved the captured version. The project stays open; save again before continuing.",
                juce::dontSendNotification);
    };
    runJob("Saving project", std::move(work), std::move(done));
}

} // namespace quillvane::desktop

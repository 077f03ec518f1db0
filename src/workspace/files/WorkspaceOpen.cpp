// Opening a project: the reading is a background job, and the new document is installed on the
// message thread only when nothing changed meanwhile, neither the files on disk (fingerprints
// taken before and after the load) nor the open document (an edit context captured before).
// Every failure before the install leaves the old document open; the Song, its recordings,
// folders, path and remembered file version change together or not at all.

#include "workspace/core/Workspace.h"

#include "workspace/files/ProjectFileRules.h"

#include "document/recordings/RecordingStorageOptions.h"
#include "persistence/ProjectFileVersion.h"
#include "recording/RecordingProjectLoad.h"
#include "recording/RecordingWorkspace.h"
#include "shell/PathText.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

void Workspace::openProject(const juce::File& file)
{
    openProjectFile(file, false);
}

void Workspace::openRecoveredProject(const juce::File& file)
{
    openProjectFile(file, true);
}

// The whole open waits inside confirmReplace, so unsaved work is saved or discarded first; it may
// therefore run later, after a prompt is answered.
void Workspace::openProjectFile(const juce::File& file, bool fromRecovery)
{
    confirmReplace(
        [this, file, fromRecovery]
        {
            using FileVersion = PersistenceService::FileVersion;
            const juce::File chosen = projectToOpen(file);
            // No snapshot is needed here, only a context to check later that the open document was
            // left untouched.
            const EditContext before = documentSession.captureEditContext({}, false);
            auto loaded = std::make_shared<RecordingProjectLoadResult>();
            auto fingerprint = std::make_shared<FileVersion>();
            const std::filesystem::path path = toFilesystemPath(chosen.getFullPathName());

            // The work reaches the Workspace only through the cancel flag. The storage hook and
            // the headless flag are copied in, so the job does not read those members later.
            auto work = [this, path, loaded, fingerprint, hook = storageStepHook, forSelfChecks = headless]
            {
                std::atomic<bool>& cancel = jobCancelRequested;
                // A cancel before reading leaves the result without a song; the completion reports
                // it as a cancel.
                if (cancel.load())
                    return;
                // The fingerprints taken before and after reading are compared only for equality;
                // any difference fails the open.
                const FileVersion first = projectFileVersion(path);
                RecordingStorageOptions options;
                options.cancelQuery = [&cancel] { return cancel.load(); };
                if (hook)
                    options.checkpointObserver = [&hook](std::string_view step) { hook(step); };
                *loaded = loadRecordingProject(path, ensureRecordingWorkspace(forSelfChecks), options);
                *fingerprint = projectFileVersion(path);
                if (!(first == *fingerprint))
                    throw std::runtime_error("The project changed while opening. Try again.");
            };

            auto done = [this, before, loaded, fingerprint, path, fromRecovery]
            {
                // The cancel is checked first, so a cancelled open is reported as cancelled rather
                // than as an unfinished load.
                if (jobCancelRequested.load())
                {
                    statusLine.setText("Opening cancelled. Current project unchanged.",
                                       juce::dontSendNotification);
                    return;
                }
                if (!documentSession.isCurrent(before))
                    throw std::runtime_error(
                        "The current project changed while opening. Its changes were preserved.");
                // The song is null when the work returned early.
                if (loaded->song == nullptr)
                    throw std::runtime_error(
                        "The project did not finish loading. The current project was preserved.");
                // The live engine is disabled and the engine unloaded before the session is
                // replaced.
                liveEngine.disable();
                engine.unload();
                documentSession.open(*loaded->song, path, true, loaded->session, loaded->folders.folders);
                // Save compares the file on disk with this fingerprint to refuse overwriting a
                // project changed outside Quillvane.
                knownFileVersion = *fingerprint;
                if (fromRecovery)
                {
                    // A recovered project gets a fresh identity, and its fingerprint is dropped,
                    // so a later save performs no outside-change check against the recovery copy.
                    documentSession.renewIdentity(documentSession.captureEditContext({}, false));
                    knownFileVersion.reset();
                    statusLine.setText(
                        "Recovered unsaved work from the last session. Choose File > Save As to keep "
                        "it; the recovery copy stays where it is.",
                        juce::dontSendNotification);
                }
                // The old selection refers to the previous song, so it is reset.
                selectedTrackIndex = 0;
                selectedClipId.clear();
                selectedClipIds.clear();
                timelineClipSelection.clear();
                resetView();
                if (!loaded->message.empty())
                {
                    const juce::String notice = juce::String::fromUTF8(loaded->message.c_str());
                    statusLine.setText(notice, juce::dontSendNotification);
                    // In headless mode the notice goes only to the status line.
                    if (!headless)
                        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon,
                                                               "Project compatibility", notice);
                }
            };
            runJob("Opening project", std::move(work), std::move(done));
        });
}

} // namespace quillvane::desktop

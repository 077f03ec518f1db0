// Opening, saving, replacing and quitting through a headless Workspace, with real project files
// in a scratch folder. Dialogs are answered through the Workspace's queued synthetic choices, as
// the self-checks answer them.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/TestFiles.h"
#include "workspace/support/StuckPluginChange.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/clips/AudioTrackEdits.h"
#include "audio/import/AudioFileImport.h"
#include "document/folders/TrackFolderEdits.h"
#include "document/folders/TrackFolderState.h"
#include "document/mixer/MixerValues.h"
#include "persistence/ProjectFileVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

class WorkspaceProjectFilesTest : public tests::WorkspaceTest
{
protected:
    // Runs every posted answer, chooser result, job and completion the last command started.
    static void settle(Workspace& workspace)
    {
        for (int i = 0; i < 6; ++i)
            waitForWorkspaceJob(workspace);
    }

    // Commits a new title through the session, which gives the document an unsaved edit and, when
    // a save or prompt is pending, the change that those checks detect.
    static void retitle(Workspace& workspace, const std::string& title)
    {
        Song edited = workspace.documentSession.song();
        edited.title = title;
        ASSERT_TRUE(workspace.documentSession.commitEdit(
            std::move(edited), workspace.documentSession.captureEditContext({}, false), ""));
    }

    static std::string status(const Workspace& workspace)
    {
        return workspace.statusLine.getText().toStdString();
    }

    // Truncates the file and writes the bytes unchanged in binary mode, so the manifest holds
    // exactly what the test wrote.
    static void writeBytes(const fs::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // A Workspace whose edited starter project was saved as `name` (a package) in the scratch folder.
    std::unique_ptr<Workspace> savedWorkspace(const std::string& name, const std::string& title)
    {
        // The title is edited, then saved through Save As with a queued file choice; a name
        // without an extension, such as "demo", comes out as "demo.plvp", and callers check the
        // status themselves.
        auto workspace = std::make_unique<Workspace>(true);
        retitle(*workspace, title);
        workspace->syntheticFileChoices.push_back(juce::File((home / name).string()));
        workspace->save(true, {});
        settle(*workspace);
        return workspace;
    }
};

TEST_F(WorkspaceProjectFilesTest, SaveAsWritesAPackageThatAnotherWorkspaceOpensAsSaved)
{
    auto first = savedWorkspace("demo", "Round trip");
    const fs::path package = home / "demo.plvp";
    ASSERT_EQ(status(*first), "Ready");
    // A package is a folder that holds Project.plv as its manifest.
    ASSERT_TRUE(fs::is_regular_file(package / "Project.plv"));
    EXPECT_EQ(first->documentSession.projectPath(), package);
    EXPECT_FALSE(first->documentSession.hasUnsavedChanges());
    // The remembered file version equals the one read back from the package, and later saves
    // compare against it to detect outside changes.
    ASSERT_TRUE(first->knownFileVersion.has_value());
    EXPECT_EQ(*first->knownFileVersion, projectFileVersion(package));

    // Chosen through its manifest in other letter case, as a user picks the file inside.
    fs::rename(package, home / "DEMO.PLVP");
    // The first Workspace is destroyed before another one opens the package.
    first.reset();
    Workspace second(true);
    // This selection is stale, and the open must reset it to the first track and no clip.
    second.selectedTrackIndex = 4;
    second.selectedClipId = "clip-1";
    second.openProject(juce::File((home / "DEMO.PLVP" / "PROJECT.PLV").string()));
    settle(second);

    EXPECT_EQ(status(second), "Ready");
    EXPECT_EQ(second.documentSession.song().title, "Round trip");
    // The reopened song has the starter's eight tracks.
    EXPECT_EQ(second.documentSession.song().tracks.size(), 8u);
    EXPECT_EQ(second.documentSession.projectPath(), home / "DEMO.PLVP");
    EXPECT_FALSE(second.documentSession.hasUnsavedChanges());
    EXPECT_EQ(second.selectedTrackIndex, 0);
    EXPECT_TRUE(second.selectedClipId.empty());
    ASSERT_TRUE(second.knownFileVersion.has_value());
    EXPECT_EQ(*second.knownFileVersion, projectFileVersion(home / "DEMO.PLVP"));

    // Edited and saved again in place, it still opens with the edit.
    retitle(second, "Second save");
    // A plain save writes to the package path that the open recorded.
    second.save(false, {});
    settle(second);
    EXPECT_EQ(status(second), "Ready");
    Workspace third(true);
    third.openProject(juce::File((home / "DEMO.PLVP").string()));
    settle(third);
    EXPECT_EQ(third.documentSession.song().title, "Second save");
}

TEST_F(WorkspaceProjectFilesTest, AProjectWithAudioAndFoldersPlaysIsEditedAndReopensAsItWasSaved)
{
    // Audio another program wrote, placed on a new track that goes into a folder with a MIDI track.
    const fs::path wav = home / "take.wav";
    // Two seconds of 24-bit stereo at 48 kHz is 96,000 frames, which is checked after reopening.
    ASSERT_EQ(std::system(("sox -r 48000 -c 2 -n -b 24 '" + wav.string() +
                           "' synth 2 sine 220 vol 0.5 >/dev/null 2>&1")
                              .c_str()),
              0);
    auto first = std::make_unique<Workspace>(true);
    Song song = first->documentSession.song();
    const int audioTrack = addAudioTrack(song, "Vocal take");
    // The clip refers to the imported file's asset; an empty id would mean that it was not added.
    const std::string clipId = addAudioClip(song, audioTrack, importAudioFile(wav), 1'920, 0, 0);
    ASSERT_FALSE(clipId.empty());
    // The new track is committed before the folders are built, so the folder state is derived from
    // a song that holds it.
    ASSERT_TRUE(
        first->documentSession.commitEdit(song, first->documentSession.captureEditContext({}, false), ""));
    // Starts from the song's flat folder state and groups track 0 with the audio track in a folder
    // titled "Band", then collapses it; this is committed as its own folder edit.
    TrackFolderState folders = flatTrackFolderState(song);
    groupTrackFolderItems(
        folders, song, "4f1d2c3b-0a9e-4c55-8b1e-2a7d6c5e4f30", "Band",
        { { TrackFolderChildKind::track, song.tracks[0].id },
          { TrackFolderChildKind::track, song.tracks[static_cast<std::size_t>(audioTrack)].id } });
    setTrackFolderCollapsed(folders, song, "4f1d2c3b-0a9e-4c55-8b1e-2a7d6c5e4f30", true);
    ASSERT_TRUE(first->documentSession.commitFolderEdit(
        folders, first->documentSession.captureEditContext({}, false), "Group tracks"));

    // The edited project plays before it is saved.
    first->togglePlayback();
    ASSERT_TRUE(first->engine.isPlaying());
    first->stopTransport();

    // An edit through the Workspace, then Save As.
    first->edit(
        [&](Song& edited)
        {
            const std::string id = edited.tracks[static_cast<std::size_t>(audioTrack)].id;
            applyMixValue(edited, mixerChannelState(edited, id), MixParameter::gain, 0.5);
        });
    // A snapshot of the song as saved, compared whole with what the second Workspace reads.
    const Song saved = first->documentSession.song();
    first->syntheticFileChoices.push_back(juce::File((home / "with-audio").string()));
    first->save(true, {});
    settle(*first);
    ASSERT_EQ(status(*first), "Ready");
    ASSERT_FALSE(first->documentSession.hasUnsavedChanges());
    first.reset();

    Workspace second(true);
    second.openProject(juce::File((home / "with-audio.plvp").string()));
    settle(second);
    ASSERT_EQ(status(second), "Ready");
    EXPECT_TRUE(second.documentSession.song() == saved);
    // The folder state comes back from the edit context, and it must equal the one committed,
    // collapsed folder included.
    const auto reopened = second.documentSession.captureEditContext({}, false).folders;
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(*reopened, folders);
    const auto& clip =
        second.documentSession.song().tracks[static_cast<std::size_t>(audioTrack)].audioClips.at(0);
    ASSERT_NE(clip.asset, nullptr);
    EXPECT_EQ(clip.frameCount, 96'000u);
    second.togglePlayback();
    EXPECT_TRUE(second.engine.isPlaying());
    second.stopTransport();
}

TEST_F(WorkspaceProjectFilesTest, SaveRefusesToOverwriteAProjectChangedOnDisk)
{
    auto workspace = savedWorkspace("Song", "Mine");
    const fs::path manifest = home / "Song.plvp" / "Project.plv";
    // One extra newline makes the manifest differ from the version that the Workspace remembered.
    const std::string theirs = tests::readTestFile(manifest) + "\n";
    writeBytes(manifest, theirs);

    retitle(*workspace, "Mine, edited");
    bool saved = false;
    // The continuation sets saved only if the save goes through.
    workspace->save(false, [&] { saved = true; });
    settle(*workspace);

    EXPECT_EQ(status(*workspace),
              "The project changed outside Quillvane. Use Save As to preserve both versions.");
    EXPECT_EQ(tests::readTestFile(manifest), theirs);
    // The refused save keeps the edit unsaved and leaves the file as the other writer left it.
    EXPECT_TRUE(workspace->documentSession.hasUnsavedChanges());
    EXPECT_FALSE(saved);

    // Save As elsewhere never compares with the remembered version, and moves both along.
    workspace->syntheticFileChoices.push_back(juce::File((home / "Copy.plv").string()));
    workspace->save(true, {});
    settle(*workspace);
    EXPECT_EQ(status(*workspace), "Ready");
    EXPECT_EQ(workspace->documentSession.projectPath(), home / "Copy.plv");
    // Save As points the Workspace at the new path and remembers the version written there, while
    // the changed package keeps its bytes.
    EXPECT_EQ(*workspace->knownFileVersion, projectFileVersion(home / "Copy.plv"));
    EXPECT_EQ(tests::readTestFile(manifest), theirs);
}

TEST_F(WorkspaceProjectFilesTest, APackageTheExtensionLandsOnIsReplacedOnlyWhenTheUserSaysSo)
{
    // The name already ends in ".plvp", so it is used as the package name.
    auto workspace = savedWorkspace("My.plvp", "First");
    const fs::path manifest = home / "My.plvp" / "Project.plv";
    const std::string before = tests::readTestFile(manifest);
    retitle(*workspace, "Second");

    // "My.take2" resolves onto the existing My.plvp package, so the save asks before replacing it;
    // answer 0 declines.
    workspace->syntheticFileChoices.push_back(juce::File((home / "My.take2").string()));
    workspace->syntheticPromptAnswers.push_back(0); // "Cancel"
    workspace->save(true, {});
    settle(*workspace);
    EXPECT_EQ(tests::readTestFile(manifest), before);
    EXPECT_TRUE(workspace->documentSession.hasUnsavedChanges());

    workspace->syntheticFileChoices.push_back(juce::File((home / "My.take2").string()));
    workspace->save(true, {}); // headless, nothing queued: the question ends the save silently
    settle(*workspace);
    EXPECT_EQ(tests::readTestFile(manifest), before);

    workspace->syntheticFileChoices.push_back(juce::File((home / "My.take2").string()));
    workspace->syntheticPromptAnswers.push_back(1); // "Overwrite"
    workspace->save(true, {});
    settle(*workspace);
    // Overwrite rewrites the package manifest and creates no file under the chosen name.
    EXPECT_NE(tests::readTestFile(manifest), before);
    EXPECT_FALSE(fs::exists(home / "My.take2"));
    EXPECT_FALSE(workspace->documentSession.hasUnsavedChanges());
}

TEST_F(WorkspaceProjectFilesTest, TheContinuationRunsOnceAndOnlyForTheVersionThatWasSaved)
{
    auto workspace = savedWorkspace("Song", "Start");
    int calls = 0;
    retitle(*workspace, "Saved");
    // After a save of the document as it stands, the continuation runs once.
    workspace->save(false, [&] { ++calls; });
    settle(*workspace);
    EXPECT_EQ(calls, 1);

    retitle(*workspace, "Captured");
    // This save captures the "Captured" document and runs as a job.
    workspace->save(false, [&] { ++calls; });
    ASSERT_TRUE(workspace->jobRunning.load());
    retitle(*workspace, "Edited while saving"); // through the session, as no command may now
    settle(*workspace);
    // The document changed during the save, so the continuation is withheld and the edit stays
    // unsaved.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status(*workspace),
              "Saved the captured version. The project stays open; save again before continuing.");
    EXPECT_TRUE(workspace->documentSession.hasUnsavedChanges());

    Workspace reopened(true);
    reopened.openProject(juce::File((home / "Song.plvp").string()));
    settle(reopened);
    // The disk holds the captured version, not the later edit.
    EXPECT_EQ(reopened.documentSession.song().title, "Captured");
}

TEST_F(WorkspaceProjectFilesTest, ACancelBeforePublicationLeavesTheSavedProjectAsItWas)
{
    auto workspace = savedWorkspace("Song", "Kept");
    const fs::path manifest = home / "Song.plvp" / "Project.plv";
    const std::string before = tests::readTestFile(manifest);
    retitle(*workspace, "Not published");
    // The hook is called with the name of each storage step; raising the cancel flag just before
    // publication stops the save before it writes the project.
    workspace->storageStepHook = [&](std::string_view step)
    {
        if (step == "before-project-publication")
            workspace->jobCancelRequested.store(true);
    };
    workspace->save(false, {});
    settle(*workspace);
    // The earlier manifest is unchanged, and the edit stays unsaved.
    EXPECT_EQ(status(*workspace), "Operation cancelled.");
    EXPECT_EQ(tests::readTestFile(manifest), before);
    EXPECT_TRUE(workspace->documentSession.hasUnsavedChanges());
}

TEST_F(WorkspaceProjectFilesTest, AFailureAfterPartOfTheSaveWasPublishedIsReportedInFullEvenWhenCancelled)
{
    auto workspace = savedWorkspace("Song", "Before");
    retitle(*workspace, "After");
    // After the base commit, some data is already on disk; setting cancel and then throwing checks
    // that the failure report wins over a plain cancel.
    workspace->storageStepHook = [&](std::string_view step)
    {
        if (step == "after-base-commit")
        {
            workspace->jobCancelRequested.store(true);
            throw std::runtime_error("The disk went away.");
        }
    };
    workspace->save(false, {});
    settle(*workspace);
    // The message carries the thrown text and the warning that data was published, not "Operation
    // cancelled.".
    EXPECT_EQ(
        status(*workspace),
        "The disk went away. Some data was published. Keep the current project open and inspect the saved "
        "copy before retrying; rollback has not been assumed.");
    EXPECT_TRUE(workspace->documentSession.hasUnsavedChanges());
}

TEST_F(WorkspaceProjectFilesTest, FailedOpensKeepTheOpenDocument)
{
    // Writes Song.plvp with the title "On disk" and drops its Workspace.
    savedWorkspace("Song", "On disk").reset();
    const fs::path package = home / "Song.plvp";
    const fs::path manifest = package / "Project.plv";

    // Each case disturbs one open: during runs right after openProject returns, step runs inside
    // the storage hook, and expected is the status the open must end with.
    struct Case
    {
        const char* what;
        std::function<void(Workspace&)> during; // after the open started, before its completion
        std::function<void(std::string_view)> step;
        const char* expected;
    };
    const Case cases[] = {
        { "cancelled once the work is done",
          [](Workspace& w)
          {
              // Waits until the job thread has finished its work, so the cancel arrives only
              // before the completion is applied.
              while (!w.jobThreadFinished.load())
                  std::this_thread::yield();
              w.jobCancelRequested.store(true);
          },
          {},
          "Opening cancelled. Current project unchanged." },
        { "the open document edited meanwhile",
          [](Workspace& w) { retitle(w, "Mine meanwhile"); },
          {},
          "The current project changed while opening. Its changes were preserved." },
        { "the file rewritten with the same bytes while loading",
          {},
          [&](std::string_view step)
          {
              // At the named step, the manifest is replaced by a renamed copy of its own bytes,
              // and the open still reports a change.
              if (step != "before-project-load")
                  return;
              const std::string bytes = tests::readTestFile(manifest);
              writeBytes(package / "rewrite.tmp", bytes);
              fs::rename(package / "rewrite.tmp", manifest);
          },
          "The project changed while opening. Try again." },
    };
    for (const auto& c : cases)
    {
        Workspace workspace(true); // the untouched starter: the job starts at once
        workspace.storageStepHook = c.step;
        workspace.openProject(juce::File(package.string()));
        if (c.during)
        {
            ASSERT_TRUE(workspace.jobRunning.load()) << c.what;
            c.during(workspace);
        }
        settle(workspace);
        EXPECT_EQ(status(workspace), c.expected) << c.what;
        // In every case the open document stays: it does not get the file's title, a project path
        // or a remembered version.
        EXPECT_NE(workspace.documentSession.song().title, "On disk") << c.what;
        EXPECT_FALSE(workspace.documentSession.projectPath().has_value()) << c.what;
        EXPECT_FALSE(workspace.knownFileVersion.has_value()) << c.what;
    }
}

TEST_F(WorkspaceProjectFilesTest, ARecoveredProjectOpensAsUnsavedWorkWithoutAFile)
{
    // The saved package is then opened as recovered work.
    savedWorkspace("Recovery", "Recovered work").reset();
    Workspace workspace(true);
    workspace.openRecoveredProject(juce::File((home / "Recovery.plvp").string()));
    settle(workspace);
    EXPECT_EQ(workspace.documentSession.song().title, "Recovered work");
    EXPECT_TRUE(workspace.documentSession.hasUnsavedChanges());
    // A recovered project has no path and no remembered version, so the next save has to choose a
    // file.
    EXPECT_FALSE(workspace.documentSession.projectPath().has_value());
    EXPECT_FALSE(workspace.knownFileVersion.has_value());
    EXPECT_EQ(status(workspace),
              "Recovered unsaved work from the last session. Choose File > Save As to keep it; "
              "the recovery copy stays where it is.");
}

TEST_F(WorkspaceProjectFilesTest, ReplacingAsksOnlyForUnsavedWorkAndHonoursTheAnswer)
{
    Workspace workspace(true);
    // Identity stays the same through edits and changes only when the document is replaced, which
    // the checks below rely on.
    const auto starter = workspace.documentSession.identity();
    workspace.newProject(); // the untouched starter asks nothing
    EXPECT_NE(workspace.documentSession.identity(), starter);

    retitle(workspace, "Edited");
    const auto edited = workspace.documentSession.identity();
    workspace.newProject(); // headless, nothing queued: cancelled
    settle(workspace);
    EXPECT_EQ(workspace.documentSession.identity(), edited);

    // The answer is queued but runs only in settle; the edit before that makes the prompt stale,
    // so nothing is discarded.
    workspace.syntheticPromptAnswers.push_back(2); // "Discard", but the document moves meanwhile
    workspace.newProject();
    retitle(workspace, "Edited while asked");
    settle(workspace);
    EXPECT_EQ(status(workspace), "The project changed while the prompt was open. Try the command again.");
    EXPECT_EQ(workspace.documentSession.song().title, "Edited while asked");

    // Save with no project path opens the chooser; with no file queued it cancels, and the edited
    // document stays.
    workspace.syntheticPromptAnswers.push_back(1); // "Save": no path, so the chooser, cancelled
    workspace.newProject();
    settle(workspace);
    EXPECT_EQ(workspace.documentSession.identity(), edited);

    workspace.syntheticPromptAnswers.push_back(1); // "Save", to a chosen file, then replaced
    workspace.syntheticFileChoices.push_back(juce::File((home / "Kept").string()));
    workspace.newProject();
    settle(workspace);
    // The save writes Kept.plvp first, and then a new starter replaces the document.
    EXPECT_TRUE(fs::exists(home / "Kept.plvp" / "Project.plv"));
    EXPECT_NE(workspace.documentSession.identity(), edited);
    EXPECT_EQ(workspace.documentSession.song().title, "Untitled project");

    retitle(workspace, "Thrown away");
    workspace.syntheticPromptAnswers.push_back(2); // "Discard"
    workspace.newProject();
    settle(workspace);
    EXPECT_EQ(workspace.documentSession.song().title, "Untitled project");
}

TEST_F(WorkspaceProjectFilesTest, QuittingWaitsForARunningJobAndCanCancelIt)
{
    Workspace workspace(true);
    int closed = 0;
    // The untouched starter has nothing to save, so the close callback runs at once.
    workspace.requestQuit([&] { ++closed; }); // the untouched starter closes at once
    EXPECT_EQ(closed, 1);

    // A job as the self-checks simulate one. The tick would put the pretended job's progress
    // over the texts checked here, so it is held while the messages run.
    workspace.stopTimer();
    // Marks a job as running by hand, with a title, without starting one.
    workspace.jobRunning.store(true);
    workspace.jobTitle = "Saving project";
    workspace.requestQuit([&] { ++closed; });
    // Runs the message loop for 20 ms so the posted quit handling runs; with no answer queued, it
    // refuses and does not cancel.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(status(workspace),
              "Saving project is still running. Close again when it finishes or after cancelling it.");
    EXPECT_FALSE(workspace.jobCancelRequested.load());

    // Answer 1 asks the job to cancel, but the quit still waits, so closed stays at 1.
    workspace.syntheticPromptAnswers.push_back(1); // "Cancel saving project"
    workspace.requestQuit([&] { ++closed; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(workspace.jobCancelRequested.load());
    EXPECT_EQ(status(workspace), "Cancelling. Close Quillvane again when it stops.");
    EXPECT_EQ(closed, 1);
    // Clears the pretended job so the last quit can go ahead.
    workspace.jobRunning.store(false);

    retitle(workspace, "Unsaved");
    // With no job running and an unsaved edit, Discard lets the close run.
    workspace.syntheticPromptAnswers.push_back(2); // "Discard"
    workspace.requestQuit([&] { ++closed; });
    settle(workspace);
    EXPECT_EQ(closed, 2);
}

TEST_F(WorkspaceProjectFilesTest, AnUncapturedPluginChangeIsResolvedBeforeTheProjectIsReplaced)
{
    Workspace workspace(true);
    retitle(workspace, "Edited");
    // The engine's internals are reached to install editor windows; StuckPluginChange holds an
    // unsaved plug-in change.
    auto& impl = ArrangementEngineTestAccess::impl(workspace.engine);
    auto window = std::make_shared<tests::StuckPluginChange>();
    impl.editorWindows = { window };

    // Answer 2 resolves the plug-in prompt; no answer remains for the save prompt that follows, so
    // it cancels and the edited title stays.
    workspace.syntheticPromptAnswers = { 2 }; // "Use confirmed settings"; the save prompt then cancels
    workspace.newProject();
    // The plug-in prompt opens synchronously inside newProject.
    EXPECT_TRUE(workspace.pluginPromptOpen);
    workspace.newProject(); // a second request while the prompt is open is dropped
    settle(workspace);
    EXPECT_FALSE(workspace.pluginPromptOpen);
    // Using the confirmed settings discards the window's live change.
    EXPECT_FALSE(window->unsaved);
    EXPECT_EQ(status(workspace),
              "Unsaved plug-in changes were left out; each plug-in uses its last saved settings.");
    EXPECT_EQ(workspace.documentSession.song().title, "Edited");

    // Saving fails with no window holding a change: a plain error.
    window->unsaved = false;
    // A window with no unsaved change whose save fails, so the failure is reported as a plain
    // error rather than through the plug-in prompt.
    struct Failing final : ArrangementEngine::Impl::EditorWindow
    {
        bool hasUnsavedChanges() const override { return false; }
        bool saveLiveChanges() override { return false; }
        void discardLiveChanges() override {}
        bool contentExists() const override { return true; }
    };
    impl.editorWindows = { std::make_shared<Failing>() };
    workspace.newProject();
    EXPECT_EQ(status(workspace), "A plug-in could not save its current settings.");
    // Removes the test's window from the engine before the test ends.
    impl.editorWindows.clear();
}

TEST_F(WorkspaceProjectFilesTest, DroppedFilesOpenOneProjectOrAreRefusedAsAWhole)
{
    savedWorkspace("Dropped", "Dropped project").reset();
    Workspace workspace(true);

    // 65 paths, one over the limit; the files do not need to exist for the count to refuse the
    // drop.
    juce::StringArray wavs;
    for (int i = 0; i < 65; ++i)
        wavs.add((home / ("take" + std::to_string(i) + ".wav")).string());
    EXPECT_FALSE(workspace.isInterestedInFileDrag(wavs));
    // The drop is refused as a whole, with the status text, even though the drag was not accepted.
    workspace.filesDropped(wavs, 10, 10);
    EXPECT_EQ(status(workspace), "Drop up to 64 supported audio or MIDI files, or one Quillvane project.");

    const juce::String package((home / "Dropped.plvp").string());
    // A project together with an audio file passes the drag check, but the drop opens neither of
    // them.
    juce::StringArray mixed { package, wavs[0] };
    EXPECT_TRUE(workspace.isInterestedInFileDrag(mixed));
    workspace.filesDropped(mixed, 10, 10);
    settle(workspace);
    EXPECT_EQ(status(workspace),
              "Open one project at a time. Drop audio and MIDI together to import multiple files.");
    EXPECT_EQ(workspace.documentSession.song().title, "Untitled project");

    // A lone package opens as the document, replacing the untouched starter.
    workspace.filesDropped(juce::StringArray { package }, 10, 10);
    settle(workspace);
    EXPECT_EQ(workspace.documentSession.song().title, "Dropped project");
    EXPECT_EQ(workspace.documentSession.projectPath(), home / "Dropped.plvp");
}

TEST_F(WorkspaceProjectFilesTest, ADropOnTheTimelineLandsOnTheSnappedTickUnderThePointer)
{
    Workspace workspace(true);
    // Laying out the Workspace with the start page hidden and the timeline shown gives the
    // viewport a non-empty area.
    workspace.setSize(1600, 928);
    workspace.showStartPage(false);
    workspace.timelineViewport.setVisible(true);
    workspace.snapTicks = 240;
    const auto area =
        workspace.getLocalArea(&workspace.timelineViewport, workspace.timelineViewport.getLocalBounds());
    ASSERT_FALSE(area.isEmpty());
    workspace.timeline->pixelsPerTick = 0.25f;
    // The x of tick 0 in Workspace coordinates: the viewport's left edge minus its horizontal
    // scroll.
    const int left = area.getX() - workspace.timelineViewport.getViewPositionX();

    // 250 px at 0.25 px per tick is 1,000 ticks, which the 240-tick grid turns into 960 (4 × 240).
    EXPECT_EQ(workspace.dropTick(left + 250, area.getCentreY()), 960); // tick 1,000
    workspace.timeline->pixelsPerTick = 1.0e-5f;
    // At 1e-5 px per tick, the right edge lies far past the end, and the tick is limited to
    // 115,200,000.
    EXPECT_EQ(workspace.dropTick(area.getRight() - 1, area.getCentreY()), 115'200'000);
    // Outside the timeline: the snapped playhead (at the start here).
    EXPECT_EQ(workspace.dropTick(area.getX() - 1, area.getY() - 1), 0);

    // While pattern playback is on, the song position remembered when it began.
    workspace.patternPlayback = true;
    workspace.savedSongPosition = 1.0; // 120 BPM: 1,920 ticks
    // (-1, -1) is outside the timeline, so the remembered pattern-playback position is used.
    EXPECT_EQ(workspace.dropTick(-1, -1), 1'920);
    workspace.patternPlayback = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

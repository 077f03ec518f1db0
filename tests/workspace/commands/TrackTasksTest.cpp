// The small track and project commands of a headless Workspace: each track task is one undo
// step whose selection holds only once the song was committed; the template command builds first
// and replaces the project only when that worked; the project prompt's steps do nothing once
// another project is open.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/files/ImportChoice.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/PartEdits.h"
#include "document/model/Song.h"
#include "instruments/StarterSamplers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using TrackTasksTest = tests::WorkspaceTest;

// Helpers keep each test short: status reads the status line text, keepTracks resizes the starter
// song and reopens it as the document, and runEdit sends a Workspace track task through the edit
// runner. Tests then read the song, the selection fields and the undo count straight off the
// Workspace to see what a task committed. Refusals are checked through the status text, with
// standard error captured so the headless output stays out of the log. The template and prompt
// tests drive their paths through the Workspace's own hooks: templateSongSource, fileChooserShown
// and syntheticPromptAnswers.
std::string status(const Workspace& workspace)
{
    return workspace.statusLine.getText().toStdString();
}

// The starter song cut down (or filled up) to `count` tracks by the song's own edits.
void keepTracks(Workspace& workspace, std::size_t count)
{
    // Resizes a copy and hands it to open rather than to edit, so the starting tracks are set
    // without going through the task code under test; undo baselines are read after this call.
    Song song = workspace.documentSession.song();
    while (song.tracks.size() > count)
        removePart(song, static_cast<std::int32_t>(song.tracks.size()) - 1);
    while (song.tracks.size() < count)
        addPart(song, 5, "Filler");
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
}

void runEdit(Workspace& workspace, void (Workspace::*task)(Song&))
{
    // The member function is called through the pointer inside the edit lambda, so the task runs
    // under the same runner and commit as any other edit.
    workspace.edit([&](Song& song) { (workspace.*task)(song); });
}

TEST_F(TrackTasksTest, AddMidiTrackAddsAPolySynthInstrumentAndSelectsIt)
{
    Workspace workspace(true);
    keepTracks(workspace, 3);
    // Taken after keepTracks, so the +1 below counts only the task's own commit.
    const auto steps = workspace.documentSession.undoStepCount();
    runEdit(workspace, &Workspace::addMidiTrackTask);

    const Song& song = workspace.documentSession.song();
    // With three tracks before, the new one lands at index 3, and the test expects it named
    // "Instrument 4" and selected there.
    ASSERT_EQ(song.tracks.size(), 4U);
    const Track& added = song.tracks[3];
    EXPECT_EQ(added.name, "Instrument 4");
    EXPECT_EQ(added.role, 5);
    ASSERT_TRUE(added.instrument.has_value());
    EXPECT_EQ(added.instrument->identifier, "quillvane.instrument.polysynth");
    EXPECT_EQ(workspace.selectedTrackIndex, 3);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
}

// A refused task leaves song and selection as they were, whatever selection it asked for.
TEST_F(TrackTasksTest, ARefusedTrackTaskKeepsSongAndSelection)
{
    Workspace workspace(true);
    keepTracks(workspace, 64);
    // Index 10 differs from what the refused add would select, so keeping it shows the refusal
    // touched nothing.
    workspace.selectedTrackIndex = 10;
    const Song before = workspace.documentSession.song();
    // Headless refusals also print their text to standard error; capturing keeps it out of the
    // test log.
    testing::internal::CaptureStderr();
    runEdit(workspace, &Workspace::addMidiTrackTask);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(workspace), "This project has reached the 64-track limit.");
    // Whole-song equality rather than a track count, so no half-applied change slips through.
    EXPECT_TRUE(workspace.documentSession.song() == before);
    EXPECT_EQ(workspace.selectedTrackIndex, 10);

    // With one track left, the delete task must refuse rather than leave an empty project.
    keepTracks(workspace, 1);
    workspace.selectedTrackIndex = 0;
    testing::internal::CaptureStderr();
    runEdit(workspace, &Workspace::deleteTrackTask);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(workspace), "Keep at least one part in the project.");
    EXPECT_EQ(workspace.documentSession.song().tracks.size(), 1U);
}

TEST_F(TrackTasksTest, DeletingATrackSelectsTheTrackNowAtItsPlaceOrTheNewLast)
{
    // (tracks, selected, selected afterwards, the track selected afterwards was at)
    for (const auto& [count, selected, after, formerly] :
         { std::tuple { 4, 3, 2, 2 }, std::tuple { 4, 1, 1, 2 }, std::tuple { 4, 0, 0, 1 } })
    {
        // For 4 tracks: deleting index 3, the last, selects 2, the new last; deleting 1 keeps
        // index 1, now the track that was at 2; deleting 0 keeps 0, now the former 1.
        SCOPED_TRACE(selected);
        Workspace workspace(true);
        keepTracks(workspace, static_cast<std::size_t>(count));
        // The id is read before the delete, so the check below follows the track and not just the
        // index.
        const std::string expectedId =
            workspace.documentSession.song().tracks[static_cast<std::size_t>(formerly)].id;
        workspace.selectedTrackIndex = selected;
        // Both the single and the multiple clip selection are planted to show the delete clears
        // them.
        workspace.selectedClipId = "clip";
        workspace.selectedClipIds = { "clip" };
        runEdit(workspace, &Workspace::deleteTrackTask);
        const Song& song = workspace.documentSession.song();
        ASSERT_EQ(song.tracks.size(), static_cast<std::size_t>(count - 1));
        EXPECT_EQ(workspace.selectedTrackIndex, after);
        EXPECT_EQ(song.tracks[static_cast<std::size_t>(after)].id, expectedId);
        EXPECT_TRUE(workspace.selectedClipId.empty());
        EXPECT_TRUE(workspace.selectedClipIds.empty());
    }
}

TEST_F(TrackTasksTest, AddAudioTrackSelectsTheNewAudioTrack)
{
    Workspace workspace(true);
    runEdit(workspace, &Workspace::addAudioTrackTask);
    const Song& song = workspace.documentSession.song();
    // The audio track is appended, so its index is the new size minus one.
    EXPECT_EQ(workspace.selectedTrackIndex, static_cast<int>(song.tracks.size()) - 1);
    EXPECT_EQ(song.tracks.back().name, "Audio");
}

TEST_F(TrackTasksTest, RenameTrimsTheNameAndIgnoresBlankNamesCancelsAndOtherProjects)
{
    Workspace workspace(true);
    workspace.selectedTrackIndex = 1;
    const std::string id = workspace.documentSession.song().tracks[1].id;
    const std::string original = workspace.documentSession.song().tracks[1].name;
    const auto identity = workspace.documentSession.identity();

    // Answer 1 with a name of only spaces trims to nothing and is ignored.
    workspace.renameTrackDialogFinished(1, "   ", id, identity);
    // Answer 0 drops the name, whatever it is.
    workspace.renameTrackDialogFinished(0, "Cancelled", id, identity);
    EXPECT_EQ(workspace.documentSession.song().tracks[1].name, original);

    // Surrounding spaces are trimmed before the name is stored.
    workspace.renameTrackDialogFinished(1, "  Bass  ", id, identity);
    EXPECT_EQ(workspace.documentSession.song().tracks[1].name, "Bass");

    // Reopening gives the session a new identity, so the identity captured above no longer matches
    // and the late answer below is dropped.
    workspace.documentSession.open(workspace.documentSession.song(), std::nullopt, false, nullptr, nullptr);
    workspace.renameTrackDialogFinished(1, "Other", id, identity);
    EXPECT_EQ(workspace.documentSession.song().tracks[1].name, "Bass");

    Song song = workspace.documentSession.song();
    // Called statically on a copy; an unknown id leaves the copy equal to the document.
    Workspace::renameTrackTask(song, "no such track", "Lost");
    EXPECT_TRUE(song == workspace.documentSession.song());
}

TEST_F(TrackTasksTest, StarterSamplersReplaceTheInstrumentOfTheSelectedTrack)
{
    Workspace workspace(true);
    const Song& before = workspace.documentSession.song();
    // Finds the first track holding an instrument; the loop relies on the starter song having one.
    int index = 0;
    while (!before.tracks[static_cast<std::size_t>(index)].instrument.has_value())
        ++index;
    workspace.selectedTrackIndex = index;
    // Expected to clear the instrument and set starterDrumKit() as the track's sampler.
    workspace.edit([&](Song& song) { workspace.useStarterSamplerTask(song, 4006); });
    const Track& drums = workspace.documentSession.song().tracks[static_cast<std::size_t>(index)];
    EXPECT_FALSE(drums.instrument.has_value());
    ASSERT_TRUE(drums.sampler.has_value());
    EXPECT_TRUE(*drums.sampler == starterDrumKit());

    // The same track given 4007 is expected to hold starter808Sampler() instead.
    workspace.edit([&](Song& song) { workspace.useStarterSamplerTask(song, 4007); });
    const Track& bass = workspace.documentSession.song().tracks[static_cast<std::size_t>(index)];
    ASSERT_TRUE(bass.sampler.has_value());
    EXPECT_TRUE(*bass.sampler == starter808Sampler());
}

TEST_F(TrackTasksTest, ATemplateOpensUntitledAndUnsavedWithItsTrackSelected)
{
    // "trap" with demo content is expected to select track 1, "blank" without it track 0.
    for (const auto& [id, demo, selected] :
         { std::tuple { "trap", true, 1 }, std::tuple { "blank", false, 0 } })
    {
        SCOPED_TRACE(id);
        Workspace workspace(true);
        // Captured first to show the template replaces the document rather than editing it.
        const auto identity = workspace.documentSession.identity();
        workspace.selectedClipId = "clip";
        workspace.openTemplateTask(id, demo);
        EXPECT_NE(workspace.documentSession.identity(), identity);
        EXPECT_FALSE(workspace.documentSession.projectPath().has_value());
        // No undo steps: the template opens as a fresh document, not as an edit of the old one.
        EXPECT_EQ(workspace.documentSession.undoStepCount(), 0U);
        EXPECT_EQ(workspace.selectedTrackIndex, selected);
        EXPECT_TRUE(workspace.selectedClipId.empty());
    }
}

TEST_F(TrackTasksTest, ATemplateThatCannotBeBuiltLeavesTheOpenProjectLoaded)
{
    Workspace workspace(true);
    // Playback is started first so the engine has a loaded project whose survival can be checked.
    workspace.attempt([&] { workspace.togglePlayback(); });
    ASSERT_TRUE(workspace.engine.isLoaded());
    const auto identity = workspace.documentSession.identity();
    // The source throws as a failed build would; its text is expected on the status line.
    workspace.templateSongSource = [](const std::string&, bool) -> Song
    { throw std::invalid_argument("Choose an available Quillvane project template."); };
    testing::internal::CaptureStderr();
    workspace.openTemplateTask("trap", true);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(workspace), "Choose an available Quillvane project template.");
    // Same identity and the engine still loaded: the open project stayed in place when the build
    // failed.
    EXPECT_EQ(workspace.documentSession.identity(), identity);
    EXPECT_TRUE(workspace.engine.isLoaded());
}

TEST_F(TrackTasksTest, TheProjectPromptOpensTheChooserOfTheChosenKind)
{
    struct Case
    {
        int answer;
        const char* title;
        const char* patterns;
        int flags;
    };
    // Answer 1 opens a folder chooser, 2 a file chooser filtered to *.plv, and 0 opens none; the
    // flag values are compared as they stand.
    for (const Case& c : { Case { 1, "Select the .plvp project folder", "", 9 },
                           Case { 2, "Open a Quillvane project file", "*.plv", 5 }, Case { 0, "", "", 0 } })
    {
        SCOPED_TRACE(c.answer);
        Workspace workspace(true);
        std::vector<std::tuple<std::string, std::string, int>> shown;
        workspace.fileChooserShown = [&](const juce::String& title, const juce::String& patterns, int flags)
        { shown.emplace_back(title.toStdString(), patterns.toStdString(), flags); };
        // The queued answer is what the prompt returns; it must be consumed exactly once.
        workspace.syntheticPromptAnswers.push_back(c.answer);
        workspace.openProjectDialog();
        // The test waits for the workspace job before checking what the chooser showed.
        waitForWorkspaceJob(workspace);
        EXPECT_TRUE(workspace.syntheticPromptAnswers.empty());
        if (c.answer == 0)
            EXPECT_TRUE(shown.empty());
        else
            EXPECT_EQ(shown, (std::vector {
                                 std::tuple { std::string(c.title), std::string(c.patterns), c.flags } }));
    }
}

TEST_F(TrackTasksTest, TheProjectPromptDoesNothingOnceAnotherProjectIsOpen)
{
    Workspace workspace(true);
    int shown = 0;
    workspace.fileChooserShown = [&](const juce::String&, const juce::String&, int) { ++shown; };
    const auto identity = workspace.documentSession.identity();
    // Reopening changes the identity, so an answer tagged with the old identity shows no chooser.
    workspace.documentSession.open(workspace.documentSession.song(), std::nullopt, false, nullptr, nullptr);
    workspace.openProjectTypeChosen(1, identity);
    EXPECT_EQ(shown, 0);
}

TEST_F(TrackTasksTest, AChosenVst3FolderJoinsTheCatalogFolders)
{
    Workspace workspace(true);
    // A real VST3 folder is created under home so the catalog can take it.
    const juce::File folder(juce::String((home.path() / "VST3").string()));
    ASSERT_TRUE(folder.createDirectory().wasOk());
    testing::internal::CaptureStderr();
    workspace.pluginFolderChosen(folder);
    (void)testing::internal::GetCapturedStderr();
    const std::vector<std::string> folders = workspace.pluginCatalog.folders();
    // The chosen folder's full path must appear among the catalog folders.
    EXPECT_NE(std::find(folders.begin(), folders.end(), folder.getFullPathName().toStdString()),
              folders.end());
}

TEST(ImportChoiceTest, MidAndMidiInAnyCaseGoToTheMidiImport)
{
    // The extension match ignores case: both .MIDI and .mid choose the MIDI import.
    EXPECT_TRUE(choosesMidiImport(juce::File("/a/Loop.MIDI")));
    EXPECT_TRUE(choosesMidiImport(juce::File("/a/loop.mid")));
    EXPECT_FALSE(choosesMidiImport(juce::File("/a/loop.wav")));
    // A file named mid with no dot has no extension, so it does not.
    EXPECT_FALSE(choosesMidiImport(juce::File("/a/mid")));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// MIDI export through a headless Workspace into a scratch folder: the file names it writes, when
// it asks before replacing, what a cancel leaves behind, and that another tool (midicsv) reads
// the exported file.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/files/MidiExportRules.h"

#include "support/Eventually.h"
#include "support/TestFiles.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// The status text expected after any cancel, whether it happens at the prompt or during the job.
constexpr const char* cancelledText = "MIDI export cancelled. Previous files were left unchanged.";

class MidiExportCommandsTest : public tests::WorkspaceTest
{
protected:
    // Members are initialised before the constructor body runs, so folder is already set here and
    // the exports folder exists for every test.
    MidiExportCommandsTest() { fs::create_directories(folder); }

    // Pumps the message loop until the job flag clears, because the job's completion is delivered
    // as messages. The helper throws if the job never finishes.
    static void finishJob(Workspace& workspace)
    {
        const auto start = std::chrono::steady_clock::now();
        // The third argument reports the milliseconds elapsed since start, and the last one throws
        // when dispatchMessagesUntil gives up waiting.
        dispatchMessagesUntil([&] { return !workspace.jobRunning.load(); }, 5, 120'000,
                              [start]
                              {
                                  return static_cast<std::uint32_t>(
                                      std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
                              },
                              [] { throw std::runtime_error("The Workspace's job did not finish."); });
        // The prompt's answer, when one was asked, arrives as a message of its own.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // A Workspace whose first instrument track plays middle C for a beat.
    static std::unique_ptr<Workspace> workspaceWithANote()
    {
        // The song is copied out of the session, edited, and then opened again, so the note is
        // part of the document the session holds.
        auto workspace = std::make_unique<Workspace>(true);
        Song song = workspace->documentSession.song();
        // Only the first track with an instrument gets the note, because the break stops the loop
        // after it. If no track has an instrument, the song keeps no notes.
        for (Track& track : song.tracks)
            if (track.instrument.has_value())
            {
                Note note;
                note.start = 0;
                note.length = 960;
                note.pitch = 60;
                note.velocity = 100;
                track.notes = { note };
                break;
            }
        workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        return workspace;
    }

    // Every name in the folder, hidden staging folders included.
    [[nodiscard]] std::set<std::string> entries() const
    {
        std::set<std::string> names;
        // Not recursive: only names directly in the folder are listed, so files inside a stems
        // subfolder do not appear. The set keeps the names sorted, so comparisons ignore iteration
        // order.
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static void writeBytes(const fs::path& file, const std::string& bytes)
    {
        // trunc discards any earlier content, so a case's "old" bytes are exactly what the file
        // holds.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    [[nodiscard]] juce::File chosen(const std::string& name) const
    {
        // Stands for the file a save dialog would have returned.
        return juce::File((folder / name).string());
    }

    static std::string status(const Workspace& workspace)
    {
        return workspace.statusLine.getText().toStdString();
    }

    fs::path folder = home.path() / "exports";
};

TEST_F(MidiExportCommandsTest, ASingleFileExportEndsInMidWithItsCompanionAndMidicsvReadsIt)
{
    // A ".midi" choice and a choice with no extension must both end as song.mid.
    for (const std::string name : { "song.midi", "song" })
    {
        SCOPED_TRACE(name);
        // Each pass starts from an empty folder, so the previous pass's files cannot trigger a
        // prompt.
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto workspace = workspaceWithANote();
        // The export must not change the document revision.
        const auto revision = workspace->documentSession.revision();
        workspace->exportMidiFile(chosen(name));
        EXPECT_EQ(workspace->jobTitle, "Exporting MIDI");
        finishJob(*workspace);

        // Exactly the .mid and its JSON companion remain, with nothing else beside them.
        EXPECT_EQ(entries(), (std::set<std::string> { "song.json", "song.mid" }));
        EXPECT_EQ(status(*workspace), "Saved MIDI: " + (folder / "song.mid").string());
        EXPECT_EQ(workspace->documentSession.revision(), revision);

        juce::ChildProcess midicsv;
        // midicsv must parse the file and find a format 1 header, a note-on at pitch 60 with
        // velocity 100, and the end marker.
        ASSERT_TRUE(midicsv.start(juce::StringArray { "midicsv", (folder / "song.mid").string() }))
            << "midicsv is installed by scripts/setup";
        const juce::String csv = midicsv.readAllProcessOutput();
        EXPECT_EQ(midicsv.getExitCode(), 0U) << csv;
        EXPECT_TRUE(csv.contains(", Header, 1, ")) << csv;
        EXPECT_TRUE(csv.contains(", Note_on_c, ") && csv.contains(", 60, 100")) << csv;
        EXPECT_TRUE(csv.contains("End_of_file")) << csv;
    }
}

// When the user is asked before anything is replaced: the chooser already asked about the file it
// showed, so only a companion in the way, or a ".mid" the changed extension hid, needs a prompt.
TEST_F(MidiExportCommandsTest, ThePromptAppearsOnlyForFilesTheChooserDidNotShow)
{
    struct Case
    {
        const char* what;
        const char* choose;
        std::function<void(const fs::path&)> prepare;
        bool prompt;
    };
    // Each case prepares the folder first. The test then checks whether the one queued answer was
    // used and that the export always succeeds.
    const Case cases[] = {
        { "only the companion exists", "song.mid",
          [](const fs::path& f) { writeBytes(f / "song.json", "old"); }, true },
        { "the chosen .mid exists, no companion", "song.mid",
          [](const fs::path& f) { writeBytes(f / "song.mid", "old"); }, false },
        { "a .mid hidden by the changed extension", "song.midi",
          [](const fs::path& f) { writeBytes(f / "song.mid", "old"); }, true },
        { "a dangling companion link", "song.mid",
          [](const fs::path& f) { fs::create_symlink(f / "gone.json", f / "song.json"); }, true },
        { "nothing exists", "song.mid", [](const fs::path&) {}, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.prepare(folder);
        auto workspace = workspaceWithANote();
        workspace->syntheticPromptAnswers.push_back(1); // Replace, should it ask
        workspace->exportMidiFile(chosen(c.choose));
        finishJob(*workspace);
        // A prompt consumes the queued answer, so the queue is empty exactly when a prompt was
        // asked.
        EXPECT_EQ(workspace->syntheticPromptAnswers.empty(), c.prompt);
        EXPECT_EQ(status(*workspace), "Saved MIDI: " + (folder / "song.mid").string());
        // Whether or not a prompt was asked, the old song.mid is overwritten.
        EXPECT_NE(tests::readTestFile(folder / "song.mid"), "old");
        // symlink_status does not follow links, so this also shows that a dangling companion link
        // was replaced by a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "song.json")));
        // The export leaves no file dialog marked open, which the test further down shows would
        // otherwise block later exports.
        EXPECT_FALSE(workspace->fileChooserOpen);
    }
}

TEST_F(MidiExportCommandsTest, CancelAtThePromptKeepsTheExistingFilesByteForByte)
{
    // Both files exist, so the companion alone makes a prompt certain; the queued answer 0 is
    // Cancel.
    writeBytes(folder / "song.mid", "previous midi");
    writeBytes(folder / "song.json", "previous json");
    auto workspace = workspaceWithANote();
    workspace->syntheticPromptAnswers.push_back(0);
    // Stderr is captured to show that a cancel is not reported as an error.
    testing::internal::CaptureStderr();
    workspace->exportMidiFile(chosen("song.mid"));
    finishJob(*workspace);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(workspace->syntheticPromptAnswers.empty());
    EXPECT_EQ(status(*workspace), cancelledText);
    EXPECT_EQ(tests::readTestFile(folder / "song.mid"), "previous midi");
    EXPECT_EQ(tests::readTestFile(folder / "song.json"), "previous json");
    EXPECT_EQ(entries(), (std::set<std::string> { "song.json", "song.mid" })); // no staging left
    EXPECT_FALSE(workspace->fileChooserOpen);
}

// A cancel before the staging finished, or after it but before the completion: either way the
// status line says so, no error is reported, nothing is published and no staging is left.
TEST_F(MidiExportCommandsTest, ACancelledJobPublishesNothingAndLeavesNoStaging)
{
    // Covers a cancel while the worker may still be staging, and a cancel after the worker has
    // ended but before the completion runs.
    for (const bool afterPrepare : { false, true })
    {
        SCOPED_TRACE(afterPrepare ? "after prepare" : "before prepare");
        fs::remove_all(folder);
        fs::create_directories(folder);
        auto workspace = workspaceWithANote();
        testing::internal::CaptureStderr();
        workspace->exportMidiFile(chosen("song.mid"));
        ASSERT_TRUE(workspace->jobRunning.load());
        if (afterPrepare)
        {
            // The job stays marked running until finishJob dispatches messages, so the cancel
            // request below lands between the worker's end and the completion.
            ASSERT_TRUE(tests::eventually([&] { return workspace->jobThreadFinished.load(); }));
        }
        workspace->jobCancelRequested = true;
        finishJob(*workspace);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(status(*workspace), cancelledText);
        // Neither song.mid nor any staging folder, which entries() would list, is left.
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(MidiExportCommandsTest, StemsGoIntoTheChosenFolderWithoutAPrompt)
{
    const fs::path stems = folder / "stems";
    fs::create_directories(stems);
    auto workspace = workspaceWithANote();
    // Answer 0 would cancel if a prompt were asked, so finding it still queued afterwards shows
    // that stems never prompt.
    workspace->syntheticPromptAnswers.push_back(0);
    workspace->exportMidiStems(juce::File(stems.string()));
    EXPECT_EQ(workspace->jobTitle, "Exporting MIDI stems");
    finishJob(*workspace);
    EXPECT_EQ(workspace->syntheticPromptAnswers.size(), 1U);
    EXPECT_EQ(status(*workspace), "Saved MIDI: " + stems.string());
    // The stems land inside the chosen folder, and the exports folder around it gains nothing
    // else.
    EXPECT_FALSE(fs::is_empty(stems));
    EXPECT_EQ(entries(), (std::set<std::string> { "stems" }));
}

TEST_F(MidiExportCommandsTest, NothingStartsWhileAFileDialogIsOpenOrEditingIsNotAllowed)
{
    auto workspace = workspaceWithANote();
    // An open file dialog blocks the export, so no job starts.
    workspace->fileChooserOpen = true;
    workspace->exportMidiFile(chosen("song.mid"));
    EXPECT_FALSE(workspace->jobRunning.load());
    workspace->fileChooserOpen = false;
    // A closing Workspace blocks it the same way.
    workspace->closing = true;
    workspace->exportMidiFile(chosen("song.mid"));
    EXPECT_FALSE(workspace->jobRunning.load());
    workspace->closing = false;
    // Neither refused call wrote anything.
    EXPECT_TRUE(entries().empty());
}

TEST(MidiExportRulesTest, TheReplacePromptNamesTheWrittenFilesAndThoseInTheWay)
{
    const juce::File midi("/tmp/x/song.mid");
    // The message names both files the export writes, then lists the existing ones one per line
    // between blank lines, in the order given.
    EXPECT_EQ(midiReplaceMessage(midi, juce::StringArray { "song.json" }).toStdString(),
              "This export writes song.mid and song.json. The following files already exist:\n\nsong.json\n\n"
              "Replace them? Cancel keeps the existing files unchanged.");
    EXPECT_EQ(midiReplaceMessage(midi, juce::StringArray { "song.mid", "song.json" }).toStdString(),
              "This export writes song.mid and song.json. The following files already exist:\n\nsong.mid\n"
              "song.json\n\nReplace them? Cancel keeps the existing files unchanged.");

    struct Case
    {
        const char* chosen;
        bool stems;
        const char* destination;
        bool changed;
    };
    // A single-file export always ends in .mid and reports whether the extension changed; a change
    // is what hides an existing .mid from the chooser in the prompt test. Stems keep the chosen
    // path as it is.
    for (const Case& c : { Case { "/a/song.midi", false, "/a/song.mid", true },
                           Case { "/a/song", false, "/a/song.mid", true },
                           Case { "/a/song.mid", false, "/a/song.mid", false },
                           Case { "/a/stems.midi", true, "/a/stems.midi", false } })
    {
        const MidiExportDestination destination = midiExportDestination(juce::File(c.chosen), c.stems);
        EXPECT_EQ(destination.file.getFullPathName().toStdString(), c.destination) << c.chosen;
        EXPECT_EQ(destination.extensionChanged, c.changed) << c.chosen;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

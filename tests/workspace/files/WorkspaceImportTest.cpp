// Importing through a headless Workspace: files made by sox and csvmidi, the review answered by
// the queued synthetic answers, the commit as one undo step, and the project saved and opened
// again with what was imported.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/tempo/BeatAnalysis.h"
#include "document/model/Song.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{

// Reaches the Workspace's private entry point of an import, as the drop handler does.
struct FileImportTestAccess
{
    // Forwards straight to Workspace::importFiles, so a test can pass a path list and a tick
    // directly and reach the refusals for too many files or a position outside the timeline
    // without going through a drop.
    static void importFiles(Workspace& workspace, const juce::StringArray& paths, std::int64_t tick)
    {
        workspace.importFiles(paths, tick);
    }
};

namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// The tool's output is discarded, and a non-zero exit status throws, so a missing or failing sox
// or csvmidi ends the test with the command in the message instead of going on to import a file
// that was never written.
void run(const std::string& command)
{
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("tool failed: " + command);
}

class WorkspaceImportTest : public tests::WorkspaceTest
{
protected:
    // Calls waitForWorkspaceJob six times, so that a command whose review answer, reading job and
    // completion follow one another has run through before the checks.
    static void settle(Workspace& workspace)
    {
        for (int i = 0; i < 6; ++i)
            waitForWorkspaceJob(workspace);
    }

    static std::string status(const Workspace& workspace)
    {
        return workspace.statusLine.getText().toStdString();
    }

    // Writes a stereo, 16-bit, 44.1 kHz sine of the given length into the scratch home; the single
    // quotes keep names with spaces, such as "Bass line.wav", as one shell argument.
    fs::path soxWav(const std::string& name, double seconds)
    {
        const auto file = home.path() / name;
        run("sox -n -r 44100 -c 2 -b 16 '" + file.string() + "' synth " + std::to_string(seconds) +
            " sine 220 vol 0.3");
        return file;
    }

    // A mono, 24-bit, 48 kHz file, so the reopened project can be checked for a sample rate that
    // differs from the WAV's.
    fs::path soxAiff(const std::string& name, double seconds)
    {
        const auto file = home.path() / name;
        run("sox -n -r 48000 -c 1 -b 24 '" + file.string() + "' synth " + std::to_string(seconds) +
            " sine 330");
        return file;
    }

    fs::path csvMidi(const std::string& name)
    {
        // The CSV text is written beside the target and turned into the MIDI file by csvmidi.
        const auto text = home.path() / (name + ".csv");
        // Format 1 with three tracks at 480 ticks per quarter note: a tempo track (500,000 µs per
        // quarter, which is 120 BPM, in 4/4), one 480-tick note on channel 0, and one 240-tick
        // note on channel 9; every track ends at tick 1,920, which is four beats.
        tests::writeTestFile(text, "0, 0, Header, 1, 3, 480\n"
                                   "1, 0, Start_track\n"
                                   "1, 0, Tempo, 500000\n"
                                   "1, 0, Time_signature, 4, 2, 24, 8\n"
                                   "1, 1920, End_track\n"
                                   "2, 0, Start_track\n"
                                   "2, 0, Note_on_c, 0, 60, 100\n"
                                   "2, 480, Note_off_c, 0, 60, 0\n"
                                   "2, 1920, End_track\n"
                                   "3, 0, Start_track\n"
                                   "3, 0, Note_on_c, 9, 36, 100\n"
                                   "3, 240, Note_off_c, 9, 36, 0\n"
                                   "3, 1920, End_track\n"
                                   "0, 0, End_of_file\n");
        const auto file = home.path() / name;
        run("csvmidi '" + text.string() + "' '" + file.string() + "'");
        return file;
    }
};

// Converts filesystem paths into the string list that the Workspace's drop and import entry points
// take, keeping their order.
juce::StringArray paths(std::initializer_list<fs::path> files)
{
    juce::StringArray result;
    for (const auto& file : files)
        result.add(file.string());
    return result;
}

TEST_F(WorkspaceImportTest, DroppedAudioAndMidiLandAsOneUndoStepAndSurviveSavingAndOpening)
{
    Workspace workspace(true);
    const Song before = workspace.documentSession.song();
    const auto wav = soxWav("Bass line.wav", 2.0);
    const auto aiff = soxAiff("Pad.aiff", 1.0);
    const auto mid = csvMidi("Groove.MID");

    // Answer 1 accepts the review; the cancel test below queues 0 to decline it.
    workspace.syntheticPromptAnswers.push_back(1);
    // A drop at (-1, -1) lies outside the timeline, so the import lands at the snapped playhead,
    // as dropTick shows in the project-file tests.
    workspace.filesDropped(paths({ wav, aiff, mid }), -1, -1);
    settle(workspace);

    EXPECT_EQ(status(workspace), "3 file(s) imported. Undo removes the entire import.");
    const Song& song = workspace.documentSession.song();
    // Three files give four tracks: one for each audio file and two from the MIDI file, whose
    // tempo-only first track adds none.
    ASSERT_EQ(song.tracks.size(), before.tracks.size() + 4);
    const auto first = before.tracks.size();
    EXPECT_EQ(song.tracks[first].name, "Bass line");
    EXPECT_EQ(song.tracks[first].trackKind, 1);
    EXPECT_EQ(song.tracks[first + 1].name, "Pad");
    // The MIDI tracks get generated ids that begin with "import-"; rfind at position 0 tests that
    // prefix.
    EXPECT_EQ(song.tracks[first + 2].id.rfind("import-", 0), 0u);
    EXPECT_FALSE(song.tracks[first + 2].midiClips.empty());
    // The selection moves to the first imported track and its first audio clip.
    EXPECT_EQ(workspace.selectedTrackIndex, static_cast<int>(first));
    EXPECT_EQ(workspace.selectedClipId, song.tracks[first].audioClips[0].id);
    // One tempo is remembered for each imported audio file; the MIDI file adds none.
    EXPECT_EQ(workspace.importTempos.size(), 2u);
    EXPECT_FALSE(workspace.clipSourceTempoText(song.tracks[first].audioClips[0]).isEmpty());
    // The commit of all three files is the only undo step since the Workspace was created, which
    // the single applyHistory at the end relies on.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);

    // The imported tracks play.
    workspace.attempt([&] { workspace.togglePlayback(); });
    // Starting playback loads the engine with the imported song, and stopping must leave the
    // document equal to it.
    ASSERT_TRUE(workspace.engine.isLoaded());
    workspace.attempt([&] { workspace.stopTransport(); });
    EXPECT_TRUE(workspace.documentSession.song() == song);

    // Saved and opened again, the imported tracks are there.
    workspace.syntheticFileChoices.push_back(juce::File((home.path() / "imported").string()));
    workspace.save(true, {});
    settle(workspace);
    ASSERT_EQ(status(workspace), "Ready");
    Workspace reopened(true);
    reopened.openProject(juce::File((home.path() / "imported.plvp").string()));
    settle(reopened);
    ASSERT_EQ(reopened.documentSession.song().tracks.size(), song.tracks.size());
    EXPECT_EQ(reopened.documentSession.song().tracks[first].audioClips.size(), 1u);
    // The AIFF's 48 kHz rate survives saving and opening, while the WAV was written at 44.1 kHz.
    EXPECT_EQ(reopened.documentSession.song().tracks[first + 1].audioClips[0].asset->sampleRate, 48'000u);

    // One undo removes every imported file.
    workspace.applyHistory(false);
    EXPECT_TRUE(workspace.documentSession.song() == before);
}

TEST_F(WorkspaceImportTest, CancelRefusalsAndStaleReviewsLeaveTheProjectUnchanged)
{
    Workspace workspace(true);
    const Song before = workspace.documentSession.song();
    const auto wav = soxWav("loop.wav", 1.0);

    // Cancel in the review: nothing changes and nothing is said.
    workspace.syntheticPromptAnswers.push_back(0);
    workspace.importAudioFileAtPlayhead(juce::String(wav.string()));
    settle(workspace);
    EXPECT_TRUE(workspace.documentSession.song() == before);
    EXPECT_EQ(status(workspace), "Ready");

    // Everything written to stderr from here through the stale-review case is captured and then
    // dropped unread.
    testing::internal::CaptureStderr();
    juce::StringArray many;
    // 65 paths, one above the limit of 64 named in the message; repeating one file is enough,
    // because no reading job starts.
    for (int i = 0; i < 65; ++i)
        many.add(wav.string());
    FileImportTestAccess::importFiles(workspace, many, 0);
    EXPECT_EQ(status(workspace), "Choose up to 64 audio or MIDI files and a position inside the timeline.");
    // A single valid file is refused at tick 115,200,000, the largest tick that dropTick returns
    // in the project-file tests, with the same message.
    FileImportTestAccess::importFiles(workspace, paths({ wav }), 115'200'000);
    EXPECT_EQ(status(workspace), "Choose up to 64 audio or MIDI files and a position inside the timeline.");
    // Neither refusal started a reading job.
    EXPECT_FALSE(workspace.jobRunning.load());

    // A file the decoder refuses is named with the decoder's reason.
    const auto corrupt = home.path() / "x.wav";
    // Bytes the decoder refuses.
    tests::writeTestFile(corrupt, "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    workspace.importAudioFileAtPlayhead(juce::String(corrupt.string()));
    settle(workspace);
    // The status starts with the file name and a colon; the size check below requires reason text
    // after those seven characters.
    EXPECT_EQ(status(workspace).rfind("x.wav: ", 0), 0u) << status(workspace);
    EXPECT_GT(status(workspace).size(), 7u);

    // An edit while the files are read makes the review stale.
    workspace.importAudioFileAtPlayhead(juce::String(wav.string()));
    // The read job is still running right after the call, so the edit below lands between the
    // reading and the review.
    ASSERT_TRUE(workspace.jobRunning.load());
    Song edited = workspace.documentSession.song();
    edited.title = "Changed meanwhile";
    // The edit goes through documentSession directly rather than through a Workspace command.
    ASSERT_TRUE(workspace.documentSession.commitEdit(
        edited, workspace.documentSession.captureEditContext({}, false), ""));
    settle(workspace);
    (void)testing::internal::GetCapturedStderr();
    // The stale review imports nothing: the track count stays as before, and only the title edit
    // remains.
    EXPECT_EQ(status(workspace),
              "The project changed while reading files. Import again into the current project.");
    EXPECT_EQ(workspace.documentSession.song().tracks.size(), before.tracks.size());
}

TEST_F(WorkspaceImportTest, RememberedTemposComeFromAnalysesAndStayBounded)
{
    Workspace workspace(true);
    // An asset with id "analysed" and a one-second clip at 44.1 kHz; with nothing remembered, the
    // text asks for an analysis or a BPM.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "analysed";
    asset->sampleRate = 44'100;
    AudioClip clip;
    clip.asset = asset;
    clip.frameCount = 44'100;
    EXPECT_EQ(workspace.clipSourceTempoText(clip).toStdString(),
              "Source tempo unknown. Analyze the clip or enter its BPM; original speed is retained.");

    AudioTimingAnalysis analysis;
    analysis.sourceId = "analysed";
    // An uncertain result with confidence 0.4 is still remembered, and it is shown as an estimate.
    analysis.status = AudioTimingStatus::uncertain;
    analysis.bpm = 98.5;
    analysis.confidence = 0.4;
    workspace.rememberImportTempo(clip, analysis);
    EXPECT_EQ(workspace.clipSourceTempo(clip), 98.5);
    EXPECT_EQ(workspace.clipSourceTempoText(clip).toStdString(),
              "98.50 BPM (estimated, uncertain). Review before following tempo.");

    // Analyses are matched on sourceId against the clip's asset id, so 140 BPM from another source
    // leaves the 98.5 in place.
    analysis.sourceId = "another source";
    analysis.bpm = 140.0;
    workspace.rememberImportTempo(clip, analysis); // not this clip's source: ignored
    EXPECT_EQ(workspace.clipSourceTempo(clip), 98.5);

    // 511 fillers plus the "analysed" entry make 512; the next remember below leaves only the new
    // entry.
    for (int i = 0; i < 511; ++i)
        workspace.importTempos["filler-" + std::to_string(i)] = std::make_shared<const AudioImportTempo>();
    ASSERT_EQ(workspace.importTempos.size(), 512u);
    analysis.sourceId = "analysed";
    // A noPulse result replaces the earlier estimate, and its text asks for a BPM.
    analysis.status = AudioTimingStatus::noPulse;
    workspace.rememberImportTempo(clip, analysis);
    EXPECT_EQ(workspace.importTempos.size(), 1u);
    EXPECT_EQ(workspace.clipSourceTempoText(clip).toStdString(),
              "Source tempo unknown: no reliable pulse found. Enter BPM to follow tempo.");

    // A clip that follows tempo states the tempo its saved timing implies.
    clip.tempoFollow.emplace();
    clip.tempoFollow->originalSource = asset;
    clip.tempoFollow->sourceFrameCount = 88'200; // two seconds
    clip.tempoFollow->sourceLengthTicks = 3'840; // four beats
    EXPECT_DOUBLE_EQ(workspace.clipSourceTempo(clip), 120.0);
    EXPECT_EQ(workspace.clipSourceTempoText(clip).toStdString(), "120.00 BPM (saved source timing).");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The quick audio take in a headless Workspace: the recorder on a stand-in input device fed with
// blocks by the test, the engine rendering only when the test asks, the import and placement on
// the job, and the WAV kept on disk, and named, whenever the take is not placed.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/PathDisplayText.h"

#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "engine/take/AudioRecorderTestAccess.h"
#include "platform/FilePaths.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using tests::failure;

constexpr std::string_view retainedAt = " The recording is retained at: ";

class QuickAudioTakeTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
        AudioRecorderTestAccess::useTestDevices(ws().audioRecorder, 2);
        ws().audioRecorder.setInput({ "Test", "Test input", 2 });
    }

    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& path : kept)
            fs::remove(path, ignored);
    }

    Workspace& ws() { return *workspace; }

    std::string status() { return ws().statusLine.getText().toStdString(); }

    void open(Song song)
    {
        ws().documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        ws().engine.loadSong(ws().documentSession.song(), false, 48'000.0);
        ws().refresh(); // the views follow the newly opened document before the take
    }

    void render(int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            ws().engine.processTestAudioBlock(left.data(), right.data(), 480);
    }

    // First press with the playhead at `seconds`; playback begins with the next rendered block.
    void startAt(double seconds)
    {
        ws().engine.seek(seconds);
        ws().toggleAudioRecording();
        ASSERT_TRUE(ws().audioRecorder.isRecording());
        render(1);
    }

    // What the input delivers: `seconds` of music after the lead-in the recorder heard before
    // playback began, in 128-frame blocks and one exact remainder.
    void deliverMusic(double seconds)
    {
        const double leadIn =
            std::max(ws().engine.playbackStartTime() - ws().audioRecorder.takeStartTime(), 0.0);
        auto frames = static_cast<int>(std::llround(leadIn * 48'000.0) + std::llround(seconds * 48'000.0));
        std::vector<float> samples(128, 0.25f);
        const std::array<const float*, 2> channels { samples.data(), samples.data() };
        while (frames > 0)
        {
            const int n = std::min(frames, 128);
            AudioRecorderTestAccess::inputCallback(ws().audioRecorder, channels.data(), 2, n);
            frames -= n;
        }
    }

    // Second press; the job and its completion run. Returns what the press raised, if anything.
    std::string stop()
    {
        const std::string refusal = failure([&] { ws().toggleAudioRecording(); });
        waitForWorkspaceJob(ws());
        waitForWorkspaceJob(ws());
        return refusal;
    }

    // The WAV path a message names after `prefix`; the file must still be there.
    fs::path retainedPath(const std::string& message, std::string_view prefix)
    {
        EXPECT_EQ(message.rfind(prefix, 0), 0U) << message;
        if (message.rfind(prefix, 0) != 0)
            return {};
        const fs::path path = message.substr(prefix.size());
        kept.push_back(path);
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        return path;
    }

    std::vector<float> left = std::vector<float>(480);
    std::vector<float> right = std::vector<float>(480);
    std::vector<fs::path> kept;
    std::unique_ptr<Workspace> workspace;
};

TEST_F(QuickAudioTakeTest, ATakePastTheEndExtendsTheSongAndIsOneUndoStep)
{
    open(tests::oneNoteSong(4, { { "keys", "Keys" } }));
    const Song before = ws().documentSession.song();
    ASSERT_NO_FATAL_FAILURE(startAt(6.0)); // tick 11,520
    deliverMusic(5.0);
    EXPECT_EQ(stop(), "accepted");

    EXPECT_EQ(status(), "Recorded audio added. Undo removes the take.");
    const Song& song = ws().documentSession.song();
    EXPECT_EQ(song.explicitEndTick, 21'120);
    EXPECT_EQ(song.arrangementBars, 6);
    ASSERT_EQ(song.tracks.size(), 2U);
    EXPECT_EQ(song.tracks[1].name, "Audio take");
    ASSERT_EQ(song.tracks[1].audioClips.size(), 1U);
    EXPECT_EQ(song.tracks[1].audioClips[0].start, 11'520);
    EXPECT_EQ(ws().selectedTrackIndex, 1);
    EXPECT_EQ(ws().selectedClipId, song.tracks[1].audioClips[0].id);

    // The WAV stays until a save holds the clip.
    ASSERT_EQ(ws().committedTakeFiles.size(), 1U);
    const fs::path wav = ws().committedTakeFiles[0].path;
    kept.push_back(wav);
    EXPECT_TRUE(fs::is_regular_file(wav));
    ws().syntheticFileChoices.push_back(juce::File((home.path() / "With take").string()));
    ws().save(true, {});
    waitForWorkspaceJob(ws());
    EXPECT_FALSE(ws().documentSession.hasUnsavedChanges()) << status();
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_TRUE(ws().committedTakeFiles.empty());

    ASSERT_TRUE(ws().documentSession.undo());
    EXPECT_TRUE(ws().documentSession.song() == before);
}

TEST_F(QuickAudioTakeTest, ATakeThatIsNotPlacedKeepsItsFileAndNamesIt)
{
    open(tests::oneNoteSong(4, { { "keys", "Keys" } }));
    const Song before = ws().documentSession.song();

    // Stopped before playback began: the input delivered less than the lead-in before the music.
    ws().engine.seek(1.0);
    ws().toggleAudioRecording();
    juce::Thread::sleep(50);
    render(1);
    ASSERT_GE(ws().engine.playbackStartTime() - ws().audioRecorder.takeStartTime(), 0.05);
    const std::vector<float> block(128, 0.25f);
    const std::array<const float*, 2> channels { block.data(), block.data() };
    AudioRecorderTestAccess::inputCallback(ws().audioRecorder, channels.data(), 2, 128);
    retainedPath(stop(), "The recording ended before music playback started. The recording is retained at: ");

    // The document edited during the take.
    ASSERT_NO_FATAL_FAILURE(startAt(1.0));
    deliverMusic(0.5);
    Song edited = ws().documentSession.song();
    edited.title = "Edited meanwhile";
    ws().documentSession.commitEdit(edited, ws().documentSession.captureEditContext({}, false), "Title");
    retainedPath(stop(),
                 "The project changed during recording. Import this take into the intended project. The "
                 "recording is retained at: ");
    ASSERT_TRUE(ws().documentSession.undo());

    // A plug-in's latency change reloads the song under the take.
    ASSERT_NO_FATAL_FAILURE(startAt(1.0));
    deliverMusic(0.5);
    ws().engine.loadSong(ws().documentSession.song(), false, 48'000.0);
    const std::string latency = stop();
    EXPECT_EQ(
        latency.rfind("Audio recording stopped because a plug-in changed its latency during the take.", 0),
        0U)
        << latency;

    // The job cancelled while it imports.
    ASSERT_NO_FATAL_FAILURE(startAt(1.0));
    deliverMusic(0.5);
    ws().storageStepHook = [this](std::string_view step)
    {
        if (step == "quick-take-import")
            ws().jobCancelRequested.store(true);
    };
    EXPECT_EQ(stop(), "accepted");
    ws().storageStepHook = nullptr;
    retainedPath(status(), "Take not added. Recording retained at: ");

    EXPECT_TRUE(ws().documentSession.song() == before);
}

TEST_F(QuickAudioTakeTest, AnExtensionPastTwoHoursIsRefusedOnTheJob)
{
    Song song = tests::oneNoteSong(1, { { "keys", "Keys" } });
    song.explicitEndTick = 13'824'000; // 7,200 s at 120 BPM
    open(song);
    const Song before = ws().documentSession.song();
    ASSERT_NO_FATAL_FAILURE(startAt(7'199.5)); // tick 13,823,040
    deliverMusic(1.0);
    EXPECT_EQ(stop(), "accepted");
    retainedPath(status(),
                 "This extension would exceed two hours. Use a shorter arrangement or a faster tempo. The "
                 "recording is retained at: ");
    EXPECT_TRUE(ws().documentSession.song() == before);
}

TEST_F(QuickAudioTakeTest, PathTextsRefuseOrReplaceBytesThatAreNotUtf8)
{
    const fs::path accented = fs::path(std::u8string(u8"/tmp/Récording ✓"));
    EXPECT_EQ(pathDisplayText(accented), juce::String(juce::CharPointer_UTF8("/tmp/R\xc3\xa9"
                                                                             "cording \xe2\x9c\x93")));
    const fs::path broken = fs::path("/tmp/take\xff.wav");
    EXPECT_THROW((void)platform::pathToUtf8(broken), std::system_error);
    EXPECT_EQ(pathDisplayText(broken), juce::String(juce::CharPointer_UTF8("/tmp/take\xef\xbf\xbd.wav")));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

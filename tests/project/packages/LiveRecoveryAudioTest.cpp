/*
 * Checks publishDirectoryPreservingLiveAudio, which runs an operation that renames or removes a
 * directory while audio sources opened on files inside it keep reading, and
 * retireStoragePreservingLiveAudio, which ties an owner object to the sources under a folder.
 * Before the operation, each file a live source reads is copied in blocks to a temporary file, the
 * copies are compared with the originals, and the sources are moved onto the copies. StageRecorder
 * hooks the stage observer to record the copy and validation stages and to change files or open
 * sources at a chosen one. The fixture makes a Recovery folder under temporary storage and
 * redirects the temporary folder, so copies() lists the copies a run left.
 */
#include "project/packages/LiveRecoveryAudio.h"

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioMediaStore.h"
#include "project/support/MediaTestSupport.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// 300,000 floats span two blocks, so the copy and the comparison each report two block stages.
constexpr std::uint64_t twoBlockFrames = 300'000; // 1.2 MB of float PCM: two copy blocks

std::vector<float> ramp(std::uint64_t frames, float step)
{
    // Values repeat every 1000 frames, and the step tells ramps of different files apart.
    std::vector<float> samples(frames);
    for (std::uint64_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(i % 1000) * step;
    return samples;
}

std::vector<float> readAll(const AudioPCMSource& source)
{
    // Sources here are mono, so one float per frame.
    std::vector<float> samples(source.frameCount());
    source.readFrames(0, source.frameCount(), samples.data());
    return samples;
}

// Overwrites the file's first bytes in place: same size, same file, new times.
void rewriteStart(const fs::path& path, const std::string& bytes)
{
    // Opened without truncation, so the file keeps its size and only its start is overwritten by
    // the pwrite at offset 0.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

// Records the stages of the runs on this thread, and lets a test act at one of them.
class StageRecorder
{
public:
    explicit StageRecorder(std::function<void(std::string_view, int)> atStage = {})
        : action(std::move(atStage))
    {
        // The observer replaced here is kept and put back by the destructor, so recorders can
        // nest.
        previous = exchangeLiveAudioStageObserver(
            [this](std::string_view stage)
            {
                stages.emplace_back(stage);
                if (action)
                    action(stage,
                           static_cast<int>(std::count(stages.begin(), stages.end(), std::string(stage))));
            });
    }
    // The installed observer captures this, so a copy or a move would leave it pointing at the old
    // object.
    StageRecorder(const StageRecorder&) = delete;
    StageRecorder& operator=(const StageRecorder&) = delete;
    ~StageRecorder() { exchangeLiveAudioStageObserver(std::move(previous)); }

    [[nodiscard]] int count(std::string_view stage) const
    {
        return static_cast<int>(std::count(stages.begin(), stages.end(), std::string(stage)));
    }

    std::vector<std::string> stages;

private:
    std::function<void(std::string_view, int)> action; // the stage and how often it was seen
    LiveAudioStageObserver previous;
};

class LiveRecoveryAudioTest : public ::testing::Test
{
protected:
    // Each test starts with an empty Recovery folder inside storage.
    void SetUp() override { fs::create_directory(recovery); }

    std::shared_ptr<AudioPCMSource> writeAndOpen(const fs::path& path, const std::vector<float>& samples)
    {
        tests::writeTestFile(path, tests::floatPcm(samples));
        return openSource(path, samples.size());
    }

    static std::shared_ptr<AudioPCMSource> openSource(const fs::path& path, std::uint64_t frames)
    {
        // All sources here are mono float at 48 kHz.
        return openAudioPCMSource(path, 1, true, frames, 48000, false);
    }

    [[nodiscard]] std::vector<fs::path> copies() const { return temporary.files(); }

    // A rename of the recovery folder, as a publication does, counting its runs.
    std::function<void()> moveRecoveryAway()
    {
        return [this]
        {
            // Counting runs lets a test prove the operation ran once, or not at all when the run
            // fails.
            ++operationRuns;
            fs::rename(recovery, storage / "Published");
        };
    }

    tests::TemporaryDirectory storage; // made before the temporary folder is redirected
    tests::ScopedTemporaryFolder temporary;
    // Declared after storage, because its path is built from it.
    fs::path recovery = storage / "Recovery";
    int operationRuns = 0;
};

TEST_F(LiveRecoveryAudioTest, WithoutLiveSourcesInsideTheOperationRunsAtOnce)
{
    fs::create_directory(storage / "Elsewhere");
    // This source reads a file outside the directory, so the run leaves it alone.
    const auto outside = writeAndOpen(storage / "Elsewhere" / "a.pcm", ramp(100, 0.001f));
    // A file in the directory that no source has open is not live and needs no copy.
    tests::writeTestFile(recovery / "idle.pcm", tests::floatPcm(ramp(100, 0.001f)));
    StageRecorder recorder;

    publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway());

    EXPECT_EQ(operationRuns, 1);
    EXPECT_TRUE(recorder.stages.empty());
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(tests::stateOf(outside).retainedFile, nullptr);
}

TEST_F(LiveRecoveryAudioTest, SourcesOfOneLiveFileShareOneVerifiedCopyAndKeepPlaying)
{
    const std::vector<float> samples = ramp(twoBlockFrames, 0.0005f);
    const auto first = writeAndOpen(recovery / "take.pcm", samples);
    // A second source on the same file.
    const auto second = openSource(recovery / "take.pcm", samples.size());
    StageRecorder recorder;

    publishDirectoryPreservingLiveAudio(recovery,
                                        [this]
                                        {
                                            ++operationRuns;
                                            fs::remove_all(recovery);
                                        });

    EXPECT_EQ(operationRuns, 1);
    // The first source copies its file in two blocks; the second starts and completes a copy with
    // no blocks of its own, since it shares the first copy; then the one copy is compared in two
    // blocks.
    const std::vector<std::string> expected { "copy-start",       "copy-block",       "copy-block",
                                              "copy-complete",    "copy-start",       "copy-complete",
                                              "validation-start", "validation-block", "validation-block" };
    EXPECT_EQ(recorder.stages, expected);
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(copies()[0].filename().string().rfind("quillvane-retained-pcm-", 0), 0u);
    EXPECT_EQ(fs::status(copies()[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The folder is gone, yet both sources read the same audio, each through its own descriptor
    // on the one copy.
    EXPECT_EQ(readAll(*first), samples);
    EXPECT_EQ(readAll(*second), samples);
    // Each source has its own descriptor but both hold the same retained file.
    EXPECT_NE(tests::stateOf(first).descriptor, tests::stateOf(second).descriptor);
    EXPECT_EQ(tests::stateOf(first).retainedFile, tests::stateOf(second).retainedFile);
    EXPECT_NE(tests::stateOf(first).retainedFile, nullptr);
}

TEST_F(LiveRecoveryAudioTest, ASwitchedSourceIsLeftAloneByLaterRuns)
{
    const std::vector<float> samples = ramp(1000, 0.001f);
    const auto source = writeAndOpen(recovery / "take.pcm", samples);
    // The first run moves the source onto a copy; the operation itself does nothing.
    publishDirectoryPreservingLiveAudio(recovery, [] {});
    ASSERT_EQ(copies().size(), 1u);

    // The same name again, now a different file: the switched source no longer reads it.
    tests::writeTestFile(recovery / "take.pcm", tests::floatPcm(ramp(1000, 0.002f)));
    StageRecorder recorder;
    // The source no longer reads the new file of that name, so the run finds nothing live: no
    // stages and no further copy.
    publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway());
    EXPECT_TRUE(recorder.stages.empty());
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(readAll(*source), samples);
}

// One way a live file is disturbed during a run, and the message that run is expected to fail
// with.
struct InterferenceCase
{
    const char* name;
    const char* stage; // where the live file is touched
    // Which occurrence of the stage the file is touched at, counting from 1.
    int occurrence;
    bool sameBytes;      // rewritten with the bytes it already holds
    bool grow;           // appended to instead
    const char* failure; // what the run reports
};

TEST_F(LiveRecoveryAudioTest, ALiveFileThatChangesDuringTheRunStopsItBeforeAnythingIsSwitched)
{
    constexpr const char* changed = "Live recovery audio changed while it was being preserved.";
    constexpr const char* writing = "Cannot preserve live audio while another application is writing it";
    const InterferenceCase cases[] = {
        { "rewritten during the copy", "copy-block", 1, false, false, changed },
        { "grown during the copy", "copy-block", 2, false, true, changed },
        { "rewritten before the comparison", "validation-start", 1, false, false, changed },
        { "touched with its own bytes during the comparison", "validation-block", 2, true, false, writing },
    };
    for (const InterferenceCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A folder per case: a worker may still hold the previous case's source for a moment.
        const fs::path folder = recovery / testCase.name;
        fs::create_directory(folder);
        const fs::path path = folder / "take.pcm";
        const std::vector<float> samples = ramp(twoBlockFrames, 0.0005f);
        const auto source = writeAndOpen(path, samples);
        // Kept to show that the failed run left the source on its original descriptor.
        const int liveDescriptor = tests::stateOf(source).descriptor;
        StageRecorder recorder(
            [&](std::string_view stage, int seen)
            {
                // The action fires only once, at the chosen occurrence of the chosen stage.
                if (stage != testCase.stage || seen != testCase.occurrence)
                    return;
                if (testCase.grow)
                {
                    // Four bytes appended, so the file grows.
                    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
                    return;
                }
                // One float over the first sample: either the value already there, 0 from the
                // ramp, or 0.75.
                rewriteStart(path, tests::floatPcm(testCase.sameBytes ? std::vector<float> { samples[0] }
                                                                      : std::vector<float> { 0.75f }));
            });

        std::string failure = "no failure";
        try
        {
            publishDirectoryPreservingLiveAudio(folder, moveRecoveryAway());
        }
        catch (const std::exception& error)
        {
            failure = error.what();
        }
        // Only the message's start is compared, since the writing message goes on after it.
        EXPECT_EQ(failure.substr(0, std::string(testCase.failure).size()), testCase.failure);
        // A disturbed run never runs the operation, removes its copies and leaves the source as it
        // was.
        EXPECT_EQ(operationRuns, 0);
        EXPECT_TRUE(copies().empty());
        EXPECT_EQ(tests::stateOf(source).descriptor, liveDescriptor);
        EXPECT_EQ(tests::stateOf(source).retainedFile, nullptr);
    }
}

TEST_F(LiveRecoveryAudioTest, TheTemporaryFolderMustLieOutsideTheDirectory)
{
    const auto source = writeAndOpen(recovery / "take.pcm", ramp(100, 0.001f));
    fs::create_directory(recovery / "tmp");
    // TMPDIR is pointed inside the directory to be renamed and restored after the attempt.
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", (recovery / "tmp").c_str(), 1);
    const std::string failure = tests::failureOf<std::runtime_error>(
        [&] { publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway()); });
    ::setenv("TMPDIR", previous.c_str(), 1);

    EXPECT_EQ(failure, "Temporary audio storage must be outside the directory being renamed.");
    EXPECT_EQ(operationRuns, 0);
    // The refused run wrote nothing to that temporary folder.
    EXPECT_TRUE(fs::is_empty(recovery / "tmp"));
}

TEST_F(LiveRecoveryAudioTest, ASourceOpenedDuringTheComparisonIsCopiedAndEverythingComparedAgain)
{
    const std::vector<float> firstSamples = ramp(1000, 0.001f);
    const std::vector<float> lateSamples = ramp(2000, 0.002f);
    const auto first = writeAndOpen(recovery / "first.pcm", firstSamples);
    tests::writeTestFile(recovery / "late.pcm", tests::floatPcm(lateSamples));
    std::shared_ptr<AudioPCMSource> late;
    StageRecorder recorder(
        [&](std::string_view stage, int seen)
        {
            // Another thread opens it while the run has let go of the registry.
            if (stage == "validation-start" && seen == 1)
                std::thread([&] { late = openSource(recovery / "late.pcm", lateSamples.size()); }).join();
        });

    publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway());

    // The source opened during the first comparison gets its own copy pass, and everything is
    // compared again.
    EXPECT_EQ(recorder.count("copy-start"), 2);
    EXPECT_EQ(recorder.count("validation-start"), 2);
    // The first pass compares one block, the second one block for each file.
    EXPECT_EQ(recorder.count("validation-block"), 3); // first, then first and late
    EXPECT_EQ(copies().size(), 2u);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(readAll(*first), firstSamples);
    EXPECT_EQ(readAll(*late), lateSamples);
}

TEST_F(LiveRecoveryAudioTest, SourcesThatKeepAppearingEndTheRunAfterSixteenPasses)
{
    // Twelve files, more than the passes will open, so every pass finds a new one.
    for (int i = 0; i < 12; ++i)
        tests::writeTestFile(recovery / (std::to_string(i) + ".pcm"), tests::floatPcm(ramp(100, 0.001f)));
    const auto first = openSource(recovery / "0.pcm", 100);
    std::vector<std::shared_ptr<AudioPCMSource>> opened;
    StageRecorder recorder(
        [&](std::string_view stage, int seen)
        {
            // Each comparison start opens the file named by that start's count, so every pass
            // meets a new live source.
            if (stage == "validation-start")
                std::thread(
                    [&] { opened.push_back(openSource(recovery / (std::to_string(seen) + ".pcm"), 100)); })
                    .join();
        });

    EXPECT_EQ(tests::failureOf<std::runtime_error>(
                  [&] { publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway()); }),
              "Audio sources kept changing while preparing recovery. Save again after they finish loading.");
    // The run gives up after its eighth comparison start.
    EXPECT_EQ(recorder.count("validation-start"), 8);
    EXPECT_EQ(operationRuns, 0);
    EXPECT_TRUE(copies().empty());
    // The giving-up run leaves the first source on its original file.
    EXPECT_EQ(tests::stateOf(first).retainedFile, nullptr);
}

TEST_F(LiveRecoveryAudioTest, OpeningASourceInsideTheOperationIsRefusedInsteadOfDeadlocking)
{
    const auto source = writeAndOpen(recovery / "take.pcm", ramp(100, 0.001f));
    tests::writeTestFile(storage / "other.pcm", tests::floatPcm(ramp(100, 0.001f)));
    std::string refusal;
    publishDirectoryPreservingLiveAudio(recovery,
                                        [&] {
                                            // Inside the operation, opening any source on this
                                            // thread throws instead of blocking.
                                            refusal = tests::failureOf<std::logic_error>(
                                                [&] { (void)openSource(storage / "other.pcm", 100); });
                                        });
    EXPECT_EQ(refusal, "Audio media cannot be opened while this thread preserves live recovery audio.");
    // Outside the run the thread opens sources again.
    EXPECT_NE(openSource(storage / "other.pcm", 100), nullptr);
}

TEST_F(LiveRecoveryAudioTest, AFailingOperationLeavesTheSourcesOnTheirVerifiedCopies)
{
    const std::vector<float> samples = ramp(1000, 0.001f);
    const auto source = writeAndOpen(recovery / "take.pcm", samples);
    // The operation's exception reaches the caller unchanged.
    EXPECT_EQ(
        tests::failureOf<std::runtime_error>(
            [&]
            { publishDirectoryPreservingLiveAudio(recovery, [] { throw std::runtime_error("moved"); }); }),
        "moved");
    // The sources were switched before the operation ran, and they stay on their copies after it
    // fails.
    EXPECT_NE(tests::stateOf(source).retainedFile, nullptr);
    fs::remove_all(recovery);
    EXPECT_EQ(readAll(*source), samples);
}

TEST_F(LiveRecoveryAudioTest, RetirementAttachesTheOwnerToEverySourceReadingItsFolder)
{
    fs::create_directory(storage / "Lease");
    auto leased = writeAndOpen(storage / "Lease" / "take.pcm", ramp(100, 0.001f));
    const auto outside = writeAndOpen(recovery / "other.pcm", ramp(100, 0.001f));
    auto owner = std::make_shared<int>(7);

    // Retirement refuses a null owner and an empty operation.
    EXPECT_EQ(tests::failureOf<std::invalid_argument>(
                  [&] { retireStoragePreservingLiveAudio(storage / "Lease", nullptr, [] {}, {}); }),
              "Storage retirement requires an owner.");
    EXPECT_EQ(tests::failureOf<std::invalid_argument>(
                  [&] { retireStoragePreservingLiveAudio(storage / "Lease", owner, {}, {}); }),
              "Storage publication requires an operation.");

    retireStoragePreservingLiveAudio(storage / "Lease", owner, [&] { ++operationRuns; }, {});
    EXPECT_EQ(operationRuns, 1);
    // The test's reference plus the one the leased source holds.
    EXPECT_EQ(owner.use_count(), 2);
    // Retirement makes no copies.
    EXPECT_TRUE(copies().empty());
    ASSERT_EQ(tests::stateOf(leased).owners.size(), 1u);
    EXPECT_EQ(tests::stateOf(leased).owners[0].get(), owner.get());
    // Sources outside the retired folder get no owner.
    EXPECT_TRUE(tests::stateOf(outside).owners.empty());

    // The source alone keeps the owner alive, and lets go of it when it goes. The media store's
    // workers may hold a source for a moment during their passes; paused, they hold none.
    const std::weak_ptr<int> watched = owner;
    owner.reset();
    // The source's reference alone keeps the owner alive.
    EXPECT_FALSE(watched.expired());
    const MediaWorkerPause pause;
    leased.reset();
    EXPECT_TRUE(watched.expired());
}

TEST_F(LiveRecoveryAudioTest, ACopyReleasedOutsideARunIsDeletedByTheReaper)
{
    auto source = writeAndOpen(recovery / "take.pcm", ramp(1000, 0.001f));
    publishDirectoryPreservingLiveAudio(recovery, moveRecoveryAway());
    ASSERT_EQ(copies().size(), 1u);
    const fs::path copy = copies()[0];

    source.reset();
    // The copy is not removed at once when its last source goes; the reaper removes it later, so
    // the check polls.
    EXPECT_TRUE(tests::eventually([&copy] { return !fs::exists(copy); }));
}

TEST(LiveRecoveryAudioShutdown, AfterShutdownACopyIsDeletedWhereItIsReleased)
{
    // A fresh process: a fork of this one could inherit a lock held by one of its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After the store shuts down, the copy must be gone as soon as its source is released, with no
    // polling.
    EXPECT_EXIT(
        {
            // std::exit skips destructors: everything that cleans up lives in the lambda.
            const bool deletedAtOnce = []
            {
                tests::TemporaryDirectory storage;
                tests::ScopedTemporaryFolder temporary;
                fs::create_directory(storage / "Recovery");
                tests::writeTestFile(storage / "Recovery" / "take.pcm", tests::floatPcm(ramp(100, 0.001f)));
                auto source =
                    openAudioPCMSource(storage / "Recovery" / "take.pcm", 1, true, 100, 48000, false);
                publishDirectoryPreservingLiveAudio(storage / "Recovery", [] {});
                // The run has to leave exactly one copy, or there is nothing for the release to
                // delete.
                const bool copied = temporary.files().size() == 1;
                AudioMediaStore::instance().shutdown();
                source.reset();
                return copied && temporary.files().empty();
            }();
            std::exit(deletedAtOnce ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

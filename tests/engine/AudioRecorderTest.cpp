/*
 * Tests the recorder's take lifecycle without real audio hardware. A test-access friend opens a
 * take writer directly, injects audio blocks, fakes device start and error callbacks, and presets
 * counters and free space. Each test points TMPDIR at its own scratch folder for its whole run,
 * and takeFiles() lists the take files in the private media folder. Together these let a test
 * assert exactly which take files exist after each refusal, fault, cancel or finish. The cases
 * cover refused requests, the file's name and permissions, the disk-space check, fault messages,
 * the two-hour limit and a callback path that neither allocates nor locks.
 */
#include "engine/take/AudioRecorder.h"
#include "engine/take/AudioRecorderTestAccess.h"

#include "platform/FileFaults.h"
#include "project/media/MediaFiles.h"
#include "support/AllocationProbe.h"
#include "support/FileFaultScope.h"
#include "support/LockProbe.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Access = AudioRecorderTestAccess;

// Keeps only entries whose name starts with "Quillvane-take-": rfind with position 0 can match
// only at the start, so it works as a prefix test. The order is that of directory_iterator, which
// is unspecified.
std::vector<std::filesystem::path> takeFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(privateMediaDirectory()))
        if (entry.path().filename().string().rfind("Quillvane-take-", 0) == 0)
            files.push_back(entry.path());
    return files;
}

// The result of stat is not checked, so a missing path yields the zero-initialised mode and this
// returns 0.
unsigned permissionsOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// Interrupted takes report this sentence on its own when no frame was written, or as the start of
// a longer message that names a retained file.
const std::string interrupted = "The audio input stopped, reported an error or changed during recording. The "
                                "interrupted take was not added.";

// Each test gets its own temporary folder, so the take folder holds only its own files even
// while other test programs run beside it.
class AudioRecorderTest : public ::testing::Test
{
protected:
    // The old TMPDIR is saved, or nullopt when it is unset, so TearDown can restore it or remove
    // it exactly.
    void SetUp() override
    {
        const char* current = std::getenv("TMPDIR");
        previous_ = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
        ::setenv("TMPDIR", scratch_.path().c_str(), 1);
        // An ASSERT in SetUp ends the test at once if take files are already present, so later
        // emptiness checks can be trusted.
        ASSERT_TRUE(takeFiles().empty());
    }
    void TearDown() override
    {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    tests::TemporaryDirectory scratch_;
    std::optional<std::string> previous_;
};

TEST_F(AudioRecorderTest, RefusesBadRequestsBeforeTouchingADevice)
{
    AudioRecorder recorder;
    // A fractional count-in and a NaN count-in get the same refusal, and neither opens a device.
    for (const double countIn : { 0.5, std::nan("") })
        EXPECT_EQ(tests::failure([&] { recorder.startTake(countIn); }),
                  "Start audio recording without a count-in.");
    EXPECT_EQ(tests::failure(
                  [&] {
                      // Three channels is refused; only mono (1) and stereo (2) pass.
                      recorder.setInput({ "", "", 3 });
                  }),
              "Choose mono or stereo audio recording.");
    EXPECT_EQ(tests::failure(
                  [&] {
                      // A device type given without a device name is refused.
                      recorder.setInput({ "Test", "", 1 });
                  }),
              "Choose a complete input device or the system default input.");
    // A complete input is stored and read back unchanged.
    recorder.setInput({ "Test", "Test input", 2 });
    EXPECT_EQ(recorder.input(), (AudioRecorderInput { "Test", "Test input", 2 }));

    // The take writer is opened directly, so the recorder is recording with no device. Changing
    // the input and starting a second take are then refused, and the running take is left alone.
    Access::openTakeWriter(recorder, 48000.0, 2);
    EXPECT_EQ(tests::failure([&] { recorder.setInput({}); }),
              "Finish the audio take before changing its input.");
    EXPECT_EQ(tests::failure([&] { recorder.startTake(0.0); }), "An audio take is already recording.");
    EXPECT_TRUE(recorder.isRecording()) << "the take goes on";
    // Cancelling an unfinished take deletes its file, so no take file remains.
    recorder.cancelTake();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(takeFiles().empty()) << "a cancelled take leaves nothing";
}

TEST_F(AudioRecorderTest, RecordsAStereoTakeToAPrivateWavFile)
{
    AudioRecorder recorder;
    Access::openTakeWriter(recorder, 48000.0, 2);
    // Ten blocks give 1280 frames, so each injected block is 128 frames; 1280 / 48000 is about
    // 0.0267 seconds.
    for (int i = 0; i < 10; ++i)
        Access::injectBlock(recorder, 0.25f, -0.5f);
    EXPECT_NEAR(recorder.recordedSeconds(), 1280.0 / 48000.0, 1e-12);
    const std::filesystem::path path = recorder.finishTake();
    Access::PathGuard guard(path);
    // The name is the fixed prefix, 32 lowercase hexadecimal characters and ".wav".
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("Quillvane-take-[0-9a-f]{32}\\.wav")));
    EXPECT_EQ(path.parent_path(), privateMediaDirectory());
    // The file is readable and writable by its owner only (0600), and its folder is open to its
    // owner only (0700).
    EXPECT_EQ(permissionsOf(path), 0600U);
    EXPECT_EQ(permissionsOf(path.parent_path()), 0700U);
    // The check compares the frame count, the channel count and the sample values of both
    // channels. A wrong right-channel value makes it throw the message that follows.
    EXPECT_NO_THROW(checkQuickTakePrefix(path, 1280, 2, 0.25f, -0.5f));
    EXPECT_EQ(tests::failure([&] { checkQuickTakePrefix(path, 1280, 2, 0.25f, -0.25f); }),
              "Quick recording changed the retained samples.");
    // Cancelling after a finish leaves the returned file in place.
    recorder.cancelTake();
    EXPECT_TRUE(std::filesystem::exists(path)) << "the finished take belongs to the caller";
}

TEST_F(AudioRecorderTest, StartsTakesOnTheSelectedDevice)
{
    AudioRecorder recorder;
    Access::useTestDevices(recorder, 1);
    recorder.setInput({ "Test", "Test input", 2 });
    // The test device set up here refuses a stereo request, and the refusal creates no file.
    EXPECT_EQ(tests::failure([&] { recorder.startTake(0.0); }),
              "This input does not provide the requested channels. Choose mono or another input device.");
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(takeFiles().empty());

    // A wrong device type and a wrong device name are reported with different messages.
    recorder.setInput({ "Other", "Test input", 1 });
    EXPECT_EQ(tests::failure([&] { recorder.startTake(0.0); }),
              "The selected audio input driver is unavailable. Choose another input.");
    recorder.setInput({ "Test", "Gone", 1 });
    EXPECT_EQ(tests::failure([&] { recorder.startTake(0.0); }),
              "The selected audio input is disconnected. Reconnect it or choose another input.");

    // Mono on the listed device starts a real take; one injected block writes 128 frames.
    recorder.setInput({ "Test", "Test input", 1 });
    recorder.startTake(0.0);
    EXPECT_TRUE(recorder.isRecording());
    Access::injectBlock(recorder, 0.125f, 0.0f);
    const std::filesystem::path path = recorder.finishTake();
    Access::PathGuard guard(path);
    EXPECT_NO_THROW(checkQuickTakePrefix(path, 128, 1, 0.125f, 0.0f))
        << "finishing stops the device: no fault";

    // The inputs are listed as (type, name) pairs.
    const auto inputs = recorder.availableInputs();
    ASSERT_EQ(inputs.size(), 1U);
    EXPECT_EQ(inputs[0], (std::pair<std::string, std::string> { "Test", "Test input" }));
}

TEST_F(AudioRecorderTest, NeedsRoomForTwoHoursBeforeMakingAFile)
{
    // These figures equal 7200 s × 48000 × channels × 3 bytes + 16,777,216 bytes: 2,073,600,000 +
    // 16,777,216 for stereo and 1,036,800,000 + 16,777,216 for mono.
    for (const auto& [channels, needed] : { std::pair { 2, 2090377216ULL }, std::pair { 1, 1053577216ULL } })
    {
        AudioRecorder recorder;
        // One byte short is refused before any file is made. The exact amount is accepted.
        Access::setAvailableSpace(recorder, needed - 1);
        EXPECT_EQ(tests::failure([&] { Access::openTakeWriter(recorder, 48000.0, channels); }),
                  "Not enough free disk space to record an audio take of up to two hours.");
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_TRUE(takeFiles().empty());
        Access::setAvailableSpace(recorder, needed);
        Access::openTakeWriter(recorder, 48000.0, channels);
        EXPECT_TRUE(recorder.isRecording());
        recorder.cancelTake();
    }
}

TEST_F(AudioRecorderTest, ReportsEveryFaultOfATake)
{
    {
        AudioRecorder recorder;
        Access::openTakeWriter(recorder, 48000.0, 2);
        // Finishing a take that received no frames throws. The file is gone once this scoped
        // recorder is destroyed.
        EXPECT_EQ(tests::failure([&] { (void)recorder.finishTake(); }),
                  "The input device did not deliver any audio. Check the selected input and microphone "
                  "permissions.");
    }
    EXPECT_TRUE(takeFiles().empty()) << "a failed take's file goes with the recorder";

    // A device restart at the same rate after frames: the prefix is kept and named.
    AudioRecorder recorder;
    Access::openTakeWriter(recorder, 48000.0, 2);
    // The fake device has two active inputs. The first aboutToStart only registers it, and a
    // second one at the same rate after frames counts as a restart fault.
    Access::Device device("Test input", "Test", 2);
    device.activeInputs.setRange(0, 2, true);
    Access::aboutToStart(recorder, &device); // the registration call
    Access::injectBlock(recorder, 0.25f, -0.5f);
    Access::aboutToStart(recorder, &device);
    // The fault stops writing, so the retained file holds only the first block's 128 frames.
    Access::injectBlock(recorder, 0.75f, 0.75f); // refused after the fault
    const std::string message = tests::failure([&] { (void)recorder.finishTake(); });
    const std::string prefix = interrupted + " The recorded portion is retained at: ";
    // The retained path lies between the fixed prefix and " Import it"; it is cut out of the
    // message and checked as a real file.
    ASSERT_EQ(message.rfind(prefix, 0), 0U) << message;
    const std::filesystem::path kept =
        message.substr(prefix.size(), message.find(" Import it") - prefix.size());
    Access::PathGuard guard(kept);
    EXPECT_NO_THROW(checkQuickTakePrefix(kept, 128, 2, 0.25f, -0.5f));
    EXPECT_EQ(message.substr(message.find(" Import it")),
              " Import it and check its timing manually, or reconnect the input and record again.");

    // The same fault before any frame: no path, and the file is deleted later.
    Access::openTakeWriter(recorder, 48000.0, 2);
    Access::error(recorder);
    EXPECT_EQ(tests::failure([&] { (void)recorder.finishTake(); }), interrupted);
    // Cancelling removes that second file, so the only take file left is the one named in the
    // earlier message.
    recorder.cancelTake();
    EXPECT_EQ(takeFiles(), std::vector<std::filesystem::path> { kept });
}

TEST_F(AudioRecorderTest, StopsAtTwoHoursAndOnWriteFailures)
{
    AudioRecorder recorder;
    Access::openTakeWriter(recorder, 48000.0, 2);
    // 345,599,872 is 345,600,000 − 128, so one 128-frame block reaches exactly 7200 s at 48 kHz.
    // The next block goes past the limit, and the take is refused.
    Access::presetFramesWritten(recorder, 345599872);
    Access::injectBlock(recorder, 0.1f, 0.1f);
    EXPECT_EQ(recorder.recordedSeconds(), 7200.0);
    Access::injectBlock(recorder, 0.1f, 0.1f);
    EXPECT_EQ(tests::failure([&] { (void)recorder.finishTake(); }),
              "The recording exceeded disk throughput or two hours. The incomplete take was not added.");

    tests::FileFaultScope faults;
    Access::openTakeWriter(recorder, 48000.0, 2);
    // A stream write is made to fail with ENOSPC while the recorder writes.
    platform::detail::armFileFault(platform::FileFault::write, 1, ENOSPC);
    // 200 blocks × 128 frames × 2 channels is 51,200 samples, more than 32,768 bytes at any sample
    // width, so the stream must flush and meets the armed fault.
    for (int i = 0; i < 200; ++i) // more than the stream's 32 KiB buffer
        Access::injectBlock(recorder, 0.1f, 0.1f);
    EXPECT_EQ(tests::failure([&] { (void)recorder.finishTake(); }),
              "The recording could not be written completely. Check disk space and permissions; the "
              "incomplete take "
              "was not added.");
    // Cancelling after the failed finish clears the take before the next test.
    recorder.cancelTake();
}

TEST_F(AudioRecorderTest, TheCallbackNeitherAllocatesNorLocks)
{
    AudioRecorder recorder;
    Access::openTakeWriter(recorder, 48000.0, 2);
    {
        // Only the 1000 injected blocks run inside the counters' scope. Opening the take before it
        // and finishing after it may allocate.
        tests::AllocationCounter allocations;
        tests::LockCounter locks;
        for (int i = 0; i < 1000; ++i)
            Access::injectBlock(recorder, 0.2f, -0.2f);
        EXPECT_EQ(allocations.allocations(), 0U);
        EXPECT_EQ(locks.locks(), 0U);
        EXPECT_EQ(locks.tryLocks(), 0U);
    }
    const std::filesystem::path path = recorder.finishTake();
    Access::PathGuard guard(path);
    // 1000 blocks × 128 frames gives the 128,000 frames checked here.
    EXPECT_NO_THROW(checkQuickTakePrefix(path, 128000, 2, 0.2f, -0.2f));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

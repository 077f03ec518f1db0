/*
 * Drives AudioRecorder through its test access with a 48,000 Hz test device and hand-made input
 * blocks, covering five kinds of quick take. Interrupted takes are refused, but keep what was
 * captured before the interruption and name a recovery path. Healthy silent, sparse and stereo
 * takes are accepted. Empty or cancelled takes leave no file. Impossible input rates are refused
 * before a take file exists. Each case builds its own recorder and device, calls the device
 * callbacks in a chosen order, then inspects the recording state, the refusal text and the file on
 * disk.
 */
#include "selfcheck/recorder/QuickRecorderChecks.h"

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "engine/take/AudioRecorder.h"
#include "engine/take/AudioRecorderTestAccess.h"

#include <array>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

using Access = AudioRecorderTestAccess;
using quillvane_test::expect;

// Each prefix check expects exactly one block of this many frames in the file.
constexpr int blockFrames = 128;
// Distinct left and right levels let a prefix check tell which input reached which file channel.
constexpr float standardLeft = 0.25f;
constexpr float standardRight = -0.5f;

// The stand-in device of every case: 48,000 Hz with the given active inputs (input 0 unless a
// case says otherwise).
std::unique_ptr<Access::Device> makeDevice(std::initializer_list<int> inputs = { 0 })
{
    auto device = std::make_unique<Access::Device>("Synthetic quick recorder", "Test");
    device->sampleRate = 48000.0;
    // Cleared before the listed bits are set, so { 1 } leaves input 0 inactive.
    device->activeInputs.clear();
    for (const int input : inputs)
        device->activeInputs.setBit(input);
    return device;
}

void restore(Access::Device& device)
{
    // Returns the device to what makeDevice() with its defaults gives, undoing any rate or input
    // change interrupt made.
    device.sampleRate = 48000.0;
    device.activeInputs.clear();
    device.activeInputs.setBit(0);
}

// One block on `channels` inputs: `left` on the first, `right` on the second.
void deliverBlock(AudioRecorder& recorder, int channels, float left, float right)
{
    // Both buffers are always filled, but the callback is told how many channels to read, so with
    // channels = 1 only left is passed.
    std::array<float, blockFrames> first {};
    std::array<float, blockFrames> second {};
    first.fill(left);
    second.fill(right);
    const std::array<const float*, 2> inputs { first.data(), second.data() };
    Access::inputCallback(recorder, inputs.data(), channels, blockFrames);
}

void removeFile(const std::filesystem::path& path)
{
    // Removal errors are swallowed, and an empty path, which takePath gives when no take was
    // prepared, is skipped.
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(path, ignored);
}

// The refusal finishTake gives, or nothing when it returned.
std::optional<std::string> refusalOfFinish(AudioRecorder& recorder)
{
    try
    {
        const std::filesystem::path accepted = recorder.finishTake();
        // An accepted take's file is removed at once, since callers only need to know it was
        // accepted.
        removeFile(accepted);
        return std::nullopt;
    }
    catch (const std::exception& error)
    {
        return std::string(error.what());
    }
}

void interrupt(int kind, AudioRecorder& recorder, Access::Device& device)
{
    // 0 is a device stop and 1 a device error. 2 to 6 restart the device with a new rate, a moved
    // input, unchanged settings, a NaN rate or no device. 7 delivers a block whose only channel
    // pointer is null. Any higher kind sends a two-channel block to the mono take.
    switch (kind)
    {
        case 0:
            Access::stopped(recorder);
            break;
        case 1:
            Access::error(recorder, "Injected device failure");
            break;
        case 2:
            device.sampleRate = 44100.0;
            Access::aboutToStart(recorder, &device);
            break;
        case 3:
            device.activeInputs.clear();
            device.activeInputs.setBit(1);
            Access::aboutToStart(recorder, &device);
            break;
        case 4: // a restart with nothing changed still breaks the take's timeline
            Access::aboutToStart(recorder, &device);
            break;
        case 5:
            device.sampleRate = std::numeric_limits<double>::quiet_NaN();
            Access::aboutToStart(recorder, &device);
            break;
        case 6:
            Access::aboutToStart(recorder, nullptr);
            break;
        case 7:
        {
            const float* const missing[] = { nullptr };
            Access::inputCallback(recorder, missing, 1, blockFrames);
            break;
        }
        default: // a two-channel block for the mono take
            deliverBlock(recorder, 2, standardLeft, standardRight);
            break;
    }
}

void checkInterruptedTakeKeepsItsPrefix(int kind)
{
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = makeDevice();
    Access::beginTake(*recorder, *device);
    // One block before the interruption gives the file a known prefix.
    deliverBlock(*recorder, 1, standardLeft, standardRight);
    // Read while the take is live. This file must survive the refusal.
    const std::filesystem::path retained = Access::takePath(*recorder);

    interrupt(kind, *recorder, *device);
    // The device is restored and restarted, so the next block arrives through a healthy device,
    // and only the recorder's own state can keep it out of the file.
    restore(*device);
    Access::aboutToStart(*recorder, device.get());
    deliverBlock(*recorder, 1, standardLeft, standardRight); // after the interruption: not written

    const std::optional<std::string> refusal = refusalOfFinish(*recorder);
    // The refusal must contain the retained file's path, so the path is turned into text from its
    // UTF-8 bytes for the search.
    const std::string retainedText = juce::String(juce::CharPointer_UTF8(retained.c_str())).toStdString();
    expect(refusal.has_value() && !recorder->isRecording() &&
               refusal->find("interrupted take was not added") != std::string::npos &&
               refusal->find(retainedText) != std::string::npos,
           "An interrupted quick take was accepted or omitted its recovery path.");
    // The file must hold exactly the one 128-frame mono block sent before the interruption.
    checkQuickTakePrefix(retained, blockFrames, 1, standardLeft, standardRight);
    recorder->cancelTake(); // the retained file is the user's now: nothing to delete
    // Checked again to show that cancelTake neither deleted nor truncated the file.
    checkQuickTakePrefix(retained, blockFrames, 1, standardLeft, standardRight);

    // The same recorder must take and accept a fresh recording afterwards.
    Access::beginTake(*recorder, *device);
    Access::deliver(*recorder, standardLeft, standardRight);
    const std::filesystem::path next = recorder->finishTake();
    checkQuickTakePrefix(next, blockFrames, 1, standardLeft, standardRight);
    // A stop followed by a late error, after the take was finished, must not be counted as an
    // interruption.
    Access::stopped(*recorder);
    Access::error(*recorder, "Late error after intentional stop");
    expect(Access::interruption(*recorder) == 0,
           "Intentional quick-recording stop was mistaken for a device failure.");

    removeFile(next);
    // Recorder and device are destroyed before the last check, so teardown must also leave the
    // retained file intact.
    device.reset();
    recorder.reset();
    checkQuickTakePrefix(retained, blockFrames, 1, standardLeft, standardRight);
    removeFile(retained);
}

void checkHealthyInputIsAccepted(bool stereo)
{
    auto recorder = std::make_unique<AudioRecorder>();
    // Mono activates only input 1, so the single file channel must come from a non-first input.
    // Stereo activates inputs 0 and 1.
    auto device = stereo ? makeDevice({ 0, 1 }) : makeDevice({ 1 });
    Access::beginTake(*recorder, *device);
    if (stereo)
        deliverBlock(*recorder, 2, standardLeft, standardRight);
    else
        deliverBlock(*recorder, 1, 0.0f, 0.0f);
    const std::filesystem::path take = recorder->finishTake();
    if (stereo)
        checkQuickTakePrefix(take, blockFrames, 2, standardLeft, standardRight);
    else
        checkQuickTakePrefix(take, blockFrames, 1, 0.0f, standardRight);
    Access::stopped(*recorder);
    Access::error(*recorder, "Late error after intentional stop");
    expect(!recorder->isRecording() && Access::interruption(*recorder) == 0,
           "A healthy silent, sparse or stereo input was rejected during intentional stop.");
    removeFile(take);
}

void checkEmptyInterruptedTakeLeavesNothing()
{
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = makeDevice();
    Access::beginTake(*recorder, *device);
    const std::filesystem::path path = Access::takePath(*recorder);
    // Stopped before any block arrives, so the interrupted take has no audio to recover.
    Access::stopped(*recorder);

    const std::optional<std::string> refusal = refusalOfFinish(*recorder);
    // Refused, but with no "retained at:" part, because nothing exists to recover.
    expect(refusal.has_value() && !recorder->isRecording() &&
               refusal->find("interrupted take was not added") != std::string::npos &&
               refusal->find("retained at:") == std::string::npos,
           "An empty interrupted quick take was accepted or promised an empty recovery file.");
    recorder->cancelTake();
    // Existence is read before removeFile tidies up, so the check sees only what cancelTake did.
    const bool left = std::filesystem::exists(path);
    removeFile(path);
    expect(!left, "An empty interrupted quick take was not cleaned up.");
}

void checkCancelLeavesNothing()
{
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = makeDevice();
    Access::beginTake(*recorder, *device);
    const std::filesystem::path path = Access::takePath(*recorder);
    // Cancel first, then a device stop: the stop must not count as an interruption of the
    // cancelled take.
    recorder->cancelTake();
    Access::stopped(*recorder);
    expect(!recorder->isRecording() && !std::filesystem::exists(path) && Access::interruption(*recorder) == 0,
           "Quick recording cancellation faulted or retained an unpromised temporary take.");
}

void checkImpossibleRateIsRefused(double rate)
{
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = makeDevice();
    bool refused = false;
    try
    {
        // The rate under test is passed explicitly, while the device itself stays at 48,000 Hz.
        Access::beginTake(*recorder, *device, rate);
    }
    catch (const std::exception&)
    {
        refused = true;
    }
    // An empty path shows the refusal came before any take file was prepared.
    const std::filesystem::path path = Access::takePath(*recorder);
    // If beginTake did not refuse, the take is cancelled so no file is left behind.
    if (!refused)
        recorder->cancelTake();
    expect(refused && !recorder->isRecording() && path.empty(),
           "Quick recording accepted an invalid input rate before preparing its WAV.");
}

} // namespace

void runQuickRecorderChecks()
{
    // Kinds 0 to 7 take the named branches of interrupt, and 8 takes the default one, a
    // two-channel block.
    for (int kind = 0; kind <= 8; ++kind)
        checkInterruptedTakeKeepsItsPrefix(kind);
    checkHealthyInputIsAccepted(false);
    checkHealthyInputIsAccepted(true);
    checkEmptyInterruptedTakeLeavesNothing();
    checkCancelLeavesNothing();
    for (const double rate : { 0.0, 4000.0, 384000.0, std::numeric_limits<double>::quiet_NaN() })
        checkImpossibleRateIsRefused(rate);
}

void runQuickRecorderChecksEntry()
{
    runQuickRecorderChecks();
}

} // namespace quillvane::desktop

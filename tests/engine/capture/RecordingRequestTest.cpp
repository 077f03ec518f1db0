/*
 * Checks validateAudioRecording one rule at a time. Each case starts from one accepted request and
 * applies a single change. It then compares the text of the std::invalid_argument thrown with the
 * expected text, where an empty string means the request was accepted. Rules that share a message
 * share one constant, so the tests can also tell which rule refused the request.
 */
#include "engine/capture/RecordingRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The cases below tie this text to the frame count, the sample rate, the number of destinations
// and a negative start tick.
constexpr const char* lengthText =
    "Choose 1–64 audio destinations and a recording length of at most two hours.";
constexpr const char* latencyText = "Recording latency correction must be between zero and ten seconds.";
constexpr const char* distinctText =
    "Choose distinct audio recording destinations and valid mono/stereo inputs.";
constexpr const char* enabledText = "A recording input channel is not enabled.";
constexpr const char* boundsText = "Choose valid recording bounds and 1–256 passes.";

// Baseline request: 48 kHz, one second of frames, inputs 0–3 enabled and one destination. Cases
// can therefore point a destination at an enabled or a disabled input.
PreparedAudioRecording validRequest()
{
    PreparedAudioRecording request;
    request.sampleRate = 48000.0;
    request.enabledInputs = { 0, 1, 2, 3 };
    // The cases read the last two values as the first and second input channel. Here -1 in the
    // second slot stands for a mono destination on input 0.
    request.destinations = { { "a", "", 0, -1 } };
    request.maximumFrames = 48000;
    return request;
}

// Returns the refusal text, or an empty string when the request passes. Any other exception type
// escapes and fails the test.
std::string refusal(const PreparedAudioRecording& request)
{
    try
    {
        validateAudioRecording(request);
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

struct Case
{
    const char* name;
    std::function<void(PreparedAudioRecording&)> change;
    // The name is only streamed into the failure message to identify the case.
    const char* expected; // empty: accepted
};

TEST(RecordingRequestTest, ChecksEachFieldWithItsOwnText)
{
    // The boundaries follow the 48 kHz baseline. Two hours is 7200 × 48000 = 345,600,000 frames,
    // so one more frame is refused. Ten seconds of latency is 480,000 frames.
    const Case cases[] = {
        { "two hours exactly", [](auto& r) { r.maximumFrames = 345'600'000; }, "" },
        { "one frame over two hours", [](auto& r) { r.maximumFrames = 345'600'001; }, lengthText },
        { "no frames", [](auto& r) { r.maximumFrames = 0; }, lengthText },
        { "rate not whole", [](auto& r) { r.sampleRate = 48000.5; }, lengthText },
        { "rate too low", [](auto& r) { r.sampleRate = 7999.0; }, lengthText },
        { "64 destinations",
          [](auto& r)
          {
              // Every destination shares input 0, so the destination count is the only thing that
              // varies.
              r.enabledInputs = { 0 };
              r.destinations.clear();
              for (int index = 0; index < 64; ++index)
                  r.destinations.push_back({ "t" + std::to_string(index), "", 0, -1 });
          },
          "" },
        { "65 destinations",
          [](auto& r)
          {
              // The enabled inputs are left as they were, so only the 65th destination makes the
              // difference.
              r.destinations.clear();
              for (int index = 0; index < 65; ++index)
                  r.destinations.push_back({ "t" + std::to_string(index), "", 0, -1 });
          },
          lengthText },
        { "no destination", [](auto& r) { r.destinations.clear(); }, lengthText },
        { "negative start", [](auto& r) { r.startTick = -1; }, lengthText },
        { "zero passes", [](auto& r) { r.bounds.maximumPasses = 0; }, boundsText },
        { "empty punch",
          [](auto& r)
          {
              r.bounds.punch = true;
              // A punch-in equal to the punch-out gives an empty punch range.
              r.bounds.punchIn = r.bounds.punchOut = 10;
          },
          boundsText },
        { "latency of ten seconds", [](auto& r) { r.inputLatency = 480'000; }, "" },
        { "latency over ten seconds",
          [](auto& r)
          {
              // Input and output latency are summed: 400,000 + 80,001 = 480,001, one frame over
              // ten seconds. The next cases show that a negative extra latency passes only while
              // the sum stays at or above zero.
              r.inputLatency = 400'000;
              r.outputLatency = 80'001;
          },
          latencyText },
        { "negative extra keeping the sum", [](auto& r) { r.inputLatency = 100, r.extraLatency = -100; },
          "" },
        { "negative sum", [](auto& r) { r.inputLatency = 100, r.extraLatency = -101; }, latencyText },
        { "negative render latency", [](auto& r) { r.renderLatency = -1; }, latencyText },
        { "inputs not ascending",
          [](auto& r) {
              // Input order matters: {1, 0} holds valid indices but is refused for not ascending.
              r.enabledInputs = { 1, 0 };
          },
          "Audio input channels must be unique, ascending physical indices from 0 to 127." },
        { "input 128", [](auto& r) { r.enabledInputs = { 128 }; },
          "Audio input channels must be unique, ascending physical indices from 0 to 127." },
        { "first -1 with an enabled second",
          [](auto& r) {
              // -1 in the first slot is refused even when the second slot names an enabled input.
              r.destinations = { { "a", "", -1, 1 } };
          },
          enabledText },
        { "first not enabled",
          [](auto& r) {
              r.destinations = { { "a", "", 9, -1 } };
          },
          enabledText },
        { "second not enabled",
          [](auto& r) {
              r.destinations = { { "a", "", 0, 9 } };
          },
          enabledText },
        { "equal inputs",
          [](auto& r) {
              r.destinations = { { "a", "", 1, 1 } };
          },
          distinctText },
        { "both -1",
          [](auto& r) {
              r.destinations = { { "a", "", -1, -1 } };
          },
          distinctText },
        { "second -2",
          [](auto& r) {
              r.destinations = { { "a", "", 0, -2 } };
          },
          distinctText },
        { "same track twice",
          [](auto& r) {
              // A track id may appear only once, even when its inputs differ.
              r.destinations = { { "a", "", 0, -1 }, { "a", "", 1, -1 } };
          },
          distinctText },
        { "empty track id",
          [](auto& r) {
              r.destinations = { { "", "", 0, -1 } };
          },
          distinctText },
        { "shared input",
          [](auto& r) {
              // Two destinations may share an input: destination b reuses input 1, which
              // destination a also takes.
              r.destinations = { { "a", "", 0, 1 }, { "b", "", 1, -1 } };
          },
          "" },
    };
    // Each case gets a fresh request, so changes never carry over between cases.
    for (const Case& item : cases)
    {
        PreparedAudioRecording request = validRequest();
        item.change(request);
        EXPECT_EQ(refusal(request), item.expected) << item.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

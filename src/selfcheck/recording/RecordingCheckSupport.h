#pragma once

#include "recording/RecordingProjectLoad.h"
#include "workspace/recording/TrackRecordingState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
struct AudioAsset;
struct RecordedAudioPass;
} // namespace quillvane

namespace quillvane::desktop
{

// What the recording self-check uses to drive a real Workspace without an audio device: it
// feeds synthetic input through the arrangement engine, waits for the recording to reach a
// state while the Workspace keeps running, checks that the transport is gated while recording
// and reads back what was captured. None of it runs in normal use. Message thread, except the
// background project load.

// The synthetic device's rate.
inline constexpr double syntheticInputRate = 8'000.0;

// The clock the waits measure their 20 seconds with; checks of the waits give their own.
using RecordingWaitClock = std::function<std::chrono::steady_clock::time_point()>;

// The self-check's synthetic input: the Workspace, the two input channels it feeds (whatever
// the check wrote into them, 256 frames each), the two output buffers and the synthetic time in
// seconds, which every rendered block advances.
struct SyntheticRecordingInput
{
    explicit SyntheticRecordingInput(Workspace& owner, double startSeconds = 0.0);

    Workspace& workspace;
    std::vector<float> inputLeft;
    std::vector<float> inputRight;
    std::vector<float> outputLeft;
    std::vector<float> outputRight;
    double clock = 0.0;
    // Told the frame count of each rendered block; empty in the self-check.
    std::function<void(int)> blockRendered;
};

// Feeds `frames` frames of both input channels in blocks of at most 256: each block goes
// through the engine's synthetic input, moves the clock by block / 8,000 seconds and lets the
// live engine poll its MIDI capture.
void feedSyntheticStereoInput(SyntheticRecordingInput& input, int frames);
// The same with the left channel alone (`withInput`) or no input at all.
void feedSyntheticInput(SyntheticRecordingInput& input, int frames, bool withInput);
// One 64-frame block of the loaded song at the synthetic time (0.008 s), then the MIDI poll.
void advanceSyntheticInput(SyntheticRecordingInput& input);

// Returns once `condition` holds (at once, without running the message loop, when it already
// does); meanwhile runs the message loop in 2 ms slices, polls the MIDI capture and the track
// recording. After 20 seconds: std::runtime_error with `text`, " Status: " and the status line,
// the recording's phase, failure and worker texts when one exists, and always the audio and
// MIDI take status.
void waitForRecording(Workspace& workspace, const std::function<bool()>& condition, const std::string& text);
void waitForRecording(Workspace& workspace, const std::function<bool()>& condition, const std::string& text,
                      const RecordingWaitClock& clock);
// The same wait whose failure says only `description`, " Status: " and the status line. An
// empty condition is std::invalid_argument.
void waitForRecordingCondition(Workspace& workspace, const std::function<bool()>& condition,
                               const std::string& description);
void waitForRecordingCondition(Workspace& workspace, const std::function<bool()>& condition,
                               const std::string& description, const RecordingWaitClock& clock);

// Returns when a running recording keeps the transport gated: a loop edit is refused, the Loop
// switch changes neither the song nor the main loop flag, and the four toolbar seeks leave the
// position exactly where it was. std::runtime_error with the broken rule otherwise.
void checkRecordingGate(Workspace& workspace);

// The first channel's value at one frame of the audio.
[[nodiscard]] float firstChannelSample(const AudioAsset& audio, std::uint64_t frame);

// The first channel's value at the middle frame (start + length / 2) of each take's source.
[[nodiscard]] std::vector<float> middleSamples(const std::vector<RecordedAudioPass>& takes);
[[nodiscard]] std::pair<float, float> middleSamplePair(const RecordedAudioPass& first,
                                                       const RecordedAudioPass& second);

// The component named `name` that a depth-first search of `root` (root first, each child's
// subtree before the next child) meets first, as the wanted type. std::runtime_error
// "Recording workflow is missing its accessible control: " + name when there is none or the
// first one is of another type.
[[nodiscard]] juce::Button& findRecordingButton(juce::Component& root, const juce::String& name);
[[nodiscard]] juce::ComboBox& findRecordingComboBox(juce::Component& root, const juce::String& name);
[[nodiscard]] juce::TextEditor& findRecordingTextEditor(juce::Component& root, const juce::String& name);

// "Recording workflow: " + text, one whole line on standard output, flushed.
void printRecordingWorkflowLine(const std::string& text);
// A new random version-4 UUID in lower-case 8-4-4-4-12 form.
[[nodiscard]] std::string freshRecordingIdText();

// A background load of a saved recording project, with the self-check recording workspace and
// options without cancel or observer. Runs on its own thread and touches only its result.
[[nodiscard]] std::future<RecordingProjectLoadResult>
loadRecordingProjectInBackground(std::filesystem::path project);

// The conditions the self-check waits for; each reads the Workspace when asked.
[[nodiscard]] std::function<bool()> recordingCapturing(Workspace& workspace);
[[nodiscard]] std::function<bool()> recordingPublishing(Workspace& workspace);
[[nodiscard]] std::function<bool()> recordingAwaitingPublication(Workspace& workspace);
[[nodiscard]] std::function<bool()>
recordingAwaitingPublication(Workspace& workspace, std::shared_ptr<Workspace::TrackRecording> recording);
[[nodiscard]] std::function<bool()> recordingFinishedAndIdle(Workspace& workspace);
[[nodiscard]] std::function<bool()> noRecordingJob(Workspace& workspace);
[[nodiscard]] std::function<bool()> noTrackRecording(Workspace& workspace);
template <typename Result>
[[nodiscard]] std::function<bool()> backgroundResultReady(const std::future<Result>& future)
{
    return [&future] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
}

} // namespace quillvane::desktop

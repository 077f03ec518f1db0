/*
 * Shared helpers for the recording checks: a synthetic input that drives the engine block by block
 * on its own clock, pumps that wait for a recording condition while polling capture, control
 * lookups by accessible name, and small predicates on the Workspace's recording state.
 * `SyntheticRecordingInput` owns fixed 256-frame buffers and a clock in seconds that every feed
 * advances; callers fill the input buffers, feed frames, and then wait with `pumpUntil`, which
 * dispatches messages and polls MIDI capture and the track recording between checks. Failures are
 * thrown as exceptions carrying the status line, and the full wait also reports the recording
 * phase and take status.
 */
#include "selfcheck/recording/RecordingCheckSupport.h"

#include "platform/RandomUuid.h"
#include "project/media/AudioAssetReads.h"
#include "recording/RecordingWorkspace.h"
#include "recording/capture/RecordedAudioPass.h"
#include "workspace/core/Workspace.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Size of every buffer in `SyntheticRecordingInput`; feeds are split into blocks no larger than
// this, so 400 frames go as 256 + 144.
constexpr int largestInputBlock = 256;
// Frames rendered by one `advanceSyntheticInput` call, with no input.
constexpr int advanceBlock = 64;
// How long either wait pumps before giving up.
constexpr auto waitLimit = std::chrono::seconds(20);

std::chrono::steady_clock::time_point steadyNow()
{
    return std::chrono::steady_clock::now();
}

// The loop both waits share: the condition is asked before anything runs, so a condition that
// already holds returns without pumping.
bool pumpUntil(Workspace& workspace, const std::function<bool()>& condition, const RecordingWaitClock& clock)
{
    const auto deadline = clock() + waitLimit;
    while (!condition())
    {
        // At the deadline the condition is asked once more, so a change during the last pump still
        // counts.
        if (clock() >= deadline)
            return condition();
        // Each round dispatches messages for up to 2 ms, then polls MIDI capture and the track
        // recording so the recording can move through its phases.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        workspace.liveEngine.pollMidiCapture();
        workspace.pollTrackRecording();
    }
    return true;
}

std::string flag(bool value)
{
    return value ? "1" : "0";
}

void feedBlocks(SyntheticRecordingInput& input, int frames, int inputCount)
{
    const float* inputs[2] = { input.inputLeft.data(), input.inputRight.data() };
    while (frames > 0)
    {
        // Every block reuses the same buffers, so all blocks of one feed carry the same input
        // values.
        const int block = std::min(frames, largestInputBlock);
        // With `inputCount` 0 no input is passed; with 1 only the left buffer is read.
        input.workspace.engine.processSyntheticInput(inputCount > 0 ? inputs : nullptr, inputCount,
                                                     input.outputLeft.data(), input.outputRight.data(), block,
                                                     input.clock);
        if (input.blockRendered)
            input.blockRendered(block);
        // The clock moves by the block's duration, for example 256 frames / `syntheticInputRate`.
        input.clock += static_cast<double>(block) / syntheticInputRate;
        input.workspace.liveEngine.pollMidiCapture();
        frames -= block;
    }
}

template <typename Wanted>
Wanted& findRecordingControl(juce::Component& root, const juce::String& name)
{
    // Depth first, root first; the first component with the name decides, whatever its type.
    std::function<juce::Component*(juce::Component&)> search =
        [&](juce::Component& component) -> juce::Component*
    {
        if (component.getName() == name)
            return &component;
        for (juce::Component* child : component.getChildren())
            if (juce::Component* found = search(*child))
                return found;
        return nullptr;
    };
    // When the first component with the name has another type, the cast fails and this throws,
    // even if a deeper component of the wanted type has the same name.
    if (auto* wanted = dynamic_cast<Wanted*>(search(root)))
        return *wanted;
    throw std::runtime_error("Recording workflow is missing its accessible control: " + name.toStdString());
}

float middleSample(const RecordedAudioPass& take)
{
    if (take.media == nullptr)
        throw std::invalid_argument("A captured audio take has no source.");
    // The frame halfway into the take within its source: for a 200-frame take, `sourceOffset +
    // 100`.
    return firstChannelSample(*take.media, static_cast<std::uint64_t>(take.sourceOffset + take.length / 2));
}

Workspace::TrackRecording* currentRecording(Workspace& workspace)
{
    return workspace.trackRecording.get();
}

bool inPhase(Workspace& workspace, TrackRecordingPhase phase)
{
    const auto* recording = currentRecording(workspace);
    return recording != nullptr && recording->phase == phase;
}

} // namespace

// All four buffers start as 256 zeros; the clock starts at `startSeconds`.
SyntheticRecordingInput::SyntheticRecordingInput(Workspace& owner, double startSeconds)
    : workspace(owner)
    , inputLeft(largestInputBlock, 0.0f)
    , inputRight(largestInputBlock, 0.0f)
    , outputLeft(largestInputBlock, 0.0f)
    , outputRight(largestInputBlock, 0.0f)
    , clock(startSeconds)
{
}

void feedSyntheticStereoInput(SyntheticRecordingInput& input, int frames)
{
    feedBlocks(input, frames, 2);
}

void feedSyntheticInput(SyntheticRecordingInput& input, int frames, bool withInput)
{
    feedBlocks(input, frames, withInput ? 1 : 0);
}

void advanceSyntheticInput(SyntheticRecordingInput& input)
{
    input.workspace.engine.processDeterministicAt(input.outputLeft.data(), input.outputRight.data(),
                                                  advanceBlock, input.clock);
    if (input.blockRendered)
        input.blockRendered(advanceBlock);
    input.clock += static_cast<double>(advanceBlock) / syntheticInputRate;
    input.workspace.liveEngine.pollMidiCapture();
}

void waitForRecording(Workspace& workspace, const std::function<bool()>& condition, const std::string& text)
{
    waitForRecording(workspace, condition, text, steadyNow);
}

void waitForRecording(Workspace& workspace, const std::function<bool()>& condition, const std::string& text,
                      const RecordingWaitClock& clock)
{
    if (pumpUntil(workspace, condition, clock))
        return;
    // The message carries the status line, the recording's phase, outcome and worker error when a
    // recording exists, and the live audio take's message and flags with whether MIDI capture
    // finished.
    std::string failure = text + " Status: " + workspace.statusLine.getText().toStdString();
    if (const auto* recording = currentRecording(workspace))
        failure += "; phase=" + std::to_string(static_cast<std::uint32_t>(recording->phase)) +
                   "; failure=" + recording->outcomeMessage + "; worker=" + recording->jobError;
    const AudioTakeStatus audio = workspace.liveEngine.audioTakeStatus();
    const bool midiFinished = (workspace.engine.midiTakeState().bits & MidiTakeState::finished) != 0;
    failure += "; audio=" + audio.message + "; callback=" + flag(audio.started) +
               "; writer=" + flag(audio.writerDone) + "; midiFinished=" + flag(midiFinished);
    throw std::runtime_error(failure);
}

void waitForRecordingCondition(Workspace& workspace, const std::function<bool()>& condition,
                               const std::string& description)
{
    waitForRecordingCondition(workspace, condition, description, steadyNow);
}

void waitForRecordingCondition(Workspace& workspace, const std::function<bool()>& condition,
                               const std::string& description, const RecordingWaitClock& clock)
{
    // An empty `std::function` is rejected before any pumping.
    if (!condition)
        throw std::invalid_argument("A recording wait needs a condition.");
    if (!pumpUntil(workspace, condition, clock))
        throw std::runtime_error(description + " Status: " + workspace.statusLine.getText().toStdString());
}

void checkRecordingGate(Workspace& workspace)
{
    const double position = workspace.engine.positionSeconds();
    const Song before = workspace.documentSession.song();
    const bool loopWasOn = workspace.loopEnabled;

    // While recording is gated, a loop range edit must be refused, toggling the loop must change
    // neither song nor loop state, and the seek buttons must leave the position exactly unchanged.
    if (workspace.setTimelineLoop(TimelineLoopRange { 0, 3'840 }, std::nullopt))
        throw std::runtime_error("A loop range edit was accepted while recording was gated.");
    workspace.toggleTimelineLoop();
    if (!(workspace.documentSession.song() == before) || workspace.loopEnabled != loopWasOn)
        throw std::runtime_error("Loop controls changed the source or capture range during recording.");
    for (juce::Button* seek : { static_cast<juce::Button*>(&workspace.goToStartButton),
                                static_cast<juce::Button*>(&workspace.barBackButton),
                                static_cast<juce::Button*>(&workspace.barForwardButton),
                                static_cast<juce::Button*>(&workspace.goToEndButton) })
        if (seek->onClick)
            seek->onClick();
    if (workspace.engine.positionSeconds() != position)
        throw std::runtime_error("A toolbar seek changed the capture clock while recording was gated.");
}

float firstChannelSample(const AudioAsset& audio, std::uint64_t frame)
{
    // At least one slot even for zero channels; only the first channel's value is returned.
    std::vector<float> values(std::max<std::uint32_t>(audio.channels, 1u));
    readAudioAssetFrames(audio, frame, 1, values.data());
    return values.front();
}

std::vector<float> middleSamples(const std::vector<RecordedAudioPass>& takes)
{
    std::vector<float> values;
    values.reserve(takes.size());
    for (const RecordedAudioPass& take : takes)
        values.push_back(middleSample(take));
    return values;
}

std::pair<float, float> middleSamplePair(const RecordedAudioPass& first, const RecordedAudioPass& second)
{
    return { middleSample(first), middleSample(second) };
}

juce::Button& findRecordingButton(juce::Component& root, const juce::String& name)
{
    return findRecordingControl<juce::Button>(root, name);
}

juce::ComboBox& findRecordingComboBox(juce::Component& root, const juce::String& name)
{
    return findRecordingControl<juce::ComboBox>(root, name);
}

juce::TextEditor& findRecordingTextEditor(juce::Component& root, const juce::String& name)
{
    return findRecordingControl<juce::TextEditor>(root, name);
}

void printRecordingWorkflowLine(const std::string& text)
{
    std::cout << ("Recording workflow: " + text + "\n") << std::flush;
}

std::string freshRecordingIdText()
{
    return platform::randomUuidText();
}

std::future<RecordingProjectLoadResult> loadRecordingProjectInBackground(std::filesystem::path project)
{
    // Runs on its own thread; the caller takes the result from the future.
    return std::async(
        std::launch::async, [path = std::move(project)]
        { return loadRecordingProject(path, ensureRecordingWorkspace(true), RecordingStorageOptions {}); });
}

std::function<bool()> recordingCapturing(Workspace& workspace)
{
    return [&workspace] { return inPhase(workspace, TrackRecordingPhase::Capturing); };
}

std::function<bool()> recordingPublishing(Workspace& workspace)
{
    return [&workspace] { return inPhase(workspace, TrackRecordingPhase::Publishing); };
}

std::function<bool()> recordingAwaitingPublication(Workspace& workspace)
{
    return [&workspace]
    { return !workspace.jobRunning.load() && inPhase(workspace, TrackRecordingPhase::Captured); };
}

// Keeps this recording alive and checks it, even after the Workspace has dropped or replaced its
// own.
std::function<bool()> recordingAwaitingPublication(Workspace& workspace,
                                                   std::shared_ptr<Workspace::TrackRecording> recording)
{
    return [&workspace, held = std::move(recording)] {
        return !workspace.jobRunning.load() && held != nullptr &&
               held->phase == TrackRecordingPhase::Captured;
    };
}

std::function<bool()> recordingFinishedAndIdle(Workspace& workspace)
{
    // True only once the Workspace has let go of the recording and no job is running.
    return [&workspace] { return workspace.trackRecording == nullptr && !workspace.jobRunning.load(); };
}

std::function<bool()> noRecordingJob(Workspace& workspace)
{
    return [&workspace] { return !workspace.jobRunning.load(); };
}

std::function<bool()> noTrackRecording(Workspace& workspace)
{
    return [&workspace] { return workspace.trackRecording == nullptr; };
}

} // namespace quillvane::desktop

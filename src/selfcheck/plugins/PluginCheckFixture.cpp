/*
 * Builds the six-track song shared by the plug-in workflow checks, and provides the waits and
 * component searches those checks use. Every wait goes through one pumpMessagesUntil loop. That
 * loop runs the JUCE message loop in short slices and measures elapsed time with a nanosecond
 * clock the caller can supply, so a check can drive the limit with a fake clock. The idle, settled
 * and callback waits differ only in the predicate they pass, and each predicate builds on
 * isWorkspaceIdle. The two searches walk a component tree and return the first match.
 */
#include "selfcheck/plugins/PluginCheckFixture.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Every length in the fixture derives from this, e.g. fourBars = 4 × 3,840 = 15,360 ticks for the
// end tick and each note.
constexpr std::int64_t ticksPerBar = 3'840;
constexpr std::int64_t fourBars = 4 * ticksPerBar;
constexpr unsigned audioRate = 44'100;
// Each clip is mono, so 8 × 44,100 = 352,800 samples make eight seconds.
constexpr std::size_t eightSeconds = 8 * audioRate;

// Each dispatch slice runs the message loop for at most this long before the limit and the
// predicate are examined again.
constexpr int sliceMilliseconds = 5;
// Thirty seconds in nanoseconds. It is compared with the difference of two clock readings, so the
// clock's epoch never matters.
constexpr std::int64_t limitNanoseconds = 30'000'000'000;

// Gives each copy its own slot id, so the four tracks hold distinct synthesizer and effect slots
// even though they come from the same two states.
PluginState inSlot(const PluginState& state, const std::string& slot)
{
    PluginState copy = state;
    copy.id = slot;
    return copy;
}

// steady_clock is monotonic, so a wall-clock adjustment during a wait can neither trigger nor
// postpone the time limit.
std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Song buildSixTrackPluginFixture(const PluginState& synthesizer, const PluginState& effect)
{
    Song song;
    song.title = "Six track plug-in workflow";
    song.settings.tempo = 120.0;
    // A single step point at tick 0 keeps the tempo map at the same 120 BPM as settings.tempo.
    song.tempos = { TempoPoint { .tick = 0, .bpm = 120.0, .curve = TempoCurve::step } };
    song.arrangementBars = 4;
    song.explicitEndTick = fourBars;
    // Only the first bar loops: ticks 0 to 3,840.
    song.loopRange = TimelineLoopRange { .start = 0, .end = ticksPerBar };
    song.sections = { Section { .id = "section",
                                .name = "Loop test",
                                .kind = 1,
                                .startBar = 0,
                                .bars = 4,
                                .energy = 0.5f,
                                .locked = false,
                                .startTick = -1,
                                .lengthTicks = 0 } };
    song.masterGain = 1.0f;

    // Ids, slots and pitches follow from i. For example, i = 2 gives "instrument-2", slots
    // "instrument-2-synth" and "instrument-2-effect", and pitch 62.
    for (int i = 0; i < 4; ++i)
    {
        Track track;
        track.id = "instrument-" + std::to_string(i);
        track.name = "Instrument " + std::to_string(i + 1);
        track.gain = 0.5f;
        track.instrument = inSlot(synthesizer, track.id + "-synth");
        track.effects = { inSlot(effect, track.id + "-effect") };
        Note note;
        note.start = 0;
        note.length = fourBars;
        note.pitch = 60 + i;
        note.velocity = 100;
        track.notes.push_back(note);
        song.tracks.push_back(std::move(track));
    }

    for (int j = 0; j < 2; ++j)
    {
        // addAudioTrack returns the new track's index, and the id it assigned is then overwritten,
        // so the audio tracks always end up as audio-0 and audio-1.
        const int index = addAudioTrack(song, "Audio " + std::to_string(j + 1));
        song.tracks[static_cast<std::size_t>(index)].id = "audio-" + std::to_string(j);
        song.tracks[static_cast<std::size_t>(index)].gain = 0.25f;
        // The level scales with j + 1, so the two clips carry different constant values.
        std::vector<float> samples(eightSeconds, 0.02f * static_cast<float>(j + 1));
        auto source =
            makeAudioAssetFromPcm("Original audio " + std::to_string(j), audioRate, 1, std::move(samples));
        (void)addAudioClip(song, index, std::move(source), 0, 0, 0);
    }

    // This runs after all six tracks exist, so the notes added above are converted with every
    // other track's.
    convertAllTracksToPatterns(song);
    return song;
}

// The limit is examined before the condition after every slice: a wait that has run out fails
// even if the last slice happened to finish the work, so a slow workspace is never reported as
// having kept up.
void pumpMessagesUntil(const std::function<bool()>& finished, const std::string& failureText,
                       const NanosecondClock& clock)
{
    // Start is read once, before the first slice, so the limit covers the whole wait, including
    // that slice.
    const std::int64_t start = clock();
    auto* messages = juce::MessageManager::getInstance();
    for (;;)
    {
        // Delivers pending messages for up to sliceMilliseconds. Queued callbacks, job completions
        // and modal results reach the workspace only inside this call.
        messages->runDispatchLoopUntil(sliceMilliseconds);
        if (clock() - start > limitNanoseconds)
            throw std::runtime_error(failureText);
        // finished is never consulted before the first slice, so even a predicate that already
        // holds costs one slice.
        if (finished())
            return;
    }
}

void pumpMessagesUntil(const std::function<bool()>& finished, const std::string& failureText)
{
    // The overload without a clock binds the steady clock.
    pumpMessagesUntil(finished, failureText, steadyNanoseconds);
}

void waitForWorkspaceIdle(Workspace& workspace, const std::string& failureText)
{
    waitForWorkspaceIdle(workspace, failureText, steadyNanoseconds);
}

void waitForWorkspaceIdle(Workspace& workspace, const std::string& failureText, const NanosecondClock& clock)
{
    pumpMessagesUntil([&] { return isWorkspaceIdle(workspace); }, failureText, clock);
}

bool isWorkspaceIdle(const Workspace& workspace)
{
    // Both atomics are read because they are written off the message thread. Requiring
    // jobThreadFinished as well means a job that has cleared jobRunning but whose thread has not
    // yet finished is still waited for.
    return !workspace.jobRunning.load() && workspace.jobThreadFinished.load() && !workspace.fileChooserOpen;
}

bool isWorkspaceSettled(const Workspace& workspace)
{
    // Strictly stronger than idle. A check that inspects panels waits for this, so a queued panel
    // refresh has been delivered first.
    return isWorkspaceIdle(workspace) && !workspace.panelSyncPending;
}

void waitForWorkspaceSettled(Workspace& workspace, const std::string& failureText)
{
    waitForWorkspaceSettled(workspace, failureText, steadyNanoseconds);
}

void waitForWorkspaceSettled(Workspace& workspace, const std::string& failureText,
                             const NanosecondClock& clock)
{
    pumpMessagesUntil([&] { return isWorkspaceSettled(workspace); }, failureText, clock);
}

void waitForCallbackSettled(const bool& flag, Workspace& workspace, const std::string& failureText)
{
    waitForCallbackSettled(flag, workspace, failureText, steadyNanoseconds);
}

void waitForCallbackSettled(const bool& flag, Workspace& workspace, const std::string& failureText,
                            const NanosecondClock& clock)
{
    // flag is held by reference and re-read on every poll, so a callback that sets it during a
    // slice is seen at the next check.
    pumpMessagesUntil([&] { return flag && isWorkspaceSettled(workspace); }, failureText, clock);
}

juce::Label* findGainLabel(juce::Component& root)
{
    // root itself is tested first, so a Label passed as root can be its own result. A Label with
    // other text is still descended into.
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->getText() == "Gain")
        return label;
    for (auto* child : root.getChildren())
        if (auto* found = findGainLabel(*child))
            return found;
    return nullptr;
}

juce::Slider* findFirstSlider(juce::Component& root)
{
    // The search returns on the first Slider without descending into it.
    if (auto* slider = dynamic_cast<juce::Slider*>(&root))
        return slider;
    for (auto* child : root.getChildren())
        if (auto* found = findFirstSlider(*child))
            return found;
    return nullptr;
}

} // namespace quillvane::desktop

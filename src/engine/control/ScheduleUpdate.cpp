#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/EngineSong.h"

#include <algorithm>
#include <bit>
#include <cmath>

// Edits heard without a reload: a new schedule is prepared against the graph that plays and
// swapped in through the schedule mailbox. A prepared schedule carries what it was made against
// (graph identity, base generation, plug-in state revision); applying refuses it when any of
// them has moved on, so a stale schedule never reaches the audio thread.

namespace quillvane
{
namespace
{

constexpr double prefetchSeconds = 2.0;

void evaluateOn(const ArrangementEngine::PreparedScheduleData& schedule,
                ArrangementEngine::Impl::NodeStates& states, std::int64_t position) noexcept
{
    for (std::size_t node = 0; node < states.size(); ++node)
    {
        if (node < schedule.tracks.size())
            ArrangementEngine::PreparedSchedule::chaseStateAt(schedule.tracks[node], position, states[node]);
        else
            states[node] = MidiChaseState {};
    }
}

void replaceCommittedLevel(SendState& send, float level) noexcept
{
    const std::uint64_t word = send.levelWord.load();
    send.levelWord.store(SendState::pack(std::bit_cast<std::uint32_t>(level), SendState::flags(word)));
}

} // namespace

std::shared_ptr<const ArrangementEngine::PreparedScheduleData>
ArrangementEngine::prepareSchedule(const Song& song)
{
    return impl->prepareScheduleInPlace(song, ScheduleReuse::unchangedTracks);
}

std::shared_ptr<const ArrangementEngine::Impl::ScheduleData>
ArrangementEngine::Impl::prepareScheduleInPlace(const Song& song, ScheduleReuse reuse)
{
    Impl& engine = *this;
    Song edited = makeEngineSong(song);

    std::shared_ptr<const ScheduleData> current;
    PluginStateMap captured;
    std::uint64_t revision = 0;
    {
        const std::lock_guard lock(engine.engineMutex);
        current = engine.currentSchedule;
        captured = engine.capturedPluginStates;
        revision = engine.pluginStateRevision;
    }
    if (engine.failureCode.load() != noEngineFailure || current == nullptr ||
        !PreparedSchedule { current }.canUpdateInPlace(edited, captured))
        return {};

    auto schedule = std::make_shared<ScheduleData>();
    schedule->graphIdentity = current->graphIdentity;
    schedule->baseGeneration = current->generation;
    schedule->generation = ++engine.scheduleGenerationCounter;
    schedule->sampleRate = current->sampleRate;
    schedule->tailSeconds = current->tailSeconds;
    schedule->pluginStateRevision = revision;
    schedule->exportRender = current->exportRender;
    // The playing schedule is the base of the note identities and, unless told otherwise, where
    // the nodes the edit left alone come from.
    schedule->prepareFrom(edited, current.get(), engine.noteIdentityCounter,
                          reuse == ScheduleReuse::unchangedTracks ? current.get() : nullptr);
    schedule->bindParameterAutomation();
    schedule->routingLatency = engine.routingLatency;
    schedule->playbackEndSample =
        static_cast<std::int64_t>(
            std::ceil((schedule->arrangementSeconds + schedule->tailSeconds) * schedule->sampleRate)) +
        engine.routingLatency;

    const double quarters = current->quarterAtSample(engine.publishedPosition.load());
    const PreparedSchedule prepared { schedule };
    prepared.prefetch(std::max<std::int64_t>(0, schedule->sampleAtQuarter(quarters)),
                      static_cast<std::int64_t>(prefetchSeconds * schedule->sampleRate));

    engine.preparedScheduleGeneration.store(schedule->generation);
    return schedule;
}

bool ArrangementEngine::applySchedule(std::shared_ptr<const PreparedScheduleData> schedule)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (schedule == nullptr)
        return false;
    // Taken over from the caller: whatever happens, the caller's pointer is empty afterwards.
    const std::shared_ptr<const PreparedScheduleData> next = std::move(schedule);

    const std::lock_guard lock(engine.engineMutex);
    const auto& current = engine.currentSchedule;
    if (!engine.loaded.load() || engine.failureCode.load() != noEngineFailure || current == nullptr ||
        next->pluginStateRevision != engine.pluginStateRevision ||
        next->graphIdentity != engine.graphIdentity || next->baseGeneration != current->generation)
        return false;

    TransportState& staging = engine.stagingTransport;
    const PreparedSchedule prepared { next };
    const auto length = static_cast<std::int64_t>(prefetchSeconds * next->sampleRate);
    const auto carried = [&](std::int64_t sample)
    { return next->sampleAtQuarter(current->quarterAtSample(sample)); };
    prepared.prefetch(std::max<std::int64_t>(0, carried(engine.publishedPosition.load())), length);
    if (staging.loopEnabled)
        prepared.prefetch(std::max<std::int64_t>(0, carried(staging.loopStart)), length);

    const int slot = engine.scheduleMailbox.claim();
    if (slot < 0)
        return false;

    // The staging record moves to the new schedule in musical time; the audio thread carries
    // its own transport over the same way when it takes the schedule.
    const std::int64_t musicalEnd = std::max<std::int64_t>(0, next->musicalEndSample);
    staging.position = carried(staging.position);
    staging.loopStart = std::clamp(carried(staging.loopStart), std::int64_t { 0 }, musicalEnd);
    staging.loopEnd = std::clamp(carried(staging.loopEnd), std::int64_t { 0 }, musicalEnd);
    if (staging.loopStart >= staging.loopEnd)
        staging.loopEnabled = false;
    evaluateOn(*next, staging.statesAtPosition, staging.position);
    evaluateOn(*next, staging.statesAtLoopStart, staging.loopStart);

    // The mixer takes the song's values again; send previews stay.
    for (std::size_t index = 0; index < next->tracks.size() && index < engine.nodes.size(); ++index)
    {
        const Track& track = next->tracks[index].track;
        GraphNode& node = *engine.nodes[index];
        node.gain.exchange(track.gain);
        node.pan.exchange(track.pan);
        node.mute.exchange(track.mute);
        node.solo.exchange(track.solo);
        for (std::size_t send = 0; send < track.sends.size() && send < node.sendStates.size(); ++send)
            replaceCommittedLevel(node.sendStates[send], track.sends[send].level);
    }

    engine.currentSchedule = next;
    engine.scheduleMailbox.payload(slot) = next;
    engine.scheduleMailbox.publish(slot, next->generation);
    engine.publishedScheduleGeneration.store(next->generation);
    return true;
}

bool ArrangementEngine::updateSong(const Song& song)
{
    impl->requireMessageThread();
    return applySchedule(prepareSchedule(song));
}

} // namespace quillvane

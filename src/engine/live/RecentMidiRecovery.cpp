/*
 * Turns a section of the retrospective history into one take per route. It picks the section and
 * bounds the window by three limits: the section's first record, the history's two-minute window
 * and the requested duration. It converts the window to ticks against the section's retained song
 * and tempo timeline. The section's seeds, plus the heard uncaptured events before the window,
 * give each route's held notes and controller state at the window's start, and the in-window
 * events then follow through a MidiTakeAssembly. Every refusal throws with text for the user, and
 * the history is only read.
 */
#include "engine/live/RecentMidiRecovery.h"

#include "document/model/Song.h"
#include "document/time/TempoTimeline.h"
#include "engine/live/LiveTakeEvents.h"
#include "engine/take/MidiTakeAssembly.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace quillvane
{

namespace
{

using HistorySection = RetrospectiveHistory::HistorySection;
using Seed = RetrospectiveHistory::SessionSeed;

// Walks the sections from the back of the deque to the front. A nonzero id returns only its exact
// match, whatever its state, so the caller must still check it. Id 0 returns the first section
// that is available and has notes; on the way, the summary of the first passed section with a
// non-empty summary is kept and passed is set.
const HistorySection* chooseSection(const RetrospectiveHistory& history, std::uint64_t sectionId,
                                    std::string& passedOver, bool& passed)
{
    const auto& sections = history.historySections();
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
    {
        if (sectionId != 0)
        {
            if (it->sectionId == sectionId)
                return &*it;
            continue;
        }
        if (it->available && it->hasNotes)
            return &*it;
        if (!passed && !it->summary.empty())
        {
            passedOver = it->summary;
            passed = true;
        }
    }
    return nullptr;
}

// The source channel is taken modulo 32 so the shift stays inside the 32-bit mask; source channel
// 3 gives 0x8.
std::uint32_t channelBit(const LiveMidiEvent& event) noexcept
{
    return std::uint32_t { 1 } << (static_cast<std::uint32_t>(event.sourceChannel) % 32U);
}

} // namespace

void checkRetrospectiveDuration(double duration)
{
    // NaN and infinities fail isfinite; exactly 120 seconds is accepted, 0 is not.
    if (!std::isfinite(duration) || duration <= 0.0 || duration > RetrospectiveHistory::windowSeconds)
        throw std::invalid_argument(
            "Choose a retrospective duration greater than zero and at most120 seconds.");
}

RetrospectiveMidiRecovery recoverRecentMidi(const RetrospectiveHistory& history, std::uint64_t sectionId,
                                            double duration)
{
    checkRetrospectiveDuration(duration);
    std::string passedOver;
    bool passed = false;
    const HistorySection* chosen = chooseSection(history, sectionId, passedOver, passed);
    if (chosen == nullptr)
        throw std::runtime_error(history.errorText().empty()
                                     ? "There is no recoverable recent unrecorded MIDI performance."
                                     : history.errorText());
    const HistorySection& section = *chosen;
    // An explicitly chosen section may be unavailable or may lack its retained song; its summary
    // then becomes the refusal text.
    if (!section.available || section.context == nullptr || section.context->song == nullptr)
        throw std::runtime_error(section.summary);

    RetrospectiveMidiRecovery result;
    static_cast<RetrospectiveMidiSegment&>(result) = section;
    const RetrospectiveHistory::Context& context = *section.context;
    result.song = context.song;
    if (sectionId != 0)
        result.selection = "Explicitly selected history section.";
    else if (passed)
        result.selection = "Selected an earlier performance: " + passedOver;
    else
        result.selection = "Most recent coherent unrecorded performance.";

    // A working copy, so folding pre-window events below never changes the history's seeds.
    std::map<std::uint64_t, Seed> seeds = section.seeds;

    const MidiHistoryRecord& first = section.firstRecord;
    const MidiHistoryRecord& latest = section.latestRecord;
    // The window starts at the latest of three clocks. For example, first record at 10 s, history
    // latest at 200 s, section latest at 150 s and duration 30 s give max(10, 80, 120) = 120. The
    // recoverableDuration below is then 150 - 120 = 30 s.
    const double windowStart = std::max(
        { first.performanceClock, history.latestPerformanceClock() - RetrospectiveHistory::windowSeconds,
          latest.performanceClock - duration });
    const Song& song = *context.song;
    const TempoTimeline& timeline = *context.timeline;
    // The first record anchors the timing: its quarter position becomes a clamped tick, and the
    // window start is that tick's seconds plus how far windowStart lies past the first record's
    // clock, converted back to a rounded tick.
    const std::int64_t cursor = quarterTick(first.quarterNotePosition, arrangementEndTick(song));
    const double startSeconds = quillvane::secondsAtTick(song, cursor) + windowStart - first.performanceClock;
    const auto startTick = static_cast<std::int64_t>(std::round(timeline.tickAtSeconds(startSeconds)));
    const std::int64_t endTick = section.tickAt(latest);
    // Refuses an empty or inverted window, and one whose end passes the tick ceiling or, beyond a
    // 1e-9 s tolerance, the two-hour limit.
    if (startTick >= endTick || endTick > RetrospectiveHistory::tickCeiling ||
        timeline.secondsAtTick(static_cast<double>(endTick)) > RetrospectiveHistory::secondsCeiling + 1e-9)
        throw std::runtime_error(
            "This performance lies beyond the supported two-hour or musical tick ceiling.");

    // When the section ran past the arrangement, this copy's end is stretched to endTick, so every
    // tick in the window is measured inside it; the retained song is left untouched.
    Song timing = song;
    if (arrangementEndTick(timing) < endTick)
    {
        timing.explicitEndTick = endTick;
        timing.arrangementBars = timing.arrangementBarCount();
    }
    const auto secondsOf = [&](std::int64_t tick) { return quillvane::secondsAtTick(timing, tick); };

    // Heard events before the window that no take captured are folded into their session's seed,
    // bringing it to the state in force at windowStart.
    for (const MidiHistoryRecord& record : section.events)
        if (record.performanceClock < windowStart && !record.captured && record.heard)
            seeds[record.sessionId].apply(record.event, true);
    result.startTick = startTick;
    result.endTick = endTick;
    result.recoverableDuration = latest.performanceClock - windowStart;

    // The window's start in song seconds, not the 120-second constant of the same name; every seed
    // entry is placed here.
    const double windowSeconds = secondsOf(startTick);
    const double endSeconds = secondsOf(endTick);
    for (const HistoryRoute& route : context.routes)
    {
        const auto found = seeds.find(route.sessionId);
        const Seed seed = found != seeds.end() ? found->second : Seed {};
        if (seed.overflow)
            throw std::runtime_error("The selected window's ordered controller seed is unavailable.");

        MidiTakeAssembly assembly;
        assembly.begin(timing, startTick, windowSeconds);
        for (const LiveMidiEvent& entry : seed.controllers)
            storeLiveEvent(assembly, entry, windowSeconds);
        // Notes still held at the window's start begin at its first instant with their recorded
        // velocity.
        for (int pitch = 0; pitch < 128; ++pitch)
            if (seed.heldVelocity[static_cast<std::size_t>(pitch)] != 0)
                assembly.noteOn(pitch, seed.heldVelocity[static_cast<std::size_t>(pitch)], windowSeconds);

        std::uint32_t used = seed.usedChannels;
        // Only this route's session, inside the window and not captured by a take. Every such
        // event marks its channel as used, but only heard events reach the take, at the seconds of
        // their section tick.
        for (const MidiHistoryRecord& record : section.events)
        {
            if (record.sessionId != route.sessionId || record.performanceClock < windowStart ||
                record.captured)
                continue;
            used |= channelBit(record.event);
            if (record.heard)
                storeLiveEvent(assembly, record.event, secondsOf(section.tickAt(record)));
        }
        CapturedMidi midi = assembly.finishPass(endSeconds);
        if (assembly.limitReached())
            throw std::runtime_error("The retrospective take exceeded the MIDI recorder limit.");
        // A route that produced nothing gets no take.
        if (midi.notes.empty() && midi.controllers.empty() && midi.pitchBends.empty())
            continue;

        RetrospectiveMidiTake take;
        take.take.trackId = route.trackId;
        take.take.midi = std::move(midi);
        take.take.startTick = startTick;
        take.take.endTick = endTick;
        // Extrapolated from the first record: framesRendered 48000, with windowStart 2 s past its
        // clock at 48000 Hz, gives 144000.
        take.take.startSample = static_cast<std::uint64_t>(
            std::llround(static_cast<double>(first.framesRendered) +
                         (windowStart - first.performanceClock) * first.sampleRate));
        take.take.endSample = latest.framesRendered;
        take.route = route;
        take.usedChannels = used;
        result.takes.push_back(std::move(take));
    }
    if (result.takes.empty())
        throw std::runtime_error("This selected window contains no recoverable MIDI performance.");
    return result;
}

} // namespace quillvane

#pragma once

#include "engine/live/HistoryRecordQueue.h"
#include "engine/realtime/LiveMidiEvent.h"
#include "engine/realtime/MidiHistoryRecord.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
class TempoTimeline;

// One history section as the Recent MIDI panel lists it.
struct RetrospectiveMidiSegment
{
    std::uint64_t sectionId = 0;
    const void* documentIdentity = nullptr;
    std::uint64_t ownerId = 0;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double recoverableDuration = 0.0; // seconds inside the two-minute window
    bool transportRunning = false;
    bool countIn = false;
    bool available = false;
    bool hasNotes = false;
    bool closed = false;
    std::string summary;
};

// A live route as it was when a context was registered, with the monitor session it held.
struct HistoryRoute
{
    std::string trackId;
    std::string deviceId;
    std::int32_t channel = 0;
    bool ownsInput = false;
    bool live = false;
    std::uint64_t sessionId = 0;

    friend bool operator==(const HistoryRoute&, const HistoryRoute&) = default;
};

// The last two minutes of what was played through the live routes, kept on the message thread
// from the arrangement's history records so that a performance nobody recorded can still become
// a take. Records are grouped into the sections the audio thread cut; each section refers to a
// retained copy of the song it was played against, so its positions keep their meaning after
// the document changes. Memory stays bounded by the window, 256 sections, 256 contexts, a
// 65,536-unit event budget and a 64 MiB context budget; what falls out of the window is folded
// into per-session seeds so that a note held or a controller set long ago still reaches a take.
//
// A plain value class: it knows nothing of the arrangement, which its owner drains and tells.
class RetrospectiveHistory
{
public:
    static constexpr double windowSeconds = 120.0;
    static constexpr std::size_t maximumSections = 256;
    static constexpr std::size_t maximumContexts = 256;
    static constexpr std::uint64_t eventBudget = 65'536;
    static constexpr std::uint64_t contextBudget = 67'108'864;
    static constexpr std::size_t maximumSeedControllers = 1'024;
    static constexpr std::int64_t tickCeiling = 115'200'000;
    static constexpr double secondsCeiling = 7'200.0;

    struct Context
    {
        std::uint64_t id = 0;
        const void* documentIdentity = nullptr;
        const void* sourceToken = nullptr;
        std::uint64_t graphIdentity = 0;
        std::uint64_t scheduleGeneration = 0;
        std::shared_ptr<const Song> song;
        std::shared_ptr<const TempoTimeline> timeline;
        std::vector<HistoryRoute> routes;
        std::uint64_t footprint = 0;
    };

    // The state of one monitor session folded from the events before the window.
    struct SessionSeed
    {
        std::array<std::int32_t, 128> heldVelocity {}; // 0 = not held
        std::vector<LiveMidiEvent> controllers;        // ordered controller and bend entries
        std::uint32_t usedChannels = 0;
        bool overflow = false;
        bool liveController = false;

        void apply(const LiveMidiEvent& event, bool live);
        [[nodiscard]] bool holdsNote() const noexcept;
    };

    struct HistorySection : RetrospectiveMidiSegment
    {
        std::shared_ptr<const Context> context;
        MidiHistoryRecord firstRecord;
        MidiHistoryRecord latestRecord;
        HistoryRecordQueue events;
        std::map<std::uint64_t, SessionSeed> seeds;
        std::string message;

        // The section's tick of a record: the transport position while it ran, else the
        // stopped cursor plus the performance time laid out against the tempo map.
        [[nodiscard]] std::int64_t tickAt(const MidiHistoryRecord& record) const;
    };

    RetrospectiveHistory();

    // Maps the memory for as many events as the history can hold at once (a full budget plus a
    // full ring), so that the first drain of a full ring finds it resident; later calls do
    // nothing. The owner calls it off the audio thread before it attaches the history.
    void reserveRecordMemory() noexcept;

    // Applies one record from the arrangement's history ring.
    void consume(const MidiHistoryRecord& record);
    // Keeps the window and the budgets; `graphIdentity` is the arrangement's current one.
    void trim(std::uint64_t graphIdentity);

    // The current context already stands for this song, source and schedule under the current
    // routes: registering again would change nothing.
    [[nodiscard]] bool isCurrent(const Song& song, const void* documentIdentity, const void* sourceToken,
                                 std::uint64_t graphIdentity, std::uint64_t scheduleGeneration) const;
    // Registers a new current context and returns its id. Over the context budget it throws
    // std::runtime_error with the user's text, leaving the text as the error text and no
    // registered generation (the caller then stops the arrangement's history).
    std::uint64_t registerContext(const Song& song, const void* documentIdentity, const void* sourceToken,
                                  std::uint64_t graphIdentity, std::uint64_t scheduleGeneration,
                                  const std::vector<HistoryRoute>& routes);
    // Routes were set or live input disabled: the next registration makes a fresh context.
    void advanceRoutesGeneration() noexcept { ++routesGeneration; }

    // Every section, newest first.
    [[nodiscard]] std::vector<RetrospectiveMidiSegment> segments() const;

    [[nodiscard]] const std::deque<HistorySection>& historySections() const noexcept { return sections; }
    [[nodiscard]] const std::deque<std::shared_ptr<const Context>>& retainedContexts() const noexcept
    {
        return contexts;
    }
    [[nodiscard]] const std::string& errorText() const noexcept { return error; }
    [[nodiscard]] double latestPerformanceClock() const noexcept { return latestClock; }
    [[nodiscard]] std::uint64_t currentContextId() const noexcept;

    // The estimated bytes of a song with its route copies (without a tempo timeline).
    [[nodiscard]] static std::uint64_t songWithRoutesFootprint(const Song& song,
                                                               const std::vector<HistoryRoute>& routes);

private:
    void summarize(HistorySection& section) const;
    [[nodiscard]] static std::uint64_t cost(const HistorySection& section) noexcept;
    [[nodiscard]] static bool holdsRecoverable(const HistorySection& section) noexcept;
    [[nodiscard]] bool refersTo(const Context& context) const noexcept;
    [[noreturn]] void refuse(const char* text);

    // Before the sections, whose events it holds.
    std::shared_ptr<HistoryRecordBlocks> recordBlocks;
    std::deque<HistorySection> sections;
    std::deque<std::shared_ptr<const Context>> contexts;
    std::shared_ptr<const Context> currentContext;
    std::uint64_t nextContextId = 1;
    std::uint64_t routesGeneration = 1;
    std::uint64_t registeredGeneration = 0;
    std::uint64_t highestOwnerId = 0;
    double latestClock = 0.0;
    std::string error;
};

// Ticks = quarter notes x 960, rounded half away from zero and clamped to 0 ... `highest`; a
// position that is not a number reads as 0.
[[nodiscard]] std::int64_t quarterTick(double quarters, std::int64_t highest) noexcept;

} // namespace quillvane

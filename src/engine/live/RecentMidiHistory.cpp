/*
 * Keeps a rolling, time-windowed history of live MIDI input in sections, so notes played while not
 * recording can be recovered. consume() opens a section for each SectionStart record and binds it
 * by owner id to a registered context, which is a copied Song, tempo timeline and routes. It then
 * appends later records to their section. trim() ages events out of the window, folds them into
 * per-session seeds, enforces the event budget and prunes sections and contexts. registerContext()
 * copies the project under a byte budget, evicting the oldest contexts. summarize() derives each
 * section's availability, ticks and message, and segments() reads these out.
 */
#include "engine/live/RecentMidiHistory.h"

#include "document/model/Song.h"
#include "document/session/SongFootprint.h"
#include "document/time/TempoTimeline.h"
#include "engine/realtime/MidiHistoryRing.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{

namespace
{

// Summary for an otherwise valid section whose heard events and seeds hold no sounding note.
const char* const noUnrecordedNotes = "No unrecorded notes in this section.";

bool isControllerKind(LiveMidiEventKind kind) noexcept
{
    return kind == LiveMidiEventKind::controller || kind == LiveMidiEventKind::pitchBend;
}

bool isDataStep(const LiveMidiEvent& event) noexcept
{
    // Controller numbers 96 and 97 are never merged into the previous entry by SessionSeed::apply,
    // so each one is kept in order.
    return event.kind == LiveMidiEventKind::controller && (event.number == 96 || event.number == 97);
}

bool isSoundingNoteOn(const MidiHistoryRecord& record) noexcept
{
    return record.event.kind == LiveMidiEventKind::noteOn && record.event.value > 0;
}

// Charges the route vector by capacity rather than size, so reserved but unused slots count too,
// plus both strings of each route.
void addRoutes(FootprintAccumulator& accumulator, const std::vector<HistoryRoute>& routes) noexcept
{
    accumulator.addProduct(routes.capacity(), sizeof(HistoryRoute));
    for (const HistoryRoute& route : routes)
    {
        accumulator.addString(route.trackId);
        accumulator.addString(route.deviceId);
    }
}

} // namespace

// Converts quarter notes to ticks at 960 per quarter, clamped to the range from 0 to highest. NaN
// and non-positive input give 0. For example, 1.5 quarters gives 1440, and 2.0004 quarters gives
// 1920.384, which rounds to 1920.
std::int64_t quarterTick(double quarters, std::int64_t highest) noexcept
{
    const double ticks = quarters * 960.0;
    if (std::isnan(ticks) || ticks <= 0.0)
        return 0;
    if (ticks >= static_cast<double>(highest))
        return highest;
    return static_cast<std::int64_t>(std::round(ticks));
}

// Folds one event that left the window into the session's seed. The channel bit is taken modulo
// 32, and the pitch is masked to 0..127, so heldVelocity is indexed in range. A note-on with value
// 0 clears the pitch just like a note-off. Kinds other than notes, controllers and pitch bend only
// mark the channel.
void RetrospectiveHistory::SessionSeed::apply(const LiveMidiEvent& event, bool live)
{
    usedChannels |= std::uint32_t { 1 } << (static_cast<std::uint32_t>(event.sourceChannel) % 32U);
    const auto pitch = static_cast<std::size_t>(event.number) & 0x7F;
    switch (event.kind)
    {
        case LiveMidiEventKind::noteOn:
            heldVelocity[pitch] = event.value;
            return;
        case LiveMidiEventKind::noteOff:
            heldVelocity[pitch] = 0;
            return;
        case LiveMidiEventKind::controller:
        case LiveMidiEventKind::pitchBend:
            break;
        default:
            return;
    }
    // Once any live, performed controller or pitch bend passes, the flag stays set. Replayed seed
    // events pass live as false.
    liveController = liveController || (live && event.performed);
    // Only the last stored entry is compared. A sweep of 500 values on one controller therefore
    // keeps a single slot, but interleaved controllers A, B, A keep three.
    if (!isDataStep(event) && !controllers.empty() && controllers.back().kind == event.kind &&
        controllers.back().number == event.number)
    {
        controllers.back() = event;
        return;
    }
    // Beyond maximumSeedControllers the event is dropped and overflow is set; summarize() then
    // makes the section unavailable.
    if (controllers.size() >= maximumSeedControllers)
    {
        overflow = true;
        return;
    }
    controllers.push_back(event);
}

bool RetrospectiveHistory::SessionSeed::holdsNote() const noexcept
{
    return std::any_of(heldVelocity.begin(), heldVelocity.end(), [](std::int32_t v) { return v != 0; });
}

std::int64_t RetrospectiveHistory::HistorySection::tickAt(const MidiHistoryRecord& record) const
{
    if (context == nullptr || context->song == nullptr || context->timeline == nullptr)
        return 0;
    if (transportRunning)
        return quarterTick(record.quarterNotePosition, tickCeiling);
    const Song& song = *context->song;
    const std::int64_t cursor = quarterTick(firstRecord.quarterNotePosition, arrangementEndTick(song));
    const double seconds = quillvane::secondsAtTick(song, cursor) +
                           std::max(0.0, record.performanceClock - firstRecord.performanceClock);
    return static_cast<std::int64_t>(std::round(context->timeline->tickAtSeconds(seconds)));
}

namespace
{

// A full event budget plus a full ring drained on top of it, with a partly used block for
// each section.
constexpr std::size_t reservedRecordBlocks =
    (RetrospectiveHistory::eventBudget + MidiHistoryRing::capacity) / HistoryRecordBlocks::recordsPerBlock +
    RetrospectiveHistory::maximumSections;

} // namespace

// Every section queue made in consume() draws from this one pool, sized by reservedRecordBlocks.
RetrospectiveHistory::RetrospectiveHistory()
    : recordBlocks(std::make_shared<HistoryRecordBlocks>(reservedRecordBlocks))
{
}

void RetrospectiveHistory::reserveRecordMemory() noexcept
{
    recordBlocks->makeResident();
}

void RetrospectiveHistory::consume(const MidiHistoryRecord& record)
{
    // latestClock never moves backward, so an older record cannot pull the window start back.
    latestClock = std::max(latestClock, record.performanceClock);
    if (record.kind == MidiHistoryRecordKind::SectionStart)
    {
        // trim() drops unreferenced contexts whose id is at or below this newest owner id.
        highestOwnerId = std::max(highestOwnerId, record.ownerId);
        HistorySection section;
        section.events = HistoryRecordQueue(recordBlocks);
        section.sectionId = record.sectionId;
        section.ownerId = record.ownerId;
        section.graphIdentity = record.graphIdentity;
        section.scheduleGeneration = record.scheduleGeneration;
        section.transportRunning = record.transportRunning;
        section.countIn = record.countInActive;
        section.firstRecord = record;
        section.latestRecord = record;
        // If the context is missing, or its graph or schedule differs from the record's, the
        // section still opens but carries a message, which keeps it unavailable.
        const auto found = std::find_if(contexts.begin(), contexts.end(),
                                        [&](const auto& context) { return context->id == record.ownerId; });
        if (found != contexts.end())
        {
            section.context = *found;
            section.documentIdentity = (*found)->documentIdentity;
            if (record.graphIdentity != (*found)->graphIdentity ||
                record.scheduleGeneration != (*found)->scheduleGeneration)
                section.message = "The source clock changed before its authored context was registered.";
        }
        else
        {
            section.message = "The source project context is no longer retained.";
        }
        // Checked last, so this message replaces any set above.
        if (record.controllerStateLost)
            section.message = "The input's ordered controller state exceeded its limit or used an "
                              "unsupported live program change.";
        sections.push_back(std::move(section));
        return;
    }

    // Searches newest first. Records for a section that was trimmed away or never opened are
    // ignored.
    const auto found =
        std::find_if(sections.rbegin(), sections.rend(),
                     [&](const HistorySection& section) { return section.sectionId == record.sectionId; });
    if (found == sections.rend())
        return;
    HistorySection& section = *found;
    // Updated for every kind, including ends and overflows, so these count toward the section's
    // span and end tick.
    section.latestRecord = record;
    switch (record.kind)
    {
        case MidiHistoryRecordKind::SectionEnd:
            section.closed = true;
            break;
        case MidiHistoryRecordKind::Overflow:
            section.closed = true;
            section.message = "The realtime MIDI history queue overflowed. This section has an unknown gap.";
            break;
        case MidiHistoryRecordKind::Event:
            // Only uncaptured events with a bound context are checked. An unknown session or a
            // pressure or program message taints the whole section, and the event is queued either
            // way.
            if (!record.captured && section.context != nullptr)
            {
                const auto& routes = section.context->routes;
                const bool known = std::any_of(routes.begin(), routes.end(),
                                               [&](const HistoryRoute& route)
                                               { return route.sessionId == record.sessionId; });
                const LiveMidiEventKind kind = record.event.kind;
                if (!known)
                    section.message = "The input owner changed before its source context was registered.";
                else if (kind == LiveMidiEventKind::polyphonicAftertouch ||
                         kind == LiveMidiEventKind::channelPressure ||
                         kind == LiveMidiEventKind::programChange)
                    section.message = "This section includes live program or pressure messages that the "
                                      "project note format does not retain.";
            }
            section.events.push_back(record);
            break;
        default:
            break;
    }
}

// Order matters here. Whole sections are dropped first. Events leaving the window are then folded
// into seeds before costs are summed, so the budget sees the seed cost. Contexts are pruned last,
// because that depends on which sections survive.
void RetrospectiveHistory::trim(std::uint64_t graphIdentity)
{
    const double windowStart = latestClock - windowSeconds;
    // Oldest first: a section goes once its newest record precedes the window start, or while more
    // than maximumSections remain.
    while (!sections.empty() && (sections.front().latestRecord.performanceClock < windowStart ||
                                 sections.size() > maximumSections))
        sections.pop_front();

    std::uint64_t total = 0;
    for (HistorySection& section : sections)
    {
        while (!section.events.empty() && section.events.front().performanceClock < windowStart)
        {
            const MidiHistoryRecord& record = section.events.front();
            // Only heard, uncaptured events seed. A record flagged as a seed is applied as not
            // live.
            if (!record.captured && record.heard)
                section.seeds[record.sessionId].apply(record.event, !record.seed);
            section.events.pop_front();
        }
        total += cost(section);
        summarize(section);
    }

    // Oldest sections are dropped whole. The last one is emptied and marked instead, so its
    // message stays visible.
    while (total > eventBudget && !sections.empty())
    {
        if (sections.size() == 1)
        {
            HistorySection& last = sections.front();
            last.events.clear();
            last.seeds.clear();
            last.message = "The 65,536-event history budget was exhausted; this section is unavailable.";
            summarize(last);
            break;
        }
        total -= cost(sections.front());
        sections.pop_front();
    }

    // Clearing a stale current context also lets the context pruning below remove it.
    if (currentContext != nullptr && currentContext->graphIdentity != graphIdentity)
        currentContext.reset();

    // A bound section goes once it is closed or from another graph, unless it still holds
    // something recoverable. Unbound sections stay to show their messages.
    sections.erase(std::remove_if(sections.begin(), sections.end(),
                                  [&](const HistorySection& section)
                                  {
                                      return section.context != nullptr &&
                                             (section.closed ||
                                              section.context->graphIdentity != graphIdentity) &&
                                             !holdsRecoverable(section);
                                  }),
                   sections.end());

    // Runs after section pruning, so contexts freed there are removed in the same pass.
    contexts.erase(std::remove_if(contexts.begin(), contexts.end(),
                                  [&](const std::shared_ptr<const Context>& context)
                                  {
                                      return context != currentContext &&
                                             (context->id <= highestOwnerId ||
                                              context->graphIdentity != graphIdentity) &&
                                             !refersTo(*context);
                                  }),
                   contexts.end());
}

void RetrospectiveHistory::summarize(HistorySection& section) const
{
    const double windowStart = latestClock - windowSeconds;
    const double latest = section.latestRecord.performanceClock;
    const double first = section.firstRecord.performanceClock;
    // Counts only the part inside the window. If the window starts at 70, a section spanning 60 to
    // 95 gives 25.
    section.recoverableDuration = std::max(0.0, latest - std::max(windowStart, first));
    section.endTick = section.tickAt(section.latestRecord);
    section.startTick = section.tickAt(section.firstRecord);
    section.available =
        section.message.empty() && section.context != nullptr && section.recoverableDuration > 0.0;

    // A stopped section is extended in time from its cursor. It is therefore checked against both
    // the seconds ceiling and the time of tickCeiling, with a small tolerance.
    if (section.context != nullptr && !section.transportRunning && section.context->song != nullptr &&
        section.context->timeline != nullptr)
    {
        const TempoTimeline& timeline = *section.context->timeline;
        const std::int64_t cursor =
            quarterTick(section.firstRecord.quarterNotePosition, arrangementEndTick(*section.context->song));
        const double seconds = timeline.secondsAtTick(static_cast<double>(cursor)) + (latest - first);
        if (seconds > secondsCeiling + 1e-9 ||
            seconds > timeline.secondsAtTick(static_cast<double>(tickCeiling)) + 1e-9)
        {
            section.message = "This stopped performance exceeds the two-hour or musical tick ceiling. Move "
                              "the cursor earlier and start a new performance section.";
            section.available = false;
        }
    }

    section.hasNotes = std::any_of(section.seeds.begin(), section.seeds.end(),
                                   [](const auto& entry) { return entry.second.holdsNote(); }) ||
                       std::any_of(section.events.begin(), section.events.end(),
                                   [](const MidiHistoryRecord& record)
                                   { return !record.captured && record.heard && isSoundingNoteOn(record); });
    // Checked after the ceiling test, so this message replaces that one.
    if (std::any_of(section.seeds.begin(), section.seeds.end(),
                    [](const auto& entry) { return entry.second.overflow; }))
    {
        section.available = false;
        section.message = "Ordered controller seed exceeded 1,024 events; its RPN/NRPN state cannot be "
                          "reconstructed safely.";
    }

    // Precedence: the message, then the lack of notes, then a zero duration. A clean section with
    // no notes and no duration therefore reports no notes.
    section.summary = section.message;
    if (section.summary.empty() && !section.hasNotes)
        section.summary = noUnrecordedNotes;
    if (section.summary.empty() && section.recoverableDuration == 0.0)
        section.summary = "Waiting for the performance clock to advance.";
}

// Cost in event units. Each queued record counts 1, and each seeded session counts 128 plus its
// stored controllers. For example, 1,000 events and two sessions with 3 and 0 controllers cost
// 1000 + 131 + 128 = 1,259.
std::uint64_t RetrospectiveHistory::cost(const HistorySection& section) noexcept
{
    std::uint64_t units = section.events.size();
    for (const auto& entry : section.seeds)
        units += 128 + entry.second.controllers.size();
    return units;
}

// Captured or unheard events never count. A seed counts when it still holds a note or has seen a
// live controller.
bool RetrospectiveHistory::holdsRecoverable(const HistorySection& section) noexcept
{
    const bool recoverableEvent =
        std::any_of(section.events.begin(), section.events.end(),
                    [](const MidiHistoryRecord& record)
                    {
                        if (record.captured || !record.heard)
                            return false;
                        return isSoundingNoteOn(record) || (isControllerKind(record.event.kind) &&
                                                            !record.seed && record.event.performed);
                    });
    return recoverableEvent || std::any_of(section.seeds.begin(), section.seeds.end(),
                                           [](const auto& entry) {
                                               return entry.second.liveController || entry.second.holdsNote();
                                           });
}

// Compares addresses, so only sections bound to this exact context object count.
bool RetrospectiveHistory::refersTo(const Context& context) const noexcept
{
    return std::any_of(sections.begin(), sections.end(),
                       [&](const HistorySection& section) { return section.context.get() == &context; });
}

// A given source token alone decides the match. Without one, the song is compared by value with
// the stored copy. Any route change since registration makes the context not current.
bool RetrospectiveHistory::isCurrent(const Song& song, const void* documentIdentity, const void* sourceToken,
                                     std::uint64_t graphIdentity, std::uint64_t scheduleGeneration) const
{
    if (currentContext == nullptr || currentContext->documentIdentity != documentIdentity ||
        currentContext->graphIdentity != graphIdentity ||
        currentContext->scheduleGeneration != scheduleGeneration || registeredGeneration != routesGeneration)
        return false;
    if (sourceToken != nullptr)
        return sourceToken == currentContext->sourceToken;
    return currentContext->song != nullptr && song == *currentContext->song;
}

std::uint64_t RetrospectiveHistory::songWithRoutesFootprint(const Song& song,
                                                            const std::vector<HistoryRoute>& routes)
{
    FootprintAccumulator accumulator;
    accumulator.add(songFootprint(song));
    addRoutes(accumulator, routes);
    return accumulator.total();
}

void RetrospectiveHistory::refuse(const char* text)
{
    // Zeroing registeredGeneration keeps isCurrent false until a later registration succeeds. The
    // text stays in error after the throw.
    registeredGeneration = 0;
    error = text;
    throw std::runtime_error(text);
}

// The size is checked twice: first from the caller's song and routes, then from the copy plus its
// built timeline, whose bytes are added. Either check can throw through refuse().
std::uint64_t RetrospectiveHistory::registerContext(const Song& song, const void* documentIdentity,
                                                    const void* sourceToken, std::uint64_t graphIdentity,
                                                    std::uint64_t scheduleGeneration,
                                                    const std::vector<HistoryRoute>& routes)
{
    std::vector<HistoryRoute> routeCopies = routes;
    if (songWithRoutesFootprint(song, routeCopies) > contextBudget)
        refuse("This source project exceeds the 64 MiB retrospective context budget.");

    auto context = std::make_shared<Context>();
    context->id = nextContextId++;
    context->documentIdentity = documentIdentity;
    context->sourceToken = sourceToken;
    context->graphIdentity = graphIdentity;
    context->scheduleGeneration = scheduleGeneration;
    auto copy = std::make_shared<const Song>(song);
    context->timeline = std::make_shared<const TempoTimeline>(
        buildTempoTimeline(copy->tempos, copy->settings.tempo, copy->tempoMode, tickCeiling));
    context->song = std::move(copy);
    context->routes = std::move(routeCopies);
    FootprintAccumulator footprint;
    footprint.add(songWithRoutesFootprint(*context->song, context->routes));
    footprint.add(context->timeline->footprintBytes());
    context->footprint = footprint.total();
    if (context->footprint > contextBudget)
        refuse("The copied source context exceeds the 64 MiB retrospective budget.");

    // The new context counts too: room is made for it.
    FootprintAccumulator total;
    total.add(context->footprint);
    for (const auto& retained : contexts)
        total.add(retained->footprint);
    std::uint64_t sum = total.total();
    // Evicts the oldest contexts until the total, including the new context, fits and there is
    // room under maximumContexts. Sections bound to an evicted context lose their events and seeds
    // and keep only a message. The subtraction stops at 0.
    while (!contexts.empty() && (sum > contextBudget || contexts.size() >= maximumContexts))
    {
        const std::shared_ptr<const Context> evicted = contexts.front();
        contexts.pop_front();
        sum = sum >= evicted->footprint ? sum - evicted->footprint : 0;
        for (HistorySection& section : sections)
            if (section.context == evicted)
            {
                section.context.reset();
                section.events.clear();
                section.seeds.clear();
                section.message = "The original source context exceeded the retained 64 MiB budget.";
                summarize(section);
            }
        if (currentContext == evicted)
            currentContext.reset();
    }

    currentContext = context;
    registeredGeneration = routesGeneration;
    contexts.push_back(std::move(context));
    error.clear();
    return currentContext->id;
}

std::vector<RetrospectiveMidiSegment> RetrospectiveHistory::segments() const
{
    std::vector<RetrospectiveMidiSegment> result;
    result.reserve(sections.size());
    // Newest first. Each section is copied only as its RetrospectiveMidiSegment base.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        result.push_back(static_cast<const RetrospectiveMidiSegment&>(*it));
    return result;
}

std::uint64_t RetrospectiveHistory::currentContextId() const noexcept
{
    // 0 means there is no current context.
    return currentContext != nullptr ? currentContext->id : 0;
}

} // namespace quillvane

/*
 * Runs one recorded take, optionally grouped with audio, on the message thread against the live
 * router and the arrangement's capture port. start checks the armed tracks against the router's
 * route sessions and starts the capture under the routing lock. After that, poll drains history
 * and capture records, and apply turns each record into a pass boundary or a stored event in that
 * track's MidiTakeAssembly. closePass moves each finished pass into capturedPasses. All of this
 * works on shared per-take state (takeId, the pass fields, lastEventSeconds and the
 * captureStarted/Ended/Failed flags). The expected order is start, then poll or snapshot any
 * number of times, then requestStop, and finally finishTakes, finishTake or cancel.
 */
#include "engine/live/MidiTakeControl.h"

#include "engine/live/LiveRouter.h"
#include "engine/live/LiveTakeEvents.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane
{

namespace
{

// (2^63 - 1) / 960: the last quarter-note position whose tick still fits.
constexpr double maximumQuarters = 9'607'679'205'057'058.0;

// Thrown by settle when, after a stop request and a poll, the MIDI capture or the audio writer has
// not yet reported it is done.
const char* const waitingText =
    "Recording is waiting for its audio callback and media finish acknowledgment.";
// Used by finishTake when the take has more than one destination or more than one captured pass.
const char* const multiTrackText = "Collect a multi-track take with finishRecordedTakes.";
// Added by poll for a failed, ended capture unless the port's state for this take reports a clock
// interruption.
const char* const changedText = "MIDI capture ended after its audio clock, destination, or bounded queue "
                                "changed. The captured prefix is retained for recovery.";
const char* const interruptedText =
    "MIDI capture stopped because the audio device clock was interrupted. The "
    "captured prefix is retained for recovery.";
// Added by closePass when a destination goes over its note or event totals.
const char* const limitText =
    "MIDI capture reached its total event limit; earlier complete passes remain available for recovery.";

// closePass drops passes that satisfy this only for punch or loop takes; a plain take keeps even
// an empty pass.
bool holdsNothing(const CapturedMidi& midi) noexcept
{
    return midi.notes.empty() && midi.controllers.empty() && midi.pitchBends.empty();
}

// Every record position goes through here, with the arrangement end, before it is turned into
// seconds.
std::int64_t tickOfQuarters(double quarters, std::int64_t end) noexcept
{
    return quarterTick(quarters, end);
}

} // namespace

// drain, which may be empty, runs at the start of every poll, before any capture records are read.
MidiTakeControl::MidiTakeControl(LiveRouter& liveRouter, std::function<void()> drain)
    : router(liveRouter)
    , drainHistory(std::move(drain))
{
}

MidiTakeControl::~MidiTakeControl() = default;

// Uses takeSong, which start sets and which finishTakes and clearAfterDisable reset to an empty
// Song, so it is only meaningful during a take.
double MidiTakeControl::secondsAt(std::int64_t tick) const
{
    return quillvane::secondsAtTick(takeSong, tick);
}

// Returned in destination order; used both for releasing held notes and for cancelling.
std::vector<std::uint64_t> MidiTakeControl::sessionIds() const
{
    std::vector<std::uint64_t> ids;
    ids.reserve(takeDestinations.size());
    for (const Destination& destination : takeDestinations)
        ids.push_back(destination.sessionId);
    return ids;
}

// Every check throws before any take state changes, so a refused start leaves the previous state
// untouched.
void MidiTakeControl::start(const Song& song, std::int64_t startTick,
                            const std::vector<std::string>& midiTrackIds, PreparedAudioCapture&& audio,
                            const RecordingBounds& bounds)
{
    if (port == nullptr || !router.isLiveActive())
        throw std::runtime_error("Enable the armed tracks' MIDI input before recording.");
    // A nonzero takeId means a take is still running, and that includes an ended take that has not
    // been collected.
    if (takeId.load() != 0)
        throw std::runtime_error("Finish or cancel the current MIDI take before starting another.");
    const std::int64_t end = arrangementEndTick(song);
    const double endSeconds = quillvane::secondsAtTick(song, end);
    // For example, a startTick equal to the end tick is refused, as is a song whose end lies at 0
    // seconds.
    if (!std::isfinite(endSeconds) || endSeconds <= 0.0 || startTick < 0 || startTick >= end)
        throw std::invalid_argument("Recording must begin inside a valid arrangement.");
    // An audio-only take with no MIDI tracks is allowed. 65 tracks are refused, which matches the
    // router's 64-route limit.
    if ((midiTrackIds.empty() && audio.empty()) || midiTrackIds.size() > 64)
        throw std::invalid_argument("Arm 1–64 MIDI tracks before recording.");
    if (!audio.empty() && !(audio.bounds() == bounds))
        throw std::invalid_argument("Audio and MIDI recording must use the same punch/loop bounds.");

    const std::vector<HistoryRoute> routes = router.routeSessions();
    std::vector<Destination> destinations;
    std::vector<std::uint64_t> ids;
    for (std::size_t index = 0; index < midiTrackIds.size(); ++index)
    {
        const std::string& trackId = midiTrackIds[index];
        // Searches only the entries before this one, so the second occurrence of a track id is the
        // one that throws.
        if (std::find(midiTrackIds.begin(), midiTrackIds.begin() + static_cast<std::ptrdiff_t>(index),
                      trackId) != midiTrackIds.begin() + static_cast<std::ptrdiff_t>(index))
            throw std::invalid_argument("A MIDI recording track was included twice.");
        const auto route = std::find_if(routes.begin(), routes.end(),
                                        [&](const HistoryRoute& entry) { return entry.trackId == trackId; });
        if (route == routes.end() || !port->isMidiMonitorOpen(route->sessionId))
            throw std::invalid_argument("An armed MIDI track has no valid input route.");
        const Track* track = song.findTrack(trackId);
        // Only a track whose trackKind is 0 is accepted as a MIDI destination.
        if (track == nullptr || track->trackKind != 0)
            throw std::invalid_argument("An armed MIDI track is missing from the capture project.");
        Destination destination;
        destination.trackId = trackId;
        destination.sessionId = route->sessionId;
        destination.assembly = std::make_unique<MidiTakeAssembly>();
        destinations.push_back(std::move(destination));
        ids.push_back(route->sessionId);
    }

    // takeId is still 0 here, so this poll drains and discards leftover capture records before the
    // new take's state is set.
    poll();

    takeSong = song;
    takeBounds = bounds;
    capturedPasses.clear();
    passOpen = false;
    passIndex = 0;
    // This is only a starting value; the takeStart record later replaces it with the tick the
    // capture really began at.
    passStartTick = bounds.punch ? bounds.punchIn : bounds.loop ? bounds.loopIn : startTick;
    passDrawTick = passStartTick;
    captureStarted = false;
    stopRequested = false;
    captureEnded = false;
    captureFailed = false;
    // Seeded so that poll's failure path and settle's closePass have a time even if no record ever
    // arrives.
    lastEventSeconds = quillvane::secondsAtTick(song, startTick);

    const bool audioTake = !audio.empty();
    try
    {
        // Under the routing lock, so an event routed before the start is ordered before it. Only
        // plain takes release held notes and centre pitch bend first.
        router.withRoutingLock(
            [&]
            {
                if (!bounds.punch && !bounds.loop)
                    router.releaseSessionsLocked(ids, true);
                // withAudio, destinations and takeId are committed only after the port returns an
                // id, so a throw from the port leaves them as they were.
                const std::uint64_t id = audioTake ? port->beginAudioRecording(ids, std::move(audio))
                                                   : port->startMidiRecording(ids, startTick, bounds);
                withAudio = audioTake;
                takeDestinations = std::move(destinations);
                captureNotices.clear();
                router.resetCaptureNoticeFlags();
                takeId.store(id);
            });
    }
    catch (...)
    {
        // Reset so that secondsAt does not keep a song for a take that never started; the pass
        // fields are reset again on the next start.
        takeSong = Song();
        throw;
    }
}

// poll reacts to this pair of flags by cancelling the capture and adding a notice.
void MidiTakeControl::fail() noexcept
{
    captureFailed = true;
    captureEnded = true;
}

// Duplicates are ignored, so a notice added on every poll appears only once.
void MidiTakeControl::addNotice(const std::string& text)
{
    if (std::find(captureNotices.begin(), captureNotices.end(), text) == captureNotices.end())
        captureNotices.push_back(text);
}

// The order matters: history first, then the take state is read, then the queued records are
// applied, then port health is checked.
void MidiTakeControl::poll()
{
    if (drainHistory)
        drainHistory();
    if (port == nullptr)
        return;
    const std::uint64_t id = takeId.load();
    // With no take, records are drained and dropped so they cannot pile up or later be applied to
    // the next take.
    if (id == 0)
    {
        (void)port->drainMidiCapture();
        return;
    }
    const MidiTakeState state = port->midiTakeState();
    const std::vector<MidiCaptureRecord> records = port->drainMidiCapture();
    // Stops at the first record that ends or fails the capture, and the rest of that batch is
    // dropped.
    for (const MidiCaptureRecord& record : records)
        if (!apply(record))
            break;

    // The state bits count only when they belong to this take. If the take is finished before a
    // takeEnd record has been applied, that counts as a failure.
    if (state.takeId == id)
    {
        if ((state.bits & MidiTakeState::failed) != 0)
            captureFailed = true;
        if ((state.bits & MidiTakeState::finished) != 0 && !captureEnded)
            fail();
    }
    // The port is unloaded or failed. A running capture first extends lastEventSeconds to the
    // playhead, so settle can close the prefix there; for example, 8 quarters becomes tick 7680.
    if (!port->isLoaded() || !port->failureMessage().empty())
    {
        if (captureStarted && !captureEnded)
        {
            const PlayheadSnapshot playhead = port->playheadSnapshot();
            const double quarters = playhead.positionQuarters;
            const std::int64_t end = arrangementEndTick(takeSong);
            if (playhead.streaming && std::isfinite(quarters) && quarters >= 0.0 &&
                quarters * 960.0 <= static_cast<double>(end))
                lastEventSeconds = std::max(lastEventSeconds, secondsAt(tickOfQuarters(quarters, end)));
        }
        fail();
    }
    // Repeats on each poll once the capture has failed; addNotice keeps the text from doubling.
    if (captureEnded && captureFailed)
    {
        port->cancelCapture(id);
        addNotice(state.takeId == id && (state.bits & MidiTakeState::clockInterrupted) != 0 ? interruptedText
                                                                                            : changedText);
    }
}

// The result tells poll whether to keep applying the rest of the batch. Records from other takes,
// or any that arrive after the end, are skipped with true.
bool MidiTakeControl::apply(const MidiCaptureRecord& record)
{
    if (record.takeId != takeId.load() || captureEnded)
        return true;
    const double quarters = record.quarterNotePosition;
    // The upper bound keeps quarters × 960 inside an int64 tick before it is converted.
    if (!std::isfinite(quarters) || quarters < 0.0 || quarters > maximumQuarters)
    {
        fail();
        return false;
    }
    const std::int64_t end = arrangementEndTick(takeSong);
    const std::int64_t tick = tickOfQuarters(quarters, end);
    const double seconds = secondsAt(tick);

    switch (record.kind)
    {
        case MidiCaptureRecordKind::takeStart:
        case MidiCaptureRecordKind::passStart:
        {
            const bool first = record.kind == MidiCaptureRecordKind::takeStart;
            // takeStart must come first; each passStart must be exactly the next index, so after
            // pass 2 only pass 3 is accepted.
            const bool inOrder = first ? !captureStarted
                                       : captureStarted && static_cast<std::int64_t>(record.passIndex) ==
                                                               static_cast<std::int64_t>(passIndex) + 1;
            if (passOpen || !inOrder || tick >= end)
            {
                fail();
                return false;
            }
            // If any destination's assembly throws, the whole take fails rather than only that one
            // track.
            try
            {
                for (Destination& destination : takeDestinations)
                    destination.assembly->begin(takeSong, tick, seconds);
            }
            catch (const std::exception&)
            {
                fail();
                return false;
            }
            passIndex = static_cast<std::int32_t>(record.passIndex);
            passStartTick = tick;
            passDrawTick = tick;
            // Kept so that snapshot can estimate the elapsed pass time from the device clock.
            passStartSample = record.deviceSampleClock;
            passOpen = true;
            captureStarted = true;
            lastEventSeconds = seconds;
            return true;
        }
        case MidiCaptureRecordKind::takeEnd:
            // closePass does nothing if no pass is open. Returning false drops every later record
            // in the batch.
            if (!captureStarted)
            {
                fail();
                return false;
            }
            closePass(tick, record.deviceSampleClock, record.complete);
            captureEnded = true;
            return false;
        case MidiCaptureRecordKind::event:
        case MidiCaptureRecordKind::passEnd:
            break;
        default:
            fail();
            return false;
    }

    // Events and passEnd records must belong to the open pass and may not go back in time beyond
    // 1e-9 s; with the last event at 2.0 s, one at 1.99 s fails.
    if (!captureStarted || !passOpen || record.passIndex != static_cast<std::uint32_t>(passIndex) ||
        seconds + 1e-9 < lastEventSeconds)
    {
        fail();
        return false;
    }
    lastEventSeconds = seconds;
    if (record.kind == MidiCaptureRecordKind::passEnd)
    {
        closePass(tick, record.deviceSampleClock, record.complete);
        // closePass may have failed on a limit, and that ends the batch.
        return !captureEnded;
    }
    // Unheard records still advance the order check but are not stored.
    if (!record.heard)
        return true;
    const auto destination =
        std::find_if(takeDestinations.begin(), takeDestinations.end(),
                     [&](const Destination& entry) { return entry.sessionId == record.sessionId; });
    // A heard event for a session that is not in this take fails the whole capture.
    if (destination == takeDestinations.end())
    {
        fail();
        return false;
    }
    MidiTakeAssembly& assembly = *destination->assembly;
    storeLiveEvent(assembly, record.event, seconds);
    return true;
}

// Counts build up across passes for each destination, so the limits apply to the whole take and
// not to each pass.
void MidiTakeControl::closePass(std::int64_t endTick, std::uint64_t endSample, bool complete)
{
    if (!passOpen)
        return;
    const double endSeconds = secondsAt(endTick);
    for (Destination& destination : takeDestinations)
    {
        CapturedMidi midi = destination.assembly->finishPass(endSeconds);
        destination.noteCount += midi.notes.size();
        destination.eventCount += midi.controllers.size() + midi.pitchBends.size();
        // A destination over its limit fails the take and stores nothing for this pass, but the
        // loop still finishes the other destinations.
        if (destination.noteCount > maximumTakeNotes || destination.eventCount > maximumTakeEvents ||
            destination.assembly->limitReached())
        {
            fail();
            addNotice(limitText);
            continue;
        }
        // A pass of zero or negative length is counted but not kept.
        if (endTick <= passStartTick)
            continue;
        if ((takeBounds.punch || takeBounds.loop) && holdsNothing(midi))
            continue;
        // Each destination gets its own entry per pass, so two tracks over three loop passes can
        // give up to six entries.
        capturedPasses.push_back({ destination.trackId, std::move(midi), passIndex, passStartTick, endTick,
                                   passStartSample, endSample, complete });
    }
    passOpen = false;
}

// Polls first so that a capture which has already ended is not asked to stop. If the port refuses
// the stop, the take fails, and the second poll cancels it and adds a notice.
void MidiTakeControl::requestStop()
{
    if (takeId.load() == 0)
        return;
    poll();
    if (captureEnded || stopRequested || port == nullptr)
        return;
    const std::uint64_t id = takeId.load();
    const bool accepted = router.withRoutingLock([&] { return port->requestCaptureStop(id); });
    if (accepted)
    {
        stopRequested = true;
        return;
    }
    fail();
    poll();
}

// True only when the capture has ended (or there is no take), the port's MIDI state is idle or
// finished, and there is either no audio capture or it is finished with its writer done.
bool MidiTakeControl::finishedNow()
{
    if (takeId.load() != 0 && !captureEnded)
        return false;
    if (port == nullptr)
        return true;
    const MidiTakeState state = port->midiTakeState();
    if (state.takeId != 0 && (state.bits & MidiTakeState::finished) == 0)
        return false;
    const AudioTakeStatus status = port->audioRecordingStatus();
    return status.captureId == 0 || (status.finished && status.writerDone);
}

bool MidiTakeControl::recordingFinished()
{
    poll();
    return finishedNow();
}

// May throw while the capture is still finishing; the take is left intact, so the call can be
// retried. A pass still open without a takeEnd is closed at lastEventSeconds and marked
// incomplete.
void MidiTakeControl::settle()
{
    requestStop();
    poll();
    if (!finishedNow())
        throw std::runtime_error(waitingText);
    if (withAudio && port != nullptr)
    {
        const AudioTakeStatus status = port->audioRecordingStatus();
        if (status.reason != 0)
            throw std::runtime_error(status.message);
    }
    if (passOpen)
        closePass(takeSong.tickAtSeconds(lastEventSeconds),
                  port != nullptr ? port->playheadSnapshot().deviceSampleClock : 0, false);
}

// Silences held notes without the pitch-bend centre that start sends.
void MidiTakeControl::releaseDestinations()
{
    const std::vector<std::uint64_t> ids = sessionIds();
    router.withRoutingLock([&] { router.releaseSessionsLocked(ids, false); });
}

// settle runs before anything is handed over, so a throw keeps the passes. Sessions are released
// before takeDestinations is cleared, because sessionIds reads it.
std::vector<CapturedMidiPass> MidiTakeControl::finishTakes()
{
    if (takeId.load() == 0)
        return {};
    settle();
    std::vector<CapturedMidiPass> result = std::move(capturedPasses);
    capturedPasses.clear();
    takeId.store(0);
    takeSong = Song();
    releaseDestinations();
    takeDestinations.clear();
    return result;
}

CapturedMidi MidiTakeControl::finishTake()
{
    if (takeId.load() == 0)
    {
        // With no take there are no destinations, so every live note is released instead.
        router.allNotesOff();
        return {};
    }
    if (takeDestinations.size() != 1)
        throw std::logic_error(multiTrackText);
    // Settle first so that every pass of a loop take is closed: more than one is never handed
    // over here, where all but the first would be lost.
    settle();
    if (capturedPasses.size() > 1)
        throw std::logic_error(multiTrackText);
    std::vector<CapturedMidiPass> passes = finishTakes();
    return passes.empty() ? CapturedMidi {} : std::move(passes.front().midi);
}

// takeId is swapped to 0 under the routing lock, and the sessions are read before takeDestinations
// is cleared below.
void MidiTakeControl::cancel()
{
    if (port != nullptr)
    {
        router.withRoutingLock(
            [&]
            {
                const std::uint64_t id = takeId.exchange(0);
                if (id != 0)
                {
                    port->cancelCapture(id);
                    router.releaseSessionsLocked(sessionIds(), false);
                }
            });
    }
    clearAfterDisable();
    takeDestinations.clear();
    // Without a port no sessions were released above, so all live notes are released here.
    if (port == nullptr)
        router.allNotesOff();
}

// Clearing withAudio makes settle skip the audio-failure check that would otherwise throw; the
// flag is set again afterwards.
std::vector<CapturedMidiPass> MidiTakeControl::recoverFailedAudioGroup()
{
    poll();
    if (!withAudio || port == nullptr || !finishedNow() || port->audioRecordingStatus().reason == 0)
        throw std::logic_error("MIDI recovery requires a finished audio-group failure.");
    withAudio = false;
    std::vector<CapturedMidiPass> result = finishTakes();
    withAudio = true;
    return result;
}

AudioTakeStatus MidiTakeControl::audioStatus()
{
    return port != nullptr ? port->audioRecordingStatus() : AudioTakeStatus {};
}

// withAudio is cleared only after a successful collect, so a second call returns nothing.
std::vector<RecordedAudioPass> MidiTakeControl::collectAudio()
{
    if (!withAudio || port == nullptr)
        return {};
    requestStop();
    poll();
    if (!finishedNow())
        throw std::runtime_error("Audio recording is finishing its input tail and media files.");
    std::vector<RecordedAudioPass> result = port->collectAudioRecording();
    withAudio = false;
    return result;
}

// The note budget is capped at maximumSnapshotNotes and shared first by the open pass, then by
// closed passes from newest to oldest.
LiveCaptureSnapshot MidiTakeControl::snapshot(std::uint64_t maxNotes)
{
    poll();
    LiveCaptureSnapshot result;
    if (takeId.load() == 0 || port == nullptr)
        return result;
    result.takeId = takeId.load();
    result.bounds = takeBounds;
    result.captureStarted = captureStarted;
    result.captureEnded = captureEnded;
    result.captureFailed = captureFailed;
    result.passIndex = passIndex;
    result.positionTick = passStartTick;
    std::uint64_t budget = std::min(maxNotes, maximumSnapshotNotes);

    if (passOpen)
    {
        // The drawing limit is the punch-out, else the loop-out, else the arrangement end.
        const std::int64_t end = takeBounds.punch  ? takeBounds.punchOut
                                 : takeBounds.loop ? takeBounds.loopOut
                                                   : arrangementEndTick(takeSong);
        double elapsed = 0.0;
        const PlayheadSnapshot playhead = port->playheadSnapshot();
        // For example, 96000 samples past the pass start at 48000 Hz gives 2.0 s.
        if (playhead.streaming && playhead.sampleRate > 0.0)
            elapsed =
                playhead.deviceSampleClock > passStartSample
                    ? static_cast<double>(playhead.deviceSampleClock - passStartSample) / playhead.sampleRate
                    : 0.0;
        // The drawn position never moves back: it is the largest of the last drawn tick, the last
        // event and the device estimate, then clamped to the pass range.
        std::int64_t position = std::max({ passDrawTick, takeSong.tickAtSeconds(lastEventSeconds),
                                           takeSong.tickAtSeconds(secondsAt(passStartTick) + elapsed) });
        position = std::clamp(position, passStartTick, std::max(passStartTick, end));
        passDrawTick = position;
        result.positionTick = position;
        const double now = secondsAt(position);
        for (std::size_t index = 0; index < takeDestinations.size(); ++index)
        {
            const std::uint64_t left = takeDestinations.size() - index;
            // Each share is the remaining budget divided by the destinations left, rounded up;
            // with 10 notes over 3 destinations, the first gets 4, and whatever it leaves unused
            // is carried over.
            const std::uint64_t share = (budget + left - 1) / left;
            MidiTakeSnapshot view = takeDestinations[index].assembly->snapshot(now, share);
            budget -= std::min<std::uint64_t>(budget, view.notes.size());
            TrackCaptureSnapshot track;
            track.trackId = takeDestinations[index].trackId;
            track.passIndex = passIndex;
            track.startTick = passStartTick;
            track.endTick = position;
            track.open = !captureEnded;
            track.notes = std::move(view.notes);
            track.heldPitches = std::move(view.heldPitches);
            track.truncated = view.truncated;
            result.tracks.push_back(std::move(track));
        }
    }
    else if (!capturedPasses.empty())
    {
        result.positionTick = capturedPasses.back().endTick;
    }

    // Each closed pass keeps its latest notes. Once the budget reaches 0, later passes show no
    // notes and are marked truncated if they had any.
    for (auto pass = capturedPasses.rbegin(); pass != capturedPasses.rend(); ++pass)
    {
        const std::vector<Note>& notes = pass->midi.notes;
        const std::uint64_t count = std::min<std::uint64_t>(notes.size(), budget);
        TrackCaptureSnapshot track;
        track.trackId = pass->trackId;
        track.passIndex = pass->passIndex;
        track.startTick = pass->startTick;
        track.endTick = pass->endTick;
        track.complete = pass->complete;
        track.notes.assign(notes.end() - static_cast<std::ptrdiff_t>(count), notes.end());
        track.truncated = count < notes.size();
        budget -= count;
        result.tracks.push_back(std::move(track));
    }
    if (withAudio)
        result.audio = port->audioCaptureProgress();
    return result;
}

// The take's own notices come first, then the port's streaming notices without duplicates, then
// one text for each bit set in the router's capture notice flags.
std::vector<std::string> MidiTakeControl::notices()
{
    std::vector<std::string> result = captureNotices;
    if (port == nullptr)
        return result;
    for (const std::string& notice : port->streamingNotices())
        if (std::find(result.begin(), result.end(), notice) == result.end())
            result.push_back(notice);
    const int flags = router.captureNoticeFlags();
    if ((flags & 1) != 0)
        result.emplace_back(
            "MIDI capture: Polyphonic aftertouch is sent to the sounding instrument, but is not "
            "stored in the recorded pattern.");
    if ((flags & 2) != 0)
        result.emplace_back("MIDI capture: Channel pressure is sent to the sounding instrument, but is not "
                            "stored in the recorded pattern.");
    if ((flags & 4) != 0)
        result.emplace_back(
            "MIDI capture: Program changes are heard live but are not stored in the take. Save "
            "the intended instrument preset before relying on playback or export.");
    return result;
}

// Allowed only while no take runs, or if each destination keeps an open session and the new list
// routes its track from the same device and channel.
void MidiTakeControl::checkRoutes(bool sameArrangement, const std::vector<LiveMidiInputRoute>& routes) const
{
    if (takeId.load() == 0)
        return;
    if (!sameArrangement)
        throw std::runtime_error("Finish the MIDI take before changing its audio graph.");
    const std::vector<HistoryRoute> current = router.routeSessions();
    for (const Destination& destination : takeDestinations)
    {
        const auto state =
            std::find_if(current.begin(), current.end(),
                         [&](const HistoryRoute& entry) { return entry.sessionId == destination.sessionId; });
        const auto wanted = std::find_if(routes.begin(), routes.end(),
                                         [&](const LiveMidiInputRoute& entry)
                                         { return entry.trackId == destination.trackId; });
        if (state == current.end() || wanted == routes.end() || port == nullptr ||
            !port->isMidiMonitorOpen(destination.sessionId) || wanted->deviceId != state->deviceId ||
            wanted->channel != state->channel)
            throw std::runtime_error(
                "Finish the MIDI take before changing a recorded track's device, channel or destination.");
    }
}

// Meant for callers already holding the routing lock; it neither releases notes nor resets the
// pass state.
void MidiTakeControl::cancelLocked()
{
    const std::uint64_t id = takeId.exchange(0);
    if (id != 0 && port != nullptr)
        port->cancelCapture(id);
    takeDestinations.clear();
}

// Resets every per-take field except the destinations and the notices.
void MidiTakeControl::clearAfterDisable()
{
    takeId.store(0);
    capturedPasses.clear();
    passOpen = false;
    captureStarted = false;
    stopRequested = false;
    captureEnded = false;
    captureFailed = false;
    withAudio = false;
    takeSong = Song();
}

} // namespace quillvane

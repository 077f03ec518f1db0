/*
 * Implements the capture side of the live engine's ports on top of FakeMonitorPort's sessions.
 * Start, stop and cancel requests are appended to public lists. The records, take state, playhead
 * and audio results that a poll will read are public fields the test sets beforehand. Each drain
 * or collect call hands over its list once and leaves it empty, so a second poll sees nothing new.
 * Both kinds of start set the take state to the new take id with no bits, and take ids count up
 * from nextTake.
 */
#pragma once

#include "FakeMonitorPort.h"
#include "engine/live/LiveTakePort.h"
#include "recording/capture/RecordedAudioPass.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

// The arrangement's capture side as a test scripts it: the records and take state a poll will
// find, and every start, stop and cancel the live engine asked for.
class FakeTakePort final : public FakeMonitorPort, public LiveTakePort
{
public:
    // One start request. audio is true for beginAudioRecording, whose startTick is always 0 and
    // whose bounds come from the prepared capture.
    struct Start
    {
        std::vector<std::uint64_t> sessions;
        std::int64_t startTick = 0;
        RecordingBounds bounds;
        bool audio = false;
    };

    std::vector<MidiCaptureRecord> records;
    MidiTakeState state;
    std::vector<Start> starts;
    std::vector<std::uint64_t> stopRequests;
    std::vector<std::uint64_t> cancels;
    bool acceptStop = true;
    bool refuseStart = false;
    PlayheadSnapshot playhead;
    AudioTakeStatus audioStatus;
    std::vector<RecordedAudioPass> audioPasses;
    bool loaded = true;
    std::string failure;
    std::vector<std::string> notices;
    PreparedAudioCapture capture;
    std::uint64_t historyOwner = 0;
    std::vector<MidiHistoryRecord> history;
    // This is the same pair as HistoryWriter's default graph 7 and schedule 3.
    std::pair<std::uint64_t, std::uint64_t> identity { 7, 3 };
    std::uint64_t nextTake = 1;

    std::uint64_t startMidiRecording(const std::vector<std::uint64_t>& sessionIds, std::int64_t startTick,
                                     const RecordingBounds& bounds) override
    {
        // Throws before anything is recorded, so a refused start leaves starts, state and nextTake
        // untouched.
        if (refuseStart)
            throw std::runtime_error("MIDI input queue is full; recording was not started.");
        starts.push_back({ sessionIds, startTick, bounds, false });
        state = { nextTake, 0 };
        // Returns the current id and then advances it, so with the default nextTake the first take
        // is 1.
        return nextTake++;
    }
    std::uint64_t beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                      PreparedAudioCapture&& audio) override
    {
        if (refuseStart)
            throw std::runtime_error("MIDI input queue is full; recording was not started.");
        // The bounds are read from the capture before it is moved into this port.
        starts.push_back({ sessionIds, 0, audio.bounds(), true });
        capture = std::move(audio);
        state = { nextTake, 0 };
        return nextTake++;
    }
    std::vector<MidiCaptureRecord> drainMidiCapture() override { return std::exchange(records, {}); }
    MidiTakeState midiTakeState() const override { return state; }
    // Every request is logged, and acceptStop decides the answer.
    bool requestCaptureStop(std::uint64_t takeId) override
    {
        stopRequests.push_back(takeId);
        return acceptStop;
    }
    void cancelCapture(std::uint64_t takeId) override { cancels.push_back(takeId); }
    // Answers from the sessions that FakeMonitorPort opened.
    bool isMidiMonitorOpen(std::uint64_t sessionId) const override
    {
        return FakeMonitorPort::isMidiMonitorOpen(sessionId);
    }
    PlayheadSnapshot playheadSnapshot() const override { return playhead; }
    AudioTakeStatus audioRecordingStatus() override { return audioStatus; }
    std::vector<RecordedAudioPass> collectAudioRecording() override { return std::exchange(audioPasses, {}); }
    // Only the capture id is filled in, copied from audioStatus; every other progress field keeps
    // its default.
    AudioCaptureProgress audioCaptureProgress() override
    {
        AudioCaptureProgress progress;
        progress.captureId = audioStatus.captureId;
        return progress;
    }
    bool isLoaded() const override { return loaded; }
    // Replaces FakeMonitorPort's empty message with the failure text the test chose.
    std::string failureMessage() const override { return failure; }
    std::vector<std::string> streamingNotices() const override { return notices; }
    void setMidiHistoryQueue(std::uint64_t ownerId) override { historyOwner = ownerId; }
    // The reader is skipped for an empty batch, and the return value is the number of records
    // handed over.
    std::size_t drainMidiHistoryRecords(const MidiHistoryReader& reader) override
    {
        const std::vector<MidiHistoryRecord> taken = std::exchange(history, {});
        if (!taken.empty())
            reader(taken);
        return taken.size();
    }
    std::pair<std::uint64_t, std::uint64_t> scheduleIdentity() const override { return identity; }
};

} // namespace quillvane::tests

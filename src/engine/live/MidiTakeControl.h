#pragma once

#include "document/model/Song.h"
#include "engine/live/LiveCaptureSnapshot.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "engine/live/LiveTakePort.h"
#include "engine/take/MidiTakeAssembly.h"
#include "recording/capture/CapturedMidiPass.h"
#include "recording/capture/RecordedAudioPass.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

class LiveRouter;

// The live engine's half of a MIDI take. The arrangement marks the capture window on its device
// thread and stamps what reaches the destinations' monitor sessions; this drains those records
// on the message thread, checks their order, turns positions into song time and feeds one
// assembly per destination track, then hands over every closed pass when the take ends. A take
// that fails keeps what it captured before: closed passes stay collectable.
//
// What a poll does is a function of the take state and the records the arrangement hands over,
// so a port double with hand-made records drives it completely. Message thread only, except
// active().
class MidiTakeControl
{
public:
    static constexpr std::uint64_t maximumTakeNotes = 200'000;
    static constexpr std::uint64_t maximumTakeEvents = 400'000;
    static constexpr std::uint64_t maximumSnapshotNotes = 65'536;

    MidiTakeControl(LiveRouter& router, std::function<void()> drainHistory);
    ~MidiTakeControl();
    MidiTakeControl(const MidiTakeControl&) = delete;
    MidiTakeControl& operator=(const MidiTakeControl&) = delete;

    // The arrangement the router is attached to, or null when detached.
    void setPort(LiveTakePort* takePort) noexcept { port = takePort; }

    void start(const Song& song, std::int64_t startTick, const std::vector<std::string>& midiTrackIds,
               PreparedAudioCapture&& audio, const RecordingBounds& bounds);
    void poll();
    void requestStop();
    [[nodiscard]] bool active() const noexcept { return takeId.load() != 0; }
    [[nodiscard]] bool recordingFinished();
    [[nodiscard]] std::vector<CapturedMidiPass> finishTakes();
    [[nodiscard]] CapturedMidi finishTake();
    void cancel();
    [[nodiscard]] std::vector<CapturedMidiPass> recoverFailedAudioGroup();
    [[nodiscard]] AudioTakeStatus audioStatus();
    [[nodiscard]] std::vector<RecordedAudioPass> collectAudio();
    [[nodiscard]] LiveCaptureSnapshot snapshot(std::uint64_t maxNotes);
    [[nodiscard]] std::vector<std::string> notices();

    // std::runtime_error when these routes would take a running take's arrangement (another
    // one than the attached) or a destination's route, session, device or channel away.
    void checkRoutes(bool sameArrangement, const std::vector<LiveMidiInputRoute>& routes) const;
    // Leaving live mode: with the routing lock held, cancels the take in the arrangement.
    void cancelLocked();
    // Leaving live mode, after the routes are gone: the rest of the take state.
    void clearAfterDisable();

private:
    struct Destination
    {
        std::string trackId;
        std::uint64_t sessionId = 0;
        std::unique_ptr<MidiTakeAssembly> assembly;
        std::uint64_t noteCount = 0;
        std::uint64_t eventCount = 0;
    };

    // Applies one record; false when the take fails or ends and the rest are to be left.
    bool apply(const MidiCaptureRecord& record);
    void closePass(std::int64_t endTick, std::uint64_t endSample, bool complete);
    void fail() noexcept;
    void addNotice(const std::string& text);
    [[nodiscard]] bool finishedNow();
    void settle();
    void releaseDestinations();
    [[nodiscard]] std::vector<std::uint64_t> sessionIds() const;
    [[nodiscard]] double secondsAt(std::int64_t tick) const;

    LiveRouter& router;
    std::function<void()> drainHistory;
    LiveTakePort* port = nullptr;

    std::atomic<std::uint64_t> takeId { 0 };
    std::vector<Destination> takeDestinations;
    std::vector<CapturedMidiPass> capturedPasses;
    RecordingBounds takeBounds;
    Song takeSong;
    std::int32_t passIndex = 0;
    std::int64_t passStartTick = 0;
    std::int64_t passDrawTick = 0;
    std::uint64_t passStartSample = 0;
    bool passOpen = false;
    bool captureStarted = false;
    bool stopRequested = false;
    bool captureEnded = false;
    bool captureFailed = false;
    bool withAudio = false;
    double lastEventSeconds = 0.0;
    std::vector<std::string> captureNotices;
};

} // namespace quillvane

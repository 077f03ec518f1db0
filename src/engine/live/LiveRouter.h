#pragma once

#include "engine/live/LiveMidiInputRoute.h"
#include "engine/live/LiveMidiMessage.h"
#include "engine/live/LiveMonitorPort.h"
#include "engine/live/LiveRouteState.h"
#include "engine/live/RecentMidiHistory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillvane
{

// The routing core of live MIDI: the routes, the inputs they use, the held-note tables and the
// attachment to an arrangement's monitor sessions, all behind one mutex. Input threads and Live
// Keys take that mutex once per message, walk at most 64 routes and allocate nothing; everything
// that opens, closes or allocates runs on the message thread, which prepares outside the lock
// and only swaps under it.
//
// The core holds no JUCE object: the arrangement is a LiveMonitorPort and each hardware input a
// LiveInputHandle, which the message thread starts, stops and destroys outside the lock.
class LiveRouter
{
public:
    using Clock = double (*)();

    static constexpr std::size_t maximumRoutes = 64;
    static constexpr const char* failureText =
        "MIDI monitoring rejected an event, lost a track binding, or reached its input limit. Live "
        "notes were released; reconnect track input to continue.";

    struct OpenInput
    {
        std::string deviceId;
        std::unique_ptr<LiveInputHandle> input;
    };

    // The routes a set-routes call will install: a reused state (by its index in the current
    // list) or a fresh one with a newly opened session, per route.
    struct Plan
    {
        LiveMonitorPort* port = nullptr;
        std::vector<LiveMidiInputRoute> routes;
        std::vector<int> reused;
        std::vector<std::unique_ptr<LiveRouteState>> fresh;
    };

    explicit LiveRouter(Clock clock) noexcept;
    ~LiveRouter();
    LiveRouter(const LiveRouter&) = delete;
    LiveRouter& operator=(const LiveRouter&) = delete;

    // Message thread. std::invalid_argument with the user's text for a list no arrangement takes.
    static void checkRoutes(const std::vector<LiveMidiInputRoute>& routes);
    // The list would change nothing: same arrangement, no failure, same routes with open sessions.
    [[nodiscard]] bool unchanged(const LiveMonitorPort& port, const std::vector<LiveMidiInputRoute>& routes);
    // Finds reusable states and opens sessions for the rest (without the lock). When opening
    // throws, the sessions this call opened are closed again and the exception passes on.
    [[nodiscard]] Plan prepare(LiveMonitorPort& port, const std::vector<LiveMidiInputRoute>& routes);
    // Installs a plan on the attached arrangement or, detached, attaches its port. Reused routes
    // that change device or channel are released first, routes no longer wanted are closed.
    void install(Plan plan);
    // Attaches the port with no routes.
    void attachEmpty(LiveMonitorPort& port);
    // Stops routing, closes every session and hands back the inputs to stop and destroy after
    // the lock.
    [[nodiscard]] std::vector<OpenInput> detach();
    void stopRouting() noexcept;

    [[nodiscard]] bool routingEnabled() const noexcept { return liveEnabled.load(); }
    [[nodiscard]] LiveMonitorPort* attached() const;
    [[nodiscard]] bool hasRouteInputs() const;
    [[nodiscard]] std::vector<LiveMidiInputRoute> routes() const;
    // The routes with the monitor sessions they hold, in route order.
    [[nodiscard]] std::vector<HistoryRoute> routeSessions() const;
    [[nodiscard]] std::vector<MidiInputActivity> activity() const;
    [[nodiscard]] std::string liveTrackId() const;
    [[nodiscard]] std::uint64_t liveSessionId() const;
    // The distinct device ids the routes name, in route order.
    [[nodiscard]] std::vector<std::string> neededDevices() const;
    [[nodiscard]] std::vector<std::string> openDevices() const;
    // Removes the inputs whose device is not in keep, releasing their routes' hardware slots.
    [[nodiscard]] std::vector<OpenInput> removeInputsExcept(const std::vector<std::string>& keep);
    void addInput(OpenInput input);
    // The message thread's look at the inputs (only it changes the list).
    template <typename Visit>
    void forEachInput(Visit visit) const
    {
        for (const OpenInput& entry : inputs)
            visit(*entry.input);
    }

    // Any thread.
    void fromInput(const void* source, const LiveMidiMessage& message);
    void fromDevice(const std::string& deviceId, const LiveMidiMessage& message);
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void allNotesOff();
    void releaseLiveNotes();
    [[nodiscard]] bool isLiveActive() const;
    [[nodiscard]] std::string failureMessage() const;
    // Bits of accepted live events that a take stores differently: 1 polyphonic aftertouch,
    // 2 channel pressure, 4 program change.
    [[nodiscard]] int captureNoticeFlags() const noexcept;
    void resetCaptureNoticeFlags() noexcept;
    void clearFailureMessage();

    // Message thread: runs a take command with the routing lock held, so that it is ordered
    // with the routing of live events (an event routed before a stop is queued before it).
    template <typename Action>
    decltype(auto) withRoutingLock(Action&& action)
    {
        const std::lock_guard lock(midiMutex);
        return action();
    }
    // Inside withRoutingLock: silences what the routes of these sessions hold on every slot and,
    // with `centreBend`, sends each of them a pitch-bend centre that no take stores as played.
    void releaseSessionsLocked(const std::vector<std::uint64_t>& sessions, bool centreBend);

private:
    // All of these run with midiMutex held.
    void routeBySource(const std::string& deviceId, const LiveMidiMessage& message);
    void routeLiveKeys(const LiveMidiMessage& message, int slot, bool bypass);
    void deliver(LiveRouteState& route, const LiveMidiMessage& message, int slot, bool bypass, bool duplicate,
                 bool performed);
    void releaseRoute(LiveRouteState& route, int firstSlot, int lastSlot);
    void releaseAllRoutes(int firstSlot, int lastSlot);
    void fail();
    [[nodiscard]] bool sessionsOpen() const;

    Clock clock;
    mutable std::mutex midiMutex;
    LiveMonitorPort* arrangement = nullptr;
    std::uint64_t liveSession = 0;
    std::string liveTrack;
    std::vector<std::unique_ptr<LiveRouteState>> states;
    std::vector<OpenInput> inputs;
    int liveChannel = 1;
    std::atomic<bool> liveEnabled { false };
    std::atomic<bool> routingFailed { false };
    mutable std::mutex statusMutex;
    std::string routingFailureMessage;
    std::atomic<int> noticeFlags { 0 };
};

} // namespace quillvane

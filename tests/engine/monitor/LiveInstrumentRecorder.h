/*
 * Implements LiveInstrumentPort for tests: every query is answered from a public table indexed by
 * node or track, which a test fills before the code under test runs. Every voice, controller,
 * bend, message, sustain-resend and tail call becomes an Entry appended to calls. messages() and
 * count() scan that log afterwards. The tables hold 193 entries and the held-note tables 128
 * notes, so indices outside those ranges are not checked and must not be passed.
 */
#pragma once

#include "engine/monitor/LiveInstrumentPort.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane::tests
{

// A stand-in for the render core's instrument nodes: it answers from tables the test sets and
// writes down every voice call and message, into storage reserved up front so that recording
// allocates nothing on the thread under test.
class LiveInstrumentRecorder final : public LiveInstrumentPort
{
public:
    // Each value names the port method that produced an Entry.
    enum class Call
    {
        startVoice,
        stopVoice,
        controller,
        pitchBend,
        message,
        sustainResend,
        tail,
    };

    // A single record shape serves every call, and unused fields stay zero. frames holds the voice
    // serial for startVoice and the frame count for tail, and message is filled only by
    // sendMessage.
    struct Entry
    {
        Call call = Call::message;
        std::int32_t node = 0;
        std::int32_t number = 0; // note or controller
        std::int32_t value = 0;  // velocity or value
        std::uint32_t tag = 0;
        LiveMidiEvent message;
        std::int64_t frames = 0;
    };

    // Reserves 1,048,576 entries up front; add() never grows past this, so push_back never
    // reallocates during a test.
    LiveInstrumentRecorder() { calls.reserve(1 << 20); }

    // A negative track index is unusable. The same unusable table is consulted for both the track
    // index and the node, so marking one index disables it in both roles.
    bool monitorTrackUsable(std::int32_t trackIndex, std::int32_t node) const noexcept override
    {
        return trackIndex >= 0 && !unusable[static_cast<std::size_t>(trackIndex)] &&
               !unusable[static_cast<std::size_t>(node)];
    }
    std::int32_t instrumentChannel(std::int32_t node) const noexcept override
    {
        // Every node defaults to channel 1 through the initializer at 278; tests override single
        // nodes.
        return channels[static_cast<std::size_t>(node)];
    }
    bool builtinInstrument(std::int32_t node) const noexcept override
    {
        return builtin[static_cast<std::size_t>(node)];
    }
    void startVoice(std::int32_t node, std::int32_t note, std::int32_t velocity, std::uint32_t serial,
                    std::uint32_t tag) noexcept override
    {
        // The serial goes into frames, which is where tests read it back.
        Entry entry { Call::startVoice, node, note, velocity, tag, {}, serial };
        add(entry);
    }
    void stopVoice(std::int32_t node, std::int32_t note, std::uint32_t tag) noexcept override
    {
        add({ Call::stopVoice, node, note, 0, tag, {}, 0 });
    }
    void applyController(std::int32_t node, std::int32_t number, std::int32_t value) noexcept override
    {
        add({ Call::controller, node, number, value, 0, {}, 0 });
    }
    void applyPitchBend(std::int32_t node, std::int32_t value) noexcept override
    {
        add({ Call::pitchBend, node, 0, value, 0, {}, 0 });
    }
    void sendMessage(std::int32_t node, const LiveMidiEvent& message) noexcept override
    {
        // The whole message is kept, and its number and value are also copied into the common
        // fields so count-style checks can read them.
        add({ Call::message, node, message.number, message.value, 0, message, 0 });
    }
    bool playbackHoldsNote(std::int32_t node, std::int32_t note) const noexcept override
    {
        return playbackHeld[static_cast<std::size_t>(node)][static_cast<std::size_t>(note)];
    }
    bool playbackSustainDown(std::int32_t node) const noexcept override
    {
        return playbackSustain[static_cast<std::size_t>(node)];
    }
    std::int32_t playbackPitchBend(std::int32_t node) const noexcept override
    {
        return playbackBend[static_cast<std::size_t>(node)];
    }
    void requestSustainResend(std::int32_t node) noexcept override
    {
        add({ Call::sustainResend, node, 0, 0, 0, {}, 0 });
    }
    bool auditionHoldsNote(std::int32_t node, std::int32_t note) const noexcept override
    {
        // With no callback installed, no note is reported as held.
        return auditionHeld != nullptr && auditionHeld(node, note, auditionContext);
    }
    bool liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept override
    {
        return liveHeld != nullptr && liveHeld(node, note, liveContext);
    }
    bool automates(std::int32_t node, std::int32_t controller) const noexcept override
    {
        // Bits are offset by one, so a query for controller −1 reads bit 0, the pitch-bend bit.
        return automated[static_cast<std::size_t>(node)].test(static_cast<std::size_t>(controller + 1));
    }
    void keepTail(std::int32_t node, std::int64_t frames) noexcept override
    {
        // Tail calls are logged only when recordTails is set; otherwise they leave no trace.
        if (recordTails)
            add({ Call::tail, node, 0, 0, 0, {}, frames });
    }

    // The messages a node received, in order.
    std::vector<LiveMidiEvent> messages(std::int32_t node) const
    {
        // Linear scan of the whole log, keeping the original call order.
        std::vector<LiveMidiEvent> result;
        for (const Entry& entry : calls)
            if (entry.call == Call::message && entry.node == node)
                result.push_back(entry.message);
        return result;
    }
    std::size_t count(Call call) const
    {
        std::size_t result = 0;
        for (const Entry& entry : calls)
            result += entry.call == call ? 1U : 0U;
        return result;
    }

    std::vector<Entry> calls;
    std::array<bool, 193> unusable {};
    std::array<std::int32_t, 193> channels = []
    {
        std::array<std::int32_t, 193> values {};
        values.fill(1);
        return values;
    }();
    std::array<bool, 193> builtin {};
    std::array<std::array<bool, 128>, 193> playbackHeld {};
    std::array<bool, 193> playbackSustain {};
    std::array<std::int32_t, 193> playbackBend {};
    // Bit controller + 1: bit 0 is pitch bend.
    std::array<std::bitset<129>, 193> automated {};
    // Off by default, so tail calls don't crowd the log in tests that don't check them.
    bool recordTails = false;
    // Plain function pointers keep the lookups allocation free.
    bool (*auditionHeld)(std::int32_t, std::int32_t, const void*) = nullptr;
    bool (*liveHeld)(std::int32_t, std::int32_t, const void*) = nullptr;
    const void* auditionContext = nullptr;
    const void* liveContext = nullptr;

private:
    void add(const Entry& entry) noexcept
    {
        // Once the reserved capacity is used up, further entries are dropped rather than
        // triggering a reallocation.
        if (calls.size() < calls.capacity())
            calls.push_back(entry);
    }
};

} // namespace quillvane::tests

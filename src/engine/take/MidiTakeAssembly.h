#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"
#include "document/model/Song.h"
#include "recording/capture/CapturedMidi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace quillvane
{

// What a take in progress looks like for drawing.
struct MidiTakeSnapshot
{
    std::vector<Note> notes;
    std::vector<int> heldPitches; // keys still down
    bool truncated = false;
};

// Turns a stream of timed MIDI channel events into the notes, controller events and pitch-bend
// points of one take, one pass at a time. Note-ons pair with note-offs, the sustain pedal keeps
// released notes sounding (a stored note still keeps the length of the key press), times become
// ticks through a copy of the song's tempo map, and whatever is still open when a pass ends is
// closed there. Fixed limits bound the memory of a pass whatever the input does; what they drop
// is reported through limitReached.
//
// Times are seconds on one clock the caller chooses. Every operation may be called from any
// thread and serialises on one mutex; nothing here is meant for an audio thread.
class MidiTakeAssembly
{
public:
    static constexpr int pitchCount = 128;
    static constexpr std::size_t maximumNotes = 200'000;
    static constexpr std::size_t maximumControllerEntries = 400'000; // controllers + bend points
    static constexpr std::size_t maximumSnapshotNotes = 65'536;
    static constexpr int bendCentre = 8192;

    MidiTakeAssembly();

    // Opens a pass starting at startTick, which the caller's startSeconds stand for.
    // std::invalid_argument "Recording must begin inside a valid arrangement." and
    // std::runtime_error "Finish or cancel the current MIDI take before starting another.";
    // both leave the assembly unchanged.
    void begin(const Song& song, std::int64_t startTick, double startSeconds);

    void noteOn(int pitch, int velocity, double seconds); // velocity <= 0 is a note-off
    void noteOff(int pitch, double seconds);
    void controller(int number, int value, double seconds);
    void pitchBend(int value, double seconds);

    // Closes the pass and hands over its content (empty when no pass is open).
    // std::invalid_argument "Recording end time is invalid." keeps the pass open.
    [[nodiscard]] CapturedMidi finishPass(double endSeconds);

    [[nodiscard]] MidiTakeSnapshot snapshot(double nowSeconds, std::uint64_t noteLimit) const;

    // Discards the pass in progress.
    void reset();

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] bool limitReached() const;

private:
    // All of these run with mutex held.
    [[nodiscard]] std::int64_t tickAt(double seconds) const;
    [[nodiscard]] std::int64_t songEnd() const;
    [[nodiscard]] bool accepts(double seconds) const;
    void closeNote(int pitch, double seconds);
    void noteOffLocked(int pitch, double seconds);
    void setSustainLocked(bool down, double seconds);
    void pitchBendLocked(int value, double seconds);
    void storeController(int number, int value, double seconds);
    [[nodiscard]] std::size_t controllerEntries() const noexcept;

    mutable std::mutex mutex;
    Song songContext;
    std::int64_t songEndTick = 0; // arrangementEndTick of songContext, kept from begin
    std::vector<Note> closedNotes;
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> pitchBends;
    std::array<std::optional<Note>, pitchCount> openNotes;
    std::array<bool, pitchCount> releasedUnderSustain {};
    std::array<std::int64_t, pitchCount> releaseTick {};
    bool open = false;
    bool sustainDown = false;
    bool overflowed = false;
    double startSeconds = 0.0;
    double startSongSeconds = 0.0;
};

} // namespace quillvane

#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"
#include "recording/takes/RecordedMidiPlacement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// Where a kept take goes: a new clip on the armed track, or a copy of the armed track appended
// to the song. Other values are refused.
enum class RecordedTakeMode : std::uint32_t
{
    sameTrack = 0,
    newTrack = 1,
};

// Keeping a recorded MIDI take: proves that the song still sounds as when the take began, that
// the armed track may receive it, and that merging it changes and mis-sounds nothing that exists
// (locked notes and clips, locked sections, notes that recorded controllers, pitch bend or a held
// pedal would reach), then places it. The same-track mode merges into existing music and so
// applies every rule; the new-track mode needs only the take's own rules and the song's.
//
// `target` is a working copy of the current song: it receives the placed song on success and is
// left exactly as it was on any refusal (std::invalid_argument with the user's text; pattern
// expansion, the shared-kit rules and the project save check throw their own). `base` is the
// song the take was recorded against. An empty take places nothing (index -1). Works on its
// arguments only, so a job thread may call it.
[[nodiscard]] RecordedMidiPlacement keepRecordedMidiTake(Song& target, const Song& base,
                                                         const std::string& armedTrackId,
                                                         const std::vector<Note>& notes,
                                                         const std::vector<ControllerEvent>& controllers,
                                                         const std::vector<AutomationPoint>& pitchBends,
                                                         std::int64_t startTick, RecordedTakeMode mode);

// Whether a sustain, sostenuto or hold-2 pedal of the track (its controller events or a Read
// MIDI-controller lane that targets it) may be held down somewhere in [from, to), so that it
// could keep notes from before the range sounding into it.
[[nodiscard]] bool pedalMaySustainInto(const Song& song, const Track& track, std::int64_t from,
                                       std::int64_t to);

} // namespace quillvane

#pragma once

#include "document/model/MidiEvents.h"

#include <cstdint>
#include <vector>

namespace quillvane::desktop
{

// A quarter note (960 ticks) of the Piano checks' fixtures; its id and texts are empty.
inline Note fixtureNote(std::int64_t start, int pitch, int velocity, bool locked, float probability = 1.0f,
                        int ratchets = 1, int swing = 0)
{
    Note note;
    note.start = start;
    note.length = 960;
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = locked;
    note.probability = probability;
    note.ratchets = ratchets;
    note.swingOffset = swing;
    return note;
}

// The three quarter notes the keyboard and piano selection checks start from: C4 and E4 free,
// the G4 after them locked.
inline std::vector<Note> threeFixtureNotes()
{
    return { fixtureNote(0, 60, 100, false), fixtureNote(960, 64, 90, false),
             fixtureNote(1'920, 67, 80, true) };
}

} // namespace quillvane::desktop

#pragma once

// Shapes of a MIDI track the sound tests start from: a plain unlocked track of its own (no shared
// kit, no sampler; its instrument left as it was) with a role and channel, and a sample kit track.

#include "document/model/Track.h"
#include "instruments/StarterSamplers.h"

namespace quillvane::tests
{

inline void makePlainMidiTrack(Track& track, int role, int midiChannel)
{
    track.trackKind = 0;
    track.role = role;
    track.midiChannel = midiChannel;
    track.locked = false;
    track.sharedKitOwnerID.clear();
    track.sharedKit = false;
    track.sampler.reset();
}

// A drum track playing the starter sample kit.
inline void makeSampleKitTrack(Track& track)
{
    makePlainMidiTrack(track, 0, 9);
    track.instrument.reset();
    track.sampler = starterDrumKit();
}

} // namespace quillvane::tests

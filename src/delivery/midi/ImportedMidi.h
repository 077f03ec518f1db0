#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MeterPoint.h"
#include "document/model/TempoPoint.h"
#include "document/model/Track.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{

// What one Standard MIDI File becomes on the Song's time base (960 ticks per quarter note,
// counted from the start of the file): ready-made tracks to place, the file's tempo and meter,
// and notes for the user on what was approximated or left out.
struct ImportedMidi
{
    // One per (source track, port, channel) that carries notes, controllers or pitch bends; in
    // source-track order, then ascending port and channel. Tracks and notes are locked.
    std::vector<Track> tracks;
    // Each text once, in ascending byte order.
    std::vector<std::string> messages;
    // One per emitted track with pitch bends (values -1 to 1), in track order.
    std::vector<AutomationLane> pitchBendLanes;
    std::vector<TempoPoint> tempoPoints; // starts at tick 0
    std::vector<MeterPoint> meterPoints; // starts at tick 0
    // The largest of every source track's End of Track and every emitted track's end.
    std::int64_t endTick = 0;
    std::map<std::string, std::int64_t> trackEndTicks;
};

} // namespace quillvane

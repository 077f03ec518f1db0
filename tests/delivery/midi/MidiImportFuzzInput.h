#pragma once

#include "delivery/midi/MidiImport.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace quillvane::test
{

// Feeds arbitrary bytes to the MIDI import. A refusal (std::runtime_error) is the reader doing
// its job and gives false; any other exception escapes and is a finding, and so is an accepted
// import that breaks the import's own bounds (abort). Shared by the libFuzzer target and the
// corpus test.
inline bool exerciseMidiImport(std::string_view bytes)
{
    ImportedMidi imported;
    try
    {
        imported = importMidiBytes(bytes);
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
    const auto inTimeline = [](std::int64_t tick) { return tick >= 0 && tick <= maxArrangementTicks; };
    bool sound =
        !imported.tracks.empty() && imported.tracks.size() <= 64 && inTimeline(imported.endTick) &&
        std::is_sorted(imported.messages.begin(), imported.messages.end()) &&
        std::adjacent_find(imported.messages.begin(), imported.messages.end()) == imported.messages.end() &&
        !imported.tempoPoints.empty() && imported.tempoPoints.front().tick == 0 &&
        !imported.meterPoints.empty() && imported.meterPoints.front().tick == 0 &&
        imported.trackEndTicks.size() == imported.tracks.size();
    for (const auto& track : imported.tracks)
    {
        const auto end = imported.trackEndTicks.find(track.id);
        sound = sound && track.locked && end != imported.trackEndTicks.end() &&
                end->second <= imported.endTick && track.name.size() <= 65'536;
        for (const auto& note : track.notes)
            sound = sound && note.start >= 0 && note.length >= 1 && note.start + note.length <= end->second;
    }
    if (!sound)
        std::abort();
    return true;
}

} // namespace quillvane::test

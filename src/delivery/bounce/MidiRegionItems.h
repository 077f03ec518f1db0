#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace quillvane
{

struct MidiBouncePlan;

// What the MIDI regions of a bounce select on one track: indices into the track's notes (its
// expanded performance) and into its controller events.
struct MidiRegionItems
{
    std::set<std::uint64_t> notes;
    std::set<std::uint64_t> controllers;

    bool operator==(const MidiRegionItems&) const = default;
};

// The notes and controller events that the plan's MIDI regions select, per track id. Regions are
// looked up in the plan's song; std::runtime_error "A selected MIDI region no longer exists."
// for a region that is gone, and the refusals of the region and track lookups.
[[nodiscard]] std::map<std::string, MidiRegionItems> selectedMidiRegionItems(const MidiBouncePlan& plan);

} // namespace quillvane

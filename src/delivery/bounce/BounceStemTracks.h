#pragma once

#include "delivery/bounce/BounceStemSources.h"

#include <map>
#include <string>

namespace quillvane
{

struct AudioRenderControl;
struct MidiBouncePlan;
struct Song;
struct Track;

// What every track of one stem song is adjusted against.
struct StemTrackContext
{
    const MidiBouncePlan& plan;
    const Song& workingSong;
    const StemSources& sources;
    const std::map<std::string, MidiRegionItems>& regionItems;
    const AudioRenderControl& control;
    bool renderDetectorAudio = false;
    bool anySolo = false; // whether any track of the working song is soloed
};

// A kept track as its stem plays it: detector sources marked to feed only detectors, mute and
// solo resolved, audio clips and MIDI cut to the selection and the range, MIDI ended with every
// held controller released. Refuses a MIDI-region stem that would sound an unselected track.
void adjustStemTrack(Track& track, const StemTrackContext& context);

// Points every output, send and sampler output that leads out of the kept set at the master (or
// drops it) and removes the automation whose target is gone.
void pruneStemRouting(Song& song, const StemIdSet& kept);

} // namespace quillvane

#pragma once

#include "delivery/AudioFileHeader.h"
#include "document/model/ClipRef.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// Notes picked inside one pattern (Piano or Steps), bounced through the pattern's own playback
// song rather than through the arrangement.
struct MidiBounceNoteSelection
{
    std::string trackId;
    std::string patternId;
    std::string clipId; // the placement that maps pattern time to the arrangement; empty = none
    std::vector<std::uint64_t> noteIndices; // into the pattern's notes, in the order captured
    bool wholePattern = false;              // the note list is then not used
};

// What the user had selected when a bounce was asked for: arrangement clips, or the notes of one
// pattern.
struct MidiBounceSelection
{
    std::vector<ClipRef> midiClips;
    std::vector<ClipRef> audioClips;
    std::optional<MidiBounceNoteSelection> notes;

    [[nodiscard]] bool empty() const noexcept
    {
        return midiClips.empty() && audioClips.empty() && !notes.has_value();
    }
};

// What to render and how, before planning. A request names its sources in exactly one way: MIDI
// regions, complete tracks, buses/returns, or the selection.
struct MidiBounceRequest
{
    std::vector<ClipRef> midiRegions; // {track id, region id}
    std::vector<std::string> trackIds;
    std::optional<std::int64_t> startTick;
    std::optional<std::int64_t> endTick;
    std::optional<double> exactStartSeconds;
    std::optional<double> exactEndSeconds;
    bool separateStems = true;
    bool includeSourceEffects = true;
    bool includeSharedReturns = true;
    bool keepSidechainDetectors = true;
    std::uint32_t fileFormat = 0; // 0 WAV, 1 AIFF, 2 MP3
    WavEncoding encoding = WavEncoding::pcm24;
    std::int32_t mp3BitrateKbps = 320;
    double sampleRate = 44100.0;
    double tailSeconds = 0.0;
    std::vector<std::string> routingNodeIds;
    bool honorMuteSolo = false;
    bool includeMasterProcessing = true;
    MidiBounceSelection selection;
};

} // namespace quillvane

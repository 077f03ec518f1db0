#pragma once

#include "delivery/AudioFileHeader.h"
#include "delivery/bounce/BounceRequest.h"
#include "document/model/ClipRef.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// One rendered output of a plan: a group of tracks or a group of buses/returns. Exactly one of
// the two lists is non-empty.
struct MidiBounceStem
{
    std::string name;
    std::vector<std::string> trackIds;
    std::vector<std::string> nodeIds;
};

// A checked request: a private snapshot of the song, the stems to render and the range in ticks,
// seconds and frames. A plan carries its range three times so that every reader can use the unit
// it needs; validate() re-checks that the three still agree before a plan is used, since a plan
// may have been planned against other settings than the ones it is used with.
//
// A plan is a value shared as std::shared_ptr<const MidiBouncePlan>. Its songs are private copies
// shared by every copy of the plan; the caller's document is never touched. A plan is
// source-local when `arrangementSong` is set: `song` is then a pattern's playback song, the ticks
// are pattern ticks, and `arrangementStartTick` maps the start into the arrangement.
struct MidiBouncePlan
{
    std::vector<std::string> sourceTracksToMute; // filled by the options panel, not by planning
    std::shared_ptr<const Song> song;
    std::vector<ClipRef> midiRegions; // {track id, region id}
    std::vector<MidiBounceStem> stems;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;  // exclusive
    bool exactSeconds = false; // the end is an exact length in seconds from the start
    bool includeSourceEffects = true;
    bool includeSharedReturns = true;
    bool keepSidechainDetectors = true;
    std::uint32_t fileFormat = 0;
    WavEncoding encoding = WavEncoding::pcm24;
    std::int32_t mp3BitrateKbps = 320;
    double sampleRate = 44100.0;
    double tailSeconds = 0.0;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    std::uint64_t tailFrames = 0;
    std::uint64_t totalFrames = 0;
    bool honorMuteSolo = false;
    bool includeMasterProcessing = true;
    MidiBounceSelection selection;
    std::shared_ptr<const Song> arrangementSong;
    std::int64_t placementOriginTick = 0;
    std::optional<std::int64_t> arrangementStartTick;

    // Throws std::runtime_error with the first rule the plan breaks.
    void validate() const;
    // The rule that lets an exact end lie less than one 8 kHz frame past the song end, where a
    // source clip ends. Part of validate().
    void validateExactEdges() const;
};

} // namespace quillvane

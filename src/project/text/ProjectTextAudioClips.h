#pragma once

#include "document/model/AudioClip.h"
#include "project/text/ProjectAssetMap.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillvane
{

// Audio clip records of the project text. A clip ("audioClip") and a source snapshot of its
// processing history ("sourceClip") share one layout: sixteen fields on the record's line (id,
// name, start tick, source start frame, frame count, gain, locked, asset id; fades from version
// 4; muted, reversed, colour, fade curves and group id from version 5), a "tempoFollow" line
// (version 10) carrying the tempo-follow block with its anchors and, from version 13, its
// downbeat, two warp-marker lists and rendered context, and an "audioTiming" line (version 13).
// Only a clip carries a processing history ("sourceHistory", version 5). The writer always
// writes the newest layout. Values are stored as read: their ranges are the song validation's.

// Limits shared by every clip and source snapshot of one document.
inline constexpr std::int64_t audioHistoryStepLimit = 8;
inline constexpr std::int64_t audioHistorySourceLimit = 256;
inline constexpr std::int64_t documentAudioHistorySourceLimit = 4'096;
inline constexpr std::int64_t tempoAnchorListLimit = 262'146;
inline constexpr std::int64_t documentTempoAnchorLimit = 4'194'304;
inline constexpr std::int64_t warpMarkerListLimit = 131'072;
inline constexpr std::int64_t documentWarpMarkerLimit = 2'097'152;

// The running counts of one document's read.
struct AudioClipReadBudget
{
    std::int64_t tempoAnchors = 0;
    std::int64_t warpMarkers = 0;
    std::int64_t historySources = 0;
};

// What a clip reader needs of the document being read.
struct AudioClipReadContext
{
    std::int32_t version = 0;
    const ProjectAssetMap& assets;
    ReferencedAssetIds& referenced;
    AudioClipReadBudget& budget;
};

// The record's fields and its "tempoFollow" and "audioTiming" lines, after its keyword.
void writeAudioClipFields(std::ostream& out, const AudioClip& clip);
void writeAudioClipFields(std::ostream& out, const AudioSourceClip& clip);

// "sourceHistory" with each "processing" step and its "sourceClip" records.
void writeAudioClipHistory(std::ostream& out, const AudioClip& clip);

// A whole clip: "audioClip", its fields and its history.
void writeAudioClip(std::ostream& out, const AudioClip& clip);

// Reads what the writers above write, for the context's version. Throws std::runtime_error
// "An audio clip/history references absent project media.", "A tempo-follow clip/history
// references absent original media.", "Damaged project: excessive or negative item count." (an
// anchor or warp-marker list above its own or the document's limit), "Invalid or excessive
// audio history source count." and the field readers' texts. Every asset used joins
// `referenced`, tempo-follow originals included.
void readAudioClipFields(std::istream& in, AudioClip& clip, const AudioClipReadContext& context);
void readAudioClipFields(std::istream& in, AudioSourceClip& clip, const AudioClipReadContext& context);
void readAudioClipHistory(std::istream& in, AudioClip& clip, const AudioClipReadContext& context);
[[nodiscard]] AudioClip readAudioClip(std::istream& in, const AudioClipReadContext& context);

} // namespace quillvane

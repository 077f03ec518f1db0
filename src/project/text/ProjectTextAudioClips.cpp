/*
 * Writes and reads audio clip records and their source histories in the project text. The writers
 * always emit every field, while the readers check the context's version to skip fields an older
 * document lacks, keeping the writers' field order. Every asset id read is resolved in the
 * context's asset map and added to its referenced set. Each anchor, warp-marker and history-source
 * count is charged to the context's shared budget before its items are read, so the limits hold
 * across all clips and snapshots of one document.
 */
#include "project/text/ProjectTextAudioClips.h"

#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <algorithm>
#include <string>

namespace quillvane
{
namespace
{

// The first version carrying each optional group of fields. Only the readers consult these; the
// writers always write every group.
constexpr std::int32_t firstVersionWithFades = 4;
constexpr std::int32_t firstVersionWithLooks = 5;
constexpr std::int32_t firstVersionWithHistory = 5;
constexpr std::int32_t firstVersionWithTempoFollow = 10;
constexpr std::int32_t firstVersionWithWarps = 13;

// Lists grow as their items are read rather than being sized from the count up front, so a
// short text that claims a long list costs no more memory than it actually carries.
constexpr std::int64_t largestReservation = 4096;

// Callers pass a count already checked against its limit. A count of 100,000 reserves only 4,096
// slots, and the vector grows past that only as items actually arrive; a count of 3 reserves 3.
template <typename Item>
void reserveFor(std::vector<Item>& items, std::int64_t count)
{
    items.reserve(static_cast<std::size_t>(std::min(count, largestReservation)));
}

// A block or clip without an asset is written with an empty id instead of dereferencing a null
// pointer.
std::string_view assetIdOf(const std::shared_ptr<const AudioAsset>& asset)
{
    return asset != nullptr ? std::string_view(asset->id) : std::string_view {};
}

// The order of the four marker fields here must match the order in readWarpMarkers.
void writeWarpMarkers(std::ostream& out, const std::vector<AudioWarpMarker>& markers)
{
    writeCountLine(out, "warpMarkers", markers.size());
    for (const AudioWarpMarker& marker : markers)
    {
        writeKeyword(out, "warpMarker");
        writeTextField(out, marker.id);
        writeUInt64Field(out, marker.sourceFrame);
        writeInt64Field(out, marker.tick);
        writeBooleanField(out, marker.pinned);
    }
}

// The presence flag is always written. The block's fields follow only when it is true, so the
// reader of an absent block consumes just the flag. The warp fields are always included, because
// the writer produces the newest layout.
void writeTempoFollow(std::ostream& out, const std::optional<AudioClipTempoFollow>& tempoFollow)
{
    writeKeyword(out, "tempoFollow");
    writeBooleanField(out, tempoFollow.has_value());
    if (!tempoFollow)
        return;
    const AudioClipTempoFollow& block = *tempoFollow;
    writeTextField(out, assetIdOf(block.originalSource));
    writeUInt64Field(out, block.sourceStartFrame);
    writeUInt64Field(out, block.sourceFrameCount);
    writeInt64Field(out, block.sourceLengthTicks);
    writeInt64Field(out, block.offsetTicks);
    writeInt64Field(out, block.lengthTicks);
    writeInt64Field(out, block.renderedOffsetTicks);
    writeInt64Field(out, block.renderedLengthTicks);
    writeBooleanField(out, block.renderedReversed);
    writeCountLine(out, "tempoAnchors", block.tempoAnchors.size());
    for (const TempoAnchor& anchor : block.tempoAnchors)
    {
        writeKeyword(out, "tempoAnchor");
        writeInt64Field(out, anchor.tick);
        writeUInt64Field(out, anchor.frame);
    }
    // The downbeat, both marker lists and the rendered context form the version-13 part, which the
    // reader takes only from firstVersionWithWarps on.
    writeKeyword(out, "warpDownbeat");
    writeInt64Field(out, block.warpDownbeat);
    writeWarpMarkers(out, block.warpMarkers);
    writeWarpMarkers(out, block.renderedWarpMarkers);
    writeKeyword(out, "renderedContext");
    writeUInt64Field(out, block.renderedContext);
}

// Shared by AudioClip and AudioSourceClip through their common members. The order is the sixteen
// fixed fields, then the tempo-follow line, then the audio-timing line, exactly as readClipFields
// reads them.
template <typename Clip>
void writeClipFields(std::ostream& out, const Clip& clip)
{
    writeTextField(out, clip.id);
    writeTextField(out, clip.name);
    writeInt64Field(out, clip.start);
    writeUInt64Field(out, clip.sourceStartFrame);
    writeUInt64Field(out, clip.frameCount);
    writeReal32Field(out, clip.gain);
    writeBooleanField(out, clip.locked);
    writeTextField(out, assetIdOf(clip.asset));
    writeReal64Field(out, clip.fadeInSeconds);
    writeReal64Field(out, clip.fadeOutSeconds);
    writeBooleanField(out, clip.muted);
    writeBooleanField(out, clip.reversed);
    writeUInt32Field(out, clip.color);
    writeInt32Field(out, clip.fadeInCurve);
    writeInt32Field(out, clip.fadeOutCurve);
    writeTextField(out, clip.groupId);

    writeTempoFollow(out, clip.tempoFollow);

    // The optional timing is written as a flag, then the real only when present.
    writeKeyword(out, "audioTiming");
    writeBooleanField(out, clip.audioTiming.has_value());
    if (clip.audioTiming)
        writeReal64Field(out, *clip.audioTiming);
    writeTextField(out, clip.timingGroupId);
}

// Throws the caller's message when the id is not in the document's asset map. Otherwise it marks
// the id as referenced and returns the map's shared pointer, so every clip naming one id shares
// one asset object.
std::shared_ptr<const AudioAsset> referencedAsset(const std::string& id, const AudioClipReadContext& context,
                                                  const char* absent)
{
    const auto found = context.assets.find(id);
    requireOrThrow(found != context.assets.end(), absent);
    context.referenced.insert(id);
    return found->second;
}

std::vector<AudioWarpMarker> readWarpMarkers(std::istream& in, const AudioClipReadContext& context)
{
    expectKeyword(in, "warpMarkers");
    // The limit is the smaller of the per-list cap and what the document has left. For example,
    // once 2,000,000 markers have been read, a list may hold at most 97,152, not 131,072.
    const std::int64_t count = readInt64(in);
    const std::int64_t limit =
        std::min(documentWarpMarkerLimit - context.budget.warpMarkers, warpMarkerListLimit);
    requireOrThrow(count >= 0 && count <= limit, "Damaged project: excessive or negative item count.");
    // The claimed count is charged before any marker is read, so the next list in this clip or any
    // later clip sees the reduced allowance.
    context.budget.warpMarkers += count;
    std::vector<AudioWarpMarker> markers;
    reserveFor(markers, count);
    for (std::int64_t index = 0; index < count; ++index)
    {
        expectKeyword(in, "warpMarker");
        AudioWarpMarker& marker = markers.emplace_back();
        marker.id = readText(in);
        marker.sourceFrame = readUInt64(in);
        marker.tick = readInt64(in);
        marker.pinned = readBool(in);
    }
    return markers;
}

std::optional<AudioClipTempoFollow> readTempoFollow(std::istream& in, const AudioClipReadContext& context)
{
    expectKeyword(in, "tempoFollow");
    if (!readBool(in))
        return std::nullopt;

    AudioClipTempoFollow block;
    // The original source is resolved like the clip's own asset, so it also joins the referenced
    // set.
    block.originalSource = referencedAsset(readText(in), context,
                                           "A tempo-follow clip/history references absent original media.");
    block.sourceStartFrame = readUInt64(in);
    block.sourceFrameCount = readUInt64(in);
    block.sourceLengthTicks = readInt64(in);
    block.offsetTicks = readInt64(in);
    block.lengthTicks = readInt64(in);
    block.renderedOffsetTicks = readInt64(in);
    block.renderedLengthTicks = readInt64(in);
    block.renderedReversed = readBool(in);

    // Anchors are budgeted the same way as warp markers: the per-list cap is lowered to the
    // document's remaining allowance, and the count is charged up front.
    const std::int64_t anchors =
        readCount(in, "tempoAnchors",
                  std::min(documentTempoAnchorLimit - context.budget.tempoAnchors, tempoAnchorListLimit));
    context.budget.tempoAnchors += anchors;
    reserveFor(block.tempoAnchors, anchors);
    for (std::int64_t index = 0; index < anchors; ++index)
    {
        expectKeyword(in, "tempoAnchor");
        TempoAnchor& anchor = block.tempoAnchors.emplace_back();
        anchor.tick = readInt64(in);
        anchor.frame = readUInt64(in);
    }

    // Before version 13, the downbeat, both marker lists and the rendered context keep their
    // default values.
    if (context.version >= firstVersionWithWarps)
    {
        expectKeyword(in, "warpDownbeat");
        block.warpDownbeat = readInt64(in);
        block.warpMarkers = readWarpMarkers(in, context);
        block.renderedWarpMarkers = readWarpMarkers(in, context);
        expectKeyword(in, "renderedContext");
        block.renderedContext = readUInt64(in);
    }
    return block;
}

// Assigns each field directly into the caller's clip, so fields that an older version lacks keep
// whatever values the clip already had.
template <typename Clip>
void readClipFields(std::istream& in, Clip& clip, const AudioClipReadContext& context)
{
    clip.id = readText(in);
    clip.name = readText(in);
    clip.start = readInt64(in);
    clip.sourceStartFrame = readUInt64(in);
    clip.frameCount = readUInt64(in);
    clip.gain = readReal32(in);
    clip.locked = readBool(in);
    // The asset id is read in its slot but resolved only after the version-5 fields. A missing
    // asset is therefore reported once all of the record's fixed fields have been consumed.
    const std::string assetId = readText(in);
    if (context.version >= firstVersionWithFades)
    {
        clip.fadeInSeconds = readReal64(in);
        clip.fadeOutSeconds = readReal64(in);
    }
    if (context.version >= firstVersionWithLooks)
    {
        clip.muted = readBool(in);
        clip.reversed = readBool(in);
        // Reads straight into the colour member's own type.
        readValue(in, clip.color);
        clip.fadeInCurve = readInt32(in);
        clip.fadeOutCurve = readInt32(in);
        clip.groupId = readText(in);
    }
    clip.asset = referencedAsset(assetId, context, "An audio clip/history references absent project media.");

    if (context.version >= firstVersionWithTempoFollow)
        clip.tempoFollow = readTempoFollow(in, context);

    if (context.version >= firstVersionWithWarps)
    {
        expectKeyword(in, "audioTiming");
        if (readBool(in))
            clip.audioTiming = readReal64(in);
        clip.timingGroupId = readText(in);
    }
}

} // namespace

// Both overloads instantiate the one template, so clips and source snapshots stay in the same
// layout.
void writeAudioClipFields(std::ostream& out, const AudioClip& clip)
{
    writeClipFields(out, clip);
}

void writeAudioClipFields(std::ostream& out, const AudioSourceClip& clip)
{
    writeClipFields(out, clip);
}

// Each step is written as its processing text, then its source count as a plain int64 field rather
// than a count line, then one "sourceClip" record per snapshot. Snapshots carry the clip's fields
// but no history of their own.
void writeAudioClipHistory(std::ostream& out, const AudioClip& clip)
{
    writeCountLine(out, "sourceHistory", clip.sourceHistory.size());
    for (const AudioSourceHistoryEntry& step : clip.sourceHistory)
    {
        writeKeyword(out, "processing");
        writeTextField(out, step.processing);
        writeInt64Field(out, static_cast<std::int64_t>(step.sourceClips.size()));
        for (const AudioSourceClip& source : step.sourceClips)
        {
            writeKeyword(out, "sourceClip");
            writeAudioClipFields(out, source);
        }
    }
}

// The keyword, then the fields, then the history: readAudioClip reads them in this order.
void writeAudioClip(std::ostream& out, const AudioClip& clip)
{
    writeKeyword(out, "audioClip");
    writeAudioClipFields(out, clip);
    writeAudioClipHistory(out, clip);
}

void readAudioClipFields(std::istream& in, AudioClip& clip, const AudioClipReadContext& context)
{
    readClipFields(in, clip, context);
}

void readAudioClipFields(std::istream& in, AudioSourceClip& clip, const AudioClipReadContext& context)
{
    readClipFields(in, clip, context);
}

// Documents before version 5 have no history section; the clip's sourceHistory is then left
// untouched.
void readAudioClipHistory(std::istream& in, AudioClip& clip, const AudioClipReadContext& context)
{
    if (context.version < firstVersionWithHistory)
        return;
    const std::int64_t steps = readCount(in, "sourceHistory", audioHistoryStepLimit);
    reserveFor(clip.sourceHistory, steps);
    for (std::int64_t index = 0; index < steps; ++index)
    {
        expectKeyword(in, "processing");
        AudioSourceHistoryEntry& step = clip.sourceHistory.emplace_back();
        step.processing = readText(in);
        const std::int64_t sources = readInt64(in);
        // A step needs between 1 and 256 sources, and these must fit in what remains of the
        // document's 4,096. For example, after 4,000 sources, a step claiming 100 is refused even
        // though 100 is within 256.
        requireOrThrow(sources >= 1 && sources <= audioHistorySourceLimit &&
                           sources <= documentAudioHistorySourceLimit - context.budget.historySources,
                       "Invalid or excessive audio history source count.");
        context.budget.historySources += sources;
        reserveFor(step.sourceClips, sources);
        for (std::int64_t source = 0; source < sources; ++source)
        {
            expectKeyword(in, "sourceClip");
            // Snapshots are read with the same context, so their assets and tempo-follow blocks
            // also join the referenced set and charge the shared budget.
            readAudioClipFields(in, step.sourceClips.emplace_back(), context);
        }
    }
}

// Reads a whole record as writeAudioClip writes it, for the context's version.
AudioClip readAudioClip(std::istream& in, const AudioClipReadContext& context)
{
    expectKeyword(in, "audioClip");
    AudioClip clip;
    readAudioClipFields(in, clip, context);
    readAudioClipHistory(in, clip, context);
    return clip;
}

} // namespace quillvane

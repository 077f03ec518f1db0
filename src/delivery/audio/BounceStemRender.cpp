/*
 * Renders one bounce stem through a single offline renderer shared by the process, then checks
 * what comes back. renderMidiBounceStemWithControl builds the stem's song, renders short stems
 * into memory and long ones into a disk-backed asset, and stamps the result with the stem's
 * identity. verifyRenderedStem, through isRenderedStemOf, later compares that identity, rate and
 * length with the plan, whichever renderer produced the result.
 */
#include "delivery/audio/BounceStemRender.h"

#include "delivery/audio/OfflineStemRenderer.h"

#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceStemSong.h"
#include "engine/ArrangementEngine.h"
#include "engine/MemoryRenderSink.h"
#include "project/media/AudioMediaBudgets.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{

namespace
{

// 33,554,432 frames is about 175 seconds at 192 kHz; in-memory stems stop at 1,048,576 frames, so
// they always stay under it.
constexpr std::uint64_t maximumCheckedFrames = 33'554'432;

// For example, 44100.0 passes, while 44100.5, NaN and 7999 fail.
bool isWholeRenderRate(double rate) noexcept
{
    return std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0 && rate == std::floor(rate);
}

} // namespace

OfflineStemRenderer& offlineStemRenderer()
{
    // Created on the first call and reused by every later render, so its state lasts across stems
    // and deliveries.
    static OfflineStemRenderer renderer;
    return renderer;
}

MidiBounceResult renderMidiBounceStemWithControl(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                                 const AudioRenderControl& control)
{
    MidiBounceStemSong stemSong = buildBounceStemSong(plan, stemIndex, control, true);
    // at() throws std::out_of_range for an index past the plan's stems.
    const MidiBounceStem& stem = plan.stems.at(stemIndex);
    MidiBounceResult result;
    // The identity fields are copied from the plan so that verifyRenderedStem can match the result
    // to its stem later.
    result.name = stem.name;
    result.trackIds = stem.trackIds;
    result.nodeIds = stem.nodeIds;
    result.startTick = plan.startTick;

    // At 48 kHz, for example, the memory path covers up to about 21.8 seconds (1,048,576 frames).
    if (plan.totalFrames <= maximumInMemoryStemFrames)
    {
        // The planner kept the stem well inside the memory sink's frame limit.
        MemoryRenderSink sink;
        offlineStemRenderer().rangeTo(stemSong.song, sink, plan.sampleRate, plan.startFrame, plan.endFrame,
                                      plan.tailFrames, plan.exactSeconds, stemSong.routing, control);
        result.audio.left = std::move(sink.left);
        result.audio.right = std::move(sink.right);
        result.audio.sampleRate = sink.sampleRate;
        // Rate, channel match and finiteness are checked before the length is compared with the
        // plan.
        checkBounceAudio(result.audio);
        if (result.audio.left.size() != plan.totalFrames)
            throw std::runtime_error("The offline renderer returned a mismatched stem length.");
    }
    else
    {
        // A disk-backed render skips checkBounceAudio; only verifyRenderedStem checks its rate,
        // length and channels.
        result.asset = offlineStemRenderer().rangeAsset(stemSong.song, stem.name, plan.sampleRate,
                                                        plan.startFrame, plan.endFrame, plan.tailFrames,
                                                        plan.exactSeconds, stemSong.routing, control);
    }
    return result;
}

void checkBounceAudio(const RenderedAudio& audio)
{
    if (!isWholeRenderRate(audio.sampleRate))
        throw std::runtime_error("Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    const std::size_t frames = audio.left.size();
    if (frames == 0 || audio.right.size() != frames || frames > maximumCheckedFrames)
        throw std::runtime_error("Bounce stereo buffers must have matching, bounded, nonempty lengths.");
    // Scans every sample, so the check takes time in proportion to the stem's length.
    for (std::size_t i = 0; i < frames; ++i)
        if (!std::isfinite(audio.left[i]) || !std::isfinite(audio.right[i]))
            throw std::runtime_error("Bounce audio contains a nonfinite sample.");
}

bool isRenderedStemOf(const MidiBouncePlan& plan, std::uint64_t stemIndex, const MidiBounceResult& result)
{
    // An out-of-range index reports no match instead of throwing.
    if (stemIndex >= plan.stems.size())
        return false;
    const MidiBounceStem& stem = plan.stems[stemIndex];
    // Track and node ids must match in the same order, because vector equality compares element by
    // element.
    return result.name == stem.name && result.trackIds == stem.trackIds && result.nodeIds == stem.nodeIds &&
           result.startTick == plan.startTick;
}

void verifyRenderedStem(const MidiBouncePlan& plan, std::uint64_t stemIndex, const MidiBounceResult& result)
{
    if (!isRenderedStemOf(plan, stemIndex, result))
        throw std::invalid_argument("The rendered bounce does not match this selection.");
    if (result.asset)
    {
        const AudioAsset& asset = *result.asset;
        // A disk stem must have exactly two channels, at the plan's rate and with the plan's frame
        // count.
        if (static_cast<double>(asset.sampleRate) != plan.sampleRate ||
            asset.frameCount() != plan.totalFrames || asset.channels != 2)
            throw std::invalid_argument("The disk bounce has a different sample rate or length.");
        return;
    }
    if (result.audio.sampleRate != plan.sampleRate || result.audio.left.size() != plan.totalFrames ||
        result.audio.right.size() != plan.totalFrames)
        throw std::invalid_argument("The rendered bounce has a different sample rate or length.");
}

} // namespace quillvane

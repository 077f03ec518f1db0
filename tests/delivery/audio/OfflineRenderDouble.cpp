/*
 * Stands in for the engine's offline range render. At static initialisation it installs two
 * functions into offlineStemRenderer(): one writes to the caller's sink and one builds an audio
 * asset. Both work out the length from the range plus the tail plus frameError, record what they
 * were asked in the shared OfflineRenderDouble, and stream its constant levels through
 * renderConstant.
 */
#include "delivery/audio/OfflineRenderDouble.h"

#include "delivery/audio/OfflineStemRenderer.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/Song.h"
#include "engine/AudioRenderSink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quillvane
{

namespace tests
{

OfflineRenderDouble& offlineRenderDouble()
{
    // A function-local static, so the installer below and every test reach one instance, whatever
    // order the files are initialised in.
    static OfflineRenderDouble state;
    return state;
}

} // namespace tests

namespace
{

// Writes `frames` frames in blocks of 512; for example, 1,100 frames go out as 512, 512 and 76.
// Cancel is polled before every block and once more before finish, so a cancel after the last
// block still throws and the sink is never finished.
void renderConstant(AudioRenderSink& sink, double sampleRate, std::uint64_t frames,
                    const AudioRenderControl& control)
{
    const auto& state = tests::offlineRenderDouble();
    sink.begin(sampleRate, frames);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    for (std::uint64_t offset = 0; offset < frames; offset += 512)
    {
        if (control.cancel && control.cancel())
            throw std::runtime_error("Audio render cancelled.");
        // 65,536 is a multiple of 512, so every such offset is a block start: progress lands at 0,
        // 65,536, 131,072 and so on, and then at 1.0.
        if (control.progress && offset % 65536 == 0)
            control.progress(static_cast<double>(offset) / static_cast<double>(frames));
        const std::uint64_t block = std::min<std::uint64_t>(512, frames - offset);
        // Refilled for every block so that a NaN written into the previous block does not carry
        // over.
        left.fill(state.left);
        right.fill(state.right);
        // Position of the NaN inside this block. With nanRightAtFrame 600, the block at offset 512
        // gets it at index 88; the default of −1 never falls in range.
        const std::int64_t nan = state.nanRightAtFrame - static_cast<std::int64_t>(offset);
        if (nan >= 0 && nan < static_cast<std::int64_t>(block))
            right[static_cast<std::size_t>(nan)] = std::numeric_limits<float>::quiet_NaN();
        sink.write(left.data(), right.data(), block);
    }
    if (control.cancel && control.cancel())
        throw std::runtime_error("Audio render cancelled.");
    sink.finish();
    if (control.progress)
        control.progress(1.0);
}

// With a range of 0 to 48,000, a tail of 4,800 and a frameError of −1, this gives 52,799 frames.
std::uint64_t deliveredFrames(std::uint64_t startFrame, std::uint64_t endFrame, std::uint64_t tailFrames)
{
    const auto& state = tests::offlineRenderDouble();
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(endFrame - startFrame + tailFrames) +
                                      state.frameError);
}

void record(const Song& song, std::uint64_t frames, bool roundedEnd,
            const ArrangementEngine::OfflineRoutingOptions& routing)
{
    auto& state = tests::offlineRenderDouble();
    state.lastSongTitle = song.title;
    state.lastTotalFrames = frames;
    state.lastRoundedEnd = roundedEnd;
    state.lastRouting = routing;
}

void renderRangeTo(const Song& song, AudioRenderSink& sink, double sampleRate, std::uint64_t startFrame,
                   std::uint64_t endFrame, std::uint64_t tailFrames, bool roundedEnd,
                   const ArrangementEngine::OfflineRoutingOptions& routing, const AudioRenderControl& control)
{
    ++tests::offlineRenderDouble().rangeRenders;
    const std::uint64_t frames = deliveredFrames(startFrame, endFrame, tailFrames);
    record(song, frames, roundedEnd, routing);
    renderConstant(sink, sampleRate, frames, control);
}

std::shared_ptr<const AudioAsset>
renderRangeAsset(const Song& song, const std::string& name, double sampleRate, std::uint64_t startFrame,
                 std::uint64_t endFrame, std::uint64_t tailFrames, bool roundedEnd,
                 const ArrangementEngine::OfflineRoutingOptions& routing, const AudioRenderControl& control)
{
    // The media store's own float source stands in for the engine's asset sink.
    class Sink final : public AudioRenderSink
    {
    public:
        void begin(double rate, std::uint64_t frames) override
        {
            // renderConstant always calls begin first, so the 44,100 default is always replaced by
            // the rounded rate.
            sampleRate = static_cast<unsigned>(std::lround(rate));
            samples.reserve(frames * 2);
        }
        void write(const float* left, const float* right, std::uint64_t frames) override
        {
            for (std::uint64_t i = 0; i < frames; ++i)
            {
                samples.push_back(left[i]);
                samples.push_back(right[i]);
            }
        }
        void finish() override {}

        unsigned sampleRate = 44100;
        std::vector<float> samples;
    };

    ++tests::offlineRenderDouble().assetRenders;
    const std::uint64_t frames = deliveredFrames(startFrame, endFrame, tailFrames);
    record(song, frames, roundedEnd, routing);
    Sink sink;
    renderConstant(sink, sampleRate, frames, control);
    return makeAudioAssetFromPcm(name, sink.sampleRate, 2, std::move(sink.samples));
}

// Every stem render of this suite goes through the double.
const bool doubleInstalled = []
{
    // From here on, stem renders in any binary that links this file go through the double, unless
    // a test swaps offlineStemRenderer() itself.
    offlineStemRenderer() = { &renderRangeTo, &renderRangeAsset };
    return true;
}();

} // namespace

} // namespace quillvane

/*
 * Each render entry refuses to run while the engine is device-backed or in shared preview, refuses
 * bad stereo buffers, then calls renderBlock with the caller's buffers; only the At variant
 * supplies a real block time. A metronome switch and a playhead snapshot sit alongside.
 */
#include "engine/ArrangementEngine.h"

#include "engine/ArrangementEngineImpl.h"

#include <cmath>
#include <stdexcept>

// Entry points through which the built-in self-checks drive the render core themselves, block
// by block, without an audio device.

namespace quillvane
{
namespace
{

constexpr const char* buffersRefused = "Provide disjoint stereo buffers and a positive frame count.";

// Refuses a null channel, both channels on the same array, or fewer than one frame; for example
// frames 0 or left == right both fail.
bool badBuffers(const float* left, const float* right, int frames) noexcept
{
    return left == nullptr || right == nullptr || left == right || frames < 1;
}

} // namespace

void ArrangementEngine::processDeterministic(float* left, float* right, int frames)
{
    impl->requireMessageThread();
    if (impl->deviceBacked || impl->sharedPreview)
        throw std::logic_error("Deterministic processing cannot run alongside a live or shared device.");
    if (badBuffers(left, right, frames))
        throw std::invalid_argument(buffersRefused);
    impl->renderBlock(left, right, frames, 0.0, nullptr, 0);
}

void ArrangementEngine::processDeterministicAt(float* left, float* right, int frames, double time)
{
    impl->requireMessageThread();
    if (impl->deviceBacked || impl->sharedPreview)
        throw std::logic_error("Deterministic processing cannot run alongside a live or shared device.");
    // The time must be finite and above zero: 0.0, a negative value, NaN or infinity are all
    // refused.
    if (badBuffers(left, right, frames) || !std::isfinite(time) || time <= 0.0)
        throw std::invalid_argument(
            "Provide stereo buffers, positive frames and a valid monotonic timestamp.");
    impl->renderBlock(left, right, frames, time, nullptr, 0);
}

// Unlike the two entries above, this one makes no message-thread check before rendering.
void ArrangementEngine::processTestAudioBlock(float* left, float* right, int frames)
{
    if (impl->deviceBacked || impl->sharedPreview)
        throw std::logic_error("A test audio worker cannot run alongside a live or shared device.");
    if (badBuffers(left, right, frames))
        throw std::invalid_argument(buffersRefused);
    impl->renderBlock(left, right, frames, 0.0, nullptr, 0);
}

void ArrangementEngine::setMetronomeEnabled(bool enabled)
{
    impl->metronomeEnabled.store(enabled, std::memory_order_relaxed);
}

// The loaded flag is read at call time and handed to the playhead reader.
PlayheadSnapshot ArrangementEngine::playheadSnapshot() const
{
    return impl->playhead.read(impl->loaded.load());
}

} // namespace quillvane

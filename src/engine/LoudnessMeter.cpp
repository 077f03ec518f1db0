/*
 * Measures stereo loudness with libebur128 and publishes momentary, short-term and integrated
 * values plus the frame count through a sequence-counted snapshot. open builds the measurement
 * state for a sample rate. feed checks a block, and measure pushes it in interleaved chunks,
 * publishing at every update boundary. measures reads the last snapshot without locks, retrying
 * while a publish is under way. feed accepts nothing until open has run.
 */
#include "engine/LoudnessMeter.h"

#include <ebur128.h>

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace quillvane
{

struct LoudnessMeter::State
{
    explicit State(int rate)
        : measurement(ebur128_init(2, static_cast<unsigned long>(rate),
                                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM))
        , updateFrames(static_cast<std::uint64_t>((rate + 5) / 10))
        , untilUpdate(updateFrames)
    {
        // The histogram mode keeps integrated loudness in fixed memory; the list mode would
        // allocate every 100 ms on the audio thread.
        if (measurement == nullptr)
            throw std::bad_alloc();
    }
    ~State() { ebur128_destroy(&measurement); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ebur128_state* measurement;
    // Scratch space for one chunk in the left-right interleaved layout that libebur128 takes, so
    // measuring allocates nothing.
    std::array<float, 2 * chunkFrames> interleaved {};
    std::uint64_t frames = 0;
    // Frames between publishes, one tenth of a second rounded to nearest: (44100 + 5) / 10 = 4410,
    // and (22050 + 5) / 10 = 2205.
    std::uint64_t updateFrames;
    // Frames left before the next publish; it counts down in measure and is reset to updateFrames
    // on reaching zero.
    std::uint64_t untilUpdate;
};

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

std::unique_ptr<LoudnessMeter> LoudnessMeter::create()
{
    return std::unique_ptr<LoudnessMeter>(new LoudnessMeter());
}

void LoudnessMeter::open(double sampleRate)
{
    // Accepts only whole rates from 8000 to 192000: 44100 passes, 44100.5 fails the floor test,
    // and NaN fails isfinite.
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0 ||
        std::floor(sampleRate) != sampleRate)
        throw std::invalid_argument("Loudness requires an integer sample rate from8–192kHz.");
    const int rate = static_cast<int>(sampleRate);
    auto fresh = std::make_unique<State>(rate); // built first: a failure keeps the old meter
    state_.swap(fresh);
    sampleRate_ = rate;
    publishedFrames_.store(0, std::memory_order_relaxed);
    // Publishing right away replaces any readings from the previous state with the fresh one's,
    // and makes the sequence count nonzero.
    publish();
}

bool LoudnessMeter::feed(const float* left, const float* right, std::size_t frames) noexcept
{
    State* state = state_.get();
    if (state == nullptr)
        return false;
    if (frames == 0)
        return true;
    if (left == nullptr || right == nullptr)
        return false;
    // Refuses a block that would wrap the running frame total.
    if (frames > std::numeric_limits<std::uint64_t>::max() - state->frames)
        return false;
    // The whole block is checked before any of it is measured, so a refused block leaves the
    // measurement exactly as it was.
    for (std::size_t i = 0; i < frames; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
            return false;
    measure(left, right, frames);
    return true;
}

void LoudnessMeter::measure(const float* left, const float* right, std::size_t frames) noexcept
{
    State& state = *state_;
    std::size_t done = 0;
    while (done < frames)
    {
        std::size_t count = frames - done;
        if (count > chunkFrames)
            count = chunkFrames;
        // A chunk never crosses an update boundary: with 10 frames until the update and 100 to go,
        // 10 are measured and published, then the remaining 90 continue.
        if (count > state.untilUpdate)
            count = static_cast<std::size_t>(state.untilUpdate);
        float* out = state.interleaved.data();
        for (std::size_t i = 0; i < count; ++i)
        {
            out[2 * i] = left[done + i];
            out[2 * i + 1] = right[done + i];
        }
        ebur128_add_frames_float(state.measurement, out, count);
        done += count;
        state.frames += count;
        state.untilUpdate -= count;
        if (state.untilUpdate == 0)
        {
            state.untilUpdate = state.updateFrames;
            publish();
        }
    }
}

void LoudnessMeter::publish() noexcept
{
    double momentary = -std::numeric_limits<double>::infinity();
    double shortTerm = momentary;
    double integrated = momentary;
    std::uint64_t frames = 0;
    // Without a state, the snapshot holds minus infinity for all three readings and zero frames.
    if (State* state = state_.get(); state != nullptr)
    {
        ebur128_loudness_momentary(state->measurement, &momentary);
        ebur128_loudness_shortterm(state->measurement, &shortTerm);
        ebur128_loudness_global(state->measurement, &integrated);
        frames = state->frames;
    }
    // Writer side of the sequence counter: odd while the fields change. Each field is stored
    // with release ordering, so a reader that sees any new value also sees the odd count (and
    // retries); the final even count releases the whole snapshot.
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    momentary_.store(momentary, std::memory_order_release);
    shortTerm_.store(shortTerm, std::memory_order_release);
    integrated_.store(integrated, std::memory_order_release);
    publishedFrames_.store(frames, std::memory_order_release);
    sequence_.store(sequence + 2, std::memory_order_release);
}

LoudnessMeter::Measures LoudnessMeter::measures() const noexcept
{
    for (;;)
    {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        Measures result;
        result.momentary = momentary_.load(std::memory_order_acquire);
        result.shortTerm = shortTerm_.load(std::memory_order_acquire);
        result.integrated = integrated_.load(std::memory_order_acquire);
        result.frames = publishedFrames_.load(std::memory_order_acquire);
        const std::uint64_t after = sequence_.load(std::memory_order_relaxed);
        if (before == after && (before & 1U) == 0)
        {
            // A count of zero means nothing was ever published, so a default-constructed Measures
            // is returned instead of the stored fields.
            if (before == 0)
                return Measures {};
            return result;
        }
    }
}

} // namespace quillvane

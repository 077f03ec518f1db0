#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillvane
{

// The arrangement engine's check and measurement of its own master output.
//
// `open`/`reset` run on the message thread while no block is fed: they enforce a whole-number
// sample rate from 8 to 192 kHz and build a new measurement for it. `feed` runs on the thread
// that renders (the audio device thread or an offline render's thread): audio thread rules,
// no lock, no allocation, no I/O. It refuses a whole block that holds a NaN or an infinite
// sample before measuring any of it, so the engine can silence that block and stop. Every
// full tenth of a second of measured audio publishes momentary, short-term and integrated
// loudness (EBU R 128, in LUFS) under a sequence counter, which any thread may read with
// `measures` without ever seeing a half-written snapshot.
class LoudnessMeter
{
public:
    struct Measures
    {
        double momentary = 0.0;   // LUFS over the last 400 ms; -inf in silence
        double shortTerm = 0.0;   // LUFS over the last 3 s
        double integrated = 0.0;  // gated LUFS since the meter was opened
        std::uint64_t frames = 0; // frames measured when these values were published
    };

    static constexpr std::size_t chunkFrames = 1024;

    [[nodiscard]] static std::unique_ptr<LoudnessMeter> create();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Throws std::invalid_argument "Loudness requires an integer sample rate from8–192kHz." for
    // any other rate and keeps the meter as it was (opened or not, at its previous rate).
    void open(double sampleRate);
    void reset(double sampleRate) { open(sampleRate); }

    // True when the block was measured (also for 0 frames on an opened meter). False, with
    // nothing measured, when the meter was never opened, an array is missing for a nonzero
    // count, a sample is NaN or infinite, or the frame count would overflow the meter's count.
    [[nodiscard]] bool feed(const float* left, const float* right, std::size_t frames) noexcept;

    // The last published snapshot; all zero before the first one. Any thread.
    [[nodiscard]] Measures measures() const noexcept;

    [[nodiscard]] bool isOpen() const noexcept { return state_ != nullptr; }
    [[nodiscard]] int sampleRate() const noexcept { return sampleRate_; }

private:
    struct State;

    LoudnessMeter();
    void measure(const float* left, const float* right, std::size_t frames) noexcept;
    void publish() noexcept;

    int sampleRate_ = 0;
    std::unique_ptr<State> state_;

    // Published measures: a sequence counter that is odd while a snapshot is being written.
    std::atomic<std::uint64_t> sequence_ { 0 };
    std::atomic<double> momentary_ { 0.0 };
    std::atomic<double> shortTerm_ { 0.0 };
    std::atomic<double> integrated_ { 0.0 };
    std::atomic<std::uint64_t> publishedFrames_ { 0 };
};

} // namespace quillvane

#pragma once

namespace quillvane
{

// An instrument that can hand each of its drum pads to a separate output, so the arrangement
// engine can route pads to their own part tracks. The engine reads the pad buffers right after
// processBlock returns, on the same audio thread; the pointers stay valid until the next
// prepareToPlay.
//
// Audio thread (all but setFeedsSeparatePads, which the engine calls from its own thread): no
// locks, no allocation, no I/O.
class DrumPadOutputSource
{
public:
    virtual ~DrumPadOutputSource() = default;

    // How many pads the instrument renders separately (0 when it has no pad outputs).
    [[nodiscard]] virtual int padCount() const noexcept = 0;

    // The MIDI note of a pad: 36 + pad for pads 0 to 15, otherwise -1.
    [[nodiscard]] virtual int padNote(int pad) const noexcept = 0;

    // The pad's samples of the last block for channel 0 (left) or 1 (right); null for a pad
    // outside 0-15, another channel, or a block without pad outputs.
    [[nodiscard]] virtual const float* padOutput(int pad, int channel) const noexcept = 0;

    // Valid samples behind each padOutput pointer for the last block; 0 without pad outputs.
    [[nodiscard]] virtual int padOutputSampleCount() const noexcept = 0;

    // Whether a shared kit currently feeds separate pad tracks.
    virtual void setFeedsSeparatePads(bool feeds) noexcept = 0;

protected:
    DrumPadOutputSource() = default;
    DrumPadOutputSource(const DrumPadOutputSource&) = default;
    DrumPadOutputSource& operator=(const DrumPadOutputSource&) = default;
};

} // namespace quillvane

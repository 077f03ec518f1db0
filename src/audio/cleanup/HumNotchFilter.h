#pragma once

#include <array>

namespace quillvane
{

// One mains-hum notch: a band-stop biquad of quality f / width at the harmonic, mixed with the
// dry signal so that the centre is attenuated by exactly the chosen reduction and everything
// far from it passes unchanged. Each channel's state is seeded with its first sample (the
// filter's steady state for a constant), so a constant passes from its very first sample.
// Runs in double precision; holds the state of up to two channels.
class HumNotchFilter
{
public:
    HumNotchFilter(double frequencyHz, double notchWidthHz, double reductionDb, unsigned sampleRate) noexcept;

    [[nodiscard]] float process(float input, unsigned channel) noexcept
    {
        const double x = input;
        if (!primed[channel])
        {
            x1[channel] = x2[channel] = y1[channel] = y2[channel] = x;
            primed[channel] = true;
        }
        const double y = b0 * x + b1 * x1[channel] + b2 * x2[channel] - a1 * y1[channel] - a2 * y2[channel];
        x2[channel] = x1[channel];
        x1[channel] = x;
        y2[channel] = y1[channel];
        y1[channel] = y;
        return static_cast<float>(x + (y - x) * mix);
    }

private:
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double mix = 0.0; // share of the notched signal in the output
    std::array<double, 2> x1 {};
    std::array<double, 2> x2 {};
    std::array<double, 2> y1 {};
    std::array<double, 2> y2 {};
    std::array<bool, 2> primed {};
};

} // namespace quillvane

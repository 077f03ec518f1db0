/*
 * Click repair over one read window. A prefix-sum table of squared first differences gives the RMS
 * of any context range in constant time. A scan first looks for a large jump, then for a return
 * jump that lands near the starting level. The frames between are overwritten in `work` by linear
 * interpolation. Detection always reads `window`, so earlier repairs never alter later decisions.
 */
#include "audio/cleanup/ClickRepair.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

void repairClicks(const float* window, float* work, std::size_t windowFrames, unsigned channels,
                  std::uint64_t windowStart, std::uint64_t blockStart, std::uint64_t blockFrames,
                  std::uint64_t maxClickFrames, double threshold, AudioCleanupResult& counters,
                  std::vector<double>& table)
{
    const std::size_t n = windowFrames;
    // Fewer than three frames leave no frame with neighbours on both sides.
    if (n < 3)
        return;
    const std::size_t stride = n + 1;
    table.resize(stride * channels);
    // table[c * stride + k] = sum of squared first differences d_1 .. d_(k-1) of channel c.
    for (unsigned c = 0; c < channels; ++c)
    {
        double* s = table.data() + c * stride;
        s[0] = s[1] = 0.0;
        for (std::size_t k = 1; k < n; ++k)
        {
            const double d = static_cast<double>(window[k * channels + c]) - window[(k - 1) * channels + c];
            s[k + 1] = s[k] + d * d;
        }
    }

    const auto w = static_cast<std::size_t>(maxClickFrames);
    for (std::size_t i = 1; i + 1 < n;)
    {
        unsigned ch = 0;
        double d = static_cast<double>(window[i * channels]) - window[(i - 1) * channels];
        if (channels == 2)
        {
            const double right =
                static_cast<double>(window[i * channels + 1]) - window[(i - 1) * channels + 1];
            if (std::abs(right) > std::abs(d))
            {
                ch = 1;
                d = right;
            }
        }
        const double l = std::abs(d);
        const auto x = [&](std::size_t k) { return static_cast<double>(window[k * channels + ch]); };
        if (l < 0.0005)
        {
            ++i;
            continue;
        }
        // The context differences before the jump run from d_m to d_(i-1); d_0 does not exist, so
        // m is at least 1.
        const std::size_t m = i > 64 ? i - 64 : 1;
        // a skips d_(i+w), the latest possible return jump, so the click's own jumps never inflate
        // the RMS.
        const std::size_t a = std::min(i + w + 1, n - 1);
        const std::size_t b = std::min(a + 64, n);
        const std::size_t count = (i - m) + (b - a);
        // Fewer than eight context differences are too few to judge.
        if (count < 8)
        {
            ++i;
            continue;
        }
        const double* s = table.data() + ch * stride;
        const double rms =
            std::max(std::sqrt(std::max(0.0, s[i] - s[m] + s[b] - s[a]) / static_cast<double>(count)), 1e-5);
        const double jump = rms * threshold;
        // The click may last at most w frames and must keep its landing frame end + 1 inside the
        // window.
        const std::size_t last = std::min(i + w - 1, n - 2);
        if (l < jump || i > last)
        {
            ++i;
            continue;
        }

        std::size_t end = 0;
        bool found = false;
        for (std::size_t j = i; j <= last; ++j)
        {
            const double r = x(j + 1) - x(j);
            // Example: with d = 0.5 and rms = 0.01, ending at j = i lets the landing lie up to
            // 0.04 + 0.075 = 0.115 from frame i - 1.
            if (r * d < 0.0 && std::abs(r) >= std::max(0.4 * l, jump) &&
                std::abs(x(j + 1) - x(i - 1)) <= 2.0 * static_cast<double>(j - i + 2) * rms + 0.15 * l)
            {
                end = j;
                found = true;
                break;
            }
        }
        if (!found)
        {
            ++i;
            continue;
        }

        const auto first = windowStart + i;
        if (windowStart + end + 1 > blockStart && first < blockStart + blockFrames)
        {
            // Example: i = 10, end = 11, before 0 and after 0.3 give span 3, which writes 0.1 and
            // 0.2.
            const double span = static_cast<double>(end - i + 2);
            for (unsigned c = 0; c < channels; ++c)
            {
                const double before = window[(i - 1) * channels + c];
                const double after = window[(end + 1) * channels + c];
                for (std::size_t k = i; k <= end; ++k)
                    work[k * channels + c] =
                        static_cast<float>(before + (after - before) * static_cast<double>(k - i + 1) / span);
            }
            // A click across a block edge is repaired from both blocks' windows but counted only
            // by the block it starts in.
            if (first >= blockStart)
            {
                ++counters.clicksRepaired;
                counters.clickFramesRepaired += end - i + 1;
            }
        }
        // Frame end + 1 is the landing frame; the scan resumes after it.
        i = end + 2;
    }
}

} // namespace quillvane

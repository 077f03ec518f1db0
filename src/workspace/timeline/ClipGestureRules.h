#pragma once

#include <cstdint>

namespace quillvane
{
struct Song;
struct AudioClip;
} // namespace quillvane

namespace quillvane::desktop
{

// The gain after a vertical drag of `dragPixels` (upward positive) with the Clip gain tool:
// 200 pixels multiply it by 10 (10 pixels are 1 dB), clamped to 0 ... 2. A gain of 0 stays 0
// going down and starts from 0.001 going up. A gain outside 0 ... 2 or anything not finite
// throws std::invalid_argument "Invalid audio clip gain gesture.".
[[nodiscard]] double audioClipGainAfterDrag(double gain, double dragPixels);

// Whether the clip's rendered audio still matches its tempo-follow settings, so that its tempo
// anchors map clip ticks to the frames it plays.
[[nodiscard]] bool audioClipFollowsWarpMap(const AudioClip& clip) noexcept;

// The seconds into the clip's audio at a fractional tick, clamped to 0 ... its duration; 0
// without media or sample rate.
[[nodiscard]] double audioClipSourceSecondsAt(const Song& song, const AudioClip& clip, double tick);

// The same without the clamp: negative before the clip start, and past its end the duration
// plus the time since the end.
[[nodiscard]] double audioClipSecondsAt(const Song& song, const AudioClip& clip, double tick);

// The new length of one fade after a drag from `pressTick` to `currentTick`: the fade-in grows
// with a drag to the right, the fade-out with a drag to the left; clamped to 0 ... the duration.
[[nodiscard]] double audioClipFadeAfterDrag(const Song& song, const AudioClip& clip, bool fadeIn,
                                            double pressTick, double currentTick);

// The two square fade handles at the top of an audio clip's box; a size of 0 is no handle.
struct AudioClipFadeHandles
{
    struct Handle
    {
        double left = 0.0;
        double top = 0.0;
        double size = 0.0;

        bool operator==(const Handle&) const = default;
    };

    struct Hit
    {
        bool fadeIn = false;
        bool hit = false;

        bool operator==(const Hit&) const = default;
    };

    Handle fadeIn;
    Handle fadeOut;

    // The handle under the point, with 2 pixels of slack; of two, the one whose centre is
    // nearer, the fade-in on a tie.
    [[nodiscard]] Hit hitTest(double x, double y) const noexcept;

    bool operator==(const AudioClipFadeHandles&) const = default;
};

// The handles of a clip box from `top` that is `height` tall, each centred on where its fade
// ends; none on a box narrower than 24 pixels, lower than 12, or a clip without audio. Handles
// that would overlap stack when the box is tall enough, else spread apart.
[[nodiscard]] AudioClipFadeHandles audioClipFadeHandles(const Song& song, const AudioClip& clip,
                                                        float pixelsPerTick, double top, double height);

// The new edge of a resize: the old edge moved by the pointer's distance in ticks, snapped to
// the grid and kept inside the clip (start edge: 0 ... end − 1) or the arrangement (end edge:
// start + 1 ... the arrangement end).
[[nodiscard]] std::int64_t resizedClipEdge(std::int64_t clipStart, std::int64_t clipLength, bool startEdge,
                                           double deltaTicks, std::int64_t grid, std::int64_t arrangementEnd);

} // namespace quillvane::desktop

/*
 * Lengthens a song by whole bars when a bounce with its tail would run past the song end. It first
 * counts how many frames fit between the bounce start and the current end, and does nothing when
 * the plan fits. Otherwise it picks where the bars go: the final section for a sections-length
 * song, else the arrangement length. An explicit end tick is moved along by the same amount.
 */
#include "delivery/bounce/BounceTiming.h"

#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quillvane
{

namespace
{

constexpr std::int64_t ticksPerBar = ticksPerWholeNote; // bars added to a length count 4/4 bars
constexpr std::int64_t maximumArrangementTick = 115200000;
constexpr double maximumSongSeconds = 7200.0;

// The section that ends last: the one whose bars set a sections-length song's end (the later one
// of two that end together).
Section* finalSection(Song& song) noexcept
{
    Section* last = nullptr;
    std::int64_t lastEnd = std::numeric_limits<std::int64_t>::min();
    for (auto& section : song.sections)
    {
        const std::int64_t end = static_cast<std::int64_t>(section.startBar) + section.bars;
        // `>=` lets the later section in the list win a tie; a song without sections gives null.
        if (end >= lastEnd)
        {
            last = &section;
            lastEnd = end;
        }
    }
    return last;
}

} // namespace

void applyBounceTail(Song& song, const MidiBouncePlan& plan)
{
    const double start = plan.arrangementStartTick.has_value()
                             ? secondsAtTick(song, *plan.arrangementStartTick)
                             : plan.startSeconds;
    const double songEnd = songEndSeconds(song);
    // The 1e-7 keeps float noise from rounding an exact fit up: song end 10 s, start 2 s at 48000
    // Hz fits 384000 frames, so a plan of 384000 frames returns unchanged.
    const double fitting = std::max(0.0, std::ceil((songEnd - start) * plan.sampleRate - 1e-7));
    if (static_cast<double>(plan.totalFrames) <= fitting)
        return;

    Section* section = nullptr;
    if (song.arrangementBars <= 0)
    {
        section = finalSection(song);
        if (section == nullptr || section->locked)
            throw std::runtime_error(
                "The bounce tail needs room after the song. Unlock or extend the final section, "
                "or export a WAV instead.");
    }

    const std::int64_t endTick = arrangementEndTick(song);
    const double finalTempo = song.bpmAtTick(endTick);
    if (!std::isfinite(finalTempo) || finalTempo <= 0.0)
        throw std::runtime_error("The final tempo cannot place an embedded bounce tail.");

    const double overrunSeconds = static_cast<double>(plan.totalFrames) / plan.sampleRate + start - songEnd;
    // Overrun seconds become quarter notes at the final tempo and then 4/4 bars, rounded up: 3 s
    // at 120 bpm is 6 quarters, 1.5 bars, so 2 bars are added.
    const double bars = std::ceil(overrunSeconds * static_cast<double>(ticksPerQuarterNote) * finalTempo /
                                  60.0 / static_cast<double>(ticksPerBar));
    // `!(bars >= 1.0)` also refuses NaN; the upper bound is the whole bars left between the
    // current end tick and the tick limit.
    if (!(bars >= 1.0) || bars > static_cast<double>((maximumArrangementTick - endTick) / ticksPerBar))
        throw std::runtime_error("The bounce tail would exceed the arrangement tick limit.");
    const auto extraBars = static_cast<std::int32_t>(bars);

    // A positive explicit end tick grows by the same ticks as the added bars; zero or less is left
    // as is.
    if (song.explicitEndTick > 0)
        song.explicitEndTick += extraBars * ticksPerBar;
    if (section != nullptr)
        section->bars += extraBars;
    else
        song.arrangementBars += extraBars;

    // Checked on the already lengthened song.
    if (!(songEndSeconds(song) <= maximumSongSeconds))
        throw std::runtime_error("The embedded tail would exceed the two-hour playback limit. Export a WAV "
                                 "or choose an exact loop.");
}

} // namespace quillvane

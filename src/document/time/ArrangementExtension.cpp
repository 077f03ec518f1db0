/*
 * Lengthens a song's arrangement to end at a given tick; a tick at or before the current end
 * changes nothing. The timing fields are copied into a scratch song, which anchors sections and
 * chords, takes the new end and bar count, and is checked against the two-hour limit before its
 * sections, chords, end tick and bar count are moved back.
 */
#include "document/model/Song.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane
{

void Song::extendArrangementTo(std::int64_t tick)
{
    if (tick <= arrangementEndTick(*this))
        return;
    if (tick > maxArrangementTicks)
        throw std::invalid_argument("The arrangement supports up to 120,000 quarter notes.");

    // Worked on a copy of the fields it touches, so a refusal leaves the song as it was.
    Song extended;
    extended.sections = sections;
    extended.chords = chords;
    extended.meters = meters;
    extended.tempos = tempos;
    extended.tempoMode = tempoMode;
    extended.settings = settings;
    extended.explicitEndTick = explicitEndTick;
    extended.arrangementBars = arrangementBars;
    extended.anchorSectionsAndChords();
    extended.explicitEndTick = tick;
    // The bar holding the last tick is the last bar: in 4/4 throughout, tick 7680 gives
    // barAtTick(7679) = 1, so two bars.
    extended.arrangementBars = extended.barAtTick(std::max<std::int64_t>(tick - 1, 0)) + 1;
    const double seconds = secondsAtTick(extended, arrangementEndTick(extended));
    if (!std::isfinite(seconds) || seconds > maxSongSeconds)
        throw std::invalid_argument(
            "This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");

    sections = std::move(extended.sections);
    chords = std::move(extended.chords);
    explicitEndTick = extended.explicitEndTick;
    arrangementBars = extended.arrangementBars;
}

} // namespace quillvane

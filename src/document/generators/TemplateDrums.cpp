/*
 * Writes four bars of drum hits for template styles 1 to 5. The style fixes a few flags (straight
 * four-beat kicks, swung hats, hat count per bar), and each bar lays down kicks, backbeat, closed
 * hats, open hats and a style-1 fill in that order. The result is then stable-sorted by start and
 * pitch.
 */
#include "document/generators/ProjectTemplates.h"
#include "document/generators/TemplateSongParts.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int32_t kick = 36;
constexpr std::int32_t snare = 38;
constexpr std::int32_t clap = 39;
constexpr std::int32_t closedHat = 42;
constexpr std::int32_t openHat = 46;

// Each hit plays for certain, with one ratchet and variation seed 0. Callers pass the swing offset
// here and also add it to start.
void addHit(std::vector<Note>& notes, std::int64_t start, std::int64_t length, std::int32_t pitch,
            std::int32_t velocity, std::int64_t swingOffset = 0)
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.velocity = velocity;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingOffset = swingOffset;
    note.variationSeed = 0;
    notes.push_back(note);
}

} // namespace

std::vector<Note> templateDrumNotes(std::int32_t style)
{
    if (style < 1 || style > 5)
        throw std::invalid_argument("Template drums exist for styles 1 to 5 only.");
    // Styles 4 and 5 put a kick on every beat with offbeat open hats. Styles 2 and 3 swing the
    // hats. Style 1 has sixteen hats per bar, and the others have eight.
    const bool fourOnTheFloor = style >= 4;
    const bool swungHats = style == 2 || style == 3;
    const std::int64_t hatSteps = style == 1 ? 16 : 8;
    const std::int64_t hatSpacing = templateBarTicks / hatSteps;

    std::vector<Note> notes;
    for (std::int64_t bar = 0; bar < 4; ++bar)
    {
        const auto o = templateBarTicks * bar;
        const bool oddBar = bar == 1 || bar == 3;

        if (fourOnTheFloor)
        {
            for (std::int64_t beat = 0; beat < 4; ++beat)
                addHit(notes, o + 960 * beat, 240, kick, 105);
        }
        else
        {
            // Without straight four-beat kicks, each bar has kicks at 0 and 2400 ticks, and bars 1
            // and 3 add a third kick at 3360.
            addHit(notes, o, 240, kick, 108);
            addHit(notes, o + 2'400, 240, kick, 96);
            if (oddBar)
                addHit(notes, o + 3'360, 240, kick, 92);
        }

        // Style 1 has one snare at 1920 ticks. The others hit at 960 and 2880, using a clap for
        // style 4 and a snare otherwise.
        if (style == 1)
        {
            addHit(notes, o + 1'920, 240, snare, 102);
        }
        else
        {
            const auto backbeat = style == 4 ? clap : snare;
            addHit(notes, o + 960, 240, backbeat, 96);
            addHit(notes, o + 2'880, 240, backbeat, 101);
        }

        for (std::int64_t step = 0; step < hatSteps; ++step)
        {
            const bool odd = step % 2 == 1;
            const std::int64_t swing = odd && swungHats ? 40 : 0;
            // A hat lasts a third of the step spacing. Odd steps are softer (64 against 79), and
            // in styles 2 and 3 they start 40 ticks late.
            addHit(notes, o + hatSpacing * step + swing, hatSpacing / 3, closedHat, odd ? 64 : 79, swing);
        }

        if (fourOnTheFloor)
            for (std::int64_t j = 0; j < 4; ++j)
                addHit(notes, o + 960 * j + 480, 320, openHat, 73);

        // Style 1 adds two extra snares late in its last bar.
        if (style == 1 && bar == 3)
        {
            addHit(notes, o + 2'880, 240, snare, 83);
            addHit(notes, o + 3'360, 240, snare, 89);
        }
    }
    // Hits are appended instrument by instrument, so sorting is needed for the start-then-pitch
    // order. The sort is stable, so equal hits keep the order they were added.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    return notes;
}

} // namespace quillvane

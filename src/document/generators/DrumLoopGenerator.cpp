/*
 * Turns a loop request into notes in one drum style. generateDrumLoop checks the style, bar count
 * and swing, then either has a GrooveWriter place General MIDI drum hits bar by bar or runs the
 * plain loop generator through styledMelodicPart and reshapes its notes. Both paths then get
 * applySwing, a sort by start and pitch, and for 808 parts chokeRepeatedPitches. Each writer draws
 * from one SplitMix64 state seeded from the request seed and the style, so the order of the draws
 * fixes the output, and addDrumNote keeps every hit inside the loop.
 */
#include "document/generators/DrumLoopGenerator.h"

#include "document/generators/MusicalScales.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// A bar is 3840 ticks, so a quarter note is 960, an eighth 480 and a sixteenth 240; the hit
// positions below are built from these.
constexpr std::int64_t ticksPerBar = 3840;
constexpr std::uint64_t grooveSeedMultiplier = 0x517CC1B727220A95ull;
constexpr std::uint64_t finishSeedMultiplier = 0xD1B54A32D192ED03ull;

// General MIDI percussion keys.
constexpr std::int32_t kick = 36;
constexpr std::int32_t sideStick = 37;
constexpr std::int32_t snare = 38;
constexpr std::int32_t clap = 39;
constexpr std::int32_t closedHat = 42;
constexpr std::int32_t openHat = 46;
constexpr std::int32_t highTom = 50;

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// Maps Trap ... Techno to 1 ... 6, so no style multiplies its seed constant by zero.
std::uint64_t styleFactor(DrumLoopStyle style) noexcept
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(style)) + 1u;
}

class GrooveWriter
{
public:
    // The state mixes the style into the request seed (the multiplication binds before the
    // exclusive or), so one seed gives a different groove for each style.
    GrooveWriter(const LoopGeneratorOptions& request, DrumLoopStyle grooveStyle)
        : options(request)
        , style(grooveStyle)
        , fourOnTheFloor(options.drumStyle == static_cast<std::int32_t>(DrumLoopStyle::house) ||
                         options.drumStyle == static_cast<std::int32_t>(DrumLoopStyle::techno))
        , total(options.bars * ticksPerBar)
        , state(styleFactor(style) * grooveSeedMultiplier ^ options.seed)
    {
    }

    // Writes each bar in a fixed order (kicks, backbeat, closed hats, extras) because every step
    // draws from the shared state; reordering them would change every later random choice.
    std::vector<Note> write()
    {
        for (std::int64_t bar = 0; bar < options.bars; ++bar)
        {
            const auto h = bar * ticksPerBar;
            const bool oddBar = bar % 2 == 1;
            writeKicks(h, oddBar);
            const auto hatSteps = writeBackbeat(h, oddBar);
            writeClosedHats(h, oddBar, hatSteps);
            writeExtras(h, oddBar);
            // With high variation the last bar gets a snare on its final eighth (tick 3360 of the
            // bar), ratcheted three times for Trap and twice otherwise.
            if (bar == options.bars - 1 && options.variation > 0.65)
                add(h + 3360, snare, 75, 480, is(DrumLoopStyle::trap) ? 3 : 2);
        }
        return std::move(notes);
    }

private:
    bool is(DrumLoopStyle s) const noexcept { return style == s; }
    double drawReal() noexcept { return loopRandomReal(state); }
    std::uint64_t drawInteger() noexcept { return loopRandomStep(state); }

    void add(std::int64_t start, std::int32_t pitch, std::int64_t velocity, std::int64_t length,
             std::int32_t ratchets = 1)
    {
        addDrumNote(notes, total, start, pitch, velocity, length, ratchets);
    }

    void writeKicks(std::int64_t h, bool oddBar)
    {
        // House and Techno put a kick on every quarter note, with velocity 102 to 109.
        if (fourOnTheFloor)
        {
            for (std::int64_t n = 0; n < 4; ++n)
                add(h + 960 * n, kick, 109 - static_cast<std::int64_t>(drawInteger() % 8), 120);
            return;
        }
        add(h, kick, is(DrumLoopStyle::loFi) ? 92 : 111, 120);
        // The optional kicks fire on random draws: with density 0.5 the middle kick has a 0.7
        // chance and the late one 0.5.
        if (options.density * 0.6 + 0.4 > drawReal())
            add(h + (is(DrumLoopStyle::trap) ? 2400 : 1920), kick, 96, 120);
        if (options.density > drawReal())
            add(h + (is(DrumLoopStyle::hipHop) ? 1680 : 3360), kick, 92, 120);
        // Boom-Bap adds a kick at tick 720 in the second, fourth and later even-numbered bars
        // only.
        if (is(DrumLoopStyle::boomBap) && oddBar)
            add(h + 720, kick, 85, 120);
    }

    // Returns the number of closed hi-hat steps in the bar.
    std::int64_t writeBackbeat(std::int64_t h, bool oddBar)
    {
        // Trap plays a half-time snare on beat three and asks for sixteenth hats; the others put
        // the snare (a clap for House) on beats two and four, with sixteenth hats for Techno and
        // eighths otherwise.
        if (is(DrumLoopStyle::trap))
        {
            add(h + 1920, snare, 107, 120);
            if (oddBar && options.variation > 0.35)
                add(h + 1920, clap, 71, 120);
            return 16;
        }
        const auto key = is(DrumLoopStyle::house) ? clap : snare;
        add(h + 960, key, is(DrumLoopStyle::loFi) ? 80 : 102, 120);
        add(h + 2880, key, 96, 120);
        return is(DrumLoopStyle::techno) ? 16 : 8;
    }

    void writeClosedHats(std::int64_t h, bool oddBar, std::int64_t steps)
    {
        // Steps are 16 or 8, so a step is 240 or 480 ticks and divides the bar exactly.
        const auto step = ticksPerBar / steps;
        for (std::int64_t i = 0; i < steps; ++i)
        {
            const bool offStep = i % 2 == 1;
            // Only off steps can drop out, and only they consume this draw: with density 0.5 each
            // survives with chance 0.7, and Lo-Fi then drops some more.
            if (offStep && drawReal() > options.density + 0.2)
                continue;
            if (is(DrumLoopStyle::loFi) && offStep && drawReal() > 0.7)
                continue;
            // On steps get velocity 78 to 86 and off steps 61 to 69, both lowered by 12 for Lo-Fi.
            auto velocity = (offStep ? 61 : 78) + static_cast<std::int64_t>(drawInteger() % 9);
            if (is(DrumLoopStyle::loFi))
                velocity -= 12;
            bool roll = false;
            // In the last four sixteenths of odd Trap bars a hat may become a roll: a full step
            // long with three ratchets, instead of a third of a step.
            if (is(DrumLoopStyle::trap) && i >= 12 && oddBar)
                roll = options.variation * 0.3 > drawReal();
            add(h + i * step, closedHat, velocity, roll ? step : step / 3, roll ? 3 : 1);
        }
    }

    void writeExtras(std::int64_t h, bool oddBar)
    {
        if (fourOnTheFloor)
        {
            // Open hats sit on every off-beat eighth, 480 ticks after each quarter.
            for (std::int64_t j = 0; j < 4; ++j)
                add(h + 480 + 960 * j, openHat, is(DrumLoopStyle::house) ? 77 : 62, 320);
            if (!is(DrumLoopStyle::techno))
                return;
            // Techno adds optional high toms on these sixteenths of the bar, each behind its own
            // density draw, with velocity 56 to 72.
            for (const std::int64_t sixteenth : { 3, 6, 11, 14 })
                if (options.density > drawReal())
                    add(h + 240 * sixteenth, highTom, 56 + static_cast<std::int64_t>(drawInteger() % 17),
                        120);
            return;
        }
        // Hip-Hop and Boom-Bap get a soft side stick late in the bar and, on odd bars, a quiet
        // snare at tick 3600.
        if ((is(DrumLoopStyle::hipHop) || is(DrumLoopStyle::boomBap)) && options.variation > 0.25)
        {
            add(h + 2640, sideStick, 49, 120);
            if (oddBar)
                add(h + 3600, snare, 54, 120);
        }
    }

    const LoopGeneratorOptions& options;
    DrumLoopStyle style;
    bool fourOnTheFloor;
    std::int64_t total;
    std::uint64_t state;
    std::vector<Note> notes;
};

// A melodic part of the loop generator, reshaped for the style. Its own seed keeps it apart from
// the plain part of the same request.
std::vector<Note> styledMelodicPart(const ProjectSettings& settings, const LoopGeneratorOptions& options,
                                    const MidiPattern* chordSource, DrumLoopStyle style, std::int64_t total)
{
    // This copy is what generateLoop sees: 808 becomes Bass, and drumStyle becomes -1 so that
    // generateLoop writes the part itself instead of dispatching back to generateDrumLoop.
    auto part = options;
    if (part.kind == LoopPartKind::eightOhEight)
        part.kind = LoopPartKind::bass;
    part.drumStyle = -1;
    part.swing = 0.0;
    part.seed = options.seed ^ styleFactor(style) * finishSeedMultiplier;
    auto notes = generateLoop(settings, part, chordSource);

    const bool eightOhEight = options.kind == LoopPartKind::eightOhEight;
    const bool chords = part.kind == LoopPartKind::chords;
    for (auto& note : notes)
    {
        // What is left of the loop after the note's start; every lengthening below is capped at
        // it.
        const auto room = total - note.start;
        if (eightOhEight)
            note.length = std::min(std::max<std::int64_t>(480, 2 * note.length), room);
        if (style == DrumLoopStyle::loFi)
        {
            note.velocity = std::max(35, note.velocity - 19);
            if (chords)
                note.length = std::min(note.length + 120, room);
        }
        if (style == DrumLoopStyle::house && chords)
            note.length = std::min<std::int64_t>(note.length, 320);
        if (style == DrumLoopStyle::techno)
        {
            note.length = std::min<std::int64_t>(note.length, 240);
            if (part.kind == LoopPartKind::bass)
            {
                // The root, and the fifth on the fourth eighth of each half bar.
                const std::int32_t degree = (note.start / 480) % 4 == 3 ? 4 : 0;
                note.pitch = scaleDegreePitch(degree, part.octave, settings.key, effectiveScaleId(settings));
            }
        }
        // Reshaping can leave the MIDI range; folding brings the pitch back by whole octaves.
        note.pitch = foldToMidiRange(note.pitch);
    }
    return notes;
}

// Swings the off-beat eighths. A move cut at the loop end records the shift the note actually
// got, so that start minus swing offset stays its grid position.
void applySwing(std::vector<Note>& notes, double swing, std::int64_t total)
{
    // Full swing delays an off-beat eighth by a whole eighth: swing 0.5 gives 240 ticks, so a note
    // on tick 480 moves to 720.
    const auto offset = static_cast<std::int64_t>(std::llround(swing * 480.0));
    for (auto& note : notes)
    {
        // Subtracting the stored offset recovers the grid position, so a note that already carries
        // an offset is not shifted twice.
        const auto grid = note.start - note.swingOffset;
        const auto shift = grid % 960 == 480 ? offset : 0;
        // A late eighth in a one-bar loop at swing 1.0 would land on 3840; it stops at 3839 and
        // records an offset of 479.
        note.start = std::min(grid + shift, total - 1);
        note.swingOffset = note.start - grid;
        // A note running past the loop end is cut to it; any other keeps its length, raised to at
        // least one tick.
        note.length =
            total - note.start < note.length ? total - note.start : std::max<std::int64_t>(note.length, 1);
    }
}

// An 808 line is monophonic per pitch: each note stops where the next one of its pitch starts.
void chokeRepeatedPitches(std::vector<Note>& notes, std::int64_t total)
{
    std::array<std::int64_t, 128> nextStart;
    nextStart.fill(total);
    // Walks the sorted notes from last to first, so nextStart holds the start of the following
    // note of the same pitch, or total when none follows.
    for (auto note = notes.rbegin(); note != notes.rend(); ++note)
    {
        auto& next = nextStart[static_cast<std::size_t>(std::clamp(note->pitch, 0, 127))];
        note->length = std::min(note->length, next - note->start);
        next = note->start;
    }
    // A note sharing start and pitch with a later one gets length zero and is removed, so such
    // duplicates collapse to one.
    std::erase_if(notes, [](const Note& note) { return note.length <= 0; });
}

} // namespace

void requireDrumLoopStyle(std::int32_t style)
{
    if (style < static_cast<std::int32_t>(DrumLoopStyle::trap) ||
        style > static_cast<std::int32_t>(DrumLoopStyle::techno))
        refuse("Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
}

std::vector<Note> generateDrumLoop(const ProjectSettings& settings, const LoopGeneratorOptions& options,
                                   const MidiPattern* chordSource)
{
    // A missing style (-1) is treated as Trap.
    const auto styleValue = options.drumStyle == -1 ? 0 : options.drumStyle;
    requireDrumLoopStyle(styleValue);
    if (options.bars != 1 && options.bars != 2 && options.bars != 4 && options.bars != 8)
        refuse("Choose a 1, 2, 4 or 8-bar loop.");
    if (!std::isfinite(options.swing) || options.swing < 0.0 || options.swing > 1.0)
        refuse("Swing must be between zero and one.");

    const auto style = static_cast<DrumLoopStyle>(styleValue);
    const std::int64_t total = options.bars * ticksPerBar;
    // Drums are written here; every other kind goes through the plain generator and is then
    // reshaped.
    auto notes = options.kind == LoopPartKind::drums
                     ? GrooveWriter(options, style).write()
                     : styledMelodicPart(settings, options, chordSource, style, total);

    applySwing(notes, options.swing, total);
    // Stable, so notes with equal start and pitch keep their written order, which decides which
    // duplicate chokeRepeatedPitches keeps.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    if (options.kind == LoopPartKind::eightOhEight)
        chokeRepeatedPitches(notes, total);
    return notes;
}

void addDrumNote(std::vector<Note>& notes, std::int64_t total, std::int64_t start, std::int32_t pitch,
                 std::int64_t velocity, std::int64_t length, std::int32_t ratchets)
{
    // Hits outside the loop are dropped without an error.
    if (start < 0 || start >= total)
        return;
    Note note;
    note.start = start;
    note.length = std::min(length, total - start);
    note.pitch = pitch;
    note.velocity = static_cast<std::int32_t>(std::clamp<std::int64_t>(velocity, 1, 127));
    note.ratchets = ratchets;
    notes.push_back(note);
}

} // namespace quillvane

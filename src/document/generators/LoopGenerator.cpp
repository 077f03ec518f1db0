/*
 * Generates the notes of a chords, melody or bass loop from the project's key and scale and a
 * request, and provides the chord, register and random helpers the drum-loop generator also uses.
 * generateLoop validates the request, the key and any chord source, sends drums, 808 and styled
 * parts to generateDrumLoop, and otherwise has a LoopWriter write chords or a single line. Harmony
 * comes from chordTonesAt: the notes sounding in the chord source at a tick, or a four-bar degree
 * progression stacked in thirds. Each writer draws from one SplitMix64 state seeded from the part
 * kind and the request seed, so equal inputs give equal notes.
 */
#include "document/generators/LoopGenerator.h"

#include "document/generators/DrumLoopGenerator.h"
#include "document/generators/MusicalScales.h"
#include "document/model/MidiPattern.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int64_t ticksPerBar = 3840;
// write refuses a loop with more notes than this, or with none.
constexpr std::size_t maxLoopNotes = 512;
constexpr std::uint64_t partSeedMultiplier = 0x632BE59BD9B4E019ull;

// Scale degrees from 0 (the first degree) of the chord of each bar, repeating every four bars.
constexpr std::array<std::array<std::int32_t, 4>, 4> progressions { {
    { 0, 5, 3, 4 },
    { 0, 5, 2, 6 },
    { 1, 4, 0, 0 },
    { 0, 0, 0, 0 },
} };

[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

// Rounds toward negative infinity, unlike the / operator: floorDivide(-1, 3840) is -1 where -1 /
// 3840 is 0.
constexpr std::int64_t floorDivide(std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// For example ceilDivide(5, 12) is -floorDivide(-5, 12), which is 1.
constexpr std::int64_t ceilDivide(std::int64_t a, std::int64_t b) noexcept
{
    return -floorDivide(-a, b);
}

bool isUnitInterval(double value) noexcept
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// count must not be zero.
std::int32_t drawIndex(std::uint64_t z, std::size_t count) noexcept
{
    return static_cast<std::int32_t>(z % count);
}

void addNote(std::vector<Note>& notes, std::int64_t start, std::int64_t length, std::int32_t pitch,
             std::int64_t velocity)
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    // Velocity is clamped into 1 ... 127; start and length are taken as given.
    note.velocity = static_cast<std::int32_t>(std::clamp<std::int64_t>(velocity, 1, 127));
    notes.push_back(note);
}

void sortAscendingDistinct(std::vector<std::int32_t>& pitches)
{
    std::sort(pitches.begin(), pitches.end());
    pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
}

void validateChordSource(const MidiPattern& source)
{
    // A length of at least one keeps the modulo in sourceChordAt defined.
    if (source.length < 1)
        refuse("The chord source is empty.");
    for (const auto& note : source.notes)
        if (note.pitch < 0 || note.pitch > 127 || note.start < 0 || note.start >= source.length)
            refuse("The chord source has an invalid note.");
}

std::vector<std::int32_t> sourceChordAt(const MidiPattern& source, std::int64_t tick)
{
    // Wraps any tick, negative ones too, into the pattern: with length 3840, tick -100 reads at
    // 3740 and tick 4000 at 160.
    const auto at = (tick % source.length + source.length) % source.length;
    std::vector<std::int32_t> pitches;
    for (const auto& note : source.notes)
        if (note.start <= at && at - note.start < note.length)
            pitches.push_back(note.pitch);
    if (pitches.empty())
    {
        // Nothing sounds here: take the latest onset before the tick, wrapping around to the
        // pattern's last onset when every note starts later.
        std::optional<std::int64_t> before;
        // Needs at least one note; chordTonesAt calls this only when the source has notes.
        std::int64_t latest = source.notes.front().start;
        for (const auto& note : source.notes)
        {
            latest = std::max(latest, note.start);
            if (note.start <= at && (!before || note.start > *before))
                before = note.start;
        }
        const auto onset = before.value_or(latest);
        for (const auto& note : source.notes)
            if (note.start == onset)
                pitches.push_back(note.pitch);
    }
    // The fallback always finds an onset, so a source with notes always gives at least one pitch.
    sortAscendingDistinct(pitches);
    return pitches;
}

class LoopWriter
{
public:
    // The state mixes the part kind into the request seed, so chords, melody and bass with the
    // same seed draw different sequences.
    LoopWriter(const ProjectSettings& songSettings, const LoopGeneratorOptions& request,
               const MidiPattern* chords, std::int32_t scale)
        : settings(songSettings)
        , options(request)
        , source(chords)
        , scaleId(scale)
        , total(options.bars * ticksPerBar)
        , state((static_cast<std::uint64_t>(static_cast<std::int64_t>(options.kind)) + 1u) *
                    partSeedMultiplier ^
                options.seed)
    {
    }

    std::vector<Note> write()
    {
        if (options.kind == LoopPartKind::chords)
            writeChords();
        else
            writeLine();
        std::stable_sort(notes.begin(), notes.end(),
                         [](const Note& a, const Note& b)
                         { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
        if (notes.empty() || notes.size() > maxLoopNotes)
            refuse("The loop generator could not create a bounded musical pattern.");
        return std::move(notes);
    }

private:
    double drawReal() noexcept { return loopRandomReal(state); }
    std::uint64_t drawInteger() noexcept { return loopRandomStep(state); }

    void writeChords()
    {
        // Rhythm 2 holds each chord for two bars; the other rhythms change chord every bar.
        const std::int64_t span = options.rhythm == 2 ? 2 * ticksPerBar : ticksPerBar;
        std::vector<std::int64_t> onsets;
        if (options.rhythm == 1 || options.rhythm == 3)
            onsets = { 0, 1440, 2880 };
        else if (options.density > 0.8)
            onsets = { 0, 1920 };
        else
            onsets = { 0 };
        // Rhythm 0 holds chords for 92 percent of the gap to the next onset, the others for 55
        // percent: onsets 0, 1440 and 2880 in a 3840-tick span give 792, 792 and 528 ticks.
        const double hold = options.rhythm == 0 ? 0.92 : 0.55;

        for (std::int64_t bar = 0; bar < total; bar += span)
        {
            // The chord part ignores any chord source and always follows the progression.
            auto tones = chordTonesAt(settings, options, nullptr, bar);
            // From the third bar on, and only when variation is above zero, a draw may lift the
            // lowest tone an octave; the lift is skipped when it would pass 127 or double another
            // tone.
            if (bar >= 2 * ticksPerBar && options.variation > 0.0)
            {
                const double r = drawReal();
                if (options.variation > r)
                {
                    const auto lifted = tones.front() + 12;
                    if (lifted <= 127 && std::find(tones.begin() + 1, tones.end(), lifted) == tones.end())
                    {
                        tones.front() = lifted;
                        std::sort(tones.begin(), tones.end());
                    }
                }
            }
            for (std::size_t o = 0; o < onsets.size(); ++o)
            {
                const auto next = o + 1 < onsets.size() ? onsets[o + 1] : span;
                const auto duration = std::max<std::int64_t>(
                    1, static_cast<std::int64_t>(static_cast<double>(next - onsets[o]) * hold));
                const auto start = bar + onsets[o];
                for (const auto tone : tones)
                {
                    // Each tone draws its own velocity, 78 to 94.
                    const auto z = drawInteger();
                    if (start < total)
                        addNote(notes, start, std::min(duration, total - start), tone,
                                78 + static_cast<std::int64_t>(z % 17));
                }
            }
        }
    }

    void writeLine()
    {
        const bool bass = options.kind == LoopPartKind::bass;
        const auto scaleSize = scalePitchClasses(scaleId).size();
        // Sixteen scale degrees are drawn up front and reused across the bars.
        std::array<std::int32_t, 16> degrees {};
        for (auto& degree : degrees)
            degree = drawIndex(drawInteger(), scaleSize);

        // Eighth steps, or quarter steps for rhythm 2, giving 8 or 4 steps per bar.
        const std::int64_t step = options.rhythm == 2 ? 960 : 480;
        const std::int64_t steps = ticksPerBar / step;
        // Bass notes last 80 percent of a step and melody notes 70 percent: 384 or 336 ticks at
        // eighth steps.
        const std::int64_t duration = (bass ? 8 : 7) * step / 10;

        for (std::int64_t b = 0; b < options.bars; ++b)
        {
            for (std::int64_t j = 0; j < steps; ++j)
            {
                if (!stepPlays(j))
                    continue;
                const auto tick = b * ticksPerBar + j * step;
                const auto tones = chordTonesAt(settings, options, source, tick);
                std::int32_t pitch = 0;
                // Bass uses bassPitch; the melody takes a drawn chord tone on steps 0 and 4 and
                // one of the pre-drawn scale degrees elsewhere.
                if (bass)
                    pitch = bassPitch(j, tones);
                else if (j != 0 && j % 4 != 0)
                    pitch = melodyDegreePitch(b, j, steps, degrees);
                else
                    pitch =
                        fitToRegister(tones[static_cast<std::size_t>(drawIndex(drawInteger(), tones.size()))],
                                      options.octave);
                const auto z = drawInteger();
                // Velocity is 86 to 103 for bass and 76 to 98 for melody.
                const auto velocity =
                    bass ? 86 + static_cast<std::int64_t>(z % 18) : 76 + static_cast<std::int64_t>(z % 23);
                addNote(notes, tick, std::min(duration, total - tick), pitch, velocity);
            }
        }
    }

    bool stepPlays(std::int64_t j) noexcept
    {
        // Step 0 always plays; each later step plays on a density draw.
        bool plays = true;
        if (j != 0)
            plays = options.density > drawReal();
        // Rhythm 3 overrides that draw (which is still taken) with steps 0, 3 and 6, at eighth
        // steps ticks 0, 1440 and 2880, the chord part's onsets for that rhythm.
        if (options.rhythm == 3)
            plays = j == 0 || j == 3 || j == 6;
        // Rhythm 1 redraws odd steps against density raised by 0.25, capped at 1.
        if (options.rhythm == 1 && j % 2 == 1)
            plays = std::min(options.density + 0.25, 1.0) > drawReal();
        return plays;
    }

    std::int32_t bassPitch(std::int64_t j, const std::vector<std::int32_t>& tones) noexcept
    {
        // Bass plays the lowest chord tone unless, after step 0, a variation draw picks a random
        // tone.
        std::size_t index = 0;
        if (j != 0 && options.variation > drawReal())
            index = static_cast<std::size_t>(drawIndex(drawInteger(), tones.size()));
        return fitToRegister(tones[index], options.octave);
    }

    std::int32_t melodyDegreePitch(std::int64_t b, std::int64_t j, std::int64_t steps,
                                   const std::array<std::int32_t, 16>& degrees)
    {
        // Odd bars read the degrees one bar further on, so at eighth steps a two-bar phrase uses
        // all sixteen.
        auto degree = degrees[static_cast<std::size_t>((j + steps * (b % 2)) % 16)];
        // From the third bar, a variation draw nudges the degree by -1, 0 or +1.
        if (b >= 2 && options.variation > drawReal())
            degree += static_cast<std::int32_t>(drawInteger() % 3) - 1;
        const auto pitch = scaleDegreePitch(degree, options.octave, settings.key, scaleId);
        // An out-of-range pitch keeps its pitch class: 130 becomes 118 and -3 becomes 9.
        if (pitch > 127)
            return 116 + (pitch - 128) % 12;
        if (pitch < 0)
            return ((pitch % 12) + 12) % 12;
        return pitch;
    }

    const ProjectSettings& settings;
    const LoopGeneratorOptions& options;
    const MidiPattern* source;
    std::int32_t scaleId;
    std::int64_t total;
    std::uint64_t state;
    std::vector<Note> notes;
};

} // namespace

// Each failing check throws std::invalid_argument with text for the user; the checks run in order,
// so only the first problem is reported.
void LoopGeneratorOptions::validate() const
{
    if (kind < LoopPartKind::chords || kind > LoopPartKind::eightOhEight)
        refuse("Choose chords, melody, bass, drums or 808 generation.");
    if (bars != 1 && bars != 2 && bars != 4 && bars != 8)
        refuse("Choose a 1, 2, 4 or 8-bar loop.");
    if (octave < -1 || octave > 8)
        refuse("Choose an instrument register from octave -1 to 8.");
    if (!isUnitInterval(density) || !isUnitInterval(variation))
        refuse("Loop density and variation must be between zero and one.");
    if (rhythm > 3 || progression > 3 || voicing > 2)
        refuse("Choose a supported loop rhythm, progression and voicing.");
    if (inversion > 2)
        refuse("Choose root position, first or second inversion.");
}

std::string_view loopPartName(LoopPartKind kind)
{
    switch (kind)
    {
        case LoopPartKind::chords:
            return "Chords";
        case LoopPartKind::melody:
            return "Melody";
        case LoopPartKind::bass:
            return "Bass";
        case LoopPartKind::drums:
            return "Drums";
        case LoopPartKind::eightOhEight:
            return "808";
    }
    // Reached only for a value outside the enumerators.
    refuse("Choose chords, melody, bass, drums or 808 generation.");
}

std::vector<Note> generateLoop(const ProjectSettings& settings, const LoopGeneratorOptions& options,
                               const MidiPattern* chordSource)
{
    options.validate();
    const auto scaleId = effectiveScaleId(settings);
    // The unsigned cast lets one comparison refuse negative keys as well as keys above 11.
    if (static_cast<std::uint32_t>(settings.key) > 11u)
        refuse("Choose a root key from C to B.");
    if (chordSource != nullptr)
        validateChordSource(*chordSource);
    // Drums, 808 and any request with a drum style go to generateDrumLoop, which calls back into
    // generateLoop with drumStyle -1 for its melodic parts.
    if (options.drumStyle != -1 || options.kind == LoopPartKind::drums ||
        options.kind == LoopPartKind::eightOhEight)
        return generateDrumLoop(settings, options, chordSource);
    return LoopWriter(settings, options, chordSource, scaleId).write();
}

std::vector<std::int32_t> chordTonesAt(const ProjectSettings& settings, const LoopGeneratorOptions& options,
                                       const MidiPattern* chordSource, std::int64_t tick)
{
    // A chord source with notes always yields pitches, so the progression below serves only when
    // there is no such source.
    if (chordSource != nullptr && !chordSource->notes.empty())
    {
        auto pitches = sourceChordAt(*chordSource, tick);
        if (!pitches.empty())
            return pitches;
    }

    // Validated here as well, since progression, voicing and inversion index and size the chord.
    options.validate();
    const auto scaleId = effectiveScaleId(settings);
    // Bars repeat every four; floor division puts tick -1 in bar index 3.
    const auto bar = static_cast<std::size_t>(floorDivide(tick, ticksPerBar) % 4 + 4) % 4;
    const auto degree = progressions[options.progression][bar];
    std::vector<std::int32_t> tones;
    const std::int32_t count = options.voicing == 2 ? 4 : 3;
    // Tones are stacked in thirds, every second scale degree: three for a triad, four when voicing
    // is 2.
    for (std::int32_t k = 0; k < count; ++k)
        tones.push_back(scaleDegreePitch(degree + 2 * k, options.octave, settings.key, scaleId));
    // Each inversion raises the lowest tone an octave and re-sorts.
    for (std::uint32_t i = 0; i < options.inversion; ++i)
    {
        tones.front() += 12;
        std::sort(tones.begin(), tones.end());
    }
    // Voicing 1 spreads the chord by raising its second-lowest tone an octave.
    if (options.voicing == 1 && tones.size() >= 3)
        tones[1] += 12;
    for (auto& tone : tones)
        tone = foldToMidiRange(tone);
    sortAscendingDistinct(tones);
    return tones;
}

// Octave moves are counted rather than stepped, so that no pitch or register, however far out,
// overflows or takes long.
std::int32_t fitToRegister(std::int32_t pitch, std::int32_t octave) noexcept
{
    // The register is the octave from low to low + 11: octave 4 gives 60 to 71.
    const auto low = 12 * static_cast<std::int64_t>(octave) + 12;
    auto p = static_cast<std::int64_t>(pitch);
    if (p < low)
        p += 12 * std::max<std::int64_t>(0, std::min(ceilDivide(low - p, 12), floorDivide(127 - p, 12)));
    if (p >= low + 12)
        p -= 12 * std::max<std::int64_t>(0, std::min(floorDivide(p - low, 12), floorDivide(p, 12)));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, 127));
}

std::int32_t foldToMidiRange(std::int32_t pitch) noexcept
{
    auto p = static_cast<std::int64_t>(pitch);
    // Moves by the fewest whole octaves needed: 130 becomes 118 and -5 becomes 7.
    if (p > 127)
        p -= 12 * ceilDivide(p - 127, 12);
    else if (p < 0)
        p += 12 * ceilDivide(-p, 12);
    return static_cast<std::int32_t>(p);
}

// One SplitMix64 step: advances the caller's state by a fixed increment and returns a mixed copy
// of it.
std::uint64_t loopRandomStep(std::uint64_t& state) noexcept
{
    state += 0x9E3779B97F4A7C15ull;
    auto z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double loopRandomReal(std::uint64_t& state) noexcept
{
    // Keeps the top 53 bits and scales them into [0, 1), so a draw never reaches 1.
    return static_cast<double>(loopRandomStep(state) >> 11) * 0x1.0p-53;
}

} // namespace quillvane

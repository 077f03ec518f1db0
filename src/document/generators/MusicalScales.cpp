/*
 * Holds ten fixed scales as semitone offsets above a root, and answers pitch questions about them.
 * Every lookup goes through findScale, which bounds-checks the id, since the table's row index is
 * the id. The pitch helpers reduce a pitch relative to the root with a non-negative mod 12, then
 * search the scale's offsets. Degree and nearest-pitch calculations add the root's pitch class
 * back.
 */
#include "document/generators/MusicalScales.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Each list is ascending from 0 within 0 ... 11. Membership does not depend on order, but
// scaleDegreePitch indexes by degree, so the order fixes each degree's pitch.
constexpr std::array<std::int32_t, 7> majorClasses { 0, 2, 4, 5, 7, 9, 11 };
constexpr std::array<std::int32_t, 7> naturalMinorClasses { 0, 2, 3, 5, 7, 8, 10 };
constexpr std::array<std::int32_t, 7> harmonicMinorClasses { 0, 2, 3, 5, 7, 8, 11 };
constexpr std::array<std::int32_t, 7> melodicMinorClasses { 0, 2, 3, 5, 7, 9, 11 };
constexpr std::array<std::int32_t, 7> dorianClasses { 0, 2, 3, 5, 7, 9, 10 };
constexpr std::array<std::int32_t, 7> phrygianClasses { 0, 1, 3, 5, 7, 8, 10 };
constexpr std::array<std::int32_t, 7> mixolydianClasses { 0, 2, 4, 5, 7, 9, 10 };
constexpr std::array<std::int32_t, 5> majorPentatonicClasses { 0, 2, 4, 7, 9 };
constexpr std::array<std::int32_t, 5> minorPentatonicClasses { 0, 3, 5, 7, 10 };
constexpr std::array<std::int32_t, 6> minorBluesClasses { 0, 3, 5, 6, 7, 10 };

// findScale indexes this array by id, so each row's position must equal its id.
constexpr std::array<ScaleDefinition, 10> scales { {
    { 0, "major", "Major", majorClasses },
    { 1, "natural-minor", "Natural minor", naturalMinorClasses },
    { 2, "harmonic-minor", "Harmonic minor", harmonicMinorClasses },
    { 3, "melodic-minor", "Melodic minor", melodicMinorClasses },
    { 4, "dorian", "Dorian", dorianClasses },
    { 5, "phrygian", "Phrygian", phrygianClasses },
    { 6, "mixolydian", "Mixolydian", mixolydianClasses },
    { 7, "major-pentatonic", "Major pentatonic", majorPentatonicClasses },
    { 8, "minor-pentatonic", "Minor pentatonic", minorPentatonicClasses },
    { 9, "minor-blues", "Minor blues", minorBluesClasses },
} };

// -1 in the settings means no scale was picked; effectiveScaleId then falls back on the minor
// flag.
constexpr std::int32_t noScaleChosen = -1;
constexpr std::int32_t majorScaleId = 0;
constexpr std::int32_t naturalMinorScaleId = 1;

// x mod 12 in 0 ... 11, also for negative x.
constexpr std::int64_t pitchClassOf(std::int64_t value) noexcept
{
    // C++ % keeps the dividend's sign, so -1 % 12 is -1, which becomes 11.
    const auto remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

bool containsPitchClass(const ScaleDefinition& scale, std::int64_t pitchClass)
{
    return std::find(scale.pitchClasses.begin(), scale.pitchClasses.end(), pitchClass) !=
           scale.pitchClasses.end();
}

} // namespace

const std::array<std::string_view, 12> pitchClassNames { "C",  "C#", "D",  "Eb", "E",  "F",
                                                         "F#", "G",  "Ab", "A",  "Bb", "B" };

std::span<const ScaleDefinition> builtinScales() noexcept
{
    return scales;
}

const ScaleDefinition& findScale(std::int32_t scaleId)
{
    // The negative test comes first, so the cast to size_t can't wrap a negative id into a huge
    // index.
    if (scaleId < 0 || static_cast<std::size_t>(scaleId) >= scales.size())
        throw std::invalid_argument("Choose a supported scale.");
    return scales[static_cast<std::size_t>(scaleId)];
}

std::span<const std::int32_t> scalePitchClasses(std::int32_t scaleId)
{
    return findScale(scaleId).pitchClasses;
}

bool isMinorScale(std::int32_t scaleId)
{
    // For example dorian, phrygian and minor blues count as minor; major and mixolydian do not.
    return containsPitchClass(findScale(scaleId), 3);
}

std::int32_t effectiveScaleId(const ProjectSettings& settings)
{
    if (settings.scaleId == noScaleChosen)
        return settings.minor ? naturalMinorScaleId : majorScaleId;
    return findScale(settings.scaleId).id;
}

bool setScale(ProjectSettings& settings, std::int32_t scaleId)
{
    // isMinorScale throws on a refused id before any field is written, so the settings stay as
    // they were.
    const bool minor = isMinorScale(scaleId);
    settings.scaleId = scaleId;
    settings.minor = minor;
    return minor;
}

std::string scaleDisplayName(std::int32_t key, std::int32_t scaleId)
{
    const auto& scale = findScale(scaleId);
    // The key is reduced first, so key -3 gives "A" and key 14 gives "D".
    std::string name(pitchClassNames[static_cast<std::size_t>(pitchClassOf(key))]);
    name += ' ';
    name += scale.displayName;
    return name;
}

bool isPitchInScale(std::int32_t pitch, std::int32_t root, std::int32_t scaleId)
{
    // The pitch is widened before subtracting the root, so extreme arguments can't overflow.
    return containsPitchClass(findScale(scaleId), pitchClassOf(std::int64_t { pitch } - root));
}

std::int32_t scaleDegreePitch(std::int32_t degree, std::int32_t octave, std::int32_t root,
                              std::int32_t scaleId)
{
    const auto& classes = findScale(scaleId).pitchClasses;
    const auto count = static_cast<std::int64_t>(classes.size());
    // Floor division, so negative degrees fall into the octaves below.
    auto octaveShift = std::int64_t { degree } / count;
    if (std::int64_t { degree } % count < 0)
        --octaveShift;
    // Worked example for degree -1 in major (seven classes): -1 / 7 is 0 and -1 % 7 is -1, so the
    // shift becomes -1 and the step is 6. That gives class 11, one octave down: with octave 4 on
    // C, 11 + 12 x 4 = 59.
    const auto step = std::int64_t { degree } - octaveShift * count;
    const auto pitch = classes[static_cast<std::size_t>(step)] +
                       12 * (std::int64_t { octave } + 1 + octaveShift) + pitchClassOf(root);
    // Computed wide so that no argument overflows; saturated to the result type.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pitch, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t nearestScalePitch(std::int32_t pitch, std::int32_t root, std::int32_t scaleId)
{
    const auto& scale = findScale(scaleId);
    const auto rootClass = pitchClassOf(root);
    const auto inScale = [&](std::int32_t candidate)
    { return containsPitchClass(scale, pitchClassOf(candidate - rootClass)); };
    // The pitch is clamped first, so 200 searches from 127. Each distance tries below before
    // above, so pitch 61 in C major returns 60, not 62.
    const auto clamped = std::clamp<std::int32_t>(pitch, 0, 127);
    for (std::int32_t distance = 0; distance < 12; ++distance)
    {
        if (clamped - distance >= 0 && inScale(clamped - distance))
            return clamped - distance;
        if (clamped + distance <= 127 && inScale(clamped + distance))
            return clamped + distance;
    }
    throw std::invalid_argument("The scale has no MIDI pitches.");
}

} // namespace quillvane

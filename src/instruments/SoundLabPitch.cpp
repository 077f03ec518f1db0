/*
 * Builds the editor's pitch readout: a note name from a MIDI number, the offset in cents from the
 * nearest note, and the frequency with MIDI 69 at 440 Hz. Numbers go through std::to_chars, so the
 * output never depends on the locale.
 */
#include "instruments/SoundLabPitch.h"

#include "instruments/SoundLabPatches.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quillvane
{
namespace
{

// Fixed notation with `decimals` digits, '.' as the separator whatever the locale.
std::string fixed(double value, int decimals, bool sign)
{
    std::array<char, 64> text {};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    std::string out(text.data(), result.ptr);
    // With `sign`, zero and positive values get a leading '+'. For example, 12.34 at one decimal
    // becomes "+12.3", while -3.0 keeps its own '-'.
    if (sign && out.front() != '-')
        out.insert(out.begin(), '+');
    return out;
}

} // namespace

std::string soundLabNoteName(std::int32_t note)
{
    static constexpr std::array<const char*, 12> names { "C",  "C#", "D",  "Eb", "E",  "F",
                                                         "F#", "G",  "Ab", "A",  "Bb", "B" };
    const std::int64_t value = note;
    // Floor division by 12, done in 64 bits so that negating the most negative int32 cannot
    // overflow, then minus 1 so 60 lands in octave 4. For -1: -((1 + 11) / 12) - 1 = -2, and the
    // pitch class is ((-1 % 12) + 12) % 12 = 11, giving "B-2".
    const std::int64_t octave = (value >= 0 ? value / 12 : -((-value + 11) / 12)) - 1;
    const std::int64_t pitchClass = ((value % 12) + 12) % 12;
    return std::string(names[static_cast<std::size_t>(pitchClass)]) + std::to_string(octave);
}

std::string describeSoundLabPitch(const SoundLabPatch& patch, std::int32_t pad, std::int32_t note)
{
    validateSoundLabPatch(patch);
    const auto value = [&](const std::string& id) { return patch.values.at(id); };
    const int mode = static_cast<int>(value("mode"));
    std::string label;
    double pitch = 0.0;
    double drop = 0.0;
    if (mode == 0)
    {
        soundlab::require(pad >= 0 && pad < static_cast<std::int32_t>(soundLabPadCount),
                          "Choose a drum pad.");
        const std::string prefix = "pad" + std::to_string(pad) + ".";
        const int type = static_cast<int>(value(prefix + "type"));
        // Only pad types 0 and 4 get a pitch readout; every other type gets the unpitched
        // sentence.
        if (type != 0 && type != 4)
            return std::string(soundLabDrumPadNames()[static_cast<std::size_t>(pad)]) +
                   " \xC2\xB7 Unpitched / inharmonic \xE2\x80\x94 no single musical key";
        pitch =
            static_cast<double>(value(prefix + "root")) + static_cast<double>(value(prefix + "fine")) / 100.0;
        label = "Body / tail pitch ";
        drop = value(prefix + "pitchDrop");
    }
    else
    {
        // A negative `note` means auditioning the patch root. Notes above 127 are clamped to 127.
        const int played = note < 0 ? static_cast<int>(value("root")) : std::min(note, 127);
        label = note < 0 ? "Audition root " : "MIDI target ";
        pitch = played + static_cast<double>(value("fine")) / 100.0;
        drop = value("pitchDrop");
    }
    // Example: root 60 with fine 30 gives pitch 60.3, nearest 60, so "C4 +30.0 cents · 261.63 ×
    // 2^(0.3/12) ≈ 266.20 Hz". A pitch of 60.5 rounds up to 61 and reads "C#4 -50.0 cents".
    const double nearest = std::round(pitch);
    std::string text = label + soundLabNoteName(static_cast<std::int32_t>(nearest)) + " " +
                       fixed((pitch - nearest) * 100.0, 1, true) + " cents \xC2\xB7 " +
                       fixed(440.0 * std::pow(2.0, (pitch - 69.0) / 12.0), 2, false) + " Hz";
    // A drop of 0.01 or less counts as no pitch envelope. Only the melodic modes then get the MIDI
    // note.
    if (drop > 0.01)
        text += " \xC2\xB7 pitch envelope moves toward this pitch";
    else if (mode != 0)
        text += " \xC2\xB7 MIDI notes determine musical key";
    return text;
}

} // namespace quillvane

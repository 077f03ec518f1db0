/*
 * Sets up a node's built-in role voices and its two ambience delay lines, and clears either of
 * them in place.
 */
#include "engine/graph/RoleVoiceBank.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

void RoleVoiceBank::prepare(std::int32_t trackRole, double rate)
{
    role = trackRole;
    sampleRate = rate;
    voices.fill(RoleVoice {});
    hardReset();
    // Each line holds floor(rate x seconds) + 1 samples. Example: at 44100 Hz the lines hold 4983
    // + 1 = 4984 and 6570 + 1 = 6571 samples.
    firstAmbience.assign(static_cast<std::size_t>(std::floor(rate * firstAmbienceSeconds)) + 1, 0.0f);
    secondAmbience.assign(static_cast<std::size_t>(std::floor(rate * secondAmbienceSeconds)) + 1, 0.0f);
    firstAmbiencePosition = 0;
    secondAmbiencePosition = 0;
}

void RoleVoiceBank::hardReset() noexcept
{
    for (auto& voice : voices)
        voice.active = 0;
    sustain = false;
    pitchBend = 0.0;
    volume = 1.0;
    expression = 1.0;
}

void RoleVoiceBank::clearAmbience() noexcept
{
    // This only fills and rewinds; it never resizes, so the audio thread allocates nothing here.
    std::fill(firstAmbience.begin(), firstAmbience.end(), 0.0f);
    std::fill(secondAmbience.begin(), secondAmbience.end(), 0.0f);
    firstAmbiencePosition = 0;
    secondAmbiencePosition = 0;
}

} // namespace quillvane

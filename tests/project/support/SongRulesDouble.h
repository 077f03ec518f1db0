#pragma once

#include <string>

namespace quillvane::tests
{

// The project suites (and the fuzz target) install song rules before any test runs. The project
// check is the real validateProjectSerialization of this library; the rules the instruments and
// audio libraries own are stand-ins:
// - validateSampler imitates the sampler rules these suites rely on, with their texts;
// - validateSongSamplers runs validateSampler on every track's sampler;
// - validateAudioClips and validateTempoFollowTiming accept everything unless a SongRuleRefusal
//   of theirs lives;
// - isSoundLabDrumMode answers true for an unbypassed state whose identifier is
//   soundLabDrumIdentifier, standing in for the multi-mode synth set to Drum mode.
inline constexpr const char* soundLabDrumIdentifier = "test.multimode-synth.drum-mode";

enum class RefusedSongRule
{
    audioClips,
    songSamplers,
    tempoFollowTiming,
};

// While an instance lives, the rule throws std::invalid_argument with the text.
class SongRuleRefusal
{
public:
    SongRuleRefusal(RefusedSongRule rule, std::string refusal);
    ~SongRuleRefusal();
    SongRuleRefusal(const SongRuleRefusal&) = delete;
    SongRuleRefusal& operator=(const SongRuleRefusal&) = delete;

private:
    RefusedSongRule rule;
};

} // namespace quillvane::tests

#pragma once

// The rules behind the Browser's "Add" buttons, free of any window: whether an instrument may be
// added now, the four-bar starter clip every new instrument track gets, and which musical role a
// factory preset takes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace juce
{
class Label;
} // namespace juce

namespace quillvane
{
struct FactoryPreset;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// False, with the reason written to `status`, while the Sound editor holds an unapplied sampler
// draft ("Apply or revert the sampler settings before adding an instrument.", which wins) or a
// Steps edit is under way ("Finish the current Steps edit before adding an instrument.").
bool instrumentAddAllowed(bool samplerDraftPending, bool stepsEditPending, juce::Label& status);

// Gives the track at `trackIndex` a clip from tick 0 over a four-bar pattern (the clip ends
// earlier in a shorter song): a new pattern named `name` + " 1" when the track has no MIDI clip,
// else its first clip and pattern made so. Returns the clip's id. Throws std::runtime_error "The
// new instrument's pattern is missing." and the pattern and clip edits' refusals.
std::string ensureStarterClip(Song& song, std::size_t trackIndex, const std::string& name);

// Drum Synth presets and the two drum patches of the Vuzuz Odi synth.
[[nodiscard]] bool isDrumPreset(const FactoryPreset& preset);
// The 808 presets and the four bass patches of the Vuzuz Odi synth.
[[nodiscard]] bool isBassPreset(const FactoryPreset& preset);

// The role a new track of the sound kind takes: 0 Kick for the drum kinds, 3 Bass for "808",
// 4 Chords for "fmkeys", 5 Lead hook otherwise.
[[nodiscard]] std::int32_t instrumentRole(const std::string& kind);

} // namespace quillvane::desktop

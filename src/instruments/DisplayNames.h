#pragma once

#include "document/model/PluginState.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quillvane
{

// One-line names the whole application shows for a slot, a project and a track's content.

// The slot's name, with the Vuzuz Odi's former name ("Quillvane AI Synth", and its presets'
// "AI Synth · " prefix) shown as the current one on Vuzuz Odi instrument slots.
[[nodiscard]] std::string pluginDisplayName(const PluginState& state);

// The project file's stem (POSIX rules: ":" is an ordinary character, a leading dot is no
// extension), else the song's trimmed title, both in Unicode form C; else "Untitled project".
[[nodiscard]] juce::String projectDisplayName(const Song& song,
                                              const std::optional<std::filesystem::path>& projectPath);

// What a track plays: "Audio clips", the instrument's display name, "MIDI clips", "Drum rack · N
// pads", the sample's name and so on. A drum part track describes its kit track, or says "MIDI
// · Missing kit" when that is gone.
[[nodiscard]] std::string describeTrackContent(const Song& song, const Track& track);

} // namespace quillvane

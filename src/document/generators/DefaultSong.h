#pragma once

#include "document/model/Song.h"

#include <string>

namespace quillvane
{

// The song a new project starts from: an eight-bar arrangement at the settings' fixed tempo
// with one drum track ("drum-kit", the starter Drum Rack on MIDI channel 10) playing an empty
// four-bar pattern ("pattern-1" through "clip-1"), looped over those four bars. The title is
// trimmed of spaces, tabs and line breaks; nothing left gives "Untitled project".
[[nodiscard]] Song makeDefaultSong(const std::string& title, const ProjectSettings& settings);

} // namespace quillvane

#pragma once

#include <filesystem>

namespace quillvane
{

struct MidiBouncePlan;

// Writes the two files that travel with a stem folder into `folder`: "source-arrangement.json",
// the MIDI manifest of the whole source song, then "Bounce.txt", a plain record of the range,
// format, processing options and the sources of every stem (UTF-8, LF line ends, the same bytes
// under every locale). Both get the user's normal file mode. Throws the manifest writer's errors,
// or std::runtime_error "Could not write bounce metadata.".
void writeBounceMetadata(const MidiBouncePlan& plan, const std::filesystem::path& folder);

} // namespace quillvane

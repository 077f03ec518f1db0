#pragma once

#include "document/model/Song.h"
#include "project/text/ProjectAssetMap.h"
#include "project/text/ProjectTextAudioAssets.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace quillvane
{

// The whole project text of a song: the header, the blocks of the document in their fixed order
// and "END". Each block arrived with one format version; the reader accepts every version from
// 1 to 14 and gives a song of an older version the values a default-made song or record has
// where the text is silent. The writer writes version 13 (a package's compatible manifest) or
// 14 (everything else, with the step-row settings at the end).

// Holds the song to validateProjectSong and collects its media before writing a byte, then
// writes the text (std::runtime_error "Unsupported project write version." for another version).
// `packagePath` (not empty) stores each asset's media in that package and names it; `mediaNames`
// names the media from the map instead; with neither, the audio is embedded as Base64. With a
// `destination` the text goes there and an empty string is returned; the media payloads are
// then only measured, skipped by a forward seek of their length. Without one the text is
// returned. Refuses a finished text above 128 MiB ("The serialized project exceeds the 128 MiB
// project limit. Shorten recordings or remove unused project content.").
[[nodiscard]] std::string writeProjectText(const Song& song, const std::filesystem::path& packagePath,
                                           std::ostream* destination, std::int32_t version,
                                           const ProjectMediaNameMap* mediaNames = nullptr);

// Reads a whole project text held in memory. `packagePath` is where package media are found;
// `windowsStateMedia`, given only while a package's full state document is read, holds the
// assets its compatible manifest produced, which the state document must share. Every refusal
// throws (std::runtime_error with the user's text, or the validators' own exceptions); no
// partial song is returned. The song read has passed validateProjectSong.
[[nodiscard]] Song parseProjectText(std::string_view text, const std::filesystem::path& packagePath = {},
                                    const ProjectAssetMap* windowsStateMedia = nullptr);

} // namespace quillvane

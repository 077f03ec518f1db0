#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// The project text is the one serialised form of a Song: the single-file project, the manifest
// and state document of a package, and (written into a counting stream) the size check every
// edit passes. It is a token stream: keywords, counts, numbers and quoted texts separated by
// whitespace. The writer starts every record on a new line and is exact and deterministic (same
// song, same bytes, numbers always in the "C" locale, reals with 17 significant digits so they
// read back bit-identically); the reader is strict and bounded: every count is checked against
// its limit before anything is allocated for it, every token and text has a byte limit, and
// every refusal is a std::runtime_error whose text the user sees.

inline constexpr std::string_view projectTextMagic = "QUILLVANE_PROJECT";
inline constexpr std::string_view projectTextEndKeyword = "END";

// The reader accepts every version from the oldest to the newest; the writer writes only the
// compatible-manifest version and the newest.
inline constexpr std::int32_t oldestProjectTextVersion = 1;
inline constexpr std::int32_t manifestProjectTextVersion = 13;
inline constexpr std::int32_t newestProjectTextVersion = 14;

// Byte limits of quoted texts.
inline constexpr std::uint64_t projectTextFieldLimit = 65'536; // names, identities, most texts
inline constexpr std::uint64_t pluginDescriptionLimit = 1'048'576;
inline constexpr std::uint64_t pluginStateTextLimit = 22'369'624; // Base64 of 16 MiB: 4 x ceil(16 MiB / 3)
inline constexpr std::uint64_t markerTextFieldLimit = 256;
inline constexpr std::uint64_t stepRowTextFieldLimit = 128;

// The longest keyword token the reader looks at; a longer token never matches.
inline constexpr std::size_t projectTextKeywordWidth = 64;

// The largest project text a writer may produce (and the package reader accepts).
inline constexpr std::uint64_t projectTextByteLimit = 134'217'728;

} // namespace quillvane

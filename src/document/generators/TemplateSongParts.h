#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The building blocks the template songs and the Loop Maker share. Message thread; every
// factory sound is asked of the installed song rules.

inline constexpr std::int64_t templateBarTicks = 3'840;

// The given title without surrounding spaces, tabs and line breaks; `fallback` when nothing is
// left.
[[nodiscard]] std::string templateSongTitle(std::string_view title, std::string_view fallback);

// An empty song at one fixed tempo (a single held point at tick 0), `bars` long and looping
// over its first `loopTicks` ticks.
[[nodiscard]] Song emptyTemplateSong(std::string title, const ProjectSettings& settings, std::int32_t bars,
                                     std::int64_t loopTicks);

// Appends an empty pattern of `length` ticks and one clip on the track that plays it from tick 0.
void addTemplatePattern(Song& song, Track& track, std::string patternId, std::string patternName,
                        std::string clipId, std::int64_t length);

// A return (type 1) at pan 0 holding one stock effect with these initial values.
[[nodiscard]] RoutingNode templateReturn(std::string id, std::string name, float gain,
                                         const std::string& effectKind,
                                         const std::map<std::string, float>& initialValues);

// A post-fader, enabled send that is not a sidechain.
[[nodiscard]] Send templateSend(std::string id, std::string targetId, float level);

// Writes notes into an untouched pattern (revision 0), keeping its length, without controllers.
void writeTemplatePattern(Song& song, const std::string& patternId, std::vector<Note> notes);

// Texture notes doubled from a chord part: an octave up (at most 127) at one velocity.
[[nodiscard]] std::vector<Note> octaveUpTexture(std::vector<Note> chordNotes, std::int32_t velocity);

} // namespace quillvane

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane
{

struct AudioRenderControl;
struct MidiBounceResult;
struct MidiBouncePlan;

// "<i + 1>_<name>.<ext>" (UTF-8): the stem's name with control bytes and \ / : * ? " < > |
// replaced by "_", or "Stem" when that is empty or longer than 80 bytes; ".mp3" for format 2,
// ".aiff" for format 1, else ".wav". Numbered so that the folder lists stems in plan order.
[[nodiscard]] std::string audioStemFileName(const MidiBounceResult& result, std::uint64_t stemIndex,
                                            std::uint32_t fileFormat);

// Writes the stem as one audio file of the plan's format at `path`, 65,536 frames at a time,
// reporting progress before each chunk and 1.0 at the end. A cancel throws "Audio export
// cancelled." (or what the query itself throws); any failure leaves `path` as it was.
void writeRenderedStem(const MidiBouncePlan& plan, const MidiBounceResult& result,
                       const std::filesystem::path& path, const AudioRenderControl& control);

} // namespace quillvane

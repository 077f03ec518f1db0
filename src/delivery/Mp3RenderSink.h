#pragma once

#include "engine/AudioRenderSink.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quillvane
{

// A sink that encodes an offline render into a constant-bit-rate stereo MP3 (128, 192, 256 or
// 320 kbit/s at 44.1 or 48 kHz) through LAME. Like the WAV sink it writes a private temporary
// file beside the destination and replaces the destination only in `finish`, after writing
// LAME's information tag frame (the file's gapless timing) over the placeholder at its start.
// No ID3 tag is written. The destination is resolved to an absolute path here (its errors are
// thrown as file-system errors); no file is opened and no encoder made until `begin`.
[[nodiscard]] std::unique_ptr<AudioRenderSink> createMp3RenderSink(const std::filesystem::path& destination,
                                                                   std::int32_t bitrateKbps);

} // namespace quillvane

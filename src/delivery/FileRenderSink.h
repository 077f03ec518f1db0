#pragma once

#include "delivery/AudioFileHeader.h"
#include "engine/AudioRenderSink.h"

#include <filesystem>
#include <memory>

namespace quillvane
{

// Sinks that stream an offline render into an uncompressed stereo file: WAV (16-bit, 24-bit or
// float; RF64 once the data outgrows a RIFF size field) or 24-bit AIFF. The exact frame count
// arrives in `begin`, so the final header is written first and the file is never seeked back.
// Everything goes into a private temporary file beside the destination, which replaces the
// destination only in `finish`, after every declared frame arrived and reached the disk; a sink
// destroyed before that leaves the destination as it was and removes its temporary file.
// Creating a sink touches no file.
[[nodiscard]] std::unique_ptr<AudioRenderSink> createWavRenderSink(const std::filesystem::path& destination,
                                                                   WavEncoding encoding);
[[nodiscard]] std::unique_ptr<AudioRenderSink> createAiffRenderSink(const std::filesystem::path& destination);

// Writes a whole in-memory render as one WAV file through the same sink. Channels of different
// lengths: std::invalid_argument "Cannot export malformed audio buffer.".
void writeRenderedAudioWav(const RenderedAudio& audio, const std::filesystem::path& destination,
                           WavEncoding encoding);

} // namespace quillvane

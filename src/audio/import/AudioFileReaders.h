#pragma once

#include "audio/import/DescriptorInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quillvane
{

// A reader of an open audio file and the stream it reads through.
struct AudioFileReader
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when no format opened the file
    DescriptorInputStream* stream = nullptr;         // owned by the reader
    // JUCE's WAV, AIFF and FLAC readers fill what a cut-short file cannot give with silence,
    // so the caller checks these files itself: the stream's short reads for WAV and AIFF, the
    // stream's declared end for FLAC.
    bool fillsShortReadsWithSilence = false;
    bool isFlac = false;
};

// Offers the open file to the formats whose extension list holds the extension of `path`
// (compared without regard to case), in this order: JUCE's WAV (".wav .bwf"), AIFF, FLAC and
// Ogg Vorbis readers, then the FFmpeg reader (".mp3 .wmv .asf .wm .wma"); the first reader
// that opens wins. Any other extension (".m4a", ".wave") is offered to none, whatever the
// content. `descriptor` must stay open as long as the reader lives.
[[nodiscard]] AudioFileReader openAudioFileReader(int descriptor, std::int64_t fileSize,
                                                  const std::filesystem::path& path);

} // namespace quillvane

/*
 * Picks a reader by the file's extension alone: each registered format listing that extension gets
 * a fresh stream over the descriptor until one opens, and the kind of the format that opens sets
 * the flags telling the caller which end-of-file check it owes.
 */
#include "audio/import/AudioFileReaders.h"

#include "audio/import/FfmpegAudioFormat.h"
#include "platform/Utf8.h"

#include <string>

namespace quillvane
{

AudioFileReader openAudioFileReader(int descriptor, std::int64_t fileSize, const std::filesystem::path& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Registered last and not as the default, so JUCE's own readers are offered a matching file
    // first.
    formats.registerFormat(new FfmpegAudioFormat(), false);

    // An extension that is not UTF-8 text names no format.
    const std::string extensionBytes = path.extension().string();
    if (extensionBytes.empty() || !platform::isValidUtf8(extensionBytes))
        return {};
    const juce::String extension =
        juce::String::fromUTF8(extensionBytes.data(), static_cast<int>(extensionBytes.size()));
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        juce::AudioFormat* format = formats.getKnownFormat(i);
        if (!format->getFileExtensions().contains(extension, true))
            continue;
        // A new stream for each attempt, since a format that declines deletes the one it was
        // given.
        auto* stream = new DescriptorInputStream(descriptor, fileSize);
        if (juce::AudioFormatReader* reader = format->createReaderFor(stream, true))
        {
            AudioFileReader opened;
            opened.reader.reset(reader);
            opened.stream = stream;
            // The flag is set for WAV and AIFF, while FLAC gets its own flag because its end is
            // checked through the stream's declared end instead.
            opened.fillsShortReadsWithSilence = dynamic_cast<juce::WavAudioFormat*>(format) != nullptr ||
                                                dynamic_cast<juce::AiffAudioFormat*>(format) != nullptr;
            opened.isFlac = dynamic_cast<juce::FlacAudioFormat*>(format) != nullptr;
            return opened;
        }
    }
    return {};
}

} // namespace quillvane

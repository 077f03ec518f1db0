#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quillvane
{

// The JUCE face of the FFmpeg decoder: the format that reads MP3 and Windows Media files
// (".mp3 .wmv .asf .wm .wma"), registered after JUCE's own formats. It reads only from a
// DescriptorInputStream, whose descriptor the decoder reads directly; any other stream is
// declined. It writes nothing.
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    // On success the reader owns `source`; otherwise `source` is deleted when asked to be.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* source,
                                             bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
};

} // namespace quillvane

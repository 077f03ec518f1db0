/*
 * Wraps the FFmpeg decoder as a read-only JUCE format. createReaderFor opens the decoder on the
 * descriptor of a DescriptorInputStream, and the reader it returns copies rate, channels and
 * length from the decoder and hands each readSamples call straight to it as float destinations.
 * The writer side returns null, and the capability queries give fixed answers.
 */
#include "audio/import/FfmpegAudioFormat.h"

#include "audio/import/DescriptorInputStream.h"
#include "platform/FfmpegAudioDecoder.h"

#include <memory>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// One name serves both the format and the readers it creates.
const char* const ffmpegFormatName = "Windows Media";

// Float samples straight from the decoder; the length is exactly what the decoder delivers.
class FfmpegAudioFormatReader final : public juce::AudioFormatReader
{
public:
    FfmpegAudioFormatReader(juce::InputStream* source, std::unique_ptr<platform::FfmpegAudioDecoder> audio)
        : juce::AudioFormatReader(source, ffmpegFormatName)
        , decoder(std::move(audio))
        , destinations(decoder->channels())
    {
        sampleRate = decoder->sampleRate();
        numChannels = decoder->channels();
        lengthInSamples = static_cast<juce::int64>(decoder->frames());
        // Float data makes JUCE treat the int destination buffers as float buffers, which
        // readSamples relies on when it casts them.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile < 0 || numSamples < 0 || numDestChannels < 0)
            return false;
        // Channels asked for beyond the decoder's count are not passed on, and a null destination
        // stays null for the decoder.
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(numDestChannels), destinations.size());
        for (std::size_t c = 0; c < count; ++c)
            destinations[c] = destSamples[c] == nullptr
                                  ? nullptr
                                  : reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
        // The decoder's own result is returned, so a read it cannot complete fails the JUCE read.
        return decoder->read(destinations.data(), static_cast<std::uint32_t>(count),
                             static_cast<std::uint64_t>(startSampleInFile),
                             static_cast<std::uint64_t>(numSamples));
    }

private:
    std::unique_ptr<platform::FfmpegAudioDecoder> decoder;
    std::vector<float*> destinations;
};

} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat(ffmpegFormatName, ".mp3 .wmv .asf .wm .wma")
{
}

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates()
{
    return {};
}

juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths()
{
    return {};
}

bool FfmpegAudioFormat::canDoStereo()
{
    return true;
}

bool FfmpegAudioFormat::canDoMono()
{
    return true;
}

bool FfmpegAudioFormat::isCompressed()
{
    return true;
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor(juce::InputStream* source,
                                                            bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<platform::FfmpegAudioDecoder> decoder;
    if (auto* file = dynamic_cast<DescriptorInputStream*>(source))
        decoder = platform::FfmpegAudioDecoder::open(file->fileDescriptor());
    // A stream of any other type, or a descriptor the decoder cannot open, ends here.
    if (decoder == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete source;
        return nullptr;
    }
    return new FfmpegAudioFormatReader(source, std::move(decoder));
}

// Every write request gets null; the header's using declaration keeps the base class's other
// overloads callable rather than hidden by this one.
juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                            const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace quillvane

/*
 * Turns a rendered stem into one audio file and gives that file its name. audioStemFileName builds
 * a numbered, sanitized file name. writeRenderedStem opens a sink of the plan's format through
 * createStemSink and streams frames into it in fixed chunks. The frames come either from the
 * in-memory channels or from a disk-backed asset read back chunk by chunk. The render control's
 * cancel query is polled before the sink opens, before each chunk and before finishing.
 */
#include "delivery/audio/BounceStemFile.h"

#include "delivery/FileRenderSink.h"
#include "delivery/Mp3RenderSink.h"
#include "delivery/audio/BounceStemRender.h"
#include "delivery/bounce/BouncePlan.h"
#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillvane
{

namespace
{

// Frames per write. For example, 150,000 frames go out as 65,536, 65,536 and 18,464, with progress
// reported at 0, about 0.437, about 0.874 and then 1.0.
constexpr std::uint64_t stemChunkFrames = 65'536;
constexpr std::size_t maximumStemNameBytes = 80;

// True for path separators, characters reserved in Windows file names and control bytes below 32;
// bytes of 128 and up pass, so UTF-8 names keep their letters.
bool isUnsafeFileNameByte(unsigned char byte) noexcept
{
    switch (byte)
    {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return byte < 32;
    }
}

void pollCancel(const AudioRenderControl& control)
{
    // An empty cancel query means cancelling is never checked.
    if (control.cancel && control.cancel())
        throw std::runtime_error("Audio export cancelled.");
}

std::unique_ptr<AudioRenderSink> createStemSink(const MidiBouncePlan& plan, const std::filesystem::path& path)
{
    // Format 2 is MP3 and 1 is AIFF; any other value writes WAV, the only sink that is given the
    // plan's encoding.
    if (plan.fileFormat == 2)
        return createMp3RenderSink(path, plan.mp3BitrateKbps);
    if (plan.fileFormat == 1)
        return createAiffRenderSink(path);
    return createWavRenderSink(path, plan.encoding);
}

} // namespace

std::string audioStemFileName(const MidiBounceResult& result, std::uint64_t stemIndex,
                              std::uint32_t fileFormat)
{
    std::string name = result.name;
    for (char& c : name)
        if (isUnsafeFileNameByte(static_cast<unsigned char>(c)))
            c = '_';
    // The length is measured in bytes after replacement. For example, "Drums/Perc" as stem 0 in
    // format 2 gives "1_Drums_Perc.mp3", and an empty name as stem 0 in WAV gives "1_Stem.wav".
    if (name.empty() || name.size() > maximumStemNameBytes)
        name = "Stem";
    const char* extension = fileFormat == 2 ? ".mp3" : fileFormat == 1 ? ".aiff" : ".wav";
    return std::to_string(stemIndex + 1) + "_" + name + extension;
}

void writeRenderedStem(const MidiBouncePlan& plan, const MidiBounceResult& result,
                       const std::filesystem::path& path, const AudioRenderControl& control)
{
    // Checked before the sink is created, so a cancel that is already raised opens no file.
    pollCancel(control);
    // Never read past the in-memory channels, whoever made the result.
    if (!result.asset &&
        (result.audio.left.size() < plan.totalFrames || result.audio.right.size() < plan.totalFrames))
        throw std::invalid_argument("The rendered bounce has a different sample rate or length.");
    const std::unique_ptr<AudioRenderSink> sink = createStemSink(plan, path);
    const std::uint64_t total = plan.totalFrames;
    sink->begin(plan.sampleRate, total);

    // A disk-backed stem is read back one chunk at a time through these three buffers.
    std::vector<float> interleaved;
    std::vector<float> left;
    std::vector<float> right;
    const AudioAsset* asset = result.asset.get();
    if (asset != nullptr)
    {
        interleaved.resize(static_cast<std::size_t>(asset->channels) * stemChunkFrames);
        left.resize(stemChunkFrames);
        right.resize(stemChunkFrames);
    }

    for (std::uint64_t offset = 0; offset < total; offset += stemChunkFrames)
    {
        if (control.progress)
            control.progress(static_cast<double>(offset) / static_cast<double>(total));
        pollCancel(control);
        const std::uint64_t frames = std::min(stemChunkFrames, total - offset);
        if (asset != nullptr)
        {
            readAudioAssetFrames(*asset, offset, frames, interleaved.data());
            const std::size_t channels = asset->channels;
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                left[frame] = interleaved[frame * channels];
                // The last channel feeds the right side: a stereo asset maps channels 0 and 1
                // directly, while a mono one copies channel 0 to both sides.
                right[frame] = interleaved[frame * channels + channels - 1];
            }
            sink->write(left.data(), right.data(), frames);
        }
        else
        {
            // In-memory stems reach the sink straight from their channel vectors at the chunk's
            // offset.
            sink->write(result.audio.left.data() + offset, result.audio.right.data() + offset, frames);
        }
    }
    // A cancel raised during the last chunk still stops here, before finish completes the file.
    pollCancel(control);
    sink->finish();
    if (control.progress)
        control.progress(1.0);
}

} // namespace quillvane

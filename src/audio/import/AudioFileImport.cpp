/*
 * Decodes a local audio file, or a time range of it, into an AudioAsset. decodeAudioFile opens the
 * path once as a descriptor and builds the reader on that descriptor. It accepts only mono or
 * stereo audio at whole rates of 8–192 kHz and confirms that the declared audio is really present.
 * It then copies frames in 32768-frame blocks, interleaving the channels into an AudioMediaWriter.
 * Cancellation is polled before the work and before each block, and progress runs from 0 to 1 by
 * frames written. The three public entry points differ only in the range, in the whole-file
 * two-hour limit and in whether callbacks are passed.
 */
#include "audio/import/AudioFileImport.h"

#include "audio/import/AudioFileReaders.h"
#include "audio/import/FlacStreamEnd.h"
#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/Utf8.h"
#include "project/media/AudioMediaWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// Sets the size of both the JUCE buffer and the interleaved buffer, and the most frames read per
// pass.
constexpr int blockFrames = 32'768;
constexpr double longestRangeSeconds = 7'200.0;
// The range limit is in seconds. The whole-file limit is compared in frames once the rate is
// known.
constexpr std::uint64_t longestWholeFileSeconds = 7'200;
constexpr std::int64_t largestFileBytes = 17'179'869'184; // 16 GiB

const char* const notRegularText = "Choose a regular local audio file.";
const char* const cancelledText = "Audio import cancelled.";
const char* const endedEarlyText = "The audio file ended unexpectedly.";

// An empty callback counts as "not cancelled". Cancelling throws runtime_error rather than
// invalid_argument.
void throwIfCancelled(const AudioImportCancelQuery& cancel)
{
    if (cancel && cancel())
        throw std::runtime_error(cancelledText);
}

void report(const AudioImportProgress& progress, double fraction)
{
    if (progress)
        progress(fraction);
}

// The file name as the asset shows it: UTF-8, with U+FFFD for each byte that does not belong
// to a well-formed sequence (names on disk are bytes, not necessarily text).
std::string assetNameOf(const std::filesystem::path& path)
{
    const std::string bytes = path.filename().string();
    std::string name;
    name.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
    {
        const std::size_t length = platform::utf8SequenceLength(bytes, i);
        // Each byte that does not start a valid sequence is replaced on its own, and decoding
        // resumes at the next byte.
        if (length == 0)
        {
            platform::appendUtf8(name, 0xFFFD);
            ++i;
            continue;
        }
        name.append(bytes, i, length);
        i += length;
    }
    return name;
}

// Opens the file once, without blocking on a FIFO or device, and only when it is a regular
// file; every later read goes through this one descriptor, so a file swapped in after the
// check is never read.
// Returns the file's size.
std::int64_t openRegularAudioFile(const std::filesystem::path& resolved,
                                  platform::UniqueFileDescriptor& descriptor)
{
    descriptor.reset(platform::openRegularFile(resolved, platform::OpenFlag::readOnly, 0));
    if (!descriptor.isOpen())
    {
        // errno is copied at once, before later calls can change it. These three codes become the
        // plain user message; any other code is kept in a filesystem_error.
        const int error = errno;
        if (error == EINVAL || error == ENOENT || error == ENOTDIR)
            throw std::invalid_argument(notRegularText);
        throw std::filesystem::filesystem_error("Open audio file", resolved,
                                                std::error_code(error, std::generic_category()));
    }
    struct stat status
    {
    };
    // The size comes from the open descriptor, not the path, so it describes the file actually
    // being read.
    if (::fstat(descriptor.get(), &status) != 0)
        throw std::filesystem::filesystem_error("Open audio file", resolved,
                                                std::error_code(errno, std::generic_category()));
    return static_cast<std::int64_t>(status.st_size);
}

bool isWholeNumber(double rate)
{
    // Example: 44100.0000004 counts as whole, while 44100.5 does not.
    return std::fabs(rate - std::nearbyint(rate)) <= 0.000001;
}

} // namespace

std::shared_ptr<AudioAsset> decodeAudioFile(const std::filesystem::path& path, double startSeconds,
                                            double durationSeconds, bool isRange,
                                            const AudioImportCancelQuery& cancel,
                                            const AudioImportProgress& progress)
{
    // The duration must be positive and at most 7200 s. Whole-file imports pass 7200 with isRange
    // false.
    if (!std::isfinite(startSeconds) || startSeconds < 0.0 || !std::isfinite(durationSeconds) ||
        durationSeconds <= 0.0 || durationSeconds > longestRangeSeconds)
        throw std::invalid_argument("Choose an audio range of up to two hours.");
    throwIfCancelled(cancel);
    report(progress, 0.0);

    // A path containing NUL is rejected before any system call sees it.
    if (path.native().find('\0') != std::string::npos)
        throw std::invalid_argument(notRegularText);
    const std::filesystem::path resolved = platform::resolveWindowsPath(path);

    platform::UniqueFileDescriptor descriptor;
    const std::int64_t fileSize = openRegularAudioFile(resolved, descriptor);
    if (fileSize > largestFileBytes)
        throw std::invalid_argument("Audio exceeds the 16 GiB source limit.");

    // The reader uses the already-open descriptor, so it reads the same file that passed the
    // regular-file check.
    const AudioFileReader opened = openAudioFileReader(descriptor.get(), fileSize, resolved);
    if (opened.reader == nullptr)
        throw std::runtime_error("Cannot decode this audio file. Choose WAV, AIFF, FLAC, Ogg, MP3 or a "
                                 "Windows Media supported file.");
    juce::AudioFormatReader& reader = *opened.reader;

    const double rate = reader.sampleRate;
    const auto channels = static_cast<int>(reader.numChannels);
    const std::int64_t fileFrames = reader.lengthInSamples;
    if ((channels != 1 && channels != 2) || !std::isfinite(rate) || rate < 8'000.0 || rate > 192'000.0 ||
        !isWholeNumber(rate) || fileFrames <= 0)
        throw std::runtime_error("Import requires mono or stereo audio between 8 and 192 kHz.");
    // This is safe to round only because isWholeNumber passed above.
    const auto wholeRate = static_cast<std::uint32_t>(std::llround(rate));

    juce::AudioBuffer<float> samples(channels, blockFrames);
    std::vector<float> interleaved(static_cast<std::size_t>(channels) * blockFrames);

    // The audio a header declares must be in the file, or the reader would make up silence
    // for the missing part. For WAV and AIFF, reading the last frame touches the last declared
    // byte.
    if (opened.fillsShortReadsWithSilence)
    {
        // Clears any earlier short-read flag, so readFellShort reports on this one-frame probe
        // alone.
        opened.stream->forgetShortRead();
        // Reads the single frame at fileFrames - 1, the last one the header declares.
        if (!reader.read(&samples, 0, 1, fileFrames - 1, true, channels == 2) ||
            opened.stream->readFellShort())
            throw std::runtime_error(endedEarlyText);
    }
    if (opened.isFlac && !flacStreamReachesDeclaredEnd(descriptor.get()))
        throw std::runtime_error(endedEarlyText);

    const auto frames = static_cast<std::uint64_t>(fileFrames);
    // Example: at 48000 Hz the whole-file limit is 345,600,000 frames. Range imports skip this
    // limit and are bounded by their duration instead.
    if (!isRange && frames > static_cast<std::uint64_t>(wholeRate) * longestWholeFileSeconds)
        throw std::invalid_argument("Audio exceeds two hours. Choose a shorter source range.");
    // A start at or after the recording's end is refused with a clearer message than the "no
    // audio" one below.
    if (startSeconds >= static_cast<double>(fileFrames) / rate)
        throw std::invalid_argument("The requested audio range begins after the recording ends.");

    // Example: rate 48000, start 1.5 s and duration 2 s give first frame 72000 and 96000 wanted
    // frames. If the file has 100000 frames, count becomes 28000.
    const auto firstFrame = static_cast<std::uint64_t>(std::llround(startSeconds * rate));
    const auto wanted = static_cast<std::uint64_t>(std::floor(rate * durationSeconds));
    const std::uint64_t count = firstFrame < frames ? std::min(wanted, frames - firstFrame) : 0;
    if (count == 0)
        throw std::runtime_error("The selected range contains no audio.");

    // The asset name comes from the path as given, not the resolved one.
    AudioMediaWriter writer(assetNameOf(path), wholeRate, static_cast<std::uint32_t>(channels), count);
    std::uint64_t done = 0;
    while (done < count)
    {
        throwIfCancelled(cancel);
        // Every block is 32768 frames except possibly the last, which holds the remainder.
        const auto n = static_cast<int>(std::min<std::uint64_t>(count - done, blockFrames));
        // The short-read flag is checked again for every block, so missing data in the middle is
        // refused rather than filled with silence.
        if (!reader.read(&samples, 0, n, static_cast<juce::int64>(firstFrame + done), true, channels == 2) ||
            (opened.fillsShortReadsWithSilence && opened.stream->readFellShort()))
            throw std::runtime_error(endedEarlyText);
        for (int c = 0; c < channels; ++c)
        {
            const float* channel = samples.getReadPointer(c);
            for (int i = 0; i < n; ++i)
                interleaved[static_cast<std::size_t>(i * channels + c)] = channel[i];
        }
        writer.append(interleaved.data(), static_cast<std::uint64_t>(n));
        done += static_cast<std::uint64_t>(n);
        // Reports the fraction of the selected range written so far, reaching 1 after the last
        // block.
        report(progress, static_cast<double>(done) / static_cast<double>(count));
    }
    // A cancel that arrives during the last block still prevents finish and the returned asset.
    throwIfCancelled(cancel);
    return writer.finish();
}

std::shared_ptr<AudioAsset> importAudioAsset(const std::filesystem::path& path, AudioImportCancelQuery cancel,
                                             AudioImportProgress progress)
{
    // Passing 7200 s with isRange false makes count cover the whole file, which the frame limit
    // has already bounded.
    return decodeAudioFile(path, 0.0, longestRangeSeconds, false, cancel, progress);
}

std::shared_ptr<AudioAsset> importAudioFile(const std::filesystem::path& path)
{
    // No cancel or progress callbacks.
    return decodeAudioFile(path, 0.0, longestRangeSeconds, false, {}, {});
}

std::shared_ptr<AudioAsset> importAudioRange(const std::filesystem::path& path, double startSeconds,
                                             double durationSeconds, AudioImportCancelQuery cancel,
                                             AudioImportProgress progress)
{
    // Only range imports set isRange, which skips the whole-file length limit.
    return decodeAudioFile(path, startSeconds, durationSeconds, true, cancel, progress);
}

} // namespace quillvane

/*
 * Prepares a Browser file preview on a worker thread. The file's header is checked first, then it
 * is decoded with cancellation, checked again on the decoded asset, and confirmed unchanged on
 * disk. The result is one of three things: a one-clip song at the file's own speed, a tempo
 * analysis awaiting review, or a loop built from reviewed timing. prepareFilePreview turns every
 * failure into `error` and publishes `finished` last with release ordering. The remaining
 * functions derive the review dialog's texts and check the timing the user enters.
 */
#include "workspace/panels/browser/FilePreviewWork.h"

#include "audio/clips/AudioTrackEdits.h"
#include "audio/import/AudioFileImport.h"
#include "audio/import/AudioFileReaders.h"
#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/AudioAsset.h"
#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/UniqueFileDescriptor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// The cap on a reviewed loop's length, matching the limit quoted in reviewedTimingText.
constexpr double largestReviewedBeats = 120'000.0;
constexpr std::int64_t originalTicksPerSecond = 1'920; // 120 BPM

// What says a file changed under the preview: its size and its modification time.
struct FileStamp
{
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    // The defaulted comparison means any change in size, whole seconds or nanoseconds counts as a
    // change.
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& status)
{
    return { static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
             static_cast<std::int64_t>(status.st_mtim.tv_nsec) };
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    // A failed stat yields nullopt, which never equals a stamp. A file removed during preparation
    // therefore counts as changed.
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

// Checks the file from its header before anything is decoded: a reader of the project's must
// open it, with one or two channels and 64 frames up to the 64 MiB limit. Returns its stamp.
FileStamp checkPreviewHeader(const std::filesystem::path& path)
{
    // A failed open or fstat reports the same message as an unusable header. The stamp comes from
    // the very descriptor the reader is given, not from a second lookup by path.
    const std::filesystem::path resolved = platform::resolveWindowsPath(path);
    platform::UniqueFileDescriptor descriptor(
        platform::openRegularFile(resolved, platform::OpenFlag::readOnly, 0));
    struct stat status
    {
    };
    if (!descriptor.isOpen() || ::fstat(descriptor.get(), &status) != 0)
        throw std::runtime_error(previewTooLargeText);
    const FileStamp stamp = stampOf(status);
    const AudioFileReader opened = openAudioFileReader(descriptor.get(), stamp.size, resolved);
    if (opened.reader == nullptr)
        throw std::runtime_error(previewTooLargeText);
    const auto channels = opened.reader->numChannels;
    const std::int64_t frames = opened.reader->lengthInSamples;
    // The frame bounds depend on the channel count. For example, stereo allows 64 to 8,388,608
    // frames (67,108,864 bytes / 8).
    if ((channels != 1 && channels != 2) || frames < static_cast<std::int64_t>(previewShortestFrames) ||
        static_cast<std::uint64_t>(frames) > largestPreviewFrames(channels))
        throw std::runtime_error(previewTooLargeText);
    return stamp;
}

void prepare(PreviewWork& work)
{
    const auto cancelled = [&work] { return work.cancelled.load(); };
    // When the caller already supplied an asset, decoding and the file checks are skipped.
    if (work.asset == nullptr)
    {
        const std::filesystem::path path = work.request.file.getFullPathName().toStdString();
        // Taken before decoding so the comparison after decoding can see any write made in
        // between.
        const FileStamp before = checkPreviewHeader(path);
        std::shared_ptr<const AudioAsset> decoded;
        try
        {
            decoded = importAudioAsset(path, cancelled, {});
        }
        catch (const std::exception&)
        {
            // A failure raised while cancellation was requested is reported as a cancellation
            // rather than as the decoder's own error.
            if (cancelled())
                throw std::runtime_error(previewCancelledText);
            throw;
        }
        // The decoder can return normally after cancellation was requested, so the flag is checked
        // again.
        if (cancelled())
            throw std::runtime_error(previewCancelledText);
        // The limits are enforced again on the decoded asset itself, not only on the figures the
        // reader gave from the header.
        if (decoded == nullptr || (decoded->channels != 1 && decoded->channels != 2) ||
            decoded->frameCount() > largestPreviewFrames(decoded->channels))
            throw std::runtime_error("The decoded file exceeds the 64 MiB audition limit.");
        // This runs before the stamp comparison, so whatever it does to the file is caught there.
        if (work.afterDecode)
            work.afterDecode();
        if (stampOf(path) != before)
            throw std::runtime_error(previewFileChangedText);
        // The asset is stored only after every check has passed.
        work.asset = std::move(decoded);
    }

    // For example, 441,000 frames at 44,100 Hz gives 10 seconds.
    const double seconds =
        static_cast<double>(work.asset->frameCount()) / static_cast<double>(work.asset->sampleRate);
    // For Sync, reviewed timing builds the loop straight away. Unreviewed timing stops after
    // analysis, leaving `loop` and `song` empty so the Browser can show the review.
    if (work.request.timingUnit != originalTiming)
    {
        if (work.request.reviewed)
        {
            const double beats = reviewedBeats(work.request.timingUnit, work.request.timingValue, seconds);
            work.loop = makeBrowserLoopPreview(*work.asset, work.outputSampleRate, beats, cancelled);
            return;
        }
        work.analysis = analyzeAudioTiming(*work.asset, 0, 0, &work.cancelled);
        if (cancelled() || work.analysis.status == AudioTimingStatus::cancelled)
            throw std::runtime_error(previewCancelledText);
        return;
    }
    // Only the Original unit reaches this point.
    work.song = originalAuditionSong(work.asset);
}

// A suggestion the review may offer: the analysis found a tempo and it is one Sync accepts.
std::optional<double> usableSuggestion(const AudioTimingAnalysis& analysis)
{
    const bool found =
        analysis.status == AudioTimingStatus::detected || analysis.status == AudioTimingStatus::uncertain;
    // NaN fails the finiteness test. The 4-1000 range matches isReviewedTimingValid's source-tempo
    // bounds, so a suggestion taken as it stands passes that check.
    if (!found || !std::isfinite(analysis.bpm) || analysis.bpm < 4.0 || analysis.bpm > 1'000.0)
        return std::nullopt;
    return analysis.bpm;
}

} // namespace

juce::String timingReviewStatus(const AudioTimingAnalysis& analysis)
{
    juce::String status =
        analysis.status == AudioTimingStatus::detected    ? "Detected tempo - review before auditioning"
        : analysis.status == AudioTimingStatus::uncertain ? "Ambiguous tempo - confirm BPM or musical length"
                                                          : "Tempo unknown - enter BPM or musical length";
    // Shown with three decimals; for example, 123.4567 appears as "123.457".
    if (const auto suggestion = usableSuggestion(analysis))
        status << "\nSuggested source: " << juce::String(*suggestion, 3) << " BPM";
    return status;
}

TimingReviewEntry timingReviewEntry(const PendingPreview& request, const AudioTimingAnalysis& analysis)
{
    // A timing the user already typed takes precedence over the analysis, keeping its own unit.
    if (request.timingText.isNotEmpty())
        return { request.timingUnit, request.timingText };
    if (const auto suggestion = usableSuggestion(analysis))
        return { sourceBpmTiming, juce::String(*suggestion, 6) };
    return { sourceBpmTiming, {} };
}

juce::String timingReviewMessage(const juce::String& status, const juce::String& fileName, double seconds)
{
    return status + "\n" + fileName + " | " + juce::String(seconds, 3) +
           " seconds\nSync repeats at the project tempo while preserving pitch. The first source sample is "
           "the downbeat. Preview does not change the file, project or Undo history.";
}

bool isPreviewableAudioFile(const juce::File& file)
{
    // The leading dot is stripped and the result lowercased, so "Loop.WAV" checks "wav". A file
    // with no extension is rejected before the list is searched.
    const juce::String extension = file.getFileExtension().trimCharactersAtStart(".").toLowerCase();
    return extension.isNotEmpty() &&
           juce::StringArray::fromTokens(previewFilePatterns, ";", {}).contains(extension);
}

std::uint64_t largestPreviewFrames(std::uint32_t channels) noexcept
{
    // Four bytes per float sample per channel: 16,777,216 frames for mono and 8,388,608 for
    // stereo. Zero channels gives 0 rather than dividing by zero.
    return channels == 0 ? 0 : previewDecodedBytes / (4u * channels);
}

double parseTimingText(const juce::String& text)
{
    std::istringstream stream(text.trim().toStdString());
    // The classic locale fixes '.' as the decimal point whatever the user's locale is. "1,5"
    // therefore leaves ",5" unread and yields 0.
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> std::skipws >> value;
    if (stream.fail())
        return 0.0;
    // Trailing white space is consumed so "120 " reaches end of stream, while "120bpm" does not
    // and yields 0.
    stream >> std::ws;
    if (!stream.eof() || !std::isfinite(value) || value <= 0.0)
        return 0.0;
    return value;
}

double reviewedBeats(int unit, double value, double seconds) noexcept
{
    // For example, 90 BPM over 8 seconds is 12 beats, and 2 bars in 4/4 are 8 beats. Quarter
    // notes, and any other unit, pass the value through unchanged.
    if (unit == sourceBpmTiming)
        return seconds * value / 60.0;
    if (unit == fourFourBarTiming)
        return 4.0 * value;
    return value;
}

bool isReviewedTimingValid(int unit, double value, double beats) noexcept
{
    if (!std::isfinite(value) || value <= 0.0)
        return false;
    if (unit != sourceBpmTiming && unit != quarterNoteTiming && unit != fourFourBarTiming)
        return false;
    if (unit == sourceBpmTiming && (value < 4.0 || value > 1'000.0))
        return false;
    // The beat count is checked separately because a valid value and unit can still give a
    // non-finite or oversized length.
    return std::isfinite(beats) && beats > 0.0 && beats <= largestReviewedBeats;
}

Song originalAuditionSong(const std::shared_ptr<const AudioAsset>& asset)
{
    const double seconds = static_cast<double>(asset->frameCount()) / static_cast<double>(asset->sampleRate);
    Song song;
    song.title = "Original audio audition";
    song.settings.tempo = 120.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    song.tempos = { tempo };
    // For example, 5.3 s gives 3 bars and an end tick of 10,176. The bar count never drops below
    // 1.
    song.arrangementBars = std::max(1, static_cast<int>(std::ceil(seconds / 2.0)));
    song.explicitEndTick = static_cast<std::int64_t>(std::ceil(seconds * originalTicksPerSecond));
    const int track = addAudioTrack(song, "Original audio");
    // The track's id and unity gain are set through the index addAudioTrack returned.
    song.tracks[static_cast<std::size_t>(track)].id = "browser-audio-preview";
    song.tracks[static_cast<std::size_t>(track)].gain = 1.0f;
    (void)addAudioClip(song, track, asset, 0, 0, 0);
    return song;
}

void prepareFilePreview(PreviewWork& work) noexcept
{
    try
    {
        prepare(work);
    }
    catch (const std::exception& failure)
    {
        // `error` is set only on failure, so it stays empty on success.
        work.error = failure.what();
    }
    catch (...)
    {
        work.error = "Audio preview preparation failed.";
    }
    // The release store pairs with the Browser's acquire read of `finished`, so every result
    // written above is visible once it reads true.
    work.finished.store(true, std::memory_order_release);
}

} // namespace quillvane::desktop

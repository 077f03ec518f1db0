/*
 * Works out the source tempo of an imported audio file. detectImportTempo opens a reader for the
 * file and, only when its rate, channels and length match the decoded asset, reads the embedded
 * metadata: readLoopTempoMetadata tries an ACID tempo, then an ASWG tempo, then an Apple loop beat
 * count divided over the duration, and a one-shot marker ends the search with no tempo. Otherwise
 * estimateImportTempo runs beat analysis over the start of the audio. Every metadata number passes
 * through metadataNumber, and the cancel flag is checked between steps, throwing
 * std::runtime_error. importTempoKey names the source range under which a found tempo is
 * remembered.
 */
#include "workspace/files/ImportTempo.h"

#include "audio/tempo/BeatAnalysis.h"
#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// Multiplied by the sample rate to cap the analysed frames: at 44100 Hz, 1,323,000 frames.
constexpr double analysedSeconds = 30.0;
// Longer values are refused before any parsing is tried.
constexpr std::size_t longestMetadataValue = 128;

// Inclusive range 4 to 1000 BPM, applied to metadata and estimates alike; NaN and infinities fail
// the isfinite test first.
bool isValidBpm(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm >= 4.0 && bpm <= 1'000.0;
}

// A null pointer means the caller offers no cancellation, so this never throws then.
void checkCancel(const std::atomic<bool>* cancel)
{
    if (cancel != nullptr && cancel->load())
        throw std::runtime_error("Audio tempo analysis cancelled.");
}

// Metadata tempos get confidence 1, certain, provenance 1; the ACID path may mark the result
// uncertain afterwards.
AudioImportTempo metadataTempo(double bpm, std::string text)
{
    return { bpm, 1.0, false, 1, std::move(text) };
}

// Walks keys and values by index, stopping at the shorter of the two lists.
AudioFileMetadata metadataOf(const juce::AudioFormatReader& reader)
{
    AudioFileMetadata metadata;
    const auto& keys = reader.metadataValues.getAllKeys();
    const auto& values = reader.metadataValues.getAllValues();
    for (int i = 0; i < keys.size() && i < values.size(); ++i)
        metadata.emplace(keys[i].toStdString(),
                         values[i].toStdString()); // a repeated key keeps its first value
    return metadata;
}

} // namespace

// The classic locale keeps the decimal point a '.', so 119.999 becomes "120.00" in every locale.
std::string formatBpm(double bpm)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << bpm;
    return out.str();
}

// Spaces, tabs, CR and LF are trimmed from both ends first, so " 128.5\n" reads as 128.5.
std::optional<double> metadataNumber(const AudioFileMetadata& metadata, const std::string& key)
{
    const auto found = metadata.find(key);
    if (found == metadata.end() || found->second.empty() || found->second.size() > longestMetadataValue)
        return std::nullopt;
    const std::string& value = found->second;
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = value.find_last_not_of(" \t\r\n");
    // The length last - first + 1 keeps both trimmed ends inclusive.
    std::istringstream in(value.substr(first, last - first + 1));
    in.imbue(std::locale::classic());
    double number = 0.0;
    if (!(in >> number))
        return std::nullopt;
    // Anything after the number, glued to it or not ("120 BPM", "120,5"), makes it no number.
    std::string trailing;
    if (in >> trailing)
        return std::nullopt;
    // Any parsed value that is not finite is refused as well.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// Comparing an optional with 1.0 is false when the key is missing or not a number, so only a value
// parsing to exactly 1 marks a one-shot.
bool isOneShotMetadata(const AudioFileMetadata& metadata)
{
    return metadataNumber(metadata, "acid one shot") == 1.0 ||
           metadataNumber(metadata, "apple one shot") == 1.0;
}

AudioImportTempo readLoopTempoMetadata(const AudioFileMetadata& metadata, double durationSeconds)
{
    // A valid ACID tempo wins outright; the ASWG value then only serves to detect a conflict.
    const auto acid = metadataNumber(metadata, "acid tempo");
    const auto aswg = metadataNumber(metadata, "tempo");
    const bool acidValid = acid.has_value() && isValidBpm(*acid);
    const bool aswgValid = aswg.has_value() && isValidBpm(*aswg);

    if (acidValid)
    {
        auto tempo = metadataTempo(*acid, formatBpm(*acid) + " BPM (ACID metadata)");
        // Agreement within 0.05 BPM: ACID 120 with tempo 120.04 stays certain, with 120.1 it is
        // uncertain and the text says so.
        tempo.uncertain = aswgValid && std::abs(*aswg - *acid) > 0.05;
        if (tempo.uncertain)
            tempo.text +=
                "; conflicting embedded tempo " + formatBpm(*aswg) + " BPM: review before following tempo";
        return tempo;
    }
    if (aswgValid)
        return metadataTempo(*aswg, formatBpm(*aswg) + " BPM (ASWG metadata)");

    const auto oneShot = metadataNumber(metadata, "apple one shot");
    const auto denominator = metadataNumber(metadata, "apple denominator");
    const auto beats = metadataNumber(metadata, "apple beats");
    // The beat count is used only for a file not marked one-shot, whose Apple one-shot value is
    // present and 0, with denominator 4, a whole beat count from 1 to 1,000,000 and a positive
    // duration; 8 beats over 4 seconds give 8 * 60 / 4 = 120 BPM.
    if (!isOneShotMetadata(metadata) && oneShot == 0.0 && denominator == 4.0 && beats.has_value() &&
        std::floor(*beats) == *beats && *beats > 0.0 && *beats <= 1'000'000.0 &&
        std::isfinite(durationSeconds) && durationSeconds > 0.0)
    {
        const double bpm = *beats * 60.0 / durationSeconds;
        if (isValidBpm(bpm))
            return metadataTempo(bpm, formatBpm(bpm) + " BPM (Apple loop beat-count metadata)");
    }
    // Provenance 0 and confidence 0 tell callers no tempo was found.
    return { 0.0, 0.0, false, 0, "Source tempo unknown; keep original speed or analyze the clip." };
}

AudioImportTempo estimateImportTempo(const AudioAsset& asset, const std::atomic<bool>* cancel)
{
    checkCancel(cancel);
    const std::uint64_t frames = asset.frameCount();
    // The analysis starts at frame 0 and covers the smaller of 30 seconds of frames and the whole
    // asset.
    const std::uint64_t n = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(analysedSeconds * static_cast<double>(asset.sampleRate)), frames);
    const auto analysis = analyzeAudioTiming(asset, 0, n, cancel);
    // Cancellation is checked again after the analysis, from either the flag or the analysis
    // status.
    if ((cancel != nullptr && cancel->load()) || analysis.status == AudioTimingStatus::cancelled)
        throw std::runtime_error("Audio tempo analysis cancelled.");

    if (analysis.usable() && isValidBpm(analysis.bpm))
    {
        const bool uncertain = analysis.status == AudioTimingStatus::uncertain;
        std::string text = formatBpm(analysis.bpm) + " BPM (estimated";
        // True only for audio longer than 30 seconds, so the text tells the user the estimate saw
        // only the start.
        if (n < frames)
            text += " from first 30 seconds";
        text +=
            uncertain ? ", uncertain); review before following tempo" : "); review before following tempo";
        // Provenance 2 carries the analysis' own confidence.
        return { analysis.bpm, analysis.confidence, uncertain, 2, std::move(text) };
    }
    // Too-short audio gets its own message; every other unusable result, or a BPM outside the
    // valid range, falls through to the no-pulse message.
    if (analysis.status == AudioTimingStatus::tooShort)
        return {
            0.0, 0.0, false, 0,
            "Source tempo unknown: audio is too short for beat analysis. Keep original speed or enter BPM."
        };
    return { 0.0, 0.0, false, 0,
             "Source tempo unknown: no reliable pulse found. Keep original speed or enter BPM." };
}

AudioImportTempo detectImportTempo(const std::filesystem::path& path,
                                   const std::shared_ptr<const AudioAsset>& asset,
                                   const std::atomic<bool>* cancel)
{
    checkCancel(cancel);
    // A null asset is refused before the file is opened.
    if (asset == nullptr)
        throw std::invalid_argument("Choose decoded audio to detect its tempo.");
    {
        // The block scope destroys the reader before the estimate runs.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The path goes through its UTF-8 form so that non-ASCII file names reach JUCE intact.
        const juce::File file(juce::String::fromUTF8(reinterpret_cast<const char*>(path.u8string().c_str())));
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        // Opening the file can take time, so cancellation is checked again before the metadata is
        // read.
        checkCancel(cancel);
        // The metadata describes the decoded audio only when the reader sees the same audio.
        if (reader != nullptr && std::isfinite(reader->sampleRate) &&
            std::abs(reader->sampleRate - static_cast<double>(asset->sampleRate)) < 1e-6 &&
            reader->numChannels == asset->channels && reader->lengthInSamples > 0 &&
            static_cast<std::uint64_t>(reader->lengthInSamples) == asset->frameCount())
        {
            const auto metadata = metadataOf(*reader);
            // The duration for the beat-count rule: 176,400 samples at 44100 Hz make 4 seconds.
            const double duration = static_cast<double>(reader->lengthInSamples) / reader->sampleRate;
            auto meta = readLoopTempoMetadata(metadata, duration);
            // The one-shot test comes only after this, so a valid embedded tempo wins over a
            // one-shot marker.
            if (meta.provenance != 0)
                return meta;
            if (isOneShotMetadata(metadata))
                return { 0.0, 0.0, false, 0,
                         "One-shot audio: original speed retained; no loop tempo applied." };
        }
    }
    // Reached when no reader opens, the reader disagrees with the asset, or the metadata names
    // neither a tempo nor a one-shot.
    return estimateImportTempo(*asset, cancel);
}

// A tempo-following clip keys on its original source's range, so it shares an entry with an
// unstretched clip playing the same range; the key is "<asset id>:<start frame>:<frame count>".
std::string importTempoKey(const AudioClip& clip)
{
    if (clip.tempoFollow.has_value() && clip.tempoFollow->originalSource != nullptr)
        return clip.tempoFollow->originalSource->id + ":" +
               std::to_string(clip.tempoFollow->sourceStartFrame) + ":" +
               std::to_string(clip.tempoFollow->sourceFrameCount);
    if (clip.asset != nullptr)
        return clip.asset->id + ":" + std::to_string(clip.sourceStartFrame) + ":" +
               std::to_string(clip.frameCount);
    return {};
}

} // namespace quillvane::desktop

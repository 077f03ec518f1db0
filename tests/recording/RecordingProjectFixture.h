/*
 * Gives the recording tests song rules that keep only the real save check, installed for one
 * test's lifetime by a guard. It also offers small builders for tracks, clips, resident float
 * media and a base song, and the byte and digest forms that retained files are compared against.
 */
#pragma once

#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "platform/Sha256.h"
#include "project/serialization/ProjectSerialization.h"

#include "support/TestFiles.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::testing
{

// The project rules the recording library needs: the real save check, everything else accepted.
class ProjectCheckRules : public SongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        // Forwards to the real check, so songs saved in tests must still pass the project
        // serialization rules.
        quillvane::validateProjectSerialization(song);
    }
    void validateAudioClips(const Song&) const override {}
    void validateSongSamplers(const Song&) const override {}
    [[nodiscard]] SamplerState starterDrumKit() const override { return {}; }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override {}
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip&) const override { return 0.0; }
    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override {}
    // Template lookups throw through noTemplates, so a test that reaches one fails instead of
    // getting a placeholder.
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    // [[noreturn]] lets the non-void overrides above end in this call without a return statement.
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The recording suites build no template songs.");
    }
};

// Installs ProjectCheckRules for one test and puts back what was there.
class ScopedProjectCheckRules
{
public:
    // installSongRules hands back the rules it replaced, and the destructor reinstalls them.
    ScopedProjectCheckRules()
        : previous(installSongRules(std::make_shared<ProjectCheckRules>()))
    {
    }
    // Copying is deleted, so the previous rules are restored exactly once.
    ScopedProjectCheckRules(const ScopedProjectCheckRules&) = delete;
    ScopedProjectCheckRules& operator=(const ScopedProjectCheckRules&) = delete;
    ~ScopedProjectCheckRules() { (void)installSongRules(previous); }

private:
    std::shared_ptr<const SongRules> previous;
};

// Little-endian 32-bit float PCM as retained files and package media hold it.
inline std::string floatPcmBytes(const std::vector<float>& samples)
{
    std::string bytes;
    bytes.reserve(samples.size() * 4);
    for (const float sample : samples)
    {
        // bit_cast takes the float's bits, and shifting out the low byte first writes
        // little-endian on any host: 1.0f, 0x3F800000, becomes the bytes 00 00 80 3F.
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    return bytes;
}

inline std::string fileSha256(const std::filesystem::path& path)
{
    // Reads the whole file into memory before hashing it.
    return platform::sha256Hex(tests::readTestFile(path));
}

inline Track plainTrack(std::string id, std::int32_t kind)
{
    Track track;
    // id is copied into track.id before it is moved into the name, so both fields hold it.
    track.id = id;
    track.name = std::move(id);
    track.trackKind = kind;
    return track;
}

// A resident mono float medium of `frames` frames at 48 kHz.
inline std::shared_ptr<const AudioAsset> floatMedium(std::string id, std::size_t frames, float level)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = asset->id;
    asset->sampleRate = 48000;
    asset->channels = 1;
    // The medium is mono, so frames samples make exactly frames frames, all at level.
    asset->floatSamples.assign(frames, level);
    return asset;
}

inline AudioClip clipOf(std::string id, std::shared_ptr<const AudioAsset> asset, std::int64_t start)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = clip.id;
    clip.start = start;
    // frameCount is read before asset is moved into the clip, and the clip spans the whole medium.
    clip.frameCount = asset->frameCount();
    clip.asset = std::move(asset);
    return clip;
}

// The new-project song with an audio track "track-a" and a MIDI track "track-m" added.
inline Song recordingBaseSong()
{
    Song song = makeDefaultSong("Recording base", ProjectSettings {});
    song.tracks.push_back(plainTrack("track-a", 1));
    song.tracks.push_back(plainTrack("track-m", 0));
    return song;
}

} // namespace quillvane::testing

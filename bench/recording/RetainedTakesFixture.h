#pragma once

#include "document/generators/DefaultSong.h"
#include "document/recordings/RecordingState.h"
#include "platform/Sha256.h"
#include "support/ScratchFolder.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane::bench
{

// 512 MiB of retained f32le takes in eight 64 MiB files on tmpfs, and a Recording State whose
// one audio group holds eight passes, each a take of its own file. The takes are not placed in
// the song, so only the retained files carry PCM.

inline constexpr std::size_t retainedSourceCount = 8;
inline constexpr std::size_t retainedSourceBytes = 64u * 1024 * 1024;
inline constexpr std::size_t retainedBytes = retainedSourceCount * retainedSourceBytes;

// The scratch folder once made, removed with everything in it when the program ends. Shared
// memory is tmpfs on Linux; elsewhere the temporary folder serves.
inline std::filesystem::path benchFolder()
{
    static const bench::ScratchFolder folder(true);
    return folder.path();
}

inline std::string benchIdentity(std::uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

inline void writeBenchFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string benchFileText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// One take's PCM: finite random samples; the first byte tells the takes apart.
inline const std::string& retainedTakePcm()
{
    static const std::string bytes = []
    {
        std::string made(retainedSourceBytes, '\0');
        std::mt19937 random(60);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (std::size_t i = 0; i < made.size(); i += 4)
        {
            const auto bits = std::bit_cast<std::uint32_t>(sample(random));
            for (int b = 0; b < 4; ++b)
                made[i + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
        }
        return made;
    }();
    return bytes;
}

// The new-project song with the audio track "track-a" the takes are recorded on.
inline Song retainedTakesSong()
{
    Song song = makeDefaultSong("Takes bench", ProjectSettings {});
    Track audio;
    audio.id = "track-a";
    audio.name = "Audio";
    audio.trackKind = 1;
    song.tracks.push_back(audio);
    return song;
}

// The state bound to `baseSha256` with `count` takes (at most 100); each take's PCM is written
// into `mediaFolder` as <sha256>.pcm.
inline RecordingState retainedTakesState(const std::string& baseSha256,
                                         const std::filesystem::path& mediaFolder,
                                         std::size_t count = retainedSourceCount)
{
    RecordingState state;
    state.documentId = benchIdentity(1);
    state.generationId = benchIdentity(2);
    state.baseSha256 = baseSha256;
    RecordingGroup group;
    group.id = benchIdentity(3);
    group.name = "Takes";
    group.destinationTrackIds = { "track-a" };
    group.length = 1000;
    for (std::size_t n = 0; n < count; ++n)
    {
        std::string pcm = retainedTakePcm();
        pcm[0] = static_cast<char>(n);
        RecordingAudioSource source;
        source.id = benchIdentity(100 + n);
        source.assetId = "retained-" + std::to_string(n);
        source.name = "Pass";
        source.sha256 = platform::sha256Hex(pcm);
        source.frameCount = retainedSourceBytes / 4;
        source.byteCount = retainedSourceBytes;
        state.audioSources.push_back(source);
        writeBenchFile(mediaFolder / (source.sha256 + ".pcm"), pcm);

        const RecordingPass pass { benchIdentity(200 + n), "Pass", benchIdentity(300 + n) };
        group.passes.push_back(pass);
        group.laneIds.push_back(benchIdentity(400 + n));
        state.takes.push_back(RecordingAudioTake { benchIdentity(500 + n), source.id, 0, 1000 });
        state.lanes.push_back(
            { benchIdentity(400 + n), group.id, pass.id, "track-a", benchIdentity(500 + n), "Lane", false });
    }
    state.groups.push_back(group);
    return state;
}

} // namespace quillvane::bench

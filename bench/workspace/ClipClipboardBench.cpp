// What pasting the clip clipboard costs on the job thread in a 64-track song (goal: at most
// 100 ms each): 256 audio clips copied from one audio track onto another, and 1,000 MIDI
// placements of four patterns copied from one MIDI track onto another, in the same document.
// Each run pastes into a fresh copy of the song, made outside the timing.
#include "workspace/timeline/ClipClipboard.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "engine/InstalledSongRules.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using quillvane::Song;
using quillvane::desktop::ClipClipboard;

constexpr int trackCount = 64;
constexpr std::uint64_t clipboardIdentity = 1;

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

// 64 tracks at 120 BPM over 1,200 bars: even tracks MIDI, odd tracks audio. Track 0 places four
// one-bar patterns 1,000 times back to back; track 1 holds 256 one-second clips, one a bar.
Song benchSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = quillvane::TempoMode::fixed;
    song.tempos = { quillvane::TempoPoint {} };
    song.arrangementBars = 1'200;
    for (int p = 0; p < 4; ++p)
    {
        quillvane::MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(p);
        pattern.name = "Pattern " + std::to_string(p);
        pattern.length = 3'840;
        for (int n = 0; n < 16; ++n)
        {
            quillvane::Note note;
            note.id = pattern.id + "-note-" + std::to_string(n);
            note.start = n * 240;
            note.length = 120;
            note.pitch = 48 + n + p;
            pattern.notes.push_back(note);
        }
        song.patterns.push_back(pattern);
    }
    for (int t = 0; t < trackCount; ++t)
    {
        quillvane::Track track;
        track.id = "track-" + std::to_string(t);
        track.name = track.id;
        track.trackKind = t % 2;
        song.tracks.push_back(std::move(track));
    }
    std::vector<quillvane::MidiClip> placements;
    for (int i = 0; i < 1'000; ++i)
    {
        quillvane::MidiClip clip;
        clip.id = "clip-" + std::to_string(i);
        clip.patternId = "pattern-" + std::to_string(i % 4);
        clip.start = static_cast<std::int64_t>(i) * 480;
        clip.length = 3'840;
        placements.push_back(clip);
    }
    song.tracks[0].midiClips = placements;
    const auto asset = quillvane::makeAudioAssetFromPcm("take", 8'000, 1, std::vector<float>(8'000, 0.25f));
    std::vector<quillvane::AudioClip> clips;
    for (int i = 0; i < 256; ++i)
    {
        quillvane::AudioClip clip;
        clip.id = "audio-" + std::to_string(i);
        clip.name = clip.id;
        clip.start = static_cast<std::int64_t>(i) * 3'840;
        clip.asset = asset;
        clip.frameCount = asset->frameCount();
        clips.push_back(clip);
    }
    song.tracks[1].audioClips = clips;
    quillvane::expandPatternPlacements(song);
    return song;
}

std::vector<std::string> idsOf(const Song& song, int track)
{
    std::vector<std::string> ids;
    const auto& t = song.tracks[static_cast<std::size_t>(track)];
    if (t.trackKind == 1)
        for (const auto& clip : t.audioClips)
            ids.push_back(clip.id);
    else
        for (const auto& clip : t.midiClips)
            ids.push_back(clip.id);
    return ids;
}

void pasteClips(benchmark::State& state, int sourceTrack, int destinationTrack, std::int64_t tick)
{
    installRealRules();
    const Song song = benchSong();
    const ClipClipboard clipboard = quillvane::desktop::buildClipClipboard(
        song, sourceTrack, idsOf(song, sourceTrack), clipboardIdentity);
    for (auto _ : state)
    {
        state.PauseTiming();
        Song target = song;
        state.ResumeTiming();
        auto ids = quillvane::desktop::pasteClipClipboard(target, clipboard, destinationTrack, tick,
                                                          clipboardIdentity, "paste-bench");
        benchmark::DoNotOptimize(ids);
        state.PauseTiming();
        target = Song();
        state.ResumeTiming();
    }
}

void PasteAudioClips(benchmark::State& state)
{
    pasteClips(state, 1, 3, 256 * 3'840);
}

void PasteMidiPlacements(benchmark::State& state)
{
    pasteClips(state, 0, 2, 0);
}

} // namespace

BENCHMARK(PasteAudioClips)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PasteMidiPlacements)->Unit(benchmark::kMillisecond)->MinTime(1.0);

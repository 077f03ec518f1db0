// Making comps audible, each on one core. An audio comp of 16 passes in 64 segments over two
// stereo 48 kHz destinations lasting 10 minutes, render included, should run at least 20 times
// faster than real time (the "realtime" counter says how many times). A MIDI comp of 16 passes
// in 64 segments reading 100,000 notes and 100,000 controller events should take at most 500 ms.
// The takes of one audio destination all read one disk-backed file on tmpfs, so that the scene
// needs 460 MB rather than 7 GB; the render reads each segment's frames as it would from
// separate files.

#include "audio/clips/AudioClipTime.h"
#include "document/model/AudioPCMSource.h"
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/comps/AudioCompMaterialization.h"
#include "recording/comps/MidiCompMaterialization.h"
#include "support/ScopedSongRules.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// The project's save check, everything else accepted: what the comps rely on.
class BenchRules : public SongRules
{
public:
    // Together with audioClipDurationSeconds, the only override that runs real code; the remaining
    // checks accept everything.
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
    void validateAudioClips(const Song&) const override {}
    void validateSongSamplers(const Song&) const override {}
    [[nodiscard]] SamplerState starterDrumKit() const override { return {}; }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override {}
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override
    {
        return quillvane::audioClipDurationSeconds(clip);
    }
    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override {}
    // Every preset and template factory throws, so a comp that needed one would fail the run at
    // once instead of using made-up content.
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { none(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { none(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { none(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        none();
    }
    // [[noreturn]] lets the value-returning overrides above end without a return statement.
    [[noreturn]] static void none() { throw std::logic_error("The benchmark builds no template songs."); }
};

constexpr std::uint32_t compSampleRate = 48'000;
// 10 × 60 × 48,000 = 28,800,000 frames; groupSeconds must stay equal to groupFrames /
// compSampleRate for the realtime counter to be right.
constexpr std::uint64_t groupFrames = 10ull * 60 * compSampleRate;
constexpr std::uint64_t passCount = 16;
constexpr std::uint64_t segmentCount = 64;
constexpr double groupSeconds = 600.0;

// createdFolder is defined before removeBenchFolder, and statics of one file are destroyed in
// reverse order, so the path is still valid when the destructor below runs at exit.
fs::path createdFolder;
struct RemoveBenchFolder
{
    ~RemoveBenchFolder()
    {
        std::error_code ignored;
        // The path stays empty when no benchmark asked for the folder; the error_code overload
        // keeps a failing removal from throwing during shutdown.
        if (!createdFolder.empty())
            fs::remove_all(createdFolder, ignored);
    }
} removeBenchFolder;

fs::path benchFolder()
{
    static const fs::path folder = []
    {
        // /dev/shm is preferred when it exists; otherwise the system temporary folder is used.
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        std::string name = (base / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        // canonical() gives an absolute path with links resolved, which is then what TMPDIR and
        // the exit cleanup see.
        createdFolder = fs::canonical(name);
        ::setenv("TMPDIR", createdFolder.c_str(), 1); // the rendered media too
        return createdFolder;
    }();
    return folder;
}

// Returns a UUID-shaped text whose last 12 hex digits are n, e.g. n = 3 ends in 000000000003; the
// 40-byte buffer holds the 36 characters and the terminator.
std::string compIdentity(std::uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

// A stereo f32le file of random samples, group-long, and its SHA-256.
std::pair<fs::path, std::string> takeFile(const std::string& name, unsigned seed)
{
    // 28,800,000 frames × 2 channels × 4 bytes = 230,400,000 bytes per take file.
    std::string bytes(groupFrames * 2 * 4, '\0');
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (std::size_t i = 0; i < bytes.size(); i += 4)
    {
        // Each float's bits are stored lowest byte first, so the file is f32le on any host.
        const auto bits = std::bit_cast<std::uint32_t>(sample(random));
        for (int b = 0; b < 4; ++b)
            bytes[i + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
    }
    const fs::path path = benchFolder() / (name + ".pcm");
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The hash is taken over the bytes in memory, which are exactly what the stream wrote.
    return { path, platform::sha256Hex(bytes) };
}

// The audio scene makes its tracks with kind 1 and the MIDI scene with kind 0.
Track compTrack(const std::string& id, std::int32_t kind)
{
    Track made;
    made.id = id;
    made.name = id;
    made.trackKind = kind;
    return made;
}

struct AudioScene
{
    Song song;
    RecordingSessionState session;
    RecordingTakeAudio audio;
};

const AudioScene& audioScene()
{
    static const AudioScene made = []
    {
        AudioScene built;
        built.song.arrangementBars = 320; // 10 min 40 s at 120 BPM
        built.song.tempos = { TempoPoint {} };
        built.song.tracks = { compTrack("track-a", 1), compTrack("track-b", 1) };
        RecordingState state;
        state.documentId = compIdentity(1);
        state.generationId = compIdentity(2);
        state.baseSha256 = std::string(64, 'b');
        RecordingGroup group;
        group.id = compIdentity(3);
        group.name = "Vocal";
        group.destinationTrackIds = { "track-a", "track-b" };
        group.length = groupFrames;
        // Identities generated per pass start at 100: 2 for the pass and 3 per destination make 8
        // per pass, so 16 passes use 100 to 227, clear of 1 to 4 and of the 10,000 and 20,000
        // ranges used for segments and transitions.
        std::uint64_t next = 100;
        std::map<std::string, std::pair<fs::path, std::string>> files;
        for (const auto& destination : group.destinationTrackIds)
            files[destination] = takeFile(destination, static_cast<unsigned>(files.size() + 1));
        auto resources = std::make_shared<RecordingSessionResources>();
        // Each pass gets one asset per destination, and all 16 assets of a destination open that
        // destination's one file.
        for (std::uint64_t pass = 0; pass < passCount; ++pass)
        {
            group.passes.push_back({ compIdentity(next++), "Take", compIdentity(next++) });
            for (const auto& destination : group.destinationTrackIds)
            {
                auto asset = std::make_shared<AudioAsset>();
                // The asset id is built from next before it is incremented, so it carries the same
                // number as the source identity made just below.
                asset->id = "take-" + std::to_string(next);
                asset->name = asset->id;
                asset->sampleRate = compSampleRate;
                asset->channels = 2;
                asset->diskSource =
                    openAudioPCMSource(files[destination].first, 2, true, groupFrames, compSampleRate, false);
                asset->checksum = files[destination].second;
                RecordingAudioSource source;
                source.id = compIdentity(next++);
                source.assetId = asset->id;
                source.name = "Take";
                source.sha256 = asset->checksum;
                source.channels = 2;
                source.frameCount = groupFrames;
                source.byteCount = asset->sampleDataBytes();
                state.audioSources.push_back(source);
                built.audio[source.id] = asset;
                // The asset is registered twice: in the audio map passed to the materialization
                // and among the session resources' originals.
                resources->audioOriginals[source.id] = asset;
                const std::string take = compIdentity(next++);
                // Every take covers its whole source, frames 0 to groupFrames.
                state.takes.push_back(RecordingAudioTake { take, source.id, 0, groupFrames });
                const std::string lane = compIdentity(next++);
                state.lanes.push_back(
                    { lane, group.id, group.passes.back().id, destination, take, "Lane", false });
                group.laneIds.push_back(lane);
            }
        }
        RecordingComp comp;
        comp.id = compIdentity(4);
        comp.groupId = group.id;
        comp.name = "Comp";
        // 28,800,000 / 64 = 450,000 frames per segment; the last segment always ends at
        // groupFrames, which absorbs any remainder (none here).
        const std::uint64_t segmentFrames = groupFrames / segmentCount;
        for (std::uint64_t n = 0; n < segmentCount; ++n)
        {
            const std::uint64_t start = n * segmentFrames;
            const std::uint64_t end = n + 1 == segmentCount ? groupFrames : start + segmentFrames;
            // Segment n reads pass n % 16, so each pass is used by 4 segments, and it reads its
            // source from the same frame it starts at.
            comp.segments.push_back(
                { compIdentity(10'000 + n), start, end, group.passes[n % passCount].id, start });
            // One transition joins each pair of neighbouring segments at the later one's start, 63
            // in all, with identities 20,001 to 20,063.
            if (n > 0)
                comp.transitions.push_back({ compIdentity(20'000 + n), compIdentity(10'000 + n - 1),
                                             compIdentity(10'000 + n), start, 480,
                                             RecordingCrossfadeCurve::equalPower });
        }
        group.compIds = { comp.id };
        state.groups.push_back(group);
        state.comps.push_back(comp);
        built.session.state = state;
        built.session.resources = resources;
        return built;
    }();
    return made;
}

void BM_MaterializeAudioComp(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<BenchRules>());
    // The scene is built on the first call, before the timed loop, so none of its file writing is
    // measured.
    const AudioScene& scene = audioScene();
    for (auto _ : state)
    {
        auto result = materializeAudioComp(scene.song, scene.session, scene.session.state->comps.front(), {},
                                           scene.audio, {});
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        result = {}; // deleting the new media is not part of the comp
        state.ResumeTiming();
    }
    // kIsRate divides by the elapsed wall time, so the counter is seconds of audio per second
    // spent; e.g. 3 iterations in 60 s give 600 × 3 / 60 = 30.
    state.counters["realtime"] = benchmark::Counter(groupSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaterializeAudioComp)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MidiScene
{
    Song song;
    RecordingSessionState session;
    RecordingCapsuleSongs capsules;
};

constexpr std::int64_t midiStart = 3'840;
constexpr std::int64_t midiLength = 64 * 3'840; // 64 bars, one per segment
// 100,000 / 16 = 6,250 notes and as many controller events per pass, giving 100,000 of each across
// the 16 passes.
constexpr std::size_t notesPerPass = 100'000 / passCount;

const MidiScene& midiScene()
{
    static const MidiScene made = []
    {
        MidiScene built;
        built.song.arrangementBars = 80;
        built.song.tempos = { TempoPoint {} };
        built.song.tracks = { compTrack("lead", 0) };
        RecordingState state;
        state.documentId = compIdentity(1);
        state.generationId = compIdentity(2);
        state.baseSha256 = std::string(64, 'b');
        RecordingGroup group;
        group.id = compIdentity(3);
        group.name = "Lead";
        group.kind = RecordingMediaKind::midi;
        group.unit = RecordingTimeUnit::ticks;
        // The group counts ticks, so it is given no sample rate.
        group.sampleRate = 0;
        group.destinationTrackIds = { "lead" };
        group.startTick = midiStart;
        group.length = midiLength;
        std::uint64_t next = 100;
        // 245,760 / 6,250 truncates to 39 ticks, so the last note starts at 3,840 + 6,249 × 39 =
        // 247,551, inside the group's end at 249,600.
        const std::int64_t step = midiLength / static_cast<std::int64_t>(notesPerPass);
        for (std::uint64_t pass = 0; pass < passCount; ++pass)
        {
            group.passes.push_back({ compIdentity(next++), "Take", compIdentity(next++) });
            // Each pass gets its own copy of the song, whose lead track is then refilled, and the
            // copy is stored under that pass's source identity.
            Song capsule = built.song;
            Track& lead = capsule.tracks[0];
            std::vector<Note> notes;
            std::vector<ControllerEvent> controllers;
            for (std::size_t n = 0; n < notesPerPass; ++n)
            {
                const std::int64_t tick = midiStart + static_cast<std::int64_t>(n) * step;
                Note note;
                note.start = tick;
                note.length = step / 2;
                // Pitches cycle through 48 to 71, shifted by the pass index so that no two passes
                // hold the same sequence.
                note.pitch = 48 + static_cast<std::int32_t>((n + pass) % 24);
                notes.push_back(note);
                // Controller numbers alternate between 1 and 11 from note to note, with values (n
                // + pass) % 128.
                controllers.push_back(
                    { tick, n % 2 == 0 ? 1 : 11, static_cast<std::int32_t>((n + pass) % 128), {}, {} });
            }
            lead.notes = std::move(notes);
            lead.controllers = std::move(controllers);
            const std::string source = compIdentity(next++);
            state.midiSources.push_back({ source, "Recorded MIDI pass", std::string(64, 'e') });
            built.capsules[source] = std::make_shared<const Song>(std::move(capsule));
            const std::string take = compIdentity(next++);
            state.takes.push_back(RecordingMidiTake { take, source, "lead",
                                                      static_cast<std::uint64_t>(midiStart),
                                                      static_cast<std::uint64_t>(midiLength) });
            const std::string lane = compIdentity(next++);
            state.lanes.push_back({ lane, group.id, group.passes.back().id, "lead", take, "Take", false });
            group.laneIds.push_back(lane);
        }
        RecordingComp comp;
        comp.id = compIdentity(4);
        comp.groupId = group.id;
        comp.name = "Comp";
        // 245,760 / 64 = 3,840 ticks, one bar per segment; segment positions count from 0, not
        // from midiStart.
        const auto segmentTicks = static_cast<std::uint64_t>(midiLength) / segmentCount;
        // Unlike the audio comp, the MIDI comp has no transitions.
        for (std::uint64_t n = 0; n < segmentCount; ++n)
            comp.segments.push_back({ compIdentity(10'000 + n), n * segmentTicks, (n + 1) * segmentTicks,
                                      group.passes[n % passCount].id, n * segmentTicks });
        group.compIds = { comp.id };
        state.groups.push_back(group);
        state.comps.push_back(comp);
        // The MIDI session sets no resources; the takes' content comes from the capsules passed to
        // the materialization.
        built.session.state = state;
        return built;
    }();
    return made;
}

void BM_MaterializeMidiComp(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<BenchRules>());
    const MidiScene& scene = midiScene();
    for (auto _ : state)
    {
        // The result is destroyed at the end of each iteration without pausing the timer, so
        // freeing it is measured.
        auto result = materializeMidiComp(scene.song, scene.session, scene.session.state->comps.front(),
                                          scene.capsules, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MaterializeMidiComp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane

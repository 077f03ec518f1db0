// Keeping a finished recording of 8 mono 48 kHz audio tracks and 8 MIDI tracks over 4 loop
// passes of 60 s (QUILLVANE_BENCH_PASS_SECONDS changes the pass length), its files on tmpfs
// (/dev/shm). Goals: the job (retain every pass, both saves, the common take) within 15 s on one
// core; its completion (commit, engine update, take choices) within 100 ms; and while the job
// runs the Workspace's 50 ms timer never waits more than 100 ms (the "max_tick_gap_ms" counter).
// Then the recovery-only save of a two-hour session (one mono 48 kHz float take of
// 1,382,400,000 bytes in 8 loop passes of 900 s, and 4 MIDI tracks), against `cp` of a file of
// that size on the same tmpfs: goal at most twice the copy.
#include "workspace/recording/TrackRecordingPublication.h"

#include "engine/InstalledSongRules.h"
#include "platform/Sha256.h"
#include "recording/capture/TrackRecordingCapture.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quillvane
{
namespace
{

using desktop::TrackRecordingPhase;
using desktop::Workspace;

constexpr std::int64_t passLoopStart = 3'840;

// What one benchmark records: tracks of each kind, loop passes and their length.
struct Session
{
    int audioTracks = 0;
    int midiTracks = 0;
    std::uint32_t passes = 0;
    double passSeconds = 0.0;

    [[nodiscard]] std::int64_t passTicks() const
    {
        return static_cast<std::int64_t>(passSeconds * 1'920.0); // 120 BPM, 960 ticks a beat
    }
    [[nodiscard]] std::int64_t passFrames() const
    {
        return static_cast<std::int64_t>(passSeconds * 48'000.0);
    }
};

Session eightAndEight()
{
    const char* text = std::getenv("QUILLVANE_BENCH_PASS_SECONDS");
    return { 8, 8, 4, text != nullptr ? std::max(1.0, std::atof(text)) : 60.0 };
}

// Two hours of audio in one mono take.
constexpr Session twoHourRecovery { 1, 4, 8, 900.0 };

// "m0".. play the take song's test instrument; "a0".. are mono audio tracks.
Song benchSong(const Session& session)
{
    Song song = testing::takeSong();
    Track lead = song.tracks.front();
    song.tracks.clear();
    for (int d = 0; d < session.midiTracks; ++d)
    {
        Track midi = lead;
        midi.id = "m" + std::to_string(d);
        midi.name = "MIDI " + std::to_string(d + 1);
        midi.sends.clear();
        song.tracks.push_back(midi);
    }
    for (int d = 0; d < session.audioTracks; ++d)
        song.tracks.push_back(test::audioTrack("a" + std::to_string(d)));
    song.explicitEndTick = passLoopStart + session.passTicks() + 3'840;
    song.arrangementBars = song.arrangementBarCount();
    return song;
}

// The checksum of float PCM as the retained file holds it (little-endian, as in memory here).
std::string floatChecksum(const std::vector<float>& samples)
{
    static_assert(std::endian::native == std::endian::little);
    platform::Sha256Context context;
    platform::Sha256Digest digest {};
    if (!context.open() || !context.update(samples.data(), samples.size() * sizeof(float)) ||
        !context.finish(digest))
        throw std::runtime_error("Cannot checksum the bench take.");
    return platform::toLowerHex(digest);
}

// Every destination recorded every pass; one original per audio track holds all its passes.
std::shared_ptr<Workspace::TrackRecording> capturedRecording(const Session& session, const Song& song,
                                                             const std::filesystem::path& root)
{
    auto recording = std::make_shared<Workspace::TrackRecording>();
    recording->phase = TrackRecordingPhase::Captured;
    recording->editContext.snapshot = std::make_shared<const Song>(song);
    recording->captureFinished = true;
    recording->workspaceOverride = root;
    recording->startedAt = "2026-12-15 06:00:00.000";
    const std::int64_t frames = session.passFrames();
    const std::int64_t endTick = passLoopStart + session.passTicks();
    for (int d = 0; d < session.audioTracks; ++d)
    {
        const std::string audioId = "a" + std::to_string(d);
        recording->audioDestinations.push_back({ audioId, {}, d, -1 });
        auto media = std::make_shared<AudioAsset>();
        media->id = "take-" + audioId;
        media->name = "Take " + audioId;
        media->sampleRate = 48'000;
        media->channels = 1;
        media->floatSamples.resize(static_cast<std::size_t>(frames) * session.passes);
        for (std::size_t i = 0; i < media->floatSamples.size(); ++i)
            media->floatSamples[i] = static_cast<float>(static_cast<int>(i % 200) - 100) / 400.0f;
        media->checksum = floatChecksum(media->floatSamples);
        for (std::uint32_t p = 0; p < session.passes; ++p)
        {
            const std::uint64_t fence = static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(frames);
            RecordedAudioPass audio;
            audio.trackId = audioId;
            audio.media = media;
            audio.sourceOffset = static_cast<std::int64_t>(fence);
            audio.length = frames;
            audio.startTick = passLoopStart;
            audio.timelineStart = 2.0;
            audio.captureStart = fence;
            audio.captureEnd = fence + static_cast<std::uint64_t>(frames);
            audio.passIndex = p;
            audio.endTick = endTick;
            audio.complete = 1;
            recording->audioPasses.push_back(audio);
        }
    }
    for (int d = 0; d < session.midiTracks; ++d)
    {
        const std::string midiId = "m" + std::to_string(d);
        recording->midiDestinations.push_back(midiId);
        for (std::uint32_t p = 0; p < session.passes; ++p)
        {
            const std::uint64_t fence = static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(frames);
            CapturedMidiPass midi;
            midi.trackId = midiId;
            midi.passIndex = static_cast<std::int32_t>(p);
            midi.startTick = passLoopStart;
            midi.endTick = endTick;
            midi.startSample = fence;
            midi.endSample = fence + static_cast<std::uint64_t>(frames);
            midi.complete = true;
            for (std::int64_t tick = passLoopStart; tick + 240 <= endTick; tick += 480)
                midi.midi.notes.push_back(
                    testing::takeNote(tick, 240, 48 + static_cast<std::int32_t>(tick / 480 % 24)));
            recording->midiTakes.push_back(midi);
        }
    }
    return recording;
}

TrackRecordingCapture captureOf(const Workspace::TrackRecording& recording)
{
    TrackRecordingCapture capture;
    capture.startSnapshot = *recording.editContext.snapshot;
    capture.baseSong = capture.startSnapshot;
    capture.resources = recording.editContext.recordings;
    for (const auto& destination : recording.audioDestinations)
        capture.audioDestinations.push_back(destination.trackId);
    capture.midiDestinations = recording.midiDestinations;
    capture.audioTakes = recording.audioPasses;
    capture.midiTakes = recording.midiTakes;
    capture.cleanFinish = true;
    return capture;
}

// A recording folder's own lease files may still be going away as it is removed.
void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    for (int attempt = 0; attempt < 3 && std::filesystem::exists(path, ignored); ++attempt)
        std::filesystem::remove_all(path, ignored);
}

struct Scratch
{
    std::filesystem::path path =
        std::filesystem::path("/dev/shm") / ("quillvane-publication-bench-" + std::to_string(::getpid()));
    Scratch() { std::filesystem::create_directories(path); }
    ~Scratch() { removeQuietly(path); }
};

// The worker alone, as the job thread runs it.
void PublicationJob(benchmark::State& state)
{
    (void)installSongRules(std::make_shared<InstalledSongRules>());
    const Scratch scratch;
    const Session session = eightAndEight();
    const Song song = benchSong(session);
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::filesystem::path root = scratch.path / ("root-" + std::to_string(++round));
        std::filesystem::create_directories(root);
        const auto recording = capturedRecording(session, song, root);
        const TrackRecordingCapture capture = captureOf(*recording);
        state.ResumeTiming();
        desktop::runTrackRecordingPublication(recording, capture, true, false, {});
        state.PauseTiming();
        if (!recording->jobError.empty() || recording->publishedSong == nullptr)
            state.SkipWithError(recording->jobError.c_str());
        removeQuietly(root);
        state.ResumeTiming();
    }
}

// Publication through a headless Workspace: the completion on the message thread is timed on
// its own, and the timer's largest gap while the job ran is reported.
void PublicationCompletion(benchmark::State& state)
{
    (void)installSongRules(std::make_shared<InstalledSongRules>());
    const Scratch scratch;
    ::setenv("TMPDIR", scratch.path.c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = std::make_unique<Workspace>(true);
    const Session session = eightAndEight();
    const Song song = benchSong(session);
    double largestGap = 0.0;
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        workspace->documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        const std::filesystem::path root = scratch.path / ("root-" + std::to_string(++round));
        std::filesystem::create_directories(root);
        auto recording = capturedRecording(session, song, root);
        recording->editContext = workspace->documentSession.captureEditContext({}, true);
        workspace->trackRecording = recording;

        // The job on the Workspace's job thread, its completion held back until it is timed.
        std::uint64_t ticks = workspace->tickCount;
        auto lastTick = std::chrono::steady_clock::now();
        auto worker =
            std::thread([recording, capture = captureOf(*recording)]
                        { desktop::runTrackRecordingPublication(recording, capture, true, false, {}); });
        std::atomic<bool> finished { false };
        std::thread waiter(
            [&]
            {
                worker.join();
                finished.store(true);
            });
        while (!finished.load())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
            if (workspace->tickCount != ticks)
            {
                const auto now = std::chrono::steady_clock::now();
                largestGap =
                    std::max(largestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
                lastTick = now;
                ticks = workspace->tickCount;
            }
        }
        waiter.join();
        if (!recording->jobError.empty())
            state.SkipWithError(recording->jobError.c_str());
        state.ResumeTiming();
        desktop::completeTrackRecordingPublication(juce::Component::SafePointer<Workspace>(workspace.get()),
                                                   recording, false);
        state.PauseTiming();
        if (workspace->trackRecording != nullptr)
            state.SkipWithError("The recording was not committed.");
        removeQuietly(root);
        state.ResumeTiming();
    }
    state.counters["max_tick_gap_ms"] = largestGap;
    workspace.reset();
}

// The recovery-only save of two hours of audio: the job alone.
void TwoHourRecoverySave(benchmark::State& state)
{
    (void)installSongRules(std::make_shared<InstalledSongRules>());
    const Scratch scratch;
    const Song song = benchSong(twoHourRecovery);
    const std::filesystem::path root = scratch.path / "root";
    std::filesystem::create_directories(root);
    const auto recording = capturedRecording(twoHourRecovery, song, root);
    const TrackRecordingCapture capture = captureOf(*recording);
    for (auto _ : state)
    {
        desktop::runTrackRecordingPublication(recording, capture, true, true, {});
        state.PauseTiming();
        if (!recording->jobError.empty() || recording->originalsPath.empty())
            state.SkipWithError(recording->jobError.c_str());
        removeQuietly(root / "Project History");
        state.ResumeTiming();
    }
    state.counters["bytes"] =
        static_cast<double>(recording->audioPasses.front().media->floatSamples.size() * 4);
}

// `cp` of a file as large as that take, on the same tmpfs: what the save is held against.
void CopyOfTheTake(benchmark::State& state)
{
    const Scratch scratch;
    const std::filesystem::path source = scratch.path / "take.raw";
    {
        std::vector<char> block(1 << 24, 1);
        std::FILE* file = std::fopen(source.c_str(), "wb");
        const std::uint64_t total =
            static_cast<std::uint64_t>(twoHourRecovery.passFrames()) * twoHourRecovery.passes * 4;
        for (std::uint64_t written = 0; written < total; written += block.size())
            std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), total - written), file);
        std::fclose(file);
    }
    const std::string command = "cp '" + source.string() + "' '" + (scratch.path / "copy.raw").string() + "'";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
        state.PauseTiming();
        std::filesystem::remove(scratch.path / "copy.raw");
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(TwoHourRecoverySave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(CopyOfTheTake)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PublicationJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PublicationCompletion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace quillvane

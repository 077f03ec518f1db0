// Take choices and comp drafts at the Recording State's limits, each on one core: choosing a
// phrase in a 1,000-segment draft of a group with 256 passes over 64 linked tracks (16,384 lanes
// and takes), aimed at one 16 ms frame, with the state check that dominates it measured alone;
// and folding 64 detached take groups back into the take choices within 50 ms.

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "recording/RecordingStateValidation.h"
#include "recording/choices/TakeChoices.h"
#include "recording/comps/CompDraft.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

// A version-4 UUID text whose digits look random, as real identities do (so comparisons end
// early), and that is distinct for every n.
std::string uuid(std::uint64_t n)
{
    std::uint64_t mixed = n + 0x9e3779b97f4a7c15ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    mixed ^= mixed >> 31;
    char text[40];
    std::snprintf(
        text, sizeof text, "%08llx-%04llx-4000-8000-%012llx", static_cast<unsigned long long>(mixed >> 32),
        static_cast<unsigned long long>((mixed >> 16) & 0xffff), static_cast<unsigned long long>(n));
    return text;
}

constexpr std::size_t passCount = 256;
constexpr std::size_t trackCount = 64;
constexpr std::size_t segmentCount = 1000;
constexpr std::uint64_t segmentLength = 1000;
constexpr std::uint64_t groupLength = segmentCount * segmentLength;

// One audio group of 256 passes over 64 tracks; each pass reads one retained source on every
// track. The active draft alternates passes every 1,000 frames.
RecordingState stateAtTheLimits()
{
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = std::string(64, 'b');
    std::uint64_t next = 100;

    RecordingGroup group;
    group.id = uuid(10);
    group.name = "Ensemble";
    for (std::size_t t = 0; t < trackCount; ++t)
        group.destinationTrackIds.push_back("track-" + std::to_string(t));
    group.length = groupLength;
    group.compIds = { uuid(11) };
    for (std::size_t p = 0; p < passCount; ++p)
    {
        const auto passId = uuid(next++);
        group.passes.push_back({ passId, "Pass " + std::to_string(p + 1), uuid(next++) });
        RecordingAudioSource source;
        source.id = uuid(next++);
        source.assetId = "asset-" + std::to_string(p);
        source.name = "Pass source";
        source.sha256 = std::string(64, 'c');
        source.frameCount = groupLength + 2000;
        source.byteCount = source.frameCount * 4;
        state.audioSources.push_back(source);
        for (const auto& track : group.destinationTrackIds)
        {
            const auto takeId = uuid(next++);
            state.takes.push_back(RecordingAudioTake { takeId, source.id, 1000, groupLength });
            const auto laneId = uuid(next++);
            state.lanes.push_back({ laneId, group.id, passId, track, takeId, "", false });
            group.laneIds.push_back(laneId);
        }
    }

    RecordingComp comp;
    comp.id = uuid(11);
    comp.groupId = group.id;
    comp.name = "Comp";
    for (std::size_t s = 0; s < segmentCount; ++s)
    {
        const auto start = s * segmentLength;
        comp.segments.push_back(
            { uuid(next++), start, start + segmentLength, group.passes[s % passCount].id, start });
    }
    state.groups.push_back(std::move(group));
    state.comps.push_back(std::move(comp));
    return state;
}

void chooseAPhraseAtTheLimits(benchmark::State& state)
{
    const auto recording = stateAtTheLimits();
    const auto& draft = recording.comps[0];
    const auto passId = recording.groups[0].passes[7].id;
    std::uint64_t made = 0;
    const TakeEditIdentityFactory factory = [&made] { return uuid(1'000'000 + ++made); };
    for (auto _ : state)
        benchmark::DoNotOptimize(chooseCompPhrase(recording, draft, 500'250, 500'750, passId, factory));
}
BENCHMARK(chooseAPhraseAtTheLimits)->Unit(benchmark::kMillisecond);

// One check of that state: a phrase edit makes two, one for the draft and one for its result.
void validateTheStateAtTheLimits(benchmark::State& state)
{
    const auto recording = stateAtTheLimits();
    for (auto _ : state)
        validateRecordingState(recording);
}
BENCHMARK(validateTheStateAtTheLimits)->Unit(benchmark::kMillisecond);

// 64 take groups cut loose from 64 audio tracks, none of them in the state any more.
std::shared_ptr<const RecordingSessionState> sixtyFourDetachedGroups(const std::shared_ptr<const Song>& song)
{
    auto session = std::make_shared<RecordingSessionState>();
    for (std::uint64_t n = 1; n <= 64; ++n)
    {
        const auto id = [n](std::uint64_t part) { return uuid(n * 100 + part); };
        const auto track = "track-" + std::to_string(n - 1);
        RetainedRecording retained;
        auto& recording = retained.state;
        recording.documentId = id(1);
        recording.generationId = id(2);
        recording.baseSha256 = std::string(64, 'b');
        RecordingAudioSource source;
        source.id = id(3);
        source.assetId = "asset-" + std::to_string(n);
        source.name = "Take source";
        source.sha256 = std::string(64, 'c');
        source.frameCount = 48'000;
        source.byteCount = 192'000;
        recording.audioSources.push_back(source);
        RecordingGroup group;
        group.id = id(4);
        group.name = "Take";
        group.destinationTrackIds = { track };
        group.length = 48'000;
        group.passes = { { id(5), "Pass 1", id(6) } };
        group.laneIds = { id(7) };
        group.compIds = { id(8) };
        group.activeCompId = id(8);
        recording.groups.push_back(group);
        recording.takes.push_back(RecordingAudioTake { id(9), source.id, 0, 48'000 });
        recording.lanes.push_back({ id(7), group.id, id(5), track, id(9), "", false });
        RecordingComp comp;
        comp.id = id(8);
        comp.groupId = group.id;
        comp.segments = { { id(10), 0, 48'000, id(5), 0 } };
        comp.materialized = { { track, RecordingArtifactKind::audioClip, "clip-" + std::to_string(n) } };
        recording.comps.push_back(comp);
        retained.capturedSong = song;
        retained.explanation = "Cut loose by an edit.";
        session->detached.push_back(std::move(retained));
    }
    return session;
}

void mergeSixtyFourDetachedGroups(benchmark::State& state)
{
    auto made = std::make_shared<Song>();
    made->settings.tempo = 120.0;
    made->explicitEndTick = 16 * 3840;
    for (std::size_t t = 0; t < 64; ++t)
    {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.trackKind = 1;
        made->tracks.push_back(std::move(track));
    }
    const std::shared_ptr<const Song> song = made;
    const auto input = sixtyFourDetachedGroups(song);
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeRetainedRecordings(input, *song));
}
BENCHMARK(mergeSixtyFourDetachedGroups)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane

/*
 * Tests that preparing a schedule with an earlier one offered for reuse gives the same schedule as
 * a full preparation, for a table of edits to one sealed sixteen-bar song. Each case prepares
 * through Data::prepareFrom with a base schedule, a note-identity counter and an optional schedule
 * to reuse, then compares the result with a full preparation field by field and compares the two
 * counters afterwards. A node counts as prepared again when its event buffer is shared with no
 * node of the earlier schedule, and each edit states how many such nodes it expects. Further tests
 * cover an undo, a node's part keeping its note list alive, samples rendered through
 * ArrangementEngine, and a block that takes a reused schedule without allocating or locking.
 */
#include "engine/schedule/ScheduleTrackPart.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/graph/EngineSong.h"
#include "engine/schedule/PreparedSchedule.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Data = ArrangementEngine::PreparedSchedule::Data;

constexpr double rate = 48000.0;
// The tempo-point edit expects this many nodes prepared again, that is, every node of the graph.
constexpr std::size_t graphNodes = 6; // four tracks, the bus, the master

Note makeNote(std::string id, std::int64_t start, std::int64_t length, std::int32_t pitch)
{
    Note note;
    note.id = std::move(id);
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    // Velocity varies with the start so that notes differ in more than pitch: 70 plus start / 480
    // modulo 50, which stays between 70 and 119; a note at 2400 gets 70 + 5 = 75.
    note.velocity = 70 + static_cast<std::int32_t>(start / 480 % 50);
    return note;
}

// One second of mono audio at 48 kHz forming a sawtooth. Each sample is (frame % 480) / 960, so
// every 480 frames the ramp climbs from 0 to just under 0.5.
std::shared_ptr<const AudioAsset> rampAsset()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "ramp";
    asset->name = "ramp";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    for (int frame = 0; frame < 48'000; ++frame)
        asset->floatSamples.push_back(static_cast<float>(frame % 480) / 960.0f);
    return asset;
}

// Sixteen bars at 120 BPM: keys with named notes, a controller and a controller lane, into bus
// "B"; drums played from a looping pattern; bass with unnamed notes, ratchets and chance, a
// volume lane and a send to "B"; an audio track with two clips of one asset. Committed: sealed.
Song reuseSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 16;

    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    keys.outputTarget = "B";
    for (int i = 0; i < 24; ++i)
        keys.notes.push_back(makeNote("k" + std::to_string(i), i * 2400, 1800, 60 + i * 5 % 12));
    ControllerEvent modulation;
    modulation.tick = 3840;
    modulation.controller = 11;
    modulation.value = 90;
    modulation.id = "c1";
    keys.controllers.push_back(modulation);

    MidiPattern beat;
    beat.id = "beat";
    beat.name = "Beat";
    // The pattern is one bar of 3840 ticks in eight 480-tick steps. Steps 0 and 4 play 36, steps 2
    // and 6 play 38, and the odd steps play 42.
    beat.length = 3840;
    for (int step = 0; step < 8; ++step)
        beat.notes.push_back(makeNote("b" + std::to_string(step), step * 480, 240,
                                      step % 4 == 0 ? 36 : (step % 2 == 0 ? 38 : 42)));
    song.patterns.push_back(beat);
    Track drums;
    drums.id = "drums";
    drums.name = "Drums";
    drums.role = 0;
    MidiClip loop;
    loop.id = "loop";
    loop.patternId = "beat";
    // The clip spans sixteen bars of 3840 ticks and loops the one-bar pattern, covering the whole
    // arrangement.
    loop.length = 16 * 3840;
    loop.loop = true;
    drums.midiClips.push_back(loop);

    Track bass;
    bass.id = "bass";
    bass.name = "Bass";
    bass.role = 2;
    for (int i = 0; i < 30; ++i)
    {
        // These notes have empty ids. They fall every 1920 ticks at pitch 36 + (i * 7) % 12; every
        // fifth note ratchets three times and every third sounds with probability 0.5.
        Note note = makeNote({}, i * 1920, 900, 36 + i * 7 % 12);
        note.ratchets = i % 5 == 0 ? 3 : 1;
        note.probability = i % 3 == 0 ? 0.5f : 1.0f;
        bass.notes.push_back(note);
    }
    Send send;
    send.id = "s1";
    send.targetId = "B";
    send.level = 0.4f;
    bass.sends.push_back(send);

    Track audio;
    audio.id = "audio";
    audio.name = "Audio";
    audio.trackKind = 1;
    const auto asset = rampAsset();
    // There are two clips of the shared asset, at ticks 7680 and 46080, with ids "clip7680" and
    // "clip46080".
    for (const int bar : { 2, 12 })
    {
        const std::int64_t start = 3840LL * bar;
        AudioClip clip;
        clip.id = "clip" + std::to_string(start);
        clip.name = clip.id;
        clip.start = start;
        clip.frameCount = 48'000;
        clip.asset = asset;
        audio.audioClips.push_back(clip);
    }

    song.tracks = { keys, drums, bass, audio };
    RoutingNode bus;
    bus.id = "B";
    bus.name = "B";
    song.routingNodes = { bus };

    AutomationLane swell;
    swell.id = "swell";
    swell.targetId = "keys";
    swell.target = AutomationTarget::midiController;
    // Keys controller 1 rises linearly from 10 to 100 over the first two bars and then holds.
    swell.controllerNumber = 1;
    swell.points = { { 0, 10.0, AutomationCurve::linear, "p0" },
                     { 7680, 100.0, AutomationCurve::hold, "p1" } };
    AutomationLane fade;
    fade.id = "fade";
    fade.targetId = "bass";
    fade.target = AutomationTarget::volume;
    // The bass volume falls linearly from 0.8 to 0.2 over the sixteen bars.
    fade.points = { { 0, 0.8, AutomationCurve::linear, "f0" }, { 30720, 0.2, AutomationCurve::hold, "f1" } };
    song.automationLanes = { swell, fade };

    // Pattern placements are expanded before sealing, and the pattern edit below follows the same
    // order after changing a pattern.
    expandPatternPlacements(song);
    sealSharedLists(song);
    return song;
}

// Built once: every edit copies it, and the copies share its lists as a committed edit's do.
const Song& originalSong()
{
    // The function-local static is built on first use and then lives for the rest of the run, so
    // every test edits copies of one song.
    static const Song song = reuseSong();
    return song;
}

// The id must name a track of the song, because findTrack's result is dereferenced without a
// check.
Track& trackOf(Song& song, const std::string& id)
{
    return *song.findTrack(id);
}

// One row of the edit table. The change runs on a copy of the original song before that copy is
// sealed again.
struct Edit
{
    const char* name;
    std::function<void(Song&)> change;
    bool inPlace;         // the engine takes it without a reload
    std::size_t prepared; // nodes prepared again on that road; the others are reused
};

// The edits a musician makes, each on the song above. Each node whose material the edit leaves
// alone must be taken over, and the schedule must be the one a full preparation gives.
std::vector<Edit> edits()
{
    return {
        { "one note", [](Song& s) { trackOf(s, "keys").notes[3].pitch = 71; }, true, 1 },
        { "one track's mix",
          [](Song& s)
          {
              // Gain and pan alone prepare no node again.
              trackOf(s, "bass").gain = 0.3f;
              trackOf(s, "bass").pan = 0.4f;
          },
          true, 0 },
        { "a tempo point",
          [](Song& s)
          {
              // A 90 BPM tempo point at bar 4 moves later notes to other sample positions, and
              // every node is expected to be prepared again.
              TempoPoint point;
              point.tick = 3840 * 4;
              point.bpm = 90.0;
              s.tempos = { point };
          },
          true, graphNodes },
        { "a meter change",
          [](Song& s) {
              // The meter change prepares no node again.
              s.meters = { MeterPoint { 0, 3, 4, {} } };
          },
          true, 0 },
        { "a pattern edit",
          [](Song& s)
          {
              // Changing a drum step only affects the drums once the placements are expanded
              // again, and that re-expansion prepares exactly the drums node again.
              s.patterns.front().notes[1].pitch = 40;
              expandPatternPlacements(s);
          },
          true, 1 },
        { "a controller lane point", [](Song& s) { s.automationLanes.front().points[1].value = 64.0; }, true,
          1 },
        { "a muted step row", [](Song& s) { trackOf(s, "keys").stepRows[60].muted = true; }, true, 1 },
        { "a send level", [](Song& s) { trackOf(s, "bass").sends[0].level = 0.9f; }, true, 0 },
        { "the same song in new buffers",
          [](Song& s)
          {
              for (auto& track : s.tracks)
              {
                  // Equal lists copied into fresh buffers still count as unchanged, so the match
                  // cannot rest on buffer addresses alone.
                  track.notes = std::vector<Note>(track.notes.asVector());
                  track.audioClips = std::vector<AudioClip>(track.audioClips.asVector());
              }
          },
          true, 0 },
        { "a track added",
          [](Song& s)
          {
              Track lead;
              lead.id = "lead";
              lead.name = "Lead";
              lead.notes = { makeNote("l0", 0, 960, 72), makeNote("l1", 1920, 960, 74) };
              // The engine takes this edit by reload, and only the new lead node is prepared
              // there.
              s.tracks.push_back(lead);
          },
          false, 1 },
        { "a track removed",
          [](Song& s)
          {
              // Index 2 is the bass. The last lane, "fade", targets the bass and is removed along
              // with it.
              s.tracks.erase(s.tracks.begin() + 2);
              s.automationLanes.pop_back();
          },
          false, 0 },
        { "tracks reordered", [](Song& s) { std::swap(s.tracks[0], s.tracks[1]); }, false, 0 },
        { "an output routed elsewhere", [](Song& s) { trackOf(s, "keys").outputTarget.clear(); }, false, 0 },
    };
}

// The copy starts out sharing the original's lists. Sealing after the change plays the part of
// committing the edit.
Song edited(const Edit& edit)
{
    Song song = originalSong();
    edit.change(song);
    sealSharedLists(song);
    return song;
}

// The counter hands out note identities and is advanced by prepareFrom. A null reuse schedule
// gives a full preparation, and the load cases pass a null base.
std::shared_ptr<Data> prepare(const Song& song, const Data* base, std::atomic<std::int32_t>& counter,
                              const Data* reuse)
{
    auto data = std::make_shared<Data>();
    data->sampleRate = rate;
    data->prepareFrom(makeEngineSong(song), base, counter, reuse);
    return data;
}

void expectSameSchedule(const Data& reused, const Data& full)
{
    // Tempo marks are compared only by count; every other field must be equal.
    EXPECT_TRUE(reused.songCopy == full.songCopy);
    EXPECT_EQ(reused.arrangementEndTick, full.arrangementEndTick);
    EXPECT_EQ(reused.arrangementSeconds, full.arrangementSeconds);
    EXPECT_EQ(reused.musicalEndSample, full.musicalEndSample);
    EXPECT_EQ(reused.songTrackCount, full.songTrackCount);
    EXPECT_EQ(reused.tempoMarks.size(), full.tempoMarks.size());
    EXPECT_EQ(reused.notices, full.notices);
    ASSERT_EQ(reused.tracks.size(), full.tracks.size());
    for (std::size_t node = 0; node < full.tracks.size(); ++node)
    {
        const ScheduleTrack& a = reused.tracks[node];
        const ScheduleTrack& b = full.tracks[node];
        SCOPED_TRACE(b.track.id);
        EXPECT_TRUE(a.track == b.track);
        EXPECT_TRUE(a.events.asVector() == b.events.asVector());
        EXPECT_EQ(a.noteSeeds.asVector(), b.noteSeeds.asVector());
        EXPECT_EQ(a.noteStartSamples.asVector(), b.noteStartSamples.asVector());
        EXPECT_EQ(a.noteIdentities.asVector(), b.noteIdentities.asVector());
        EXPECT_TRUE(a.chaseSnapshots.asVector() == b.chaseSnapshots.asVector());
        EXPECT_TRUE(a.audioRegions.asVector() == b.audioRegions.asVector());
        EXPECT_TRUE(a.lanes == b.lanes);
        EXPECT_EQ(a.gainLane, b.gainLane);
        EXPECT_EQ(a.panLane, b.panLane);
        EXPECT_EQ(a.sendLanes, b.sendLanes);
        EXPECT_EQ(a.activeParameterLanes, b.activeParameterLanes);
    }
}

// Nodes whose events are in none of the earlier schedule's buffers: the ones prepared again.
std::size_t preparedNodes(const Data& schedule, const Data& earlier)
{
    // Counts the nodes whose event buffer is shared with no node of the earlier schedule. After
    // "one note", only the keys node has a new buffer, so the count is 1.
    return static_cast<std::size_t>(
        std::count_if(schedule.tracks.begin(), schedule.tracks.end(),
                      [&](const ScheduleTrack& node)
                      {
                          return std::none_of(earlier.tracks.begin(), earlier.tracks.end(),
                                              [&](const ScheduleTrack& before)
                                              { return node.events.sharesBufferWith(before.events); });
                      }));
}

// Both preparations start from the counter left by the load. Equal final counters therefore mean
// reuse handed out exactly the identities a full preparation would. Node counts are checked only
// for in-place edits; the reload test checks the others.
TEST(ScheduleTrackPart, AnUpdateEqualsAFullPreparationAndPreparesOnlyWhatTheEditChanged)
{
    for (const Edit& edit : edits())
    {
        SCOPED_TRACE(edit.name);
        std::atomic<std::int32_t> counter { 1 };
        const auto loaded = prepare(originalSong(), nullptr, counter, nullptr);
        const Song song = edited(edit);

        std::atomic<std::int32_t> fullCounter { counter.load() };
        const auto full = prepare(song, loaded.get(), fullCounter, nullptr);
        std::atomic<std::int32_t> reusedCounter { counter.load() };
        const auto reused = prepare(song, loaded.get(), reusedCounter, loaded.get());
        expectSameSchedule(*reused, *full);
        EXPECT_EQ(reusedCounter.load(), fullCounter.load());
        if (edit.inPlace)
        {
            EXPECT_EQ(preparedNodes(*reused, *loaded), edit.prepared);
        }
    }
}

TEST(ScheduleTrackPart, AReloadEqualsAFullLoadAndPreparesOnlyWhatTheEditChanged)
{
    for (const Edit& edit : edits())
    {
        SCOPED_TRACE(edit.name);
        // The schedule a reload replaces has had an edit in place of its own, which gave one note
        // of the keys a new identity: its identities no longer run from 1 in node order, so
        // taking its nodes over renumbers them.
        std::atomic<std::int32_t> counter { 1 };
        const auto loaded = prepare(originalSong(), nullptr, counter, nullptr);
        Song played = originalSong();
        trackOf(played, "keys").notes[5].pitch = 50;
        sealSharedLists(played);
        // The in-place step shares the load's counter and reuses the load, just as a playing
        // engine would.
        const auto playing = prepare(played, loaded.get(), counter, loaded.get());
        Song song = played;
        edit.change(song);
        sealSharedLists(song);

        // A load starts the identities again from 1.
        std::atomic<std::int32_t> fullCounter { 1 };
        const auto full = prepare(song, nullptr, fullCounter, nullptr);
        std::atomic<std::int32_t> reusedCounter { 1 };
        // The reload reuses the playing schedule but passes a null base.
        const auto reused = prepare(song, nullptr, reusedCounter, playing.get());
        expectSameSchedule(*reused, *full);
        EXPECT_EQ(reusedCounter.load(), fullCounter.load());
        if (!edit.inPlace)
        {
            // Only reload edits are counted here; in-place edits are counted by the test above.
            EXPECT_EQ(preparedNodes(*reused, *playing), edit.prepared);
        }
    }
}

// An undo of "one note" must rebuild only the keys node, and must match a full preparation of the
// original song.
TEST(ScheduleTrackPart, AnUndoBackToAnEarlierSongEqualsAFullPreparation)
{
    std::atomic<std::int32_t> counter { 1 };
    const Song& original = originalSong();
    const auto loaded = prepare(original, nullptr, counter, nullptr);
    const auto afterEdit = prepare(edited(edits().front()), loaded.get(), counter, loaded.get());

    std::atomic<std::int32_t> fullCounter { counter.load() };
    const auto full = prepare(original, afterEdit.get(), fullCounter, nullptr);
    std::atomic<std::int32_t> reusedCounter { counter.load() };
    const auto undone = prepare(original, afterEdit.get(), reusedCounter, afterEdit.get());
    expectSameSchedule(*undone, *full);
    EXPECT_EQ(reusedCounter.load(), fullCounter.load());
    EXPECT_EQ(preparedNodes(*undone, *afterEdit), 1u);
}

TEST(ScheduleTrackPart, AKeyHoldsTheListsItWasMadeFromSoAFreedBufferNeverMatches)
{
    std::atomic<std::int32_t> counter { 1 };
    Song song = originalSong();
    auto loaded = prepare(song, nullptr, counter, nullptr);
    // This records the keys' note buffer before the song replaces its notes.
    const void* kept = trackOf(song, "keys").notes.bufferIdentity();

    // The song lets go of its notes; the part still holds them, so no new list can take their
    // place at the same address while the part could match it.
    trackOf(song, "keys").notes = { makeNote("x", 0, 480, 50) };
    sealSharedLists(song);
    // Node 0 is the keys track, the first in the song.
    ASSERT_NE(loaded->tracks[0].part, nullptr);
    EXPECT_EQ(loaded->tracks[0].part->notes.bufferIdentity(), kept);
    EXPECT_NE(trackOf(song, "keys").notes.bufferIdentity(), kept);
    const auto next = prepare(song, loaded.get(), counter, loaded.get());
    // The single new note gives one seed, and the keys events land in a new buffer.
    EXPECT_EQ(next->tracks[0].noteSeeds.size(), 1u);
    EXPECT_FALSE(next->tracks[0].events.sharesBufferWith(loaded->tracks[0].events));

    // A key takes the song's buffers over when an equal list arrives in new ones, so the old ones
    // can go.
    Song copy = originalSong();
    for (auto& track : copy.tracks)
        track.notes = std::vector<Note>(track.notes.asVector());
    sealSharedLists(copy);
    const auto again = prepare(copy, loaded.get(), counter, loaded.get());
    EXPECT_EQ(preparedNodes(*again, *loaded), 0u);
    // Node 1 is the drums. Its part now shares the copy's buffer, so the original buffer is no
    // longer kept alive by the part.
    EXPECT_TRUE(again->tracks[1].part->notes.sharesBufferWith(trackOf(copy, "drums").notes));
}

// The rest of the engine sees nothing of the reuse: ten seconds rendered after each edit of the
// table (and ten more after undoing it) are the very samples a full preparation gives.
TEST(ScheduleTrackPart, RendersAfterEveryEditAreTheSamplesOfAFullPreparation)
{
    constexpr int blockFrames = 512;
    // Each block appends its left half and then its right half. The block count is rounded up, so
    // ten seconds is ceil(480000 / 512) = 938 blocks.
    const auto render = [](ArrangementEngine& engine, double seconds)
    {
        std::vector<float> out;
        std::vector<float> left(blockFrames);
        std::vector<float> right(blockFrames);
        const int blocks = static_cast<int>(std::ceil(seconds * rate / blockFrames));
        for (int block = 0; block < blocks; ++block)
        {
            engine.processTestAudioBlock(left.data(), right.data(), blockFrames);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    };
    const auto sameSamples = [](const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0; };
    const auto audible = [](const std::vector<float>& samples)
    { return std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 1.0e-3f; }); };

    const Song& original = originalSong();
    for (const Edit& edit : edits())
    {
        SCOPED_TRACE(edit.name);
        ArrangementEngine reusing;
        ArrangementEngine full;
        ArrangementEngine::Impl& fullImpl = ArrangementEngineTestAccess::impl(full);
        // In place, the reusing engine takes updateSong while the full engine prepares with
        // ScheduleReuse::none. For a reload, prepareSchedule must return null, and both engines
        // reload, seek to the reusing engine's position and play again.
        const auto change = [&](const Song& song, bool inPlace)
        {
            if (inPlace)
            {
                ASSERT_TRUE(reusing.updateSong(song));
                ASSERT_TRUE(full.applySchedule(fullImpl.prepareScheduleInPlace(song, ScheduleReuse::none)));
                return;
            }
            ASSERT_EQ(reusing.prepareSchedule(song), nullptr);
            const double position = reusing.positionSeconds();
            reusing.loadSong(song, false, rate);
            fullImpl.openStreaming(song, false, rate, false, ScheduleReuse::none);
            for (ArrangementEngine* engine : { &reusing, &full })
            {
                engine->seek(position);
                engine->play();
            }
        };
        for (ArrangementEngine* engine : { &reusing, &full })
        {
            engine->loadSong(original, false, rate);
            engine->play();
        }
        // The two engines must agree before the edit, so any later difference comes from the edit.
        ASSERT_TRUE(sameSamples(render(reusing, 1.0), render(full, 1.0)));

        change(edited(edit), edit.inPlace);
        const auto afterEdit = render(reusing, 10.0);
        EXPECT_TRUE(audible(afterEdit));
        EXPECT_TRUE(sameSamples(afterEdit, render(full, 10.0)));

        // The undo takes the same road as the edit.
        change(original, edit.inPlace);
        const auto afterUndo = render(reusing, 10.0);
        EXPECT_TRUE(audible(afterUndo));
        EXPECT_TRUE(sameSamples(afterUndo, render(full, 10.0)));
    }
}

TEST(ScheduleTrackPart, TheBlockThatTakesAReusedScheduleNeitherAllocatesNorLocks)
{
    ArrangementEngine engine;
    engine.loadSong(originalSong(), false, rate);
    engine.play();
    std::vector<float> left(512);
    std::vector<float> right(512);
    // One block runs before counting, so the counted block is never the first block after play.
    engine.processTestAudioBlock(left.data(), right.data(), 512);
    for (const Edit& edit : { edits()[0], edits()[1] })
    {
        SCOPED_TRACE(edit.name);
        // updateSong runs outside the counters; they only wrap the next block, which is the one
        // that takes the new schedule.
        ASSERT_TRUE(engine.updateSong(edited(edit)));
        std::size_t allocations = 0;
        std::size_t deletes = 0;
        std::size_t locks = 0;
        {
            const tests::AllocationCounter allocationCounter;
            const tests::LockCounter lockCounter;
            engine.processTestAudioBlock(left.data(), right.data(), 512);
            allocations = allocationCounter.allocations();
            deletes = allocationCounter.deletes();
            locks = lockCounter.locks();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(deletes, 0u);
        EXPECT_EQ(locks, 0u);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

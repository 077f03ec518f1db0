/*
 * Prepares schedules from small songs and checks what they hold. This covers the order of events
 * that share a sample, how overlapping notes, ratchets and probability become events, how note
 * identities carry across preparations, and how frozen audio regions are placed. It also covers
 * the limits whose breach throws std::invalid_argument with a fixed message. prepare is the common
 * path: it makes a 48 kHz Data, optionally hands it an earlier preparation and a shared identity
 * counter, and returns it.
 */
#include "../EngineTestSongs.h"
#include "engine/schedule/PreparedSchedule.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Data = ArrangementEngine::PreparedSchedule::Data;

// At the lead song's tempo of 120 BPM one tick is 25 samples, so tick 960 is sample 24,000.
constexpr double rate = 48000.0;

Note makeNote(std::int64_t start, std::int64_t length, std::int32_t pitch = 60, std::string id = {})
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.id = std::move(id);
    return note;
}

// base is an earlier preparation to carry note identities from. Without a counter, a local one
// starting at 1 is used, so separate calls without one draw the same numbers.
std::shared_ptr<Data> prepare(const Song& song, const Data* base = nullptr,
                              std::atomic<std::int32_t>* counter = nullptr)
{
    std::atomic<std::int32_t> own { 1 };
    auto data = std::make_shared<Data>();
    data->sampleRate = rate;
    data->prepareFrom(song, base, counter != nullptr ? *counter : own);
    return data;
}

// The events of the song's first track, without the two that close every node.
std::vector<ScheduleEvent> noteEvents(const Data& data)
{
    // Drops every controller 64 and 123, the sustain-pedal release and all-notes-off that each
    // track ends with, leaving what the notes, controllers and bends produced.
    std::vector<ScheduleEvent> events;
    for (const auto& event : data.tracks.front().events)
        if (!(event.type == ScheduleEvent::controller && (event.number == 64 || event.number == 123)))
            events.push_back(event);
    return events;
}

TEST(SchedulePreparation, OrdersEventsAtOneSampleOffsControllersOnsBends)
{
    Song song = tests::leadTrackSong();
    auto& track = song.tracks.front();
    // Note a ends and note b starts at tick 960, where a controller and a bend also sit, so four
    // event types share sample 24,000.
    track.notes = { makeNote(0, 960, 60, "a"), makeNote(960, 960, 60, "b") };
    track.controllers.push_back({ 960, 7, 100, {}, "c" });
    AutomationLane bend;
    bend.id = "bend";
    bend.targetId = "lead";
    bend.target = AutomationTarget::pitchBend;
    bend.points = { { 960, 0.5, AutomationCurve::hold, "p" } };
    song.automationLanes.push_back(bend);

    const auto data = prepare(song);
    std::vector<std::int32_t> typesAtBeat;
    for (const auto& event : data->tracks.front().events)
        if (event.samplePosition == 24000)
            typesAtBeat.push_back(event.type);
    // Within one sample: the ending note's off comes first, then controllers, then the new note's
    // on, then the bend.
    EXPECT_EQ(typesAtBeat, (std::vector<std::int32_t> { ScheduleEvent::noteOff, ScheduleEvent::controller,
                                                        ScheduleEvent::noteOn, ScheduleEvent::pitchBend }));
    // The song ends with the sustain pedal up and all notes off.
    const auto& events = data->tracks.front().events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].number, 64);
    EXPECT_EQ(events.back().number, 123);
    EXPECT_EQ(events.back().samplePosition, data->musicalEndSample);
    // 192,000 samples are 7,680 ticks at 25 samples each.
    EXPECT_EQ(data->musicalEndSample, 192000);
}

TEST(SchedulePreparation, KeepsAPitchSoundingUntilItsLastOverlappingNoteEnds)
{
    Song song = tests::leadTrackSong();
    // The same pitch twice: the first note spans ticks 0 to 1,920 and the second 960 to 2,880, so
    // the first note ends while the second still sounds.
    song.tracks.front().notes = { makeNote(0, 1920, 64, "first"), makeNote(960, 1920, 64, "second") };
    const auto events = noteEvents(*prepare(song));
    std::vector<std::pair<std::int32_t, std::uint8_t>> offs;
    for (const auto& event : events)
        if (event.type == ScheduleEvent::noteOff)
            offs.emplace_back(event.noteIndex, event.emit);
    // Each off pairs noteIndex with emit. The first note's off stays in the list with emit 0; only
    // the second note's off has emit 1.
    EXPECT_EQ(offs, (std::vector<std::pair<std::int32_t, std::uint8_t>> { { 0, 0 }, { 1, 1 } }));
}

TEST(SchedulePreparation, SplitsRatchetsWithinTheNoteLength)
{
    Song song = tests::leadTrackSong();
    // Four ratchets on a note only two ticks long.
    Note note = makeNote(960, 2, 60, "r");
    note.ratchets = 4;
    song.tracks.front().notes = { note };
    const auto events = noteEvents(*prepare(song));
    // Two one-tick hits; a tick at 120 BPM is 25 samples at 48 kHz.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, ScheduleEvent::noteOn);
    EXPECT_EQ(events[0].samplePosition, 24000);
    EXPECT_EQ(events[1].type, ScheduleEvent::noteOff);
    EXPECT_EQ(events[1].samplePosition, 24025);
    EXPECT_EQ(events[2].type, ScheduleEvent::noteOn);
    EXPECT_EQ(events[2].samplePosition, 24025);
    // The last hit ends at 24,050, the note's own end at tick 962, so no hit runs past the note.
    EXPECT_EQ(events[3].samplePosition, 24050);
}

TEST(SchedulePreparation, ProbabilityPlaysTheSameNotesOnEveryPreparation)
{
    struct Case
    {
        float probability;
        bool somePlay;
        bool allPlay;
    };
    // Of the 64 notes, probability 0 plays none, 1 plays all, and 0.5 plays some but not all.
    for (const Case c :
         { Case { 0.0f, false, false }, Case { 0.5f, true, false }, Case { 1.0f, true, true } })
    {
        Song song = tests::leadTrackSong();
        for (int i = 0; i < 64; ++i)
        {
            // A note every 60 ticks, 30 ticks long, pitches cycling through an octave, each with
            // its own id.
            Note note = makeNote(i * 60, 30, 60 + i % 12, "n" + std::to_string(i));
            note.probability = c.probability;
            song.tracks.front().notes.push_back(note);
        }
        const auto playing = [](const Data& data)
        {
            std::vector<std::int32_t> notes;
            for (const auto& event : data.tracks.front().events)
                if (event.type == ScheduleEvent::noteOn)
                    notes.push_back(event.noteIndex);
            return notes;
        };
        // The same song is prepared three ways: fresh, with the first as base, and fresh again.
        // All three must pick the same notes, so the choice depends only on the song.
        const auto first = prepare(song);
        const auto again = prepare(song, first.get());
        const auto reloaded = prepare(song);
        SCOPED_TRACE(c.probability);
        EXPECT_EQ(playing(*first), playing(*again));
        EXPECT_EQ(playing(*first), playing(*reloaded));
        EXPECT_EQ(!playing(*first).empty(), c.somePlay);
        EXPECT_EQ(playing(*first).size() == 64, c.allPlay);
    }
}

TEST(SchedulePreparation, KeepsNoteIdentitiesAcrossPreparationsAndRenewsOnlyChangedNotes)
{
    Song song = tests::leadTrackSong();
    song.tracks.front().notes = { makeNote(0, 480, 60), makeNote(480, 480, 62), makeNote(960, 480, 64) };
    std::atomic<std::int32_t> counter { 1 };
    // The counter is shared, so every preparation draws from one sequence.
    const auto base = prepare(song, nullptr, &counter);
    const auto same = prepare(song, base.get(), &counter);
    EXPECT_EQ(same->tracks.front().noteIdentities, base->tracks.front().noteIdentities);
    EXPECT_EQ(same->tracks.front().noteSeeds, base->tracks.front().noteSeeds);

    // These notes have no id, so a velocity change makes note 1 a new note.
    song.tracks.front().notes[1].velocity = 50;
    const auto edited = prepare(song, base.get(), &counter);
    const auto& before = base->tracks.front().noteIdentities;
    const auto& after = edited->tracks.front().noteIdentities;
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_NE(after[1], before[1]);
    // 4 means base drew identities 1 to 3 and the unchanged preparation drew none.
    EXPECT_EQ(after[1], 4); // the counter's next identity

    // A note with an id stays the same note through a velocity edit or a move.
    Song named = tests::leadTrackSong();
    // Both notes share the id kept; one gets a velocity edit and the other a move, yet both
    // identities must match the base.
    named.tracks.front().notes = { makeNote(0, 480, 60, "kept"), makeNote(480, 480, 60, "kept") };
    const auto namedBase = prepare(named, nullptr, &counter);
    named.tracks.front().notes[0].velocity = 20;
    named.tracks.front().notes[1].start = 960;
    const auto namedEdit = prepare(named, namedBase.get(), &counter);
    EXPECT_EQ(namedEdit->tracks.front().noteIdentities, namedBase->tracks.front().noteIdentities);
}

TEST(SchedulePreparation, RefusesTheNoteIdentityPastTheSessionLimit)
{
    Song song = tests::leadTrackSong();
    song.tracks.front().notes = { makeNote(0, 480) };
    // From this counter value, one one-note preparation still succeeds and the next one is
    // refused.
    std::atomic<std::int32_t> counter { 268'435'455 };
    EXPECT_NO_THROW(prepare(song, nullptr, &counter));
    try
    {
        prepare(song, nullptr, &counter);
        FAIL() << "identity limit not enforced";
    }
    catch (const std::invalid_argument& refusal)
    {
        EXPECT_STREQ(refusal.what(), "The session note identity limit was reached; reload playback.");
    }
}

// Zero integer samples held in memory, mono, at the given rate.
std::shared_ptr<const AudioAsset> silentAsset(std::uint32_t sampleRate, std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset";
    asset->name = "asset";
    asset->sampleRate = sampleRate;
    asset->channels = 1;
    asset->samples.assign(frames, 0);
    return asset;
}

// One clip at tick 960, which is sample 24,000 at the lead song's tempo. frames is its length in
// source frames and release its own releaseTailFrames.
Track audioTrack(std::shared_ptr<const AudioAsset> asset, std::uint64_t frames, std::int64_t release)
{
    Track track;
    track.id = "audio";
    track.name = "Audio";
    track.trackKind = 1;
    AudioClip clip;
    clip.id = "clip";
    clip.name = "clip";
    clip.start = 960;
    clip.frameCount = frames;
    clip.asset = std::move(asset);
    clip.releaseTailFrames = release;
    track.audioClips.push_back(clip);
    return track;
}

// Describes one boundary: accepted edits a song to sit on it, refused edits one just past it, and
// message is the exact text the refusal must carry.
struct Limit
{
    const char* name;
    std::function<void(Song&)> accepted; // at the limit
    std::function<void(Song&)> refused;  // one past it
    const char* message;
};

class SchedulePreparationLimits : public ::testing::TestWithParam<Limit>
{
};

// Both songs start from the lead song: the one at the limit must prepare without throwing, and the
// one past it must throw with exactly the message.
TEST_P(SchedulePreparationLimits, AcceptsTheLimitAndRefusesOnePast)
{
    const Limit& limit = GetParam();
    Song atLimit = tests::leadTrackSong();
    limit.accepted(atLimit);
    EXPECT_NO_THROW(prepare(atLimit));
    Song past = tests::leadTrackSong();
    limit.refused(past);
    try
    {
        prepare(past);
        FAIL() << "accepted past the limit";
    }
    catch (const std::invalid_argument& refusal)
    {
        EXPECT_STREQ(refusal.what(), limit.message);
    }
}

// count controllers of number 1, all at tick 960 with values wrapping at 128, so every one falls
// in the same block.
void controllersAtOneTick(Song& song, int count)
{
    for (int i = 0; i < count; ++i)
        song.tracks.front().controllers.push_back({ 960, 1, i % 128, {}, "c" + std::to_string(i) });
}

// Replaces every track with count empty tracks named t0, t1 and so on.
void tracks(Song& song, int count)
{
    song.tracks.clear();
    for (int i = 0; i < count; ++i)
    {
        Track track;
        track.id = "t" + std::to_string(i);
        track.name = track.id;
        song.tracks.push_back(track);
    }
}

// A valid note at tick 0, 480 ticks long, with the id n and one field changed.
Note noteWith(const std::function<void(Note&)>& change)
{
    Note note = makeNote(0, 480, 60, "n");
    change(note);
    return note;
}

// Worked limits: at 120 BPM two hours are 7,200 s × 2 beats × 960 ticks = 13,824,000 ticks. A
// release of 480,000 frames is 10 s at 48 kHz. 48,000 clip frames plus a 48,000-frame release
// exactly fill a 96,000-frame asset, and one more frame does not. A note must start before tick
// 7,680, while a controller may sit on it.
INSTANTIATE_TEST_SUITE_P(
    Limits, SchedulePreparationLimits,
    ::testing::Values(
        Limit { "TwoHours", [](Song& s) { s.explicitEndTick = 13'824'000; },
                [](Song& s) { s.explicitEndTick = 13'824'001; },
                "Streaming arrangements must last at most two hours." },
        Limit { "BlockDensity", [](Song& s) { controllersAtOneTick(s, 4096); },
                [](Song& s) { controllersAtOneTick(s, 4097); },
                "Too many MIDI events in one streaming block; simplify the part." },
        Limit { "TrackCount", [](Song& s) { tracks(s, 64); }, [](Song& s) { tracks(s, 65); },
                "Streaming requires a valid tempo and at most 64 tracks." },
        Limit { "Tempo", [](Song& s) { s.settings.tempo = 1000.0; },
                [](Song& s) { s.settings.tempo = 1000.5; },
                "Streaming requires a valid tempo and at most 64 tracks." },
        Limit { "Velocity",
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.velocity = 127; }) }; },
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.velocity = 128; }) }; },
                "Invalid streaming MIDI note." },
        Limit { "Ratchets",
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.ratchets = 32; }) }; },
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.ratchets = 33; }) }; },
                "Invalid streaming MIDI note." },
        Limit { "Swing",
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.swingOffset = 960; }) }; },
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.swingOffset = 961; }) }; },
                "Invalid streaming MIDI note." },
        Limit { "NoteInsideTheArrangement",
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.start = 7679; }) }; },
                [](Song& s) { s.tracks[0].notes = { noteWith([](Note& n) { n.start = 7680; }) }; },
                "Invalid streaming MIDI note." },
        Limit { "ControllerInsideTheArrangement",
                [](Song& s) {
                    // A controller exactly at tick 7,680, the arrangement's end, is still
                    // accepted.
                    s.tracks[0].controllers = { { 7680, 1, 0, {}, "c" } };
                },
                [](Song& s) {
                    // One tick past the end.
                    s.tracks[0].controllers = { { 7681, 1, 0, {}, "c" } };
                },
                "Invalid streaming MIDI controller." },
        Limit { "ChannelMix", [](Song& s) { s.tracks[0].gain = 2.0f; },
                [](Song& s) { s.tracks[0].gain = 2.01f; }, "Invalid streaming channel mix." },
        Limit { "FrozenRelease",
                [](Song& s) { s.tracks = { audioTrack(silentAsset(48000, 600'000), 48000, 480'000) }; },
                [](Song& s) { s.tracks = { audioTrack(silentAsset(48000, 600'000), 48000, 480'001) }; },
                "Frozen instrument release frames exceed the source asset or 10-second tail limit." },
        Limit { "FrozenReleaseInsideTheAsset",
                [](Song& s) { s.tracks = { audioTrack(silentAsset(48000, 96000), 48000, 48000) }; },
                [](Song& s) { s.tracks = { audioTrack(silentAsset(48000, 96000), 48000, 48001) }; },
                "Frozen instrument release frames exceed the source asset or 10-second tail limit." }),
    [](const ::testing::TestParamInfo<Limit>& limitInfo) { return std::string(limitInfo.param.name); });

TEST(SchedulePreparation, PlacesAudioRegionsAndExtendsThemByTheFrozenRelease)
{
    Song song = tests::leadTrackSong();
    // The audio track goes in at index 1 with its own release at 0, so any extension comes from
    // the frozen link.
    song.tracks.push_back(audioTrack(silentAsset(24000, 96000), 24000, 0));
    FrozenTrackLink link;
    link.id = "link";
    link.sourceTrackId = "lead";
    link.audioTrackId = "audio";
    // 12,000 frames are half a second at the asset's 24 kHz.
    link.releaseTailFrames = 12000;
    song.frozenTracks.push_back(link);
    const auto data = prepare(song);
    const auto& regions = data->tracks[1].audioRegions;
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].hasRelease);
    // 24,000 clip frames plus the 12,000-frame release.
    EXPECT_EQ(regions[0].clip.frameCount, 36000u);
    // The clip's start tick 960 is sample 24,000.
    EXPECT_EQ(regions[0].startSample, 24000);
    // 1.5 s of source at 24 kHz is 72,000 samples at 48 kHz.
    EXPECT_EQ(regions[0].endSample, 96000);
}

TEST(SchedulePreparation, FailedPreparationLeavesTheSourceSongAlone)
{
    Song song = tests::leadTrackSong();
    // The second note has pitch 128, one past the MIDI range, so preparation throws.
    song.tracks.front().notes = { makeNote(0, 480), noteWith([](Note& n) { n.pitch = 128; }) };
    const Song before = song;
    EXPECT_THROW(prepare(song), std::invalid_argument);
    // The tracks still equal the copy taken before, so a failed preparation leaves the song it
    // reads unchanged.
    EXPECT_EQ(song.tracks, before.tracks);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

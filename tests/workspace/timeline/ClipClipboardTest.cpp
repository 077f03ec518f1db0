/*
 * Checks the clip clipboard functions against a small four-bar song: building a clipboard from a
 * selection on one track, pasting it onto a track at a tick, extending the arrangement and
 * deleting clips. Each test builds a fresh Song with fixture() and copies with buildClipClipboard,
 * then pastes or deletes. For every refused operation the test compares the song with a saved copy
 * to show that nothing changed. The identities here and elsewhere name the source document, so
 * pasting with elsewhere takes the path where MIDI patterns are recreated instead of shared.
 */
#include "workspace/timeline/ClipClipboard.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Source identity given when building every clipboard; pasting with the same value lets MIDI
// copies reuse the patterns still in the song.
constexpr std::uint64_t here = 7;
// Used only as the destination identity, so that a paste acts as if into another document and
// makes a new pattern.
constexpr std::uint64_t elsewhere = 8;

// Builds a mono audio clip backed by a constant-level PCM asset at 8 kHz. frameCount is read back
// from the asset, so the clip and its asset agree on length.
AudioClip audioClip(const std::string& id, std::int64_t start, double seconds, std::string group = {})
{
    constexpr unsigned rate = 8'000;
    AudioClip clip;
    clip.id = id;
    clip.name = id;
    clip.start = start;
    clip.groupId = std::move(group);
    // The sample count is seconds times rate, truncated: 1.0 s gives 8,000 samples and 10.0 s
    // gives 80,000.
    clip.asset = makeAudioAssetFromPcm(id + " take", rate, 1,
                                       std::vector<float>(static_cast<std::size_t>(seconds * rate), 0.25f));
    clip.frameCount = clip.asset->frameCount();
    return clip;
}

// Every placement is one bar, 3,840 ticks, matching the length of the riff pattern.
MidiClip placement(const std::string& id, const std::string& pattern, std::int64_t start)
{
    MidiClip clip;
    clip.id = id;
    clip.patternId = pattern;
    clip.start = start;
    clip.length = 3'840;
    return clip;
}

// 120 BPM, four bars (15,360 ticks): track 0 "keys" (MIDI) places pattern "riff" at bars 1 and 2;
// track 1 "vocals" (audio) holds "a" (1 s at 0) and "b" (1 s at 3,840) in one group; track 2
// "bass" (MIDI) and track 3 "drums" (audio) are empty.
Song fixture(double bpm = 120.0)
{
    Song song;
    song.settings.tempo = bpm;
    song.tempoMode = TempoMode::fixed;
    // A single default tempo point in fixed mode, so the tempo stays constant: at 120 BPM one
    // second is 1,920 ticks and one bar is 3,840.
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 4;
    MidiPattern riff;
    riff.id = "riff";
    riff.name = "Riff";
    riff.length = 3'840;
    Note note;
    note.id = "n1";
    note.length = 960;
    note.pitch = 60;
    riff.notes.push_back(note);
    song.patterns.push_back(riff);
    // Kind 0 marks a MIDI track and kind 1 an audio track, which the paste refusals below rely on.
    for (const auto& [id, kind] : { std::pair { "keys", 0 }, std::pair { "vocals", 1 },
                                    std::pair { "bass", 0 }, std::pair { "drums", 1 } })
    {
        Track track;
        track.id = id;
        track.name = id;
        track.trackKind = kind;
        song.tracks.push_back(std::move(track));
    }
    // The two placements sit at ticks 0 and 3,840, bars 1 and 2.
    song.tracks[0].midiClips = { placement("c1", "riff", 0), placement("c2", "riff", 3'840) };
    song.tracks[1].audioClips = { audioClip("a", 0, 1.0, "g"), audioClip("b", 3'840, 1.0, "g") };
    // Brings the tracks' derived data in line with the placements just set, so the fixture starts
    // consistent.
    expandPatternPlacements(song);
    return song;
}

// Runs step and returns the message of any std::exception it throws, or an empty string when it
// completes. A refusal is thus compared by its text and a success by emptiness.
std::string failure(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// Duplicates are found before any lookup, so a repeated missing id still reports a duplicate. An
// empty list and tracks 99 and -1 share one message. Clip a asked for on drums (track 3) reads as
// a missing audio clip.
TEST(ClipClipboard, BuildingRefusesAnUnclearOrStaleSelection)
{
    const Song song = fixture();
    const struct
    {
        int track;
        std::vector<std::string> ids;
        std::string message;
    } cases[] = {
        { 1, { "a", "a" }, "The clip selection contains a duplicate." },
        { 1, { "gone", "gone" }, "The clip selection contains a duplicate." }, // before any lookup
        { 1, {}, "Select clips on an existing track before copying." },
        { 99, { "a" }, "Select clips on an existing track before copying." },
        { -1, { "a" }, "Select clips on an existing track before copying." },
        { 1, { "a", "gone" }, "A copied audio clip no longer exists." },
        { 3, { "a" }, "A copied audio clip no longer exists." },
        { 0, { "c1", "gone" }, "A copied placement no longer exists." },
    };
    // The track and id count are streamed so that a failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { (void)buildClipClipboard(song, c.track, c.ids, here); }), c.message)
            << c.track << " " << c.ids.size();
}

TEST(ClipClipboard, CopiesKeepTheirOffsetsAndTheirPatterns)
{
    const Song song = fixture();
    // The clipboard starts at the earliest clip, and entries keep the order of the given ids, not
    // the order of their starts. Length runs to b's end: 3,840 + 1,920 = 5,760.
    const auto audio = buildClipClipboard(song, 1, { "b", "a" }, here);
    EXPECT_EQ(audio.kind, 1);
    EXPECT_EQ(audio.start, 0);
    EXPECT_EQ(audio.length, 3'840 + 1'920); // b ends one second (1,920 ticks) after bar 2
    ASSERT_EQ(audio.audio.size(), 2u);
    EXPECT_EQ(audio.audio[0].clip.id, "b");
    EXPECT_EQ(audio.audio[0].tickOffset, 3'840);
    EXPECT_EQ(audio.audio[1].tickOffset, 0);

    // One placement at 3,840 gives start 3,840 and offset 0. Its pattern travels in the clipboard,
    // keyed by id, together with the source identity.
    const auto midi = buildClipClipboard(song, 0, { "c2" }, here);
    EXPECT_EQ(midi.kind, 0);
    EXPECT_EQ(midi.start, 3'840);
    EXPECT_EQ(midi.length, 3'840);
    EXPECT_EQ(midi.midi.sourceIdentity, here);
    ASSERT_EQ(midi.midi.placements.size(), 1u);
    EXPECT_EQ(midi.midi.placements[0].trackOffset, 0);
    EXPECT_EQ(midi.midi.patterns.size(), 1u);
    EXPECT_TRUE(midi.midi.patterns.contains("riff"));
}

TEST(ClipClipboard, PastedAudioClipsTakeNewIdsAndGroupsAndAreUnlocked)
{
    Song song = fixture();
    song.tracks[1].audioClips[1].locked = true;
    const auto clipboard = buildClipClipboard(song, 1, { "a", "b" }, here);

    // On empty drums at 7,680 the clips keep their 3,840 ticks apart, landing at 7,680 and 11,520.
    // Their ids come from the prefix and follow the clipboard order.
    const auto ids = pasteClipClipboard(song, clipboard, 3, 7'680, here, "paste-x");
    EXPECT_EQ(ids, (std::vector<std::string> { "paste-x-clip-0", "paste-x-clip-1" }));
    const std::vector<AudioClip>& pasted = song.tracks[3].audioClips;
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0].start, 7'680);
    EXPECT_EQ(pasted[1].start, 11'520);
    for (const auto& clip : pasted)
    {
        EXPECT_FALSE(clip.locked);
        // Both clips shared group g in the source, so they share one new group named from the
        // prefix.
        EXPECT_EQ(clip.groupId, "paste-x-group-0");
    }
    EXPECT_EQ(song.tracks[1].audioClips.size(), 2u); // the originals stay
    EXPECT_TRUE(song.tracks[1].audioClips[1].locked);
}

TEST(ClipClipboard, PasteRefusalsLeaveTheSongAsItWas)
{
    Song song = fixture();
    // Locks drums, track 3, for the locked-track case. The spare added below becomes track 4, an
    // unlocked audio track.
    song.tracks.back().locked = true; // "drums"
    Track spare;
    spare.id = "spare";
    spare.trackKind = 1;
    song.tracks.push_back(spare);
    const auto audio = buildClipClipboard(song, 1, { "a" }, here);
    const auto midi = buildClipClipboard(song, 0, { "c1" }, here);
    // Saved after setup so that each refusal can be compared against it.
    const Song before = song;
    const struct
    {
        const ClipClipboard* clipboard;
        int track;
        std::int64_t tick;
        std::string prefix;
        std::string message;
    } cases[] = {
        { &audio, 4, 0, "", "Copied clips require a new identity." },
        { &audio, 0, 0, "p", "Select an audio track to paste these clips." },
        { &audio, 99, 0, "p", "Select an audio track to paste these clips." },
        { &midi, 1, 0, "p", "Select a MIDI track to paste these clips." },
        { &audio, 3, 0, "p", "Unlock the destination track before pasting clips." },
        { &audio, 4, 115'200'000, "p", "The pasted clips would exceed the arrangement limit." },
        { &midi, 2, 115'200'000 - 3'839, "p", "The pasted clips would exceed the arrangement limit." },
    };
    // The MIDI limit case starts at 115,200,000 - 3,839, so its 3,840 ticks end at 115,200,001.
    // That is one past the limit of 115,200,000 ticks, or 120,000 quarter notes of 960 ticks.
    for (const auto& c : cases)
    {
        EXPECT_EQ(
            failure([&] { (void)pasteClipClipboard(song, *c.clipboard, c.track, c.tick, here, c.prefix); }),
            c.message)
            << c.track << " " << c.tick;
        EXPECT_EQ(song, before);
    }
    // Nothing to paste: nothing happens, whatever the destination.
    EXPECT_TRUE(pasteClipClipboard(song, ClipClipboard {}, 99, 0, here, "").empty());
    // An empty clipboard returns no ids before any other check, so the missing track 99 and the
    // empty prefix throw nothing.
    EXPECT_EQ(song, before);
}

TEST(ClipClipboard, AnAudioPasteLengthensTheArrangementUpToItsLimit)
{
    // At 120 BPM a 10-second clip is 19,200 ticks: pasted at 7,680 it ends at 26,880.
    Song song = fixture();
    song.tracks[1].audioClips.push_back(audioClip("long", 0, 10.0));
    const auto clipboard = buildClipClipboard(song, 1, { "long" }, here);
    (void)pasteClipClipboard(song, clipboard, 3, 7'680, here, "p");
    // The arrangement grows to the pasted clip's end: 7,680 + 19,200 = 26,880.
    EXPECT_EQ(arrangementEndTick(song), 26'880);

    // At 1,000 BPM the arrangement limit is also two hours; a clip of one second (16,000 ticks)
    // may end exactly there, one tick later is refused.
    Song fast = fixture(1'000.0);
    fast.arrangementBars = 8; // so that the copied clip is not cut at the end
    const auto second = buildClipClipboard(fast, 1, { "a" }, here);
    // At 1,000 BPM one second is 1,000 / 60 × 960 = 16,000 ticks, and two hours is 7,200 × 16,000
    // = 115,200,000.
    ASSERT_EQ(second.length, 16'000);
    // 115,184,001 + 16,000 ends one tick past the limit. 115,184,000 ends exactly on it and is
    // accepted.
    EXPECT_EQ(failure([&] { (void)pasteClipClipboard(fast, second, 3, 115'184'001, here, "p"); }),
              "The pasted clips would exceed the arrangement limit.");
    const auto ids = pasteClipClipboard(fast, second, 3, 115'184'000, here, "p");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(arrangementEndTick(fast), 115'200'000);
    EXPECT_EQ(fast.tracks[3].audioClips[0].start, 115'184'000);
}

TEST(ClipClipboard, AudioMayTouchALockedSectionButNotEnterIt)
{
    // The locked section spans ticks 0 to 7,680. A one-second clip (1,920 ticks) pasted at 7,679
    // overlaps it by one tick. Pasted at 7,680, it only touches the section's end.
    Song song = fixture();
    Section section;
    section.id = "verse";
    section.startBar = 0;
    section.bars = 2; // ticks 0 to 7,680
    section.locked = true;
    song.sections.push_back(section);
    const auto clipboard = buildClipClipboard(song, 1, { "a" }, here);
    const Song before = song;

    EXPECT_EQ(failure([&] { (void)pasteClipClipboard(song, clipboard, 3, 7'679, here, "p"); }),
              "Pasting these audio clips would change a locked section.");
    EXPECT_EQ(song, before);
    EXPECT_EQ(pasteClipClipboard(song, clipboard, 3, 7'680, here, "p").size(), 1u);
}

TEST(ClipClipboard, MidiCopiesShareTheirPatternOnlyInTheirOwnDocument)
{
    const Song original = fixture();
    const auto clipboard = buildClipClipboard(original, 0, { "c1", "c2" }, here);

    // Same document, pattern still there: the copies play "riff".
    Song same = original;
    // Same identity with riff still present: the placements reuse riff and no pattern is added.
    const auto ids = pasteClipClipboard(same, clipboard, 2, 7'680, here, "p");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(same.patterns.size(), 1u);
    const std::vector<MidiClip>& bass = same.tracks[2].midiClips;
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0].id, ids[0]);
    EXPECT_EQ(bass[0].patternId, "riff");
    EXPECT_EQ(bass[0].start, 7'680);
    EXPECT_EQ(bass[1].start, 11'520);
    EXPECT_FALSE(same.tracks[2].notes.empty()); // the track plays them

    // Another document, or the pattern deleted: one new pattern for both placements, with the
    // copied notes.
    Song other = original;
    // With riff and its placements removed, the clipboard's pattern is unavailable even though the
    // identity matches.
    Song gone = original;
    gone.tracks[0].midiClips.clear();
    gone.patterns.clear();
    for (auto* song : { &other, &gone })
    {
        const std::size_t patterns = song->patterns.size();
        const auto pastedIds =
            pasteClipClipboard(*song, clipboard, 2, 0, song == &other ? elsewhere : here, "p");
        ASSERT_EQ(pastedIds.size(), 2u);
        ASSERT_EQ(song->patterns.size(), patterns + 1);
        const MidiPattern& made = song->patterns.back();
        EXPECT_NE(made.id, "riff");
        EXPECT_EQ(made.name, "Riff");
        ASSERT_EQ(made.notes.size(), 1u);
        EXPECT_EQ(made.notes[0].pitch, 60);
        for (const auto& clip : std::vector<MidiClip>(song->tracks[2].midiClips))
            EXPECT_EQ(clip.patternId, made.id);
    }
}

TEST(ClipClipboard, MidiPlacementsMustFitTheSong)
{
    Song song = fixture();
    const auto clipboard = buildClipClipboard(song, 0, { "c2" }, here);
    const Song before = song;
    // Track 2 is bass. 15,360 - 3,839 plus the 3,840-tick length ends one tick past the four-bar
    // song. pasteMidiPlacements refuses this instead of growing the song.
    EXPECT_EQ(failure([&] { (void)pasteMidiPlacements(song, clipboard.midi, 2, 15'360 - 3'839, here); }),
              "Pasted placements must fit inside the song. Extend the song length first.");
    // Track 1 is the audio track vocals.
    EXPECT_EQ(failure([&] { (void)pasteMidiPlacements(song, clipboard.midi, 1, 0, here); }),
              "Every copied placement needs an existing MIDI destination track.");
    EXPECT_EQ(song, before);

    // A locked section keeps pasted placements out, as it keeps out placed patterns.
    Section locked;
    locked.id = "chorus";
    locked.startBar = 2;
    locked.bars = 1;
    locked.locked = true;
    song.sections.push_back(locked);
    const Song withSection = song;
    // startBar 2 covers ticks 7,680 to 11,520, where this paste lands.
    EXPECT_FALSE(failure([&] { (void)pasteClipClipboard(song, clipboard, 2, 7'680, here, "p"); }).empty());
    EXPECT_EQ(song, withSection);
    song.sections.clear();

    // A track that kept its notes directly takes them as a pattern before the paste joins it.
    Note direct;
    direct.id = "direct";
    direct.length = 480;
    direct.pitch = 40;
    song.tracks[2].notes.push_back(direct);
    const std::size_t patterns = song.patterns.size();
    ASSERT_EQ(pasteClipClipboard(song, clipboard, 2, 7'680, here, "p").size(), 1u);
    // The direct note becomes one new pattern. Bass then holds two placements: the one made for
    // those notes and the pasted one.
    EXPECT_EQ(song.patterns.size(), patterns + 1);
    EXPECT_EQ(song.tracks[2].midiClips.size(), 2u);

    // Through the clipboard the arrangement grows to take them.
    (void)pasteClipClipboard(song, clipboard, 2, 15'360, here, "p");
    // Pasting at 15,360, the old end, grows the arrangement by the clip's 3,840 ticks, unlike the
    // direct pasteMidiPlacements call above.
    EXPECT_EQ(arrangementEndTick(song), 19'200);
}

TEST(ClipClipboard, ExtendingTheArrangementStopsAtTwoHoursAndItsTickLimit)
{
    Song song = fixture();
    extendArrangementEnd(song, 13'824'000); // two hours at 120 BPM
    // 13,824,000 ticks at 3,840 per bar is 3,600 bars; at 1,920 ticks a second it is 7,200 s.
    EXPECT_EQ(song.arrangementBars, 3'600);
    EXPECT_EQ(arrangementEndTick(song), 13'824'000);

    const Song before = song;
    EXPECT_EQ(failure([&] { extendArrangementEnd(song, 13'824'001); }),
              "This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");
    EXPECT_EQ(song, before);
    // 115,200,001 passes both limits, and the tick limit's message is the one reported.
    EXPECT_EQ(failure([&] { extendArrangementEnd(song, 115'200'001); }),
              "The arrangement supports up to 120,000 quarter notes.");
    EXPECT_EQ(song, before);
}

TEST(ClipClipboard, DeletingRemovesTheClipsOfEitherKindOrNothing)
{
    Song song = fixture();
    const Song before = song;
    EXPECT_EQ(failure([&] { deleteTrackClips(song, 99, { "a" }); }),
              "Select an existing track before deleting clips.");
    // One missing id refuses the whole delete, so a stays too.
    EXPECT_FALSE(failure([&] { deleteTrackClips(song, 1, { "a", "gone" }); }).empty());
    EXPECT_EQ(song, before);

    // The ids may come in any order.
    deleteTrackClips(song, 1, { "b", "a" });
    // The same call removes placements from a MIDI track.
    deleteTrackClips(song, 0, { "c1" });
    EXPECT_TRUE(song.tracks[1].audioClips.empty());
    ASSERT_EQ(song.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].midiClips[0].id, "c2");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

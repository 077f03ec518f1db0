/*
 * Tests per-pitch step row settings (name, muted, solo) stored on a MIDI instrument track. The
 * tests check how mute and solo decide which rows sound and how writes are stored and counted in
 * the track revision. They check which edits are refused, with what message, and that a refused
 * edit changes nothing. Shared drum parts read and write only their own pad, and the settings are
 * stored on the kit track. Display names and the list of shown pitches follow the instrument,
 * sampler or stored name, and the save check validateStepRows refuses misplaced or invalid
 * entries.
 */
#include "document/patterns/StepRows.h"

#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::refusalOf;

// Looks the track up through Song::findTrack and throws instead of dereferencing a null result, so
// a bad id fails the test.
Track& trackNamed(Song& song, std::string_view id)
{
    auto* track = song.findTrack(id);
    if (track == nullptr)
        throw std::logic_error("no such track");
    return *track;
}

// The pattern song's first track, addressed as "t1", is the MIDI instrument. The added audio track
// serves as a target that edits must refuse.
Song melodicSong()
{
    auto song = test::patternSong();
    song.tracks.push_back(test::audioTrack("audio"));
    return song;
}

// A built-in multi-mode synth set to drum mode. The display-name test uses it to show that its own
// pad names are used, for example "Closed Hat" on 42.
PluginState soundLabDrums()
{
    PluginState synth;
    synth.id = "multimode";
    synth.name = "Multi-mode synth";
    synth.format = "Quillvane";
    synth.identifier = tests::drumModeIdentifier;
    synth.instrument = true;
    return synth;
}

// Builds a type-1 sampler (a drum rack) whose pads keep the order given. An empty name gives an
// unnamed pad.
SamplerState drumRack(std::vector<std::pair<std::int32_t, std::string>> pads)
{
    SamplerState rack;
    rack.type = 1;
    for (auto& [note, name] : pads)
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = std::move(name);
        rack.pads.push_back(std::move(pad));
    }
    return rack;
}

// Before anything is soloed, every row without a mute sounds. After a solo only soloed rows sound,
// and a row that is both muted and soloed stays silent.
TEST(StepRows, SoloSilencesEveryUnsoloedRowAndMuteWinsOverSolo)
{
    auto song = melodicSong();
    const auto& track = song.tracks[0];
    EXPECT_TRUE(setStepRowMuted(song, "t1", 40, true));
    auto audible = audibleStepRows(song, track);
    EXPECT_FALSE(audible[40]);
    EXPECT_TRUE(audible[41]) << "a row without settings sounds while nothing is soloed";

    EXPECT_TRUE(setStepRowSolo(song, "t1", 60, true));
    // The settings are, in order, name, muted and solo, as the muted constant below also shows.
    EXPECT_TRUE(setStepRowSettings(song, "t1", 62, { "", true, true }));
    audible = audibleStepRows(song, track);
    EXPECT_TRUE(audible[60]);
    EXPECT_FALSE(audible[62]) << "muted and soloed";
    EXPECT_FALSE(audible[41]) << "an unsoloed row without settings";
    EXPECT_FALSE(audible[40]);

    // Song::isStepRowAudible must agree with the 128-entry vector for every pitch. Out-of-range
    // pitches answer false rather than being refused.
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
        EXPECT_EQ(song.isStepRowAudible(track, pitch), audible[static_cast<std::size_t>(pitch)]) << pitch;
    EXPECT_FALSE(song.isStepRowAudible(track, -1));
    EXPECT_FALSE(song.isStepRowAudible(track, 128));
}

TEST(StepRows, WritingDefaultsRemovesTheEntryAndUnchangedWritesLeaveTheRevision)
{
    auto song = melodicSong();
    EXPECT_TRUE(setStepRowName(song, "t1", 60, "Lead"));
    // The first real change raises the revision from 0 to 1.
    EXPECT_EQ(song.tracks[0].revision, 1u);
    ASSERT_EQ(song.tracks[0].stepRows.count(60), 1u);
    EXPECT_EQ(stepRowSettings(song, "t1", 60).name, "Lead");

    // Writing the same name again returns false and leaves the revision at 1.
    EXPECT_FALSE(setStepRowName(song, "t1", 60, "Lead"));
    EXPECT_EQ(song.tracks[0].revision, 1u);

    // Writing all-default settings erases the map entry instead of storing defaults, and it still
    // counts as a change (revision 2). Reading a pitch without an entry then gives the defaults.
    EXPECT_TRUE(setStepRowSettings(song, "t1", 60, {}));
    EXPECT_TRUE(song.tracks[0].stepRows.empty());
    EXPECT_EQ(song.tracks[0].revision, 2u);
    EXPECT_EQ(stepRowSettings(song, "t1", 60), StepRowSettings {});

    // At the largest revision the write is refused before anything is stored, so the row map stays
    // empty.
    song.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusalOf([&] { setStepRowMuted(song, "t1", 61, true); }),
              "The track revision limit was reached.");
    EXPECT_TRUE(song.tracks[0].stepRows.empty());
}

TEST(StepRows, EditsRefuseLockedFrozenAndMisdirectedTargets)
{
    const auto base = melodicSong();
    // Each call copies the base song, applies the setup, and checks that the refused write left
    // the song exactly as it was before.
    const auto refusalFor = [&](const std::function<void(Song&)>& prepare, std::string_view trackId,
                                std::int32_t pitch, const StepRowSettings& settings)
    {
        auto song = base;
        prepare(song);
        const auto before = song;
        const auto refusal = refusalOf([&] { setStepRowSettings(song, trackId, pitch, settings); });
        EXPECT_EQ(song, before) << "a refused edit changes nothing";
        return refusal;
    };
    const auto none = [](Song&) {};
    const StepRowSettings muted { "", true, false };

    // The lock check comes before the check for an unchanged value: writing defaults to an empty
    // row would change nothing, but it is still refused.
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[0].locked = true; }, "t1", 60, {}),
              "Unlock or unfreeze the instrument before changing its step rows.")
        << "even a write that changes nothing";
    EXPECT_EQ(refusalFor(
                  [](Song& s)
                  {
                      Section section;
                      section.id = "s";
                      section.locked = true;
                      s.sections.push_back(section);
                  },
                  "t1", 60, muted),
              "Unlock sections before changing rows across the instrument.");
    EXPECT_EQ(refusalFor(
                  [](Song& s)
                  {
                      FrozenTrackLink link;
                      link.sourceTrackId = "t1";
                      s.frozenTracks.push_back(link);
                  },
                  "t1", 60, muted),
              "Unfreeze the instrument before changing its step rows.");
    // Pitches just outside 0–127 on either side are refused.
    EXPECT_EQ(refusalFor(none, "t1", 128, muted), "Step row pitch must be between 0 and 127.");
    EXPECT_EQ(refusalFor(none, "t1", -1, muted), "Step row pitch must be between 0 and 127.");
    // An audio track and an unknown id get the same message.
    EXPECT_EQ(refusalFor(none, "audio", 60, muted), "Select an existing MIDI instrument track.");
    EXPECT_EQ(refusalFor(none, "nobody", 60, muted), "Select an existing MIDI instrument track.");
}

TEST(StepRows, NamesAreOneLineOfAtMost128Bytes)
{
    auto song = melodicSong();
    // Exactly 128 bytes are accepted, and a two-byte UTF-8 sequence is accepted too. The limit
    // counts bytes.
    EXPECT_TRUE(setStepRowName(song, "t1", 60, std::string(128, 'x')));
    EXPECT_TRUE(setStepRowName(song, "t1", 61, "Caf\xC3\xA9"));
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "t1", 62, std::string(129, 'x')); }),
              "A project text field exceeds its 128 byte limit.");
    // Tab, newline, DEL, an embedded NUL and a lone UTF-8 lead byte are each refused. The NUL
    // string is built with an explicit length of 3 so the NUL stays inside it.
    for (const std::string& bad :
         std::vector<std::string> { "a\tb", "a\nb", "a\x7F", std::string("a\0b", 3), "\xC3" })
    {
        const auto refusal = refusalOf([&] { setStepRowName(song, "t1", 62, bad); });
        EXPECT_FALSE(refusal.empty()) << bad;
    }
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "t1", 62, "a\tb"); }),
              "A step row name must be a single line without control characters.");
    // NUL and bad UTF-8 have their own messages, separate from the general control-character
    // message.
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "t1", 62, std::string("a\0b", 3)); }),
              "Project text cannot contain NUL bytes.");
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "t1", 62, "\xC3"); }),
              "Project text must contain valid UTF-8.");
}

TEST(StepRows, SplitPartsEditOnlyTheirPadOnTheKitTrack)
{
    auto song = test::splitKitSong();
    // The kick part owns pad 36, so both reading and writing pad 38 through it are refused.
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "kick", 38, "x"); }),
              "This drum part controls only its named pad.");
    EXPECT_EQ(refusalOf([&] { (void)stepRowSettings(song, "kick", 38); }),
              "This drum part controls only its named pad.");

    // A name written through the part is stored on the kit track and raises the kit's revision.
    // The part's own map stays empty, and the part still shows the name.
    EXPECT_TRUE(setStepRowName(song, "kick", 36, "Big kick"));
    EXPECT_EQ(trackNamed(song, "kit").stepRows.at(36).name, "Big kick");
    EXPECT_EQ(trackNamed(song, "kit").revision, 1u);
    EXPECT_TRUE(trackNamed(song, "kick").stepRows.empty());
    EXPECT_EQ(stepRowDisplayName(song, trackNamed(song, "kick"), 36), "Big kick");

    // A locked part blocks a change of its own pad and any solo change, which reaches every pad.
    trackNamed(song, "snare").locked = true;
    // The kit can still rename pad 36 while the snare part is locked. Only the locked part's pad
    // 38 and solo changes, which reach every pad, are refused.
    EXPECT_TRUE(setStepRowName(song, "kit", 36, "Kick 2"));
    EXPECT_EQ(refusalOf([&] { setStepRowName(song, "kit", 38, "Snare 2"); }),
              "Unlock this drum part before changing its step row.");
    EXPECT_EQ(refusalOf([&] { setStepRowSolo(song, "kit", 36, true); }),
              "Unlock this drum part before changing its step row.");
    EXPECT_EQ(refusalOf([&] { setStepRowSolo(song, "kick", 36, true); }),
              "Unlock this drum part before changing its step row.");

    // A part lists only its own pad pitch.
    EXPECT_EQ(stepRowPitches(song, trackNamed(song, "snare")), (std::vector<std::int32_t> { 38 }));
}

TEST(StepRows, APartWhoseKitTrackIsGoneIsSilentAndCannotBeEdited)
{
    auto song = test::splitKitSong();
    // The first track of the split-kit song is the kit owner, so this leaves the parts without
    // their kit.
    song.tracks.erase(song.tracks.begin());
    const auto& kick = trackNamed(song, "kick");
    const auto audible = audibleStepRows(song, kick);
    EXPECT_TRUE(std::none_of(audible.begin(), audible.end(), [](bool a) { return a; }));
    EXPECT_FALSE(song.isStepRowAudible(kick, 36));
    // With no kit the part falls back to the plain note name of pad 36.
    EXPECT_EQ(stepRowDisplayName(song, kick, 36), "C2");
    EXPECT_EQ(refusalOf([&] { setStepRowMuted(song, "kick", 36, true); }),
              "The shared drum instrument is missing.");

    auto unsplit = test::splitKitSong();
    // A kit track that is no longer marked as a shared kit counts as missing in the same way.
    unsplit.tracks[0].sharedKit = false;
    EXPECT_EQ(refusalOf([&] { (void)stepRowSettings(unsplit, "kick", 36); }),
              "The shared drum instrument is missing.");
}

TEST(StepRows, DisplayNamesFollowTheInstrument)
{
    auto song = melodicSong();
    auto& track = song.tracks[0];
    // Note names put middle C, 60, at C4, so 0 is C-1 and 127 is G9. Sharps are spelled with #.
    EXPECT_EQ(stepRowDisplayName(song, track, 60), "C4");
    EXPECT_EQ(stepRowDisplayName(song, track, 0), "C-1");
    EXPECT_EQ(stepRowDisplayName(song, track, 127), "G9");
    EXPECT_EQ(stepRowDisplayName(song, track, 61), "C#4");
    EXPECT_EQ(refusalOf([&] { (void)stepRowDisplayName(song, track, 128); }),
              "Step row pitch must be between 0 and 127.");

    track.instrument = test::drumSynth();
    // The drum synth names only pads 36–51. Pitch 52 falls back to its note name, and so does
    // every pitch once the synth is bypassed.
    EXPECT_EQ(stepRowDisplayName(song, track, 38), "Snare");
    EXPECT_EQ(stepRowDisplayName(song, track, 36), "Kick");
    EXPECT_EQ(stepRowDisplayName(song, track, 51), "Ride");
    EXPECT_EQ(stepRowDisplayName(song, track, 52), "E3");
    track.instrument->bypassed = true;
    EXPECT_EQ(stepRowDisplayName(song, track, 38), "D2");

    track.instrument = soundLabDrums();
    EXPECT_EQ(stepRowDisplayName(song, track, 42), "Closed Hat");

    track.instrument.reset();
    track.sampler = drumRack({ { 54, "Tambourine" }, { 36, "" } });
    // A named rack pad shows its name. An unnamed pad shows the note name.
    EXPECT_EQ(stepRowDisplayName(song, track, 54), "Tambourine");
    EXPECT_EQ(stepRowDisplayName(song, track, 36), "C2") << "an unnamed pad";
    // Once any instrument is loaded it plays instead of the rack, so the rack's pad names no
    // longer apply.
    track.instrument = PluginState {};
    track.instrument->name = "Some synth";
    EXPECT_EQ(stepRowDisplayName(song, track, 54), "F#3") << "an instrument plays instead of the rack";

    // A stored row name overrides every other source.
    track.stepRows[54].name = "Tamb";
    EXPECT_EQ(stepRowDisplayName(song, track, 54), "Tamb");
}

TEST(StepRows, PitchesListTheInstrumentsRowsPlusWhatIsStoredOrPlayed)
{
    auto song = melodicSong();
    auto& track = song.tracks[0];
    // A melodic instrument lists all 128 pitches.
    EXPECT_EQ(stepRowPitches(song, track).size(), 128u);

    track.instrument = test::drumSynth();
    std::vector<std::int32_t> expected;
    for (std::int32_t pitch = 36; pitch <= 51; ++pitch)
        expected.push_back(pitch);
    EXPECT_EQ(stepRowPitches(song, track), expected);

    auto pattern = test::makePattern("p", 3840);
    pattern.notes = { test::patternNote(0, 10, 60), test::patternNote(0, 10, 127) };
    song.patterns.push_back(pattern);
    auto clip = test::makeClip("c", "p", 0, 3840);
    // The same clip placed twice gives 62 only once. Pitch 129 is out of range and is dropped.
    clip.transpose = 2; // 62 and 129, which is left out
    track.midiClips = { clip, clip };
    track.notes = { test::patternNote(0, 10, 30) };
    track.stepRows[100].muted = true;
    auto shown = test::makePattern("shown", 3840);
    shown.notes = { test::patternNote(0, 10, 70) };
    // The expected list is sorted and free of duplicates. It has the track's own note 30, the drum
    // synth's 36–51, 62 from the clips, 70 from the shown pattern, and 100 from the stored row.
    expected = { 30 };
    for (std::int32_t pitch = 36; pitch <= 51; ++pitch)
        expected.push_back(pitch);
    expected.insert(expected.end(), { 62, 70, 100 });
    EXPECT_EQ(stepRowPitches(song, track, &shown), expected);

    track.instrument.reset();
    track.sampler = drumRack({ { 54, "Tambourine" }, { 40, "" } });
    track.notes.clear();
    track.midiClips.clear();
    // The rack contributes its pad notes 40 and 54, listed in ascending order, plus the stored row
    // 100.
    EXPECT_EQ(stepRowPitches(song, track), (std::vector<std::int32_t> { 40, 54, 100 }));
}

TEST(StepRows, SaveCheckRefusesMisplacedOrInvalidRows)
{
    const auto refusalFor = [](const std::function<void(Song&)>& change)
    {
        // Each case gets a fresh split-kit song with an audio track appended at index 3. Index 0
        // is the kit owner and index 1 is a drum part.
        auto song = test::splitKitSong();
        song.tracks.push_back(test::audioTrack("audio"));
        change(song);
        return refusalOf([&] { song.validateStepRows(); });
    };
    // Settings stored on the kit owner itself are valid.
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[0].stepRows[36].name = "Kick"; }), "");
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[3].stepRows[36].muted = true; }),
              "Step row settings belong to the MIDI instrument, not an audio track or shared drum part.");
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[1].stepRows[36].muted = true; }),
              "Step row settings belong to the MIDI instrument, not an audio track or shared drum part.");
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[0].stepRows[128].muted = true; }),
              "Step row pitch must be between 0 and 127.");
    EXPECT_EQ(refusalFor([](Song& s) { s.tracks[0].stepRows[60].name = "a\nb"; }),
              "A step row name must be a single line without control characters.");
    EXPECT_EQ(refusalFor(
                  [](Song& s)
                  {
                      for (std::int32_t pitch = 0; pitch < 128; ++pitch)
                          s.tracks[0].stepRows[pitch].muted = true;
                  }),
              "");
    // This adds a 129th entry under key -1. The count rule is reported, not the invalid pitch.
    EXPECT_EQ(refusalFor(
                  [](Song& s)
                  {
                      for (std::int32_t pitch = -1; pitch < 128; ++pitch)
                          s.tracks[0].stepRows[pitch].muted = true;
                  }),
              "An instrument may contain at most 128 step row settings.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

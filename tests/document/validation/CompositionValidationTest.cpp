/*
 * Checks validateComposition against hand-built songs by comparing the full, ordered list of error
 * and warning messages it returns. Each case starts from soundSong, an eight-bar song with no
 * findings, changes one thing, and expects exact texts, so the order in which findings are emitted
 * is part of what is tested. Later tests cover note overlaps by track role and region, the early
 * stop on an excessive note count, the order in which validator groups report their first refusal,
 * shared kit pads, and meters that fail without throwing.
 */
#include "document/validation/CompositionValidation.h"

#include "document/support/AudioClipServicesDouble.h"
#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quillvane
{

// gtest finds this printer by argument-dependent lookup, so a failing EXPECT_EQ shows each message
// as error "..." or warning "..." rather than raw bytes.
void PrintTo(const CompositionMessage& message, std::ostream* out)
{
    *out << (message.isError ? "error \"" : "warning \"") << message.text << '"';
}

namespace QUILLVANE_FILE_LOCAL
{

using test::patternNote;

// The brace list fills text and then isError, so error and warning differ only in that flag.
CompositionMessage error(std::string text)
{
    return { std::move(text), true };
}

CompositionMessage warning(std::string text)
{
    return { std::move(text), false };
}

// Eight 4/4 bars with one chord per bar and one "Lead" track (monophonic role), sound as it is.
Song soundSong()
{
    Song song;
    // The too-long case below puts the 120,000-quarter limit at 115,200,000 ticks, which is 960
    // ticks per quarter. A 4/4 bar is then 3840 ticks, and eight bars end at tick 30,720, the
    // bound later cases write as 8 * 3840.
    song.arrangementBars = 8;
    for (std::int32_t bar = 0; bar < 8; ++bar)
    {
        Chord chord;
        chord.bar = bar;
        chord.rootPitchClass = 9;
        chord.pitches = { 57, 60, 64 };
        song.chords.push_back(chord);
    }
    auto track = test::midiTrack("t1");
    track.name = "Lead";
    song.tracks.push_back(track);
    return song;
}

Track& lead(Song& song)
{
    // There is no bounds check, so this may only be used while the song still has a track.
    return song.tracks[0];
}

// Expected texts are compared byte for byte, so any rewording of a validator message must be
// mirrored here.
const std::string noteWarningSamePitch =
    "Lead: overlapping notes of the same pitch are preserved; receiving instruments may interpret retriggers "
    "differently.";
const std::string noteWarningRegions = "Lead: overlapping MIDI regions share pitches; the receiving "
                                       "instrument determines voice retrigger behavior.";
const std::string noteWarningMonophonic =
    "Lead: overlapping voices conflict with this role's monophonic default; review imported or locked notes.";
const std::string invalidNote = "Lead: a note has invalid pitch, velocity, duration, or song boundaries.";
const std::string chordWarning =
    "The chord lane does not declare one chord per bar; missing bars use the previous "
    "harmony, or the selected tonic before the first chord.";

TEST(CompositionValidation, ASoundSongHasNoFindings)
{
    EXPECT_EQ(validateComposition(soundSong()), std::vector<CompositionMessage> {});
}

TEST(CompositionValidation, FindingsOfTheSongItself)
{
    // Each case edits a fresh soundSong and lists every finding it expects, in emitted order. An
    // empty list means the change is sound.
    struct Case
    {
        const char* what;
        std::function<void(Song&)> change;
        std::vector<CompositionMessage> findings;
    };
    const auto section = [](std::string id, std::string name, std::int32_t startBar, std::int32_t bars)
    {
        Section s;
        s.id = std::move(id);
        s.name = std::move(name);
        s.startBar = startBar;
        s.bars = bars;
        return s;
    };
    const std::vector<Case> cases = {
        { "no tracks", [](Song& s) { s.tracks.clear(); }, { error("A project supports 1\u201364 tracks.") } },
        { "65 tracks",
          [](Song& s)
          {
              // The loop adds t2 through t65 beside the existing lead, which makes 65 tracks, one
              // above the limit.
              for (int i = 2; i <= 65; ++i)
                  s.tracks.push_back(test::midiTrack("t" + std::to_string(i)));
          },
          { error("A project supports 1\u201364 tracks.") } },
        { "no length at all",
          [](Song& s)
          {
              // With zero bars and no chords, only the missing-sections error appears and the
              // chord-lane warning does not.
              s.arrangementBars = 0;
              s.chords.clear();
          },
          { error("The arrangement has no sections.") } },
        { "negative bars",
          [](Song& s)
          {
              s.arrangementBars = -1;
              s.chords.clear();
          },
          { error("Invalid arrangement length.") } },
        { "too long",
          [](Song& s)
          {
              // One tick past 115,200,000 crosses the limit. With the chords cleared, the
              // chord-lane warning follows the length error.
              s.explicitEndTick = 115'200'001;
              s.chords.clear();
          },
          { error("The arrangement exceeds the supported 120,000-quarter-note limit."),
            warning(chordWarning) } },
        { "sections in order",
          [&](Song& s) {
              // Intro covers bars 0–3 and Verse starts at bar 4, so the sections follow each other
              // without a gap and nothing is reported.
              s.sections = { section("a", "Intro", 0, 4), section("b", "Verse", 4, 4) };
          },
          {} },
        { "sections out of order",
          [&](Song& s) {
              // When the sections are listed out of order, both are reported by name, in list
              // order.
              s.sections = { section("b", "Verse", 4, 4), section("a", "Intro", 0, 4) };
          },
          { error("Section Verse has a gap, overlap, or is out of order."),
            error("Section Intro has a gap, overlap, or is out of order.") } },
        { "broken section fields",
          [&](Song& s)
          {
              // A zero-bar section fails its boundaries. Reusing id a for Verse adds the
              // uniqueness error, which comes after the field errors.
              auto bad = section("a", "Intro", 0, 0);
              bad.kind = 7;
              bad.energy = 1.5f;
              s.sections = { bad, section("a", "Verse", 0, 8) };
          },
          { error("Section Intro has invalid bar boundaries."), error("Section kind is invalid."),
            error("Section energy is outside 0\u20131."),
            error("Section IDs must be nonempty and unique.") } },
        { "tempo, scale and key",
          [](Song& s)
          {
              s.settings.tempo = std::numeric_limits<double>::infinity();
              s.settings.scaleId = 10;
              s.settings.key = 12;
          },
          { error("Tempo must be a positive finite value."), error("Choose a supported musical scale."),
            error("The key must be a pitch class from 0 to 11.") } },
        { "tempo points",
          [](Song& s)
          {
              TempoPoint a;
              a.tick = 960;
              TempoPoint same = a;
              TempoPoint earlier;
              earlier.tick = 480;
              TempoPoint after = earlier;
              after.tick = 500; // compared with the failing point's tick
              TempoPoint zero;
              zero.tick = 600;
              zero.bpm = 0.0;
              s.tempos = { a, same, earlier, after, zero };
          },
          { error("The tempo timeline contains an invalid or unsorted event."),
            error("The tempo timeline contains an invalid or unsorted event.") } },
        { "duplicate chord at tick 0",
          [](Song& s)
          {
              // Moving the second chord onto bar 0 at tick 0 yields only the duplicate error,
              // without the one-chord-per-bar warning.
              s.chords[1].bar = 0;
              s.chords[1].tick = 0;
          },
          { error("The chord lane contains an invalid or duplicate chord.") } },
        { "chords out of order and out of range",
          [](Song& s)
          {
              // Findings come chord by chord in lane order, and each of the two out-of-range
              // pitches adds its own message. Tick 8 * 3840 is the end of the eight bars.
              s.chords[3].bar = 1;
              s.chords[4].pitches = { 128, -1 };
              s.chords[5].tick = 8 * 3840;
          },
          { error("The chord lane is out of chronological order."),
            error("The chord lane contains an invalid or duplicate chord."),
            error("A chord pitch is outside the MIDI range."),
            error("A chord pitch is outside the MIDI range."),
            error("The chord lane contains an invalid or duplicate chord."),
            error("The chord lane is out of chronological order.") } },
        { "seven chords in eight bars", [](Song& s) { s.chords.pop_back(); }, { warning(chordWarning) } },
        { "track fields",
          [](Song& s)
          {
              // The pushed copy keeps the lead's id and name. Its id clash therefore fails both
              // uniqueness checks, and its own errors still read "Lead:".
              s.tracks.push_back(lead(s));
              auto& copy = s.tracks.back();
              copy.role = 8;
              copy.midiChannel = -1;
              copy.gain = 1.5f; // no upper bound here
              copy.pan = -1.5f;
          },
          { error("Track and routing node IDs must be nonempty and unique."),
            error("Track IDs must be nonempty and unique."), error("Lead: invalid musical role."),
            error("Lead: invalid MIDI routing or program."), error("Lead: invalid mix values.") } },
        { "bad controllers and phrases each count",
          [](Song& s)
          {
              // Each failing controller and phrase adds its own finding, rather than one finding
              // per track.
              lead(s).controllers = { test::controllerEvent(-1, 1, 1), test::controllerEvent(0, 128, 1),
                                      test::controllerEvent(8 * 3840, 1, 127) };
              lead(s).phrases = { Phrase { 0, 0, "", "" }, Phrase { 30'000, 721, "", "" } };
          },
          { error("Lead: invalid controller event."), error("Lead: invalid controller event."),
            error("Lead: invalid phrase boundaries."), error("Lead: invalid phrase boundaries.") } },
    };
    for (const auto& c : cases)
    {
        auto song = soundSong();
        c.change(song);
        EXPECT_EQ(validateComposition(song), c.findings) << c.what;
    }
}

TEST(CompositionValidation, NoteAnalysis)
{
    struct Case
    {
        const char* what;
        std::int32_t role;
        std::vector<Note> notes;
        std::vector<CompositionMessage> findings;
    };
    // Overlaps between notes of different regions give the region warning. Overlaps within one
    // region, or against a note with no region, give the same-pitch warning.
    const auto inRegion = [](Note note, std::string region)
    {
        note.regionId = std::move(region);
        return note;
    };
    const auto velocity = [](Note note, std::int32_t value)
    {
        // Velocity 0 is one of the ways the invalid-notes case makes a note invalid.
        note.velocity = value;
        return note;
    };
    constexpr std::int32_t pad = 4;
    constexpr std::int32_t bass = 3;
    // The touching case shows that patternNote takes start, length and pitch: a note at 0 with
    // length 960 ends where the next one starts, and that is not an overlap. Three overlapping
    // notes of one pitch still give a single warning. The bass role warns on overlapping different
    // pitches, while the pad role does not.
    const std::vector<Case> cases = {
        { "overlapping C4s warn once",
          pad,
          { patternNote(0, 960, 60), patternNote(480, 960, 60), patternNote(500, 960, 60) },
          { warning(noteWarningSamePitch) } },
        { "same pitch in another region",
          pad,
          { inRegion(patternNote(0, 960, 60), "r2"), inRegion(patternNote(480, 960, 60), "r1") },
          { warning(noteWarningRegions) } },
        { "same pitch in its own region",
          pad,
          { inRegion(patternNote(0, 960, 60), "r1"), inRegion(patternNote(480, 960, 60), "r1") },
          { warning(noteWarningSamePitch) } },
        { "region note over a note without region",
          pad,
          { patternNote(0, 960, 60), inRegion(patternNote(480, 960, 60), "r1") },
          { warning(noteWarningSamePitch) } },
        { "a bass chord",
          bass,
          { patternNote(0, 960, 40), patternNote(0, 960, 47) },
          { warning(noteWarningMonophonic) } },
        { "the same chord on a pad", pad, { patternNote(0, 960, 40), patternNote(0, 960, 47) }, {} },
        { "touching notes do not overlap", bass, { patternNote(0, 960, 40), patternNote(960, 960, 40) }, {} },
        { "invalid notes give one error and take no part",
          pad,
          { velocity(patternNote(0, 960, 60), 0), velocity(patternNote(10, 960, 60), 0),
            patternNote(20, 10, 128), patternNote(8 * 3840 - 10, 11, 60), patternNote(100, 10, 60) },
          { error(invalidNote) } },
        { "a note ending at the song end", pad, { patternNote(8 * 3840 - 10, 10, 60) }, {} },
    };
    for (const auto& c : cases)
    {
        auto song = soundSong();
        lead(song).role = c.role;
        // In the invalid case, two velocity-0 notes, pitch 128 and a note ending at 30,721 (one
        // past 8 * 3840) give one error in total. The valid note at 100 overlaps two of them with
        // no warning, because invalid notes are left out of the overlap analysis.
        lead(song).notes = c.notes;
        EXPECT_EQ(validateComposition(song), c.findings) << c.what;
    }
}

TEST(CompositionValidation, ExcessiveNoteCountSkipsTheRestOfTheTrack)
{
    auto song = soundSong();
    // The notes are 2,000,001 copies, each invalid in start, length and pitch. Together with a bad
    // controller and a bad phrase they yield only the count error: past the count, nothing else on
    // the track is checked.
    lead(song).notes.assign(2'000'001, patternNote(-1, 0, 200));
    lead(song).controllers = { test::controllerEvent(-1, 1, 1) };
    lead(song).phrases = { Phrase { -1, 0, "", "" } };
    EXPECT_EQ(validateComposition(song),
              (std::vector<CompositionMessage> { error("Lead: excessive note count.") }));
}

TEST(CompositionValidation, ValidatorGroupsReportTheirFirstRefusalInOrder)
{
    auto song = soundSong();
    // A routing cycle between two buses...
    RoutingNode one;
    one.id = "bus-1";
    // The two buses output to each other, which makes the feedback cycle reported third.
    one.outputTarget = "bus-2";
    RoutingNode two;
    two.id = "bus-2";
    two.outputTarget = "bus-1";
    song.routingNodes = { one, two };
    // ...hides a lane on a missing track and a broken frozen pair, but not a pattern error.
    AutomationLane lane;
    lane.id = "lane";
    lane.targetId = "gone";
    song.automationLanes.push_back(lane);
    FrozenTrackLink frozen;
    song.frozenTracks.push_back(frozen);
    // The clip names a pattern the song lacks, so it draws the pattern error, which the cycle does
    // not hide.
    song.tracks[0].midiClips.push_back(test::makeClip("c", "missing", 0, 3840));
    // A loop from 0 to 0 is empty and fails the loop check, which is reported second.
    song.loopRange = TimelineLoopRange { 0, 0 };

    // These test doubles supply the refusal texts reported by the audio-clip and sampler checks,
    // which fixes the first and fourth findings.
    tests::AudioClipsRefusal audio("MIDI tracks cannot contain audio clips.");
    tests::SongSamplersRefusal samplers("A sampler must belong to a MIDI instrument track.");
    const auto findings = validateComposition(song);
    // Only the first five positions are pinned. Further findings may follow, but none may mention
    // the automation lane or the frozen link while the cycle stands.
    ASSERT_GE(findings.size(), 5u);
    EXPECT_EQ(findings[0], error("MIDI tracks cannot contain audio clips."));
    EXPECT_EQ(findings[1], error("The custom loop must be a nonempty range inside the song."));
    EXPECT_EQ(findings[2], error("Routing would create an audio or sidechain feedback cycle."));
    EXPECT_EQ(findings[3], error("A sampler must belong to a MIDI instrument track."));
    EXPECT_EQ(findings[4], error("A MIDI clip references a missing pattern."));
    for (const auto& finding : findings)
    {
        // Leaving out the first letter matches both the capitalised and the lower-case form.
        EXPECT_EQ(finding.text.find("utomation"), std::string::npos) << finding.text;
        EXPECT_EQ(finding.text.find("rozen"), std::string::npos) << finding.text;
    }

    // Clearing bus-2's output target breaks the cycle, and the automation finding then takes index
    // 2.
    song.routingNodes[1].outputTarget.clear();
    const auto unhidden = validateComposition(song);
    ASSERT_GE(unhidden.size(), 3u);
    EXPECT_EQ(unhidden[2], error("Automation references a missing track/bus."));
}

TEST(CompositionValidation, SharedKitRefusalsAreReported)
{
    auto song = test::splitKitSong();
    // 128 is outside the MIDI note range 0–127, so the second track's pad fails the shared-kit
    // check, which is reported first.
    song.tracks[1].padNote = 128;
    const auto findings = validateComposition(song);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0], error("Shared drum pads must be unique and valid."));
}

TEST(CompositionValidation, InvalidSongMetersBecomeAFindingInsteadOfAThrow)
{
    auto song = soundSong();
    // These meter values make the song's meter handling fail. The validator must turn that into a
    // final error mentioning meter instead of letting it escape.
    song.meters = { MeterPoint { 0, 3, 5, {} } };
    song.explicitEndTick = 8 * 3840;
    Section intro;
    intro.id = "a";
    intro.name = "Intro";
    song.sections = { intro };
    std::vector<CompositionMessage> findings;
    // If validateComposition throws, ASSERT_NO_THROW stops the test before the findings are
    // inspected.
    ASSERT_NO_THROW(findings = validateComposition(song));
    ASSERT_FALSE(findings.empty());
    EXPECT_TRUE(findings.back().isError);
    EXPECT_NE(findings.back().text.find("meter"), std::string::npos) << findings.back().text;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

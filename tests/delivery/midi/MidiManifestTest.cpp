/*
 * Checks the text buildMidiManifest writes for a song and an export selection. The tests cover the
 * fixed layout and member order, locale-independent number formatting and JSON string quoting.
 * They also cover how a selection changes the range, timing and track members, and how tempo,
 * chord, history, effect, step-row and clip records appear. member reads one top-level value,
 * relying on each top-level member sitting on its own line at a two-space indent. Most tests start
 * from sampleSong and change only the fields under test.
 */
#include "delivery/midi/MidiManifest.h"

#include "delivery/midi/MidiExportTestSongs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A default selection exports the whole song.
std::string manifestOf(const Song& song, MidiExportSelection selection = {})
{
    return buildMidiManifest(song, selection);
}

// The value text of a top-level member ("  "key": value,").
std::string member(const std::string& manifest, const std::string& key)
{
    // The leading newline and two-space indent aim the search at top-level members; a missing key
    // gives "<missing>", which no expectation accepts.
    const std::string start = "\n  \"" + key + "\": ";
    const std::size_t at = manifest.find(start);
    if (at == std::string::npos)
        return "<missing>";
    const std::size_t from = at + start.size();
    // If no newline follows, end is npos and substr takes the rest of the text.
    std::size_t end = manifest.find('\n', from);
    std::string value = manifest.substr(from, end - from);
    if (!value.empty() && value.back() == ',')
        value.pop_back();
    return value;
}

Song sampleSong()
{
    Song song = test::exportSong({ test::midiTrack("Drums", 9, { test::exportNote(0, 240, 36) }),
                                   test::exportAudioTrack("Vocals"),
                                   test::midiTrack("Bass", 1, { test::exportNote(0, 480, 40) }) });
    // One default tempo point, whose BPM the later expectations show as 120.
    song.tempos = { TempoPoint {} };
    return song;
}

TEST(MidiManifestTest, LaysTheTextOutExactly)
{
    Song song = sampleSong();
    // A float: widened to double and printed with seventeen significant digits, it reads
    // 0.69999998807907104.
    song.settings.energy = 0.7f;
    const std::string text = manifestOf(song);
    // rfind from position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"Quillvane MIDI manifest\",\n  \"version\": 5,\n", 0), 0U);
    EXPECT_NE(text.find("\n  \"sections\": [\n  ],\n"), std::string::npos) << "an empty block array";
    EXPECT_EQ(member(text, "ppq"), "960");
    EXPECT_EQ(member(text, "meter"), "[4, 4]");
    EXPECT_EQ(member(text, "scale"), "\"natural-minor\"");
    EXPECT_EQ(member(text, "minor"), "true");
    EXPECT_EQ(member(text, "seed"), "\"20260911\"");
    EXPECT_EQ(member(text, "tempoMode"), "\"map\"");
    EXPECT_EQ(member(text, "initialBpm"), "120");
    EXPECT_EQ(
        member(text, "notes"),
        "\"MIDI exports audible step rows and deterministic note probability/repeats, Read-mode MIDI "
        "CC/pitch-bend automation and program numbers; pitch ramps use the playback 10-tick schedule. MIDI "
        "port/channel routing is recorded per track. Preview sounds, mix and effects are not DAW presets. "
        "Audio tracks are omitted from MIDI; export WAV to preserve their sound. Plug-in identities and "
        "audio clip locations are reference metadata; binary state remains in the local project. Selection "
        "notes are clipped at boundaries.\"");
    EXPECT_NE(member(text, "generation").find("\"energy\": 0.69999998807907104"), std::string::npos);
    // Tracks are numbered from 1 in song order, the audio track included.
    EXPECT_NE(text.find("\"tracks\": [\n    {\"index\": 1, \"id\": \"Drums\""), std::string::npos);
    EXPECT_NE(text.find("},\n    {\"index\": 2, \"id\": \"Vocals\""), std::string::npos);
    EXPECT_NE(text.find("}\n  ]\n}\n"), std::string::npos);
}

TEST(MidiManifestTest, FormatsNumbersWithSeventeenDigitsWhateverTheLocale)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    const std::locale previousGlobal = std::locale::global(std::locale());
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        // A thousands separator and grouping as well, so a locale-aware formatter would write
        // 1234567.5 as 1.234.567,5.
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8" })
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
            break;
    // The expected texts match printf's %.17g: 0.1 needs all seventeen digits, 120 and 1234567.5
    // drop trailing zeros, and very small or large values switch to an exponent.
    for (const Case& c : { Case { 120.0, "120" }, Case { 0.1, "0.10000000000000001" },
                           Case { 0.00001, "1.0000000000000001e-05" }, Case { 1234567.5, "1234567.5" },
                           Case { 1e17, "1e+17" }, Case { -0.5, "-0.5" } })
    {
        Song song = sampleSong();
        // Track 1 is the audio track; its clip's fadeInSeconds carries the number, and the
        // trailing comma in the search marks the end of the value.
        song.tracks[1].audioClips.push_back(AudioClip {});
        song.tracks[1].audioClips.back().fadeInSeconds = c.seconds;
        EXPECT_NE(manifestOf(song).find(std::string("\"fadeInSeconds\": ") + c.text + ","), std::string::npos)
            << c.text;
    }
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previousGlobal);
}

TEST(MidiManifestTest, QuotesTextsByteForByte)
{
    EXPECT_EQ(jsonQuoted("a\"b\\c\td\n/\x7f"), "\"a\\\"b\\\\c\\u0009d\\u000a/\x7f\"");
    EXPECT_EQ(jsonQuoted("\xc3\xa9"), "\"\xc3\xa9\"");
    Song song = sampleSong();
    song.title = "Say \"hi\"\\\t\xc3\xa9";
    EXPECT_EQ(member(manifestOf(song), "title"), "\"Say \\\"hi\\\"\\\\\\u0009\xc3\xa9\"");
}

TEST(MidiManifestTest, DescribesTheSelectedRangeAndTracks)
{
    Song song = sampleSong();
    // Meter changes from 4/4 to 3/4 and tempo from 120 to 90 BPM at tick 7680, where the selection
    // below starts.
    song.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 7680, 3, 4, {} } };
    TempoPoint slow;
    TempoPoint fast;
    fast.tick = 7680;
    fast.bpm = 90.0;
    song.tempos = { slow, fast };

    MidiExportSelection rebased;
    rebased.fromTick = 7680;
    rebased.toTick = 15360;
    rebased.rebase = true;
    std::string text = manifestOf(song, rebased);
    EXPECT_EQ(member(text, "sourceFromTick"), "7680");
    EXPECT_EQ(member(text, "sourceToTick"), "15360");
    EXPECT_EQ(member(text, "rebased"), "true");
    // Rebased, the end is measured from the selection start, 15360 - 7680 = 7680, and the initial
    // tempo and meter are those in force at tick 7680.
    EXPECT_EQ(member(text, "declaredEndTick"), "7680");
    EXPECT_EQ(member(text, "initialBpm"), "90");
    EXPECT_EQ(member(text, "meter"), "[3, 4]");

    rebased.rebase = false;
    text = manifestOf(song, rebased);
    // Without rebasing, the end stays in song ticks and timing starts from the song's first
    // points.
    EXPECT_EQ(member(text, "declaredEndTick"), "15360");
    EXPECT_EQ(member(text, "initialBpm"), "120");
    EXPECT_EQ(member(text, "meter"), "[4, 4]");

    MidiExportSelection third;
    // trackIndex counts from 0, so 2 selects Bass, which keeps its song-wide index 3 in the
    // manifest.
    third.trackIndex = 2;
    text = manifestOf(song, third);
    EXPECT_NE(text.find("{\"index\": 3, \"id\": \"Bass\""), std::string::npos);
    EXPECT_EQ(text.find("\"id\": \"Drums\""), std::string::npos);
    EXPECT_EQ(member(text, "meters"),
              "[{\"tick\": 0, \"numerator\": 4, \"denominator\": 4},{\"tick\": 7680, \"numerator\": 3, "
              "\"denominator\": 4}]")
        << "the whole song's points whatever the selection";

    text = manifestOf(song);
    const std::string vocals = text.substr(text.find("{\"index\": 2"));
    // The audio track stays listed with midiExported false although MIDI omits it.
    EXPECT_NE(vocals.find("\"kind\": \"audio\", \"midiExported\": false, \"midiChannel\": 1"),
              std::string::npos);
}

TEST(MidiManifestTest, WritesTheSongsRecordsInOrder)
{
    Song song = sampleSong();
    // Fixed mode takes initialBpm from settings.tempo, while the tempos member still lists all
    // three points with their curves.
    song.tempoMode = TempoMode::fixed;
    TempoPoint hold;
    hold.curve = TempoCurve::step;
    TempoPoint ramp;
    ramp.tick = 3840;
    ramp.curve = TempoCurve::linear;
    TempoPoint smooth;
    smooth.tick = 7680;
    smooth.curve = TempoCurve::smooth;
    song.tempos = { hold, ramp, smooth };
    song.settings.tempo = 97.0;
    // The chord's first field, 1, is written as bar 2, and the trailing -1 does not appear in the
    // written record.
    song.chords = { Chord { 1, 9, "Am", { 57, 60, 64 }, -1 } };
    song.generationHistory = { GenerationRecord { "m", "p", "s" } };
    PluginState effect;
    effect.id = "fx1";
    effect.name = "Quillvane EQ";
    effect.format = "Quillvane";
    effect.identifier = "quillvane.effect.eq";
    effect.bypassed = true;
    song.tracks[0].effects = { effect };
    song.tracks[0].stepRows[36] = StepRowSettings { "Kick", true, false };
    song.tracks[1].audioClips.push_back(AudioClip {});
    // NaN is not a JSON number, so the manifest writes null in its place.
    song.tracks[1].audioClips.back().gain = std::numeric_limits<float>::quiet_NaN();

    const std::string text = manifestOf(song);
    EXPECT_EQ(member(text, "tempoMode"), "\"fixed\"");
    EXPECT_EQ(member(text, "initialBpm"), "97") << "a fixed song plays at the project tempo";
    EXPECT_NE(member(text, "tempos")
                  .find("\"curve\": \"step\"},{\"tick\": 3840, \"bpm\": 120, \"curve\": \"linear\"}"),
              std::string::npos);
    EXPECT_NE(member(text, "tempos").find("\"curve\": \"smooth\""), std::string::npos);
    EXPECT_EQ(member(text, "chords"),
              "[{\"bar\": 2, \"rootPitchClass\": 9, \"symbol\": \"Am\", \"pitches\": [57,60,64]}]");
    EXPECT_EQ(member(text, "generationHistory"),
              "[{\"model\": \"m\", \"prompt\": \"p\", \"summary\": \"s\"}]");
    EXPECT_NE(
        text.find(
            "\"instrument\": null, \"effects\": [{\"id\": \"fx1\", \"name\": \"Quillvane EQ\", \"format\": "
            "\"Quillvane\", \"identifier\": \"quillvane.effect.eq\", \"bypassed\": true, \"instrument\": "
            "false}]"),
        std::string::npos);
    EXPECT_NE(
        text.find("\"stepRows\": [{\"pitch\": 36, \"name\": \"Kick\", \"muted\": true, \"solo\": false}]"),
        std::string::npos);
    EXPECT_NE(text.find("\"gain\": null"), std::string::npos) << "a non-finite number stays valid JSON";
    EXPECT_NE(text.find("\"tempoFollow\": null}"), std::string::npos);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

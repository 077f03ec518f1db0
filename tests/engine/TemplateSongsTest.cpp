/*
 * Checks that each factory project template builds the expected starting song, covering titles,
 * settings, tempo, tracks, patterns, shared return buses, sends, demo notes and generation
 * history, as well as the Loop Maker workspace. The fixture installs InstalledSongRules before
 * each test and puts the previous rules back afterwards, so songFromTemplate and makeLoopMakerSong
 * run against the rules the application uses. Helpers flatten notes and sends into tuples, so
 * whole patterns or send lists can be compared with one equality. The last test sends every
 * template and Loop Maker variant through the project check and a write-then-parse round trip of
 * the project text.
 */
#include "engine/InstalledSongRules.h"

#include "document/generators/LoopMaker.h"
#include "document/generators/ProjectTemplates.h"
#include "document/model/Song.h"
#include "document/patterns/PatternLookups.h"
#include "project/serialization/ProjectSerialization.h"
#include "project/serialization/ProjectText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The real factory sounds and the real project check, as the application installs them.
class TemplateSongsTest : public ::testing::Test
{
protected:
    // installSongRules hands back the rules it replaced; keeping them lets TearDown restore them,
    // so later tests in the same binary do not inherit these rules.
    void SetUp() override { previous = installSongRules(std::make_shared<InstalledSongRules>()); }
    void TearDown() override { installSongRules(previous); }

private:
    // The rules that were active before SetUp, held only so TearDown can reinstall them.
    std::shared_ptr<const SongRules> previous;
};

// Returns the first track whose display name matches exactly. It throws instead of returning an
// end iterator, so a missing track fails the test with its name rather than reading past the list.
const Track& trackNamed(const Song& song, const std::string& name)
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& track) { return track.name == name; });
    if (found == song.tracks.end())
        throw std::runtime_error("no track " + name);
    return *found;
}

// Every musical field of a note; ids are left out because the template pattern edit draws them
// from the clock.
using MusicalNote = std::tuple<std::int64_t, std::int64_t, std::int32_t, std::int32_t, bool, float,
                               std::int32_t, std::int64_t, std::uint32_t>;

// Builds one vector of note tuples per pattern, in pattern order and note order. Two songs compare
// equal only when every pattern holds the same musical notes in the same sequence, whatever their
// ids.
std::vector<std::vector<MusicalNote>> patternMusic(const Song& song)
{
    std::vector<std::vector<MusicalNote>> music;
    for (const auto& pattern : song.patterns)
    {
        auto& notes = music.emplace_back();
        for (const auto& note : pattern.notes)
            notes.emplace_back(note.start, note.length, note.pitch, note.velocity, note.locked,
                               note.probability, note.ratchets, note.swingOffset, note.variationSeed);
    }
    return music;
}

// Reduces each send to id, target and level, in the track's order. It also expects every send to
// be enabled, post-fader and not a sidechain, tagging any failure with the send id, so callers
// compare only the three kept fields.
std::vector<std::tuple<std::string, std::string, float>> sendsOf(const Track& track)
{
    std::vector<std::tuple<std::string, std::string, float>> sends;
    for (const auto& send : track.sends)
    {
        EXPECT_TRUE(send.enabled && !send.preFader && !send.sidechain) << send.id;
        sends.emplace_back(send.id, send.targetId, send.level);
    }
    return sends;
}

// The demo flag must not change the blank template: both passes expect one drum-kit track, one
// empty pattern, default settings and no history. The last check shows the title is trimmed at
// both ends, so " \tMy beat\n" becomes "My beat".
TEST_F(TemplateSongsTest, TheBlankTemplateIsTheDefaultSongWithOrWithoutDemo)
{
    for (const bool demo : { false, true })
    {
        const auto song = songFromTemplate("blank", demo, "");
        EXPECT_EQ(song.title, "Untitled project");
        ASSERT_EQ(song.tracks.size(), 1u);
        EXPECT_EQ(song.tracks[0].id, "drum-kit");
        EXPECT_TRUE(song.generationHistory.empty());
        EXPECT_EQ(song.settings, ProjectSettings {});
        ASSERT_EQ(song.patterns.size(), 1u);
        EXPECT_TRUE(song.patterns[0].notes.empty());
    }
    EXPECT_EQ(songFromTemplate("blank", false, " \tMy beat\n").title, "My beat");
}

TEST_F(TemplateSongsTest, StyleTemplatesTakeTheirSettingsAndTitleFromTheTable)
{
    struct Case
    {
        const char* id;
        double tempo;
        std::int32_t key;
        std::int32_t scale;
        bool minor;
        std::uint64_t seed;
        float swing;
        const char* style;
    };
    // One row per style template. The expected title is the style name followed by " project", and
    // the seeds rise by one from trap to techno.
    const Case cases[] {
        { "trap", 140.0, 5, 1, true, 20'260'912, 0.0f, "Trap" },
        { "boom-bap", 90.0, 2, 1, true, 20'260'913, 0.12f, "Boom-Bap" },
        { "lo-fi", 80.0, 0, 0, false, 20'260'914, 0.12f, "Lo-Fi" },
        { "house", 124.0, 9, 1, true, 20'260'915, 0.0f, "House" },
        { "techno", 130.0, 2, 1, true, 20'260'916, 0.0f, "Techno" },
    };
    for (const auto& c : cases)
    {
        const auto song = songFromTemplate(c.id, false, "");
        const auto& settings = song.settings;
        EXPECT_EQ(song.title, std::string(c.style) + " project");
        EXPECT_EQ(settings.tempo, c.tempo) << c.id;
        EXPECT_EQ(settings.key, c.key) << c.id;
        EXPECT_EQ(settings.scaleId, c.scale) << c.id;
        EXPECT_EQ(settings.minor, c.minor) << c.id;
        EXPECT_EQ(settings.seed, c.seed) << c.id;
        EXPECT_EQ(settings.swing, c.swing) << c.id;
        EXPECT_EQ(settings.style, c.style) << c.id;
        // Each style song carries a single step tempo point at tick 0, equal to the table tempo,
        // with no ramp and the tempo mode fixed.
        EXPECT_EQ(song.tempoMode, TempoMode::fixed);
        ASSERT_EQ(song.tempos.size(), 1u);
        EXPECT_EQ(song.tempos[0].tick, 0);
        EXPECT_EQ(song.tempos[0].bpm, c.tempo);
        EXPECT_EQ(song.tempos[0].curve, TempoCurve::step);
        EXPECT_FALSE(song.tempos[0].hasRamp);
    }
    // A title made only of blanks falls back to the style title. Trimming touches only the ends,
    // so the inner tab of "Night\tdrive" is kept.
    EXPECT_EQ(songFromTemplate("lo-fi", false, " \t  \t").title, "Lo-Fi project");
    EXPECT_EQ(songFromTemplate("lo-fi", false, "  Night\tdrive\n").title, "Night\tdrive");
}

TEST_F(TemplateSongsTest, StyleTemplatesShareTracksPatternsReturnsAndSends)
{
    // Expected sends indexed by voice 0 to 4: drums, bass, chords, melody, texture. The bass voice
    // has none, and each send id ends with its voice index.
    const std::vector<std::tuple<std::string, std::string, float>> expectedSends[] {
        { { "template-send-reverb-0", "template-return-reverb", 0.08f } },
        {},
        { { "template-send-reverb-2", "template-return-reverb", 0.16f },
          { "template-send-delay-2", "template-return-delay", 0.08f } },
        { { "template-send-reverb-3", "template-return-reverb", 0.16f },
          { "template-send-delay-3", "template-return-delay", 0.15f } },
        { { "template-send-reverb-4", "template-return-reverb", 0.24f } },
    };
    const char* names[] { "Drums", "Bass / 808", "Chords", "Melody", "Texture" };
    for (const auto* id : { "trap", "boom-bap", "lo-fi", "house", "techno" })
    {
        // Trap, boom-bap and lo-fi expect the bass on a sampler; house and techno expect a bass
        // instrument instead.
        const bool sampledBass =
            std::string(id) == "trap" || std::string(id) == "boom-bap" || std::string(id) == "lo-fi";
        for (const bool demo : { false, true })
        {
            SCOPED_TRACE(std::string(id) + (demo ? " demo" : ""));
            const auto song = songFromTemplate(id, demo, "");
            EXPECT_EQ(song.arrangementBars, 8);
            ASSERT_TRUE(song.loopRange.has_value());
            EXPECT_EQ(song.loopRange->start, 0);
            // The loop covers the same 15,360 ticks as each pattern, while arrangementBars is 8.
            // The Loop Maker tests below tie 15,360 ticks to four bars.
            EXPECT_EQ(song.loopRange->end, 15'360);
            for (std::size_t v = 0; v < 5; ++v)
            {
                const auto n = std::to_string(v + 1);
                const auto& pattern = requirePattern(song, "template-pattern-" + n);
                EXPECT_EQ(pattern.length, 15'360);
                // Voice index v is matched to the track whose id is "template-track-" followed by
                // v + 1.
                const auto& track =
                    *std::find_if(song.tracks.begin(), song.tracks.end(),
                                  [&](const Track& t) { return t.id == "template-track-" + n; });
                // Only trap names its first voice "Drum Kit"; every other style uses the shared
                // name list.
                EXPECT_EQ(track.name, v == 0 && std::string(id) == "trap" ? "Drum Kit" : names[v]);
                EXPECT_EQ(sendsOf(track), expectedSends[v]);
                if (v == 1)
                {
                    EXPECT_EQ(track.sampler.has_value(), sampledBass);
                    EXPECT_EQ(track.instrument.has_value(), !sampledBass);
                }
                else
                {
                    EXPECT_TRUE(track.instrument.has_value());
                }
                // The trap kit track is left out of the clip checks; its split into lanes is
                // tested separately below.
                if (std::string(id) != "trap" || v != 0)
                {
                    ASSERT_EQ(track.midiClips.size(), 1u);
                    EXPECT_EQ(track.midiClips[0].patternId, pattern.id);
                    EXPECT_EQ(track.midiClips[0].start, 0);
                    EXPECT_EQ(track.midiClips[0].length, 15'360);
                }
            }
            // Two shared returns are expected in a fixed order, reverb then delay. Their effect
            // descriptions are compared as exact strings, so parameter order and six-decimal
            // formatting both matter.
            ASSERT_EQ(song.routingNodes.size(), 2u);
            const auto& reverb = song.routingNodes[0];
            const auto& delay = song.routingNodes[1];
            EXPECT_EQ(std::tie(reverb.id, reverb.name, reverb.type, reverb.gain, reverb.pan),
                      std::make_tuple("template-return-reverb", "Shared Reverb", 1, 0.55f, 0.0f));
            EXPECT_EQ(std::tie(delay.id, delay.name, delay.type, delay.gain, delay.pan),
                      std::make_tuple("template-return-delay", "Shared Delay", 1, 0.45f, 0.0f));
            ASSERT_EQ(reverb.effects.size(), 1u);
            ASSERT_EQ(delay.effects.size(), 1u);
            EXPECT_EQ(reverb.effects[0].description, "<QUILLVANE soundVersion=\"2\" effect=\"reverb\"><PARAM "
                                                     "id=\"mix\" value=\"1.000000\"/></QUILLVANE>");
            EXPECT_EQ(
                delay.effects[0].description,
                "<QUILLVANE soundVersion=\"2\" effect=\"delay\"><PARAM id=\"division\" value=\"3.000000\"/>"
                "<PARAM id=\"mix\" value=\"1.000000\"/><PARAM id=\"sync\" value=\"1.000000\"/></QUILLVANE>");
            // Only demo songs carry a generation-history entry.
            EXPECT_EQ(song.generationHistory.size(), demo ? 1u : 0u);
        }
    }
}

// Lane tracks are found through a sharedKitOwnerID equal to the kit's id and are read in song
// track order. They must use pads 36, 38 and 42, which are the General MIDI kick, snare and closed
// hat.
TEST_F(TemplateSongsTest, TrapDrumsAreSplitIntoKickSnareAndHatLanes)
{
    for (const bool demo : { false, true })
    {
        SCOPED_TRACE(demo ? "demo" : "empty");
        const auto song = songFromTemplate("trap", demo, "");
        const auto& kit = trackNamed(song, "Drum Kit");
        EXPECT_TRUE(kit.sharedKit);
        std::vector<std::pair<std::string, std::int32_t>> parts;
        for (const auto& track : song.tracks)
            if (track.sharedKitOwnerID == kit.id)
                parts.emplace_back(track.id, track.padNote);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ((std::vector<std::int32_t> { parts[0].second, parts[1].second, parts[2].second }),
                  (std::vector<std::int32_t> { 36, 38, 42 }));
        for (const auto& part : parts)
            EXPECT_EQ(part.first.rfind("template-drum-part-", 0), 0u) << part.first;
    }
}

// Building the same demo twice must give identical note data. patternMusic leaves ids out because
// the template pattern edit draws them from the clock.
TEST_F(TemplateSongsTest, DemoMaterialIsTheSameOnEveryBuild)
{
    for (const auto* id : { "trap", "boom-bap", "lo-fi", "house", "techno" })
    {
        SCOPED_TRACE(id);
        const auto first = songFromTemplate(id, true, "Same");
        const auto second = songFromTemplate(id, true, "Same");
        const auto music = patternMusic(first);
        EXPECT_EQ(music, patternMusic(second));
        for (std::size_t v = 0; v < 5; ++v)
            EXPECT_FALSE(requirePattern(first, "template-pattern-" + std::to_string(v + 1)).notes.empty())
                << v;

        // The texture doubles the chords an octave up at velocity 55.
        const auto& chords = requirePattern(first, "template-pattern-3").notes;
        const auto& texture = requirePattern(first, "template-pattern-5").notes;
        ASSERT_EQ(chords.size(), texture.size());
        for (std::size_t k = 0; k < chords.size(); ++k)
        {
            // The texture pitch is the chord pitch plus 12, capped at 127; for example, a chord
            // note at 120 gives 127, not 132.
            EXPECT_EQ(texture[k].pitch, std::min(chords[k].pitch + 12, 127));
            EXPECT_EQ(texture[k].velocity, 55);
            EXPECT_EQ(texture[k].start, chords[k].start);
        }
        ASSERT_EQ(first.generationHistory.size(), 1u);
        EXPECT_EQ(first.generationHistory[0].model, "Quillvane factory templates 1");
        EXPECT_EQ(first.generationHistory[0].summary,
                  "An editable four-bar example using bundled instruments.");
    }
    // The demo prompt is "Trap demo beat", and the house demo's first pattern holds 72 notes.
    EXPECT_EQ(songFromTemplate("trap", true, "").generationHistory.at(0).prompt, "Trap demo beat");
    EXPECT_EQ(patternMusic(songFromTemplate("house", true, "")).at(0).size(), 72u);
}

TEST_F(TemplateSongsTest, TheLoopMakerTemplateIsAFourBarWorkspaceWithFixedIds)
{
    // A title of only " \r\n" falls back to "Untitled loop" rather than the style title.
    const auto song = songFromTemplate("loop-maker", false, " \r\n");
    EXPECT_EQ(song.title, "Untitled loop");
    EXPECT_EQ(song.settings.style, "Loop Maker");
    EXPECT_EQ(song.settings.seed, 20'260'914u);
    EXPECT_EQ(song.settings.swing, 0.05f);
    EXPECT_EQ(song.settings.tempo, 100.0);
    EXPECT_EQ(song.settings.key, 2);
    EXPECT_EQ(song.arrangementBars, 4);
    ASSERT_TRUE(song.loopRange.has_value());
    EXPECT_EQ(song.loopRange->end, 15'360);
    ASSERT_EQ(song.tracks.size(), 5u);
    for (const auto& pattern : song.patterns)
        EXPECT_EQ(pattern.length, 15'360);

    // Track ids are numbered from 1 in track order. Bass must be a sampler with no sends, so it
    // skips the instrument-id check; every other track needs an instrument whose id is its track
    // id plus "-instrument".
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        const auto& track = song.tracks[i];
        EXPECT_EQ(track.id, "loop-maker-track-" + std::to_string(i + 1));
        if (track.name == "Bass")
        {
            EXPECT_TRUE(track.sampler.has_value());
            EXPECT_FALSE(track.instrument.has_value());
            EXPECT_TRUE(track.sends.empty());
            continue;
        }
        ASSERT_TRUE(track.instrument.has_value()) << track.name;
        EXPECT_EQ(track.instrument->id, track.id + "-instrument");
    }
    EXPECT_EQ(sendsOf(trackNamed(song, "Melody")),
              (std::vector<std::tuple<std::string, std::string, float>> {
                  { "loop-maker-room-send-1", "loop-maker-return-room", 0.12f },
                  { "loop-maker-echo-send-1", "loop-maker-return-echo", 0.1f } }));
    EXPECT_EQ(sendsOf(trackNamed(song, "Texture")),
              (std::vector<std::tuple<std::string, std::string, float>> {
                  { "loop-maker-room-send-4", "loop-maker-return-room", 0.19f } }));
    // Two return nodes are expected, room then echo, each identified by the id of its first
    // effect.
    ASSERT_EQ(song.routingNodes.size(), 2u);
    EXPECT_EQ(song.routingNodes[0].effects.at(0).id, "loop-maker-return-room-effect");
    EXPECT_EQ(song.routingNodes[1].effects.at(0).id, "loop-maker-return-echo-effect");
}

// Eight bars doubles every clip and pattern to 30,720 ticks, and the drums option adds a sixth
// track.
TEST_F(TemplateSongsTest, AnEightBarLoopMakerDemoWithDrumsRepeatsTheDrumBarsAndNamesItsNotes)
{
    LoopMakerOptions options;
    options.demo = true;
    options.bars = 8;
    options.drums = true;
    const auto song = makeLoopMakerSong("loop-maker", options);
    ASSERT_EQ(song.tracks.size(), 6u);
    EXPECT_EQ(song.arrangementBars, 8);
    for (const auto& track : song.tracks)
        EXPECT_EQ(track.midiClips.at(0).length, 30'720) << track.name;
    for (const auto& pattern : song.patterns)
        EXPECT_EQ(pattern.length, 30'720) << pattern.id;
    EXPECT_EQ(sendsOf(trackNamed(song, "Drums")),
              (std::vector<std::tuple<std::string, std::string, float>> {
                  { "loop-maker-room-send-5", "loop-maker-return-room", 0.05f } }));

    const auto& drums = requirePattern(song, "loop-maker-pattern-6").notes;
    // The drum pattern holds the notes of templateDrumNotes(2) twice. The first half must start
    // before tick 15,360, and each note in the second half repeats its partner 15,360 ticks later,
    // so a hit at 960 comes back at 16,320.
    ASSERT_EQ(drums.size(), 2 * templateDrumNotes(2).size());
    const auto half = drums.size() / 2;
    for (std::size_t k = 0; k < half; ++k)
    {
        EXPECT_LT(drums[k].start, 15'360);
        EXPECT_EQ(drums[k + half].start, drums[k].start + 15'360);
        EXPECT_EQ(std::tie(drums[k + half].pitch, drums[k + half].velocity, drums[k + half].length),
                  std::tie(drums[k].pitch, drums[k].velocity, drums[k].length));
    }

    const auto& melody = requirePattern(song, "loop-maker-pattern-2").notes;
    ASSERT_FALSE(melody.empty());
    // Melody note ids run in sequence as the pattern id, then "-note-", then a 1-based index.
    for (std::size_t k = 0; k < melody.size(); ++k)
        EXPECT_EQ(melody[k].id, "loop-maker-pattern-2-note-" + std::to_string(k + 1));
    // At least one melody note must start after tick 15,360, so the melody reaches past the first
    // four bars.
    EXPECT_GT(std::max_element(melody.begin(), melody.end(),
                               [](const Note& a, const Note& b) { return a.start < b.start; })
                  ->start,
              15'360)
        << "the melody spans all eight bars";

    const auto& keys = requirePattern(song, "loop-maker-pattern-1").notes;
    const auto& texture = requirePattern(song, "loop-maker-pattern-5").notes;
    ASSERT_EQ(keys.size(), texture.size());
    // The texture doubles the keys an octave up, capped at 127, at velocity 46.
    for (std::size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ(std::tie(texture[k].pitch, texture[k].velocity),
                  std::make_tuple(std::min(keys[k].pitch + 12, 127), 46));

    ASSERT_EQ(song.generationHistory.size(), 1u);
    EXPECT_EQ(song.generationHistory[0].prompt, "Loop Maker demo");
    EXPECT_EQ(song.generationHistory[0].summary, "An editable 8-bar melodic loop with optional drums.");
    // A repeat build must equal the whole song, ids included, unlike the template demo check that
    // compares only musical fields.
    EXPECT_EQ(makeLoopMakerSong("loop-maker", options), song);

    options.drums = false;
    options.bars = 4;
    // The summary text follows both the bar count and the drums option.
    EXPECT_EQ(makeLoopMakerSong("loop-maker", options).generationHistory.at(0).summary,
              "An editable 4-bar melodic loop with no drum track.");
}

// A template without the Loop Maker flag is built as its template song.
TEST_F(TemplateSongsTest, TheLoopMakerBuildsAnOtherTemplateAsThatTemplatesSong)
{
    LoopMakerOptions options;
    options.demo = true;
    options.title = "Mine";
    options.bars = 8;
    options.drums = true;
    // House takes the title and bar count from the options, yet stays at five tracks even with
    // drums on. Its notes match the plain house demo.
    const auto song = makeLoopMakerSong("house", options);
    EXPECT_EQ(song.title, "Mine");
    EXPECT_EQ(song.arrangementBars, 8);
    EXPECT_EQ(song.tracks.size(), 5u);
    EXPECT_EQ(song.settings.style, "House");
    EXPECT_EQ(patternMusic(song), patternMusic(songFromTemplate("house", true, "Mine")));
}

// Every starting song can be saved and opened again unchanged.
TEST_F(TemplateSongsTest, EveryTemplateSongPassesTheProjectCheckAndSurvivesTheProjectText)
{
    // Each song is paired with a label so SCOPED_TRACE names the failing variant.
    std::vector<std::pair<std::string, Song>> songs;
    for (const auto& entry : projectTemplates())
        for (const bool demo : { false, true })
            songs.emplace_back(entry.id + (demo ? " demo" : ""), songFromTemplate(entry.id, demo, ""));
    // The loop sweeps all eight Loop Maker combinations; the initializer gives demo, an empty
    // title, the bar count and drums in that order.
    for (const auto bars : { 4, 8 })
        for (const bool drums : { false, true })
            for (const bool demo : { false, true })
                songs.emplace_back("loop maker " + std::to_string(bars) + (drums ? " drums" : "") +
                                       (demo ? " demo" : ""),
                                   makeLoopMakerSong("loop-maker", { demo, "", bars, drums }));
    for (const auto& [name, song] : songs)
    {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(validateProjectSerialization(song));
        // The written text is parsed back and must compare equal to the original song.
        const auto text = writeProjectText(song, {}, nullptr, 14);
        EXPECT_EQ(parseProjectText(text), song);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

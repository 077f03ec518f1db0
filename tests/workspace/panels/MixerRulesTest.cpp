// The mixer's pure rules: strip and send identities, meter segments, the layout's sizes, level
// texts and the effect refusal.

#include "workspace/panels/mixer/MixerRules.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a song holding only the given tracks. Every list the default Song may fill is cleared
// first, so the signatures below depend only on what each test adds.
Song songWithTracks(const std::vector<std::string>& ids)
{
    Song song;
    song.tracks.clear();
    song.routingNodes.clear();
    song.sections.clear();
    song.masterEffects.clear();
    song.automationLanes.clear();
    song.frozenTracks.clear();
    for (const std::string& id : ids)
    {
        Track track;
        track.id = id;
        track.name = id;
        song.tracks.push_back(track);
    }
    return song;
}

// A minimal effect whose id is the part the signatures read.
PluginState effect(const std::string& id)
{
    PluginState state;
    state.id = id;
    state.name = "Effect " + id;
    return state;
}

TEST(MixerRulesTest, SignaturesNeverConfuseWhereOneIdEndsAndTheNextBegins)
{
    // Ids are length-prefixed, which keeps "ab","c" apart from "a","bc". Plain joining would make
    // both "abc".
    EXPECT_NE(mixerRoutingSignature(songWithTracks({ "ab", "c" })),
              mixerRoutingSignature(songWithTracks({ "a", "bc" })));

    Song song = songWithTracks({ "t1" });
    const std::string plain = mixerRoutingSignature(song);
    song.tracks[0].name = "Renamed";
    song.tracks[0].gain = 0.2f;
    EXPECT_EQ(mixerRoutingSignature(song), plain) << "names and values are not part of it";
    song.tracks[0].effects.push_back(effect("fx"));
    const std::string withEffect = mixerRoutingSignature(song);
    EXPECT_NE(withEffect, plain);
    RoutingNode bus;
    bus.id = "bus";
    song.routingNodes.push_back(bus);
    EXPECT_NE(mixerRoutingSignature(song), withEffect);
    song.masterEffects.push_back(effect("m"));
    // Worked form: track "t1" becomes "2:t1", its effect "2:fx", then "|routing|" with bus
    // "3:bus", then "|master|" with master effect "1:m".
    EXPECT_EQ(mixerRoutingSignature(song), "2:t12:fx|routing|3:bus|master|1:m");

    // A missing track has an empty send signature.
    EXPECT_EQ(mixerSendSignature(nullptr), "");
    Track track = song.tracks[0];
    Send a;
    a.id = "ab";
    Send b;
    b.id = "c";
    track.sends = { a, b };
    const std::string two = mixerSendSignature(&track);
    track.sends[0].id = "a";
    track.sends[1].id = "bc";
    EXPECT_NE(mixerSendSignature(&track), two);
    track.sends[1].level = 0.1f;
    // Track id "t1" gives "2:t1", then the send ids "a" and "bc" give "1:a2:bc". The level change
    // made just before leaves it as it was.
    EXPECT_EQ(mixerSendSignature(&track), "2:t11:a2:bc") << "levels are not part of it";
}

TEST(MixerRulesTest, MeterSegmentsLightFromTheBottomWithTheLoudRolesOnTop)
{
    // At a bar height of 84 there are 16 segments. Each starts 84/16 = 5.25 pixels above the last
    // and is 4.25 long, which leaves one pixel between segments.
    const std::vector<MeterSegment> full = meterSegments(1.0f, 84);
    ASSERT_EQ(full.size(), 16u);
    EXPECT_FLOAT_EQ(full[1].offset, 5.25f);
    EXPECT_FLOAT_EQ(full[0].length, 4.25f);
    for (std::size_t i = 0; i < full.size(); ++i)
    {
        EXPECT_TRUE(full[i].lit) << i;
        // Role 13 is expected for the bottom thirteen segments, role 12 for indices 13 and 14, and
        // role 14 for the top segment.
        const int expected = i == 15 ? 14 : (i >= 13 ? 12 : 13);
        EXPECT_EQ(full[i].role, expected) << i;
    }

    const auto litCount = [](float peak)
    {
        int lit = 0;
        for (const MeterSegment& segment : meterSegments(peak, 84))
            lit += segment.lit ? 1 : 0;
        return lit;
    };
    // A peak of 0.5, about -6 dB, lights 15 of the 16 segments. A peak of 0.001 (-60 dB), zero or
    // a negative value lights none.
    EXPECT_EQ(litCount(0.5f), 15);
    EXPECT_EQ(litCount(0.001f), 0) << "-60 dB";
    EXPECT_EQ(litCount(0.0f), 0);
    EXPECT_EQ(litCount(-1.0f), 0);

    // A short bar still has one segment at least one pixel long.
    const std::vector<MeterSegment> tiny = meterSegments(1.0f, 3);
    ASSERT_EQ(tiny.size(), 1u);
    // With a height of 3, the single segment is 2 pixels long, one less than the bar. A height of
    // 0 still yields one segment.
    EXPECT_FLOAT_EQ(tiny[0].length, 2.0f);
    EXPECT_EQ(meterSegments(1.0f, 0).size(), 1u);
}

TEST(MixerRulesTest, LayoutSizesOfTheSendsAreaTheGridAndTheStrips)
{
    EXPECT_EQ(sendsAreaHeight(400), 125);
    EXPECT_EQ(sendsAreaHeight(200), 84);
    EXPECT_EQ(sendsAreaHeight(150), 36);
    // Each of the four heights has its own expected value, and the sends area disappears entirely
    // at a height of 100.
    EXPECT_EQ(sendsAreaHeight(100), 0);

    const SendGrid wide = sendGrid(500, 5);
    EXPECT_EQ(wide.columns, 2);
    // The switch to two columns falls between widths of 489 and 500. Five sends take 3 rows (183)
    // in two columns and 5 rows (305) in one, i.e. 61 per row. With no sends the height is still
    // 58.
    EXPECT_EQ(wide.height, 183);
    const SendGrid narrow = sendGrid(489, 5);
    EXPECT_EQ(narrow.columns, 1);
    EXPECT_EQ(narrow.height, 305);
    EXPECT_EQ(sendGrid(100, 0).height, 58);

    EXPECT_EQ(stripNeededHeight(false, false), 366);
    // The first flag takes 76 pixels off the base 366, and the second adds 30.
    EXPECT_EQ(stripNeededHeight(true, false), 290);
    EXPECT_EQ(stripNeededHeight(false, true), 396);

    EXPECT_EQ(stripBarColour(9), 0xFFD57F72u);
    EXPECT_EQ(stripBarColour(0), 0xFFD8A164u);
    EXPECT_EQ(stripBarColour(7), 0xFF83B5C4u);
}

TEST(MixerRulesTest, LevelTextsAndTypedSendLevels)
{
    // 20·log10(0.8) ≈ -1.94 is shown as -1.9 dB. Zero and near-zero gains are floored at -100.0
    // dB, and a gain of 2.0 gives 6.0 dB.
    EXPECT_EQ(gainDecibelText(0.8), "-1.9 dB");
    EXPECT_EQ(gainDecibelText(1.0), "0.0 dB");
    EXPECT_EQ(gainDecibelText(0.0), "-100.0 dB");
    EXPECT_EQ(gainDecibelText(1e-9), "-100.0 dB");
    EXPECT_EQ(gainDecibelText(2.0), "6.0 dB");

    struct Case
    {
        const char* text;
        double gain;
    };
    // Typed decibels, with or without "dB" and leading spaces, become linear gain: -6 dB gives
    // 10^(-6/20) ≈ 0.501187. -100 dB and below give silence, 12 dB is capped at 2.0, and text that
    // does not parse gives unity gain.
    for (const Case& c : std::vector<Case> { { "-6", 0.501187 },
                                             { "-6 dB", 0.501187 },
                                             { " -12.0 dB", 0.251189 },
                                             { "-120", 0.0 },
                                             { "-100", 0.0 },
                                             { "12", 2.0 },
                                             { "abc", 1.0 },
                                             { "", 1.0 },
                                             { "nan", 1.0 } })
        EXPECT_NEAR(sendGainFromText(c.text), c.gain, 1e-6) << c.text;
}

TEST(MixerRulesTest, EffectRefusalsComeInTheirOrder)
{
    Song song = songWithTracks({ "t" });
    for (int i = 0; i < 8; ++i)
        song.tracks[0].effects.push_back(effect("e" + std::to_string(i)));
    // The eight-effect limit is the refusal for an unlocked, unfrozen track.
    EXPECT_EQ(addEffectRefusal(song, "t"),
              "This channel already has eight effects. Remove an insert before adding another.");
    song.tracks[0].locked = true;
    // A lock takes precedence over the count, and the frozen-source refusal added next takes
    // precedence over both, so the message is always the first refusal in that order.
    EXPECT_EQ(addEffectRefusal(song, "t"), "Unlock this track before adding effects.");
    FrozenTrackLink link;
    link.id = "f";
    link.sourceTrackId = "t";
    song.frozenTracks.push_back(link);
    EXPECT_EQ(addEffectRefusal(song, "t"),
              "Unfreeze this source track before adding effects; its rendered audio track remains editable.");
    // An id that matches no channel gets its own refusal rather than an empty string.
    EXPECT_EQ(addEffectRefusal(song, "gone"),
              "This effect's channel no longer exists. Open Add effect on its current channel.");

    // The master has no lock: only the sections and the count.
    EXPECT_EQ(addEffectRefusal(song, ""), "");
    Section section;
    section.locked = true;
    song.sections.push_back(section);
    // The locked section is added only now, so the empty master result above shows that the master
    // has no refusal while no section is locked.
    EXPECT_TRUE(anySectionLocked(song));
    EXPECT_EQ(addEffectRefusal(song, ""), "Unlock the song's sections before adding whole-channel effects.");

    EXPECT_EQ(channelEffects(song, "t")->size(), 8u);
    EXPECT_EQ(channelEffects(song, ""), &song.masterEffects);
    // An empty id selects the master's effect list itself; an unknown id yields null.
    EXPECT_EQ(channelEffects(song, "gone"), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

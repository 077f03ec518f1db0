/*
 * Tests the frozen-track section: a song's frozen pairs written as text read back into an equal
 * song, the link and list counts are capped, and each link read is checked against the tracks the
 * song holds. frozenSong builds pairs as a freeze leaves them, and readBack reads a section into a
 * copy of the song whose frozen links are set to a placeholder first. Damaged texts are refused
 * with the message of the field at fault.
 */
#include "project/text/ProjectTextFrozenTracks.h"

#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;
using test::writtenBy;

constexpr const char* badCount = "Damaged project: excessive or negative item count.";

std::shared_ptr<const AudioAsset> renderedAudio()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "render";
    // Two thousand samples, all 0.25, shared by every pair's clip.
    asset->floatSamples.assign(2 * 1000, 0.25f);
    return asset;
}

// A song with `pairs` frozen pairs as a freeze leaves them: a muted, locked MIDI source and an
// audio track holding one locked clip of the render, whose last 100 frames are release tail.
Song frozenSong(int pairs)
{
    Song song;
    const auto audio = renderedAudio();
    for (int index = 0; index < pairs; ++index)
    {
        const auto suffix = std::to_string(index);
        Track source;
        source.id = "src-" + suffix;
        source.mute = true;
        source.locked = true;
        Track rendered;
        rendered.id = "aud-" + suffix;
        rendered.trackKind = 1;
        AudioClip clip;
        clip.id = "clip-" + suffix;
        clip.asset = audio;
        clip.frameCount = 900;
        clip.locked = true;
        rendered.audioClips = { clip };
        song.tracks.push_back(source);
        song.tracks.push_back(rendered);

        FrozenTrackLink link;
        link.id = "freeze-" + suffix;
        link.sourceTrackId = source.id;
        link.audioTrackId = rendered.id;
        link.sourceSolo = true;
        link.releaseTailFrames = 100;
        song.frozenTracks.push_back(link);
    }
    return song;
}

Song readBack(const Song& song, const std::string& text)
{
    // The copy keeps the tracks and lanes, so the reader's checks run against the same tracks the
    // text was written from.
    auto read = song;
    read.frozenTracks = { FrozenTrackLink {} }; // replaced, not added to
    auto in = projectTextInput(text);
    readFrozenTrackSection(in, read);
    return read;
}

std::string sectionOf(const Song& song)
{
    return writtenBy([&](std::ostream& out) { writeFrozenTrackSection(out, song); });
}

TEST(ProjectTextFrozenTracks, ALinkWithoutListsIsWrittenAsFourEmptyCounts)
{
    const auto song = frozenSong(1);
    const auto text = sectionOf(song);
    // Each of the four lists is written with a count of 0 even when it is empty.
    EXPECT_EQ(text, "\nfrozenTracks 1\nfrozenTrack \"freeze-0\" \"src-0\" \"aud-0\" 0 0 1 100"
                    "\nclonedAutomation 0\nfrozenSendTargets 0\nfrozenSendLinks 0\nfrozenAutomationLinks 0");
    EXPECT_EQ(readBack(song, text), song);
}

TEST(ProjectTextFrozenTracks, ListsCarryTheirItemsOnTheCountLine)
{
    auto song = frozenSong(1);
    AutomationLane sourceLane;
    // The quotes in the lane id must be escaped wherever the id is written, including inside the
    // automation link pair.
    sourceLane.id = "vol \"src\"";
    sourceLane.targetId = "src-0";
    song.automationLanes = { sourceLane };
    auto& link = song.frozenTracks[0];
    link.clonedAutomation = { "vol clone" };
    link.frozenSendTargets = { { "other", "send-1", "src-0" } };
    link.frozenSendLinks = { { "send-a", "send-b" } };
    // Each automation link pairs a source lane's id with its clone's id.
    link.frozenAutomationLinks = { { "vol \"src\"", "vol clone" } };
    const auto text = sectionOf(song);
    // The items follow their count on the same line rather than on lines of their own.
    EXPECT_NE(
        text.find("\nclonedAutomation 1 \"vol clone\"\nfrozenSendTargets 1 \"other\" \"send-1\" \"src-0\""
                  "\nfrozenSendLinks 1 \"send-a\" \"send-b\""
                  "\nfrozenAutomationLinks 1 \"vol \\\"src\\\"\" \"vol clone\""),
        std::string::npos);
    EXPECT_EQ(readBack(song, text), song);
}

TEST(ProjectTextFrozenTracks, ReadsThirtyTwoLinksAndRefusesMore)
{
    const auto song = frozenSong(32);
    // Thirty-two links are the most a section may hold; the 33-pair song below is refused by its
    // count.
    EXPECT_EQ(readBack(song, sectionOf(song)), song);

    const auto tooMany = frozenSong(33);
    EXPECT_EQ(failureOf([&] { readBack(tooMany, sectionOf(tooMany)); }), badCount);
}

TEST(ProjectTextFrozenTracks, ListsAreReadUpToTheirLimits)
{
    auto song = frozenSong(1);
    auto& link = song.frozenTracks[0];
    // Cloned automation and automation links are filled to 4,096 and send targets and send links
    // to 1,024, each list at its limit.
    for (int index = 0; index < 4096; ++index)
    {
        const auto suffix = std::to_string(index);
        AutomationLane lane;
        lane.id = "lane-" + suffix;
        lane.targetId = "src-0";
        // Every cloned lane gets a source lane on the first source track, matching the automation
        // link that names it.
        song.automationLanes.push_back(lane);
        link.clonedAutomation.push_back("clone-" + suffix);
        link.frozenAutomationLinks.push_back({ lane.id, "clone-" + suffix });
        if (index < 1024)
        {
            link.frozenSendTargets.push_back({ "owner-" + suffix, "send-" + suffix, "src-0" });
            link.frozenSendLinks.push_back({ "send-" + suffix, "copy-" + suffix });
        }
    }
    EXPECT_EQ(readBack(song, sectionOf(song)), song);

    const struct
    {
        const char* list;
        void (*grow)(FrozenTrackLink&);
    } overLimit[] = {
        { "clonedAutomation", [](FrozenTrackLink& l) { l.clonedAutomation.push_back("one more"); } },
        { "frozenSendTargets",
          [](FrozenTrackLink& l) {
              l.frozenSendTargets.push_back({ "o", "s", "src-0" });
          } },
        { "frozenSendLinks",
          [](FrozenTrackLink& l) {
              l.frozenSendLinks.push_back({ "a", "b" });
          } },
        { "frozenAutomationLinks",
          [](FrozenTrackLink& l) {
              l.frozenAutomationLinks.push_back({ "a", "b" });
          } },
    };
    // Each case grows one list of a copy of the at-limit song by a single item, so exactly that
    // list goes over.
    for (const auto& item : overLimit)
    {
        SCOPED_TRACE(item.list);
        auto grown = song;
        item.grow(grown.frozenTracks[0]);
        EXPECT_EQ(failureOf([&] { readBack(grown, sectionOf(grown)); }), badCount);
    }
}

TEST(ProjectTextFrozenTracks, ALinkThatDoesNotFitItsTracksFailsTheRead)
{
    auto song = frozenSong(2);
    const auto text = sectionOf(song);
    // Index 2 is the second pair's source track, since each pair adds its source then its audio
    // track; the text was written while it was still muted.
    song.tracks[2].mute = false; // the second source is no longer muted
    EXPECT_EQ(failureOf([&] { readBack(song, text); }),
              "A frozen pair must retain its muted locked MIDI source and rendered audio.");
}

TEST(ProjectTextFrozenTracks, DamageIsRefusedWithTheFieldTexts)
{
    const auto song = frozenSong(1);
    const struct
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        { "negative tail", "frozenTracks 1 frozenTrack \"f\" \"src-0\" \"aud-0\" 0 0 0 -1",
          "Damaged project: invalid unsigned number." },
        { "flag 2", "frozenTracks 1 frozenTrack \"f\" \"src-0\" \"aud-0\" 2 0 0 0",
          "Damaged project: invalid boolean." },
        { "unquoted list item",
          "frozenTracks 1 frozenTrack \"f\" \"src-0\" \"aud-0\" 0 0 0 0 clonedAutomation 1 lane",
          "Damaged project: expected quoted text." },
        { "negative list count",
          "frozenTracks 1 frozenTrack \"f\" \"src-0\" \"aud-0\" 0 0 0 0 clonedAutomation -1", badCount },
        { "missing list", "frozenTracks 1 frozenTrack \"f\" \"src-0\" \"aud-0\" 0 0 0 0 frozenSendTargets 0",
          "Damaged project: expected 'clonedAutomation'." },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(failureOf([&] { readBack(song, item.text); }), item.error);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

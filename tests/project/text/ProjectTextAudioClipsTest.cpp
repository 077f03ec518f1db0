/*
 * Tests that audio clips written as project text read back unchanged, and that the reader refuses
 * damaged, dangling or oversized input for each layout version. A Fixture owns the asset map, the
 * set of referenced asset ids and a read budget, and every read through one fixture shares them,
 * so counts pile up across clips the way they do across one document. Each read appends a "next"
 * keyword and requires it after the clip, which fails if the reader took too few or too many
 * fields for the version it was given. Builders make a fully populated clip and texts with chosen
 * numbers of tempo anchors, warp markers and history sources.
 */
#include "project/text/ProjectTextAudioClips.h"

#include "project/support/ProjectMediaTestSupport.h"
#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::projectTextInput;
using test::writtenBy;

struct Fixture
{
    ProjectAssetMap assets;
    // Collects the asset ids that the clips read through this fixture name; the tests compare it
    // as a sorted set.
    ReferencedAssetIds referenced;
    // Running per-document totals that each read adds to; tests preset them near a limit to reach
    // the document-wide refusal with small texts.
    AudioClipReadBudget budget;

    Fixture()
    {
        // "unused" is never named by any clip, so it must not appear in the referenced set after a
        // read.
        for (const char* id : { "take", "original", "snapshot", "unused" })
            assets.emplace(id, tests::int16Asset(id, tests::ramp(64)));
    }

    // The budget test reads the fixture's own budget after a read and sees the new totals, so
    // every context made here works on the fixture's assets, referenced set and budget rather than
    // on private copies.
    AudioClipReadContext context(std::int32_t version) { return { version, assets, referenced, budget }; }

    // Reads one clip and requires the next record's keyword right after it.
    AudioClip read(const std::string& text, std::int32_t version)
    {
        auto in = projectTextInput(text + "\nnext");
        AudioClip clip = readAudioClip(in, context(version));
        expectKeyword(in, "next");
        return clip;
    }

    std::string failure(const std::string& text, std::int32_t version)
    {
        // Gives the message of the failure thrown by the read; the tests compare it with exact
        // texts.
        return test::failureOf([&] { (void)read(text, version); });
    }
};

AudioWarpMarker marker(std::string id, std::uint64_t frame, std::int64_t tick, bool pinned)
{
    return { std::move(id), frame, tick, pinned };
}

// Every field gets a distinct, non-default value, so a round trip that dropped or swapped any
// field would no longer compare equal.
AudioClipTempoFollow tempoFollowOf(std::shared_ptr<const AudioAsset> original)
{
    AudioClipTempoFollow block;
    block.originalSource = std::move(original);
    block.sourceStartFrame = 12;
    block.sourceFrameCount = 48;
    block.sourceLengthTicks = 1920;
    block.offsetTicks = -10;
    block.lengthTicks = 3840;
    block.renderedOffsetTicks = 7;
    block.renderedLengthTicks = 96;
    block.renderedReversed = true;
    block.tempoAnchors = { { 0, 12 }, { 960, 36 } };
    block.warpDownbeat = 480;
    block.warpMarkers = { marker("w1", 20, 240, true) };
    // The second id holds a space and quotes, so the writer must escape it and the reader must
    // undo the escapes.
    block.renderedWarpMarkers = { marker("r1", 1, 2, false), marker("r \"2\"", 3, 4, true) };
    // The largest unsigned 64-bit value, so the text must carry all 64 bits.
    block.renderedContext = 0xFFFF'FFFF'FFFF'FFFFu;
    return block;
}

AudioClip fullClip(const Fixture& fixture)
{
    AudioClip clip;
    clip.id = "clip-1";
    // The backslash must be escaped on write; one third has no short decimal form, so the fade
    // must be written with enough digits to read back exactly.
    clip.name = "Vocal \\ take";
    clip.start = -3840;
    clip.sourceStartFrame = 4;
    clip.frameCount = 40;
    clip.gain = 0.7f;
    clip.locked = true;
    clip.asset = fixture.assets.at("take");
    clip.fadeInSeconds = 0.1;
    clip.fadeOutSeconds = 1.0 / 3.0;
    clip.muted = true;
    clip.reversed = true;
    clip.color = 0xFF8800;
    clip.fadeInCurve = 2;
    clip.fadeOutCurve = 3;
    clip.groupId = "group";
    clip.tempoFollow = tempoFollowOf(fixture.assets.at("original"));
    clip.audioTiming = 12.5;
    clip.timingGroupId = "linked";

    AudioSourceClip source;
    source.id = "before";
    source.name = "Before";
    source.frameCount = 64;
    source.gain = 1.5f;
    source.asset = fixture.assets.at("snapshot");
    source.tempoFollow = tempoFollowOf(fixture.assets.at("take"));
    source.timingGroupId = "g";
    AudioSourceClip plain;
    plain.id = "plain";
    plain.asset = fixture.assets.at("take");
    plain.audioTiming = 0.0;
    // Two processing steps: the first holds two sources, the second one, with "plain" in both;
    // that gives three history sources in all.
    clip.sourceHistory = { { "Normalize", { source, plain } }, { "Reverse", { plain } } };
    return clip;
}

TEST(ProjectTextAudioClips, AClipWithItsTempoFollowTimingAndHistoryRoundTrips)
{
    Fixture fixture;
    const AudioClip clip = fullClip(fixture);
    const std::string text = writtenBy([&](std::ostream& out) { writeAudioClip(out, clip); });
    // Version 14 is the newest layout that the header reader accepts.
    EXPECT_EQ(fixture.read(text, 14), clip);
    // From the clip's asset "take", its tempo-follow original "original", the source's asset
    // "snapshot", the source's tempo-follow "take" and plain's "take"; duplicates fold into three
    // ids.
    EXPECT_EQ(fixture.referenced, (ReferencedAssetIds { "original", "snapshot", "take" }));
    // Two anchors in the clip's tempo-follow plus two in the first source's; plain has no
    // tempo-follow, so 2 + 2 = 4.
    EXPECT_EQ(fixture.budget.tempoAnchors, 4);
    // Each tempoFollowOf block carries one warp marker and two rendered markers, and two blocks
    // are read, so 2 × 3 = 6.
    EXPECT_EQ(fixture.budget.warpMarkers, 6);
    EXPECT_EQ(fixture.budget.historySources, 3);
}

TEST(ProjectTextAudioClips, TheNewestLayoutIsWrittenLineByLine)
{
    Fixture fixture;
    AudioClip clip;
    clip.id = "c";
    clip.frameCount = 10;
    clip.asset = fixture.assets.at("take");
    AudioSourceClip source;
    source.id = "s";
    source.asset = fixture.assets.at("take");
    clip.sourceHistory = { { "Cut", { source } } };
    // Even with no tempo-follow or timing, each record is followed by "tempoFollow 0" and
    // "audioTiming 0" lines, and a history source uses the same sixteen-field layout as the clip.
    EXPECT_EQ(
        writtenBy([&](std::ostream& out) { writeAudioClip(out, clip); }),
        "\naudioClip \"c\" \"\" 0 0 10 1 0 \"take\" 0 0 0 0 0 0 0 \"\"\ntempoFollow 0\naudioTiming 0 \"\""
        "\nsourceHistory 1\nprocessing \"Cut\" 1"
        "\nsourceClip \"s\" \"\" 0 0 0 1 0 \"take\" 0 0 0 0 0 0 0 \"\"\ntempoFollow 0\naudioTiming 0 \"\"");
}

TEST(ProjectTextAudioClips, OlderVersionsCarryFewerFields)
{
    Fixture fixture;
    // The version 3 record stops after the asset id: eight fields.
    const std::string v3 = "audioClip \"c\" \"n\" 960 2 10 0.5 1 \"take\"";
    const AudioClip three = fixture.read(v3, 3);
    EXPECT_EQ(three.start, 960);
    EXPECT_EQ(three.gain, 0.5f);
    EXPECT_TRUE(three.locked);
    EXPECT_EQ(three.asset, fixture.assets.at("take"));

    const std::string v4 = v3 + " 0.25 0.5";
    EXPECT_EQ(fixture.read(v4, 4).fadeOutSeconds, 0.5);
    // Version 5 adds six fields after the fades and a sourceHistory line; here muted is 1, color
    // is 255 and the group is "grp".
    const std::string v5 = v4 + " 1 0 255 1 2 \"grp\"\nsourceHistory 0";
    const AudioClip five = fixture.read(v5, 5);
    EXPECT_TRUE(five.muted);
    EXPECT_EQ(five.color, 255u);
    EXPECT_EQ(five.groupId, "grp");
    EXPECT_FALSE(five.tempoFollow.has_value());
    // A version 4 reader leaves the sixteen-field record's rest where the next record belongs.
    EXPECT_EQ(fixture.failure(v5, 4), "Damaged project: expected 'next'.");

    // Version 9 has no tempo-follow line; a version 12 block ends after its anchors.
    const std::string base = v4 + " 0 0 0 0 0 \"\"";
    EXPECT_EQ(fixture.failure(base + "\ntempoFollow 0\nsourceHistory 0", 9),
              "Damaged project: expected 'sourceHistory'.");
    // The tempo-follow line gives the original's id and eight numbers; the version 12 block has
    // anchors and nothing after them.
    const std::string v12 = base +
                            "\ntempoFollow 1 \"original\" 1 2 3 4 5 6 7 0\ntempoAnchors 1\ntempoAnchor 5 6"
                            "\nsourceHistory 0";
    const AudioClip twelve = fixture.read(v12, 12);
    ASSERT_TRUE(twelve.tempoFollow.has_value());
    EXPECT_EQ(twelve.tempoFollow->tempoAnchors, (std::vector<TempoAnchor> { { 5, 6 } }));
    EXPECT_EQ(twelve.tempoFollow->warpDownbeat, 0);
    EXPECT_TRUE(twelve.tempoFollow->warpMarkers.empty());
    // Version 13 expects a warpDownbeat line after the anchors, so the same text fails when read
    // as version 13.
    EXPECT_EQ(fixture.failure(v12, 13), "Damaged project: expected 'warpDownbeat'.");
    // The version 12 text has no audioTiming line, so the timing stays empty.
    EXPECT_FALSE(twelve.audioTiming.has_value());
}

TEST(ProjectTextAudioClips, ClipsMustNameAssetsTheDocumentLists)
{
    Fixture fixture;
    const std::string head = "audioClip \"c\" \"n\" 0 0 10 1 0 ";
    const std::string tail = " 0 0 0 0 0 0 0 \"\"";
    EXPECT_EQ(fixture.failure(head + "\"missing\"" + tail, 5),
              "An audio clip/history references absent project media.");
    // An empty id is refused the same way as an unknown one.
    EXPECT_EQ(fixture.failure(head + "\"\"" + tail, 5),
              "An audio clip/history references absent project media.");
    // At version 10 the tempo-follow original must also be one of the document's assets.
    EXPECT_EQ(
        fixture.failure(head + "\"take\"" + tail +
                            "\ntempoFollow 1 \"missing\" 0 0 0 0 0 0 0 0\ntempoAnchors 0\nsourceHistory 0",
                        10),
        "A tempo-follow clip/history references absent original media.");
    // History source clips are checked against the same asset map as the clip itself.
    EXPECT_EQ(fixture.failure(
                  head + "\"take\"" + tail +
                      "\nsourceHistory 1\nprocessing \"p\" 1\nsourceClip \"s\" \"\" 0 0 0 1 0 \"gone\"" +
                      tail,
                  5),
              "An audio clip/history references absent project media.");
}

std::string clipWithAnchors(std::int64_t count)
{
    std::string text = "audioClip \"c\" \"n\" 0 0 10 1 0 \"take\" 0 0 0 0 0 0 0 \"\""
                       "\ntempoFollow 1 \"original\" 0 0 0 0 0 0 0 0\ntempoAnchors " +
                       std::to_string(count);
    // About 16 bytes per anchor line, so the string grows once instead of reallocating through
    // hundreds of thousands of appends.
    text.reserve(text.size() + static_cast<std::size_t>(count) * 16);
    for (std::int64_t i = 0; i < count; ++i)
        text += "\ntempoAnchor " + std::to_string(i) + " 1";
    return text + "\nsourceHistory 0";
}

TEST(ProjectTextAudioClips, TempoAnchorsAreBoundedPerListAndPerDocument)
{
    Fixture fixture;
    // 262,146 anchors is the largest single list that is accepted; one more is refused.
    EXPECT_EQ(fixture.read(clipWithAnchors(262'146), 12).tempoFollow->tempoAnchors.size(), 262'146u);
    EXPECT_EQ(fixture.failure(clipWithAnchors(262'147), 12),
              "Damaged project: excessive or negative item count.");

    // Three anchors short of the document limit, so a three-anchor list brings the total to
    // exactly the limit.
    fixture.budget.tempoAnchors = documentTempoAnchorLimit - 3;
    EXPECT_EQ(fixture.read(clipWithAnchors(3), 12).tempoFollow->tempoAnchors.size(), 3u);
    EXPECT_EQ(fixture.budget.tempoAnchors, documentTempoAnchorLimit);
    // The budget is now full, so a single further anchor is refused even though the list is tiny.
    EXPECT_EQ(fixture.failure(clipWithAnchors(1), 12), "Damaged project: excessive or negative item count.");
    // An empty list adds nothing, so it still reads with the budget full.
    EXPECT_NO_THROW((void)fixture.read(clipWithAnchors(0), 12));
}

std::string clipWithWarpMarkers(std::string_view first, std::string_view second)
{
    // The text holds two warpMarkers lists in a row under the same keyword, then the rendered
    // context and the timing line that version 13 expects.
    return "audioClip \"c\" \"n\" 0 0 10 1 0 \"take\" 0 0 0 0 0 0 0 \"\""
           "\ntempoFollow 1 \"original\" 0 0 0 0 0 0 0 0\ntempoAnchors 0\nwarpDownbeat 0"
           "\nwarpMarkers " +
           std::string(first) + "\nwarpMarkers " + std::string(second) +
           "\nrenderedContext 0\naudioTiming 0 \"\"\nsourceHistory 0";
}

TEST(ProjectTextAudioClips, WarpMarkerCountsAreBoundedAndNeverNegative)
{
    Fixture fixture;
    const std::string itemCount = "Damaged project: excessive or negative item count.";
    EXPECT_EQ(fixture.failure(clipWithWarpMarkers("-1", "0"), 13), itemCount);
    // The count limit applies to the second list as well; 131,073 is refused there.
    EXPECT_EQ(fixture.failure(clipWithWarpMarkers("0", "131073"), 13), itemCount);

    // One below the document limit: the single marker read at the next line uses the last place,
    // so the budget is full afterwards.
    fixture.budget.warpMarkers = documentWarpMarkerLimit - 1;
    EXPECT_NO_THROW((void)fixture.read(clipWithWarpMarkers("1\nwarpMarker \"m\" 0 0 0", "0"), 13));
    // The marker in the second list finds the shared budget already full, so the read fails.
    EXPECT_EQ(fixture.failure(clipWithWarpMarkers("0", "1\nwarpMarker \"m\" 0 0 0"), 13), itemCount);
}

// Each entry is the source count of one processing step; every source names the "snapshot" asset.
std::string clipWithHistory(const std::vector<std::int64_t>& stepSources)
{
    std::string text = "audioClip \"c\" \"n\" 0 0 10 1 0 \"take\" 0 0 0 0 0 0 0 \"\"\nsourceHistory " +
                       std::to_string(stepSources.size());
    for (const std::int64_t sources : stepSources)
    {
        text += "\nprocessing \"step\" " + std::to_string(sources);
        for (std::int64_t i = 0; i < sources; ++i)
            text += "\nsourceClip \"s\" \"\" 0 0 0 1 0 \"snapshot\" 0 0 0 0 0 0 0 \"\"";
    }
    return text;
}

TEST(ProjectTextAudioClips, ProcessingStepsHoldOneTo256SourcesAnd4096PerDocument)
{
    Fixture fixture;
    const std::string invalid = "Invalid or excessive audio history source count.";
    // Zero, 257 and negative source counts all get the same refusal.
    EXPECT_EQ(fixture.failure(clipWithHistory({ 0 }), 5), invalid);
    EXPECT_EQ(fixture.failure(clipWithHistory({ 257 }), 5), invalid);
    EXPECT_EQ(fixture.failure(clipWithHistory({ -1 }), 5), invalid);
    // Nine processing steps are refused by the item count, while the loop below reads eight.
    EXPECT_EQ(fixture.failure(clipWithHistory({ 1, 1, 1, 1, 1, 1, 1, 1, 1 }), 5),
              "Damaged project: excessive or negative item count.");

    // A fresh fixture so that its budget starts at zero.
    Fixture document;
    for (int clip = 0; clip < 2; ++clip)
        EXPECT_EQ(document.read(clipWithHistory(std::vector<std::int64_t>(8, 256)), 5).sourceHistory.size(),
                  8u);
    // Two clips of 8 steps × 256 sources give 2 × 2,048 = 4,096, exactly the document limit.
    EXPECT_EQ(document.budget.historySources, 4'096);
    // The budget is full, so even a step with one source is refused, with the same message as a
    // bad per-step count.
    EXPECT_EQ(document.failure(clipWithHistory({ 1 }), 5), invalid);
    EXPECT_EQ(document.referenced, (ReferencedAssetIds { "snapshot", "take" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

/*
 * Drives DeliveryService::prepare from a request to a DeliveryResult holding a status, a message
 * and, on success, a prepared delivery. prepare validates the request, renders each stem through
 * the given renderer or, by default, the offline engine (here its double), and writes under a
 * hidden ".<name>.<id>.partial" staging name in the output's folder. commit then publishes with
 * one rename, after checking that the destination neither appeared nor changed. Releasing the
 * prepared delivery removes what was staged. A project bounce instead yields a copied song with
 * one new track per stem and writes nothing to disk.
 */
#include "delivery/audio/DeliveryService.h"

#include "delivery/DeliveryTestSupport.h"
#include "delivery/audio/AudioDeliveryFixtures.h"
#include "delivery/audio/OfflineRenderDouble.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Names = std::vector<std::string>;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Sorted so that comparisons do not depend on the order of the listing.
Names sortedEntries(const std::filesystem::path& folder)
{
    Names names = tests::folderEntries(folder);
    std::sort(names.begin(), names.end());
    return names;
}

class DeliveryServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { tests::offlineRenderDouble() = {}; }

    // A request of `stems` stems ("Stem a", "Stem b", ...) of 1,000 frames at 48 kHz, 24-bit WAV.
    DeliveryRequest request(DeliveryKind kind, std::size_t stems = 1) const
    {
        Song song = tests::bounceTestSong();
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < stems; ++i)
        {
            // Stem sources are single-letter tracks 'a', 'b', 'c' and so on, used as both id and
            // name. Their stems come back named "Stem a", "Stem b" and so on.
            const std::string id(1, static_cast<char>('a' + i));
            Track track;
            track.id = id;
            track.name = id;
            song.tracks.push_back(track);
            ids.push_back(id);
        }
        DeliveryRequest result;
        result.kind = kind;
        result.plan = tests::sharedPlan(tests::shortPlan(song, ids));
        result.deliveryId = "a1";
        // The destination depends on the kind. A project bounce instead takes the plan's own song
        // as its source and drops the identifier.
        if (kind == DeliveryKind::stereoMixFile)
            result.destination = scratch / "Song.wav";
        else if (kind == DeliveryKind::stemFolder)
            result.destination = scratch.path();
        else
        {
            result.sourceSong = result.plan->song;
            result.deliveryId.clear();
        }
        return result;
    }

    // The service of the delivery self-checks, counting its renders.
    DeliveryService constantService()
    {
        // The injected renderer counts each call and runs onRender before returning the constant
        // stem. A test can therefore inspect the staging folder, or raise its cancel flag, in the
        // middle of a delivery.
        return DeliveryService(
            [this](const MidiBouncePlan& plan, std::uint64_t stem)
            {
                ++renders;
                if (onRender)
                    onRender(stem);
                return tests::constantStem(plan, stem);
            });
    }

    tests::SongRulesScope rules;
    tests::TemporaryDirectory scratch;
    // renders counts renderer calls across every service a test creates. onRender stays empty
    // unless a test sets it.
    int renders = 0;
    std::function<void(std::uint64_t)> onRender;
};

TEST_F(DeliveryServiceTest, AMixIsStagedHiddenUntilCommitThenPublishedByOneRename)
{
    const DeliveryResult result = constantService().prepare(request(DeliveryKind::stereoMixFile), {}, {});
    ASSERT_EQ(result.status, DeliveryStatus::completed) << result.message;
    EXPECT_TRUE(result.message.empty());
    // Before commit only the hidden staging file exists, named from the destination's file name
    // and the identifier.
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { ".Song.wav.a1.partial" });
    EXPECT_EQ(result.prepared->destination(), scratch / "Song.wav");

    result.prepared->commit();
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { "Song.wav" });
    const std::string bytes = fileBytes(scratch / "Song.wav");
    // WAV's "data" tag and its 4-byte size come first, so data + 8 is the first frame. Its 6 bytes
    // are one 24-bit sample for each of the 2 channels.
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(bytes.substr(data + 8, 6), std::string("\x66\x66\x06\xCD\xCC\xFC", 6))
        << "0.05 and -0.025 in 24 bits";

    result.prepared->commit();
    EXPECT_EQ(fileBytes(scratch / "Song.wav"), bytes) << "a second commit does nothing";
}

TEST_F(DeliveryServiceTest, ProgressAdvancesThroughRenderAndWriteOfEveryStem)
{
    std::vector<double> fractions;
    std::vector<std::uint64_t> stems;
    const DeliveryResult result = constantService().prepare(request(DeliveryKind::stemFolder, 2), {},
                                                            [&](const DeliveryProgress& progress)
                                                            {
                                                                fractions.push_back(progress.fraction);
                                                                stems.push_back(progress.stemIndex);
                                                                EXPECT_EQ(progress.stemCount, 2U);
                                                            });
    ASSERT_EQ(result.status, DeliveryStatus::completed) << result.message;
    // Each of the two stems owns half the range. It reports at its start, at 90% of its share
    // after rendering (0.45), and twice at its end. Stem 1 repeats this from 0.5 through 0.95 to
    // 1.0.
    EXPECT_EQ(fractions, (std::vector<double> { 0, 0.45, 0.5, 0.5, 0.5, 0.95, 1.0, 1.0 }));
    EXPECT_EQ(stems, (std::vector<std::uint64_t> { 0, 0, 0, 0, 1, 1, 1, 1 }));
}

TEST_F(DeliveryServiceTest, AStemFolderHoldsNumberedStemsAndItsRecordsOnlyAfterCommit)
{
    const DeliveryResult result = constantService().prepare(request(DeliveryKind::stemFolder, 2), {}, {});
    ASSERT_EQ(result.status, DeliveryStatus::completed) << result.message;
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { ".Quillvane Bounce a1.partial" });
    result.prepared->commit();
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { "Quillvane Bounce a1" });
    const auto folder = scratch / "Quillvane Bounce a1";
    // The final folder holds the stems numbered from 1 plus two records, Bounce.txt and
    // source-arrangement.json.
    EXPECT_EQ(sortedEntries(folder),
              (Names { "1_Stem a.wav", "2_Stem b.wav", "Bounce.txt", "source-arrangement.json" }));
    const std::string text = fileBytes(folder / "Bounce.txt");
    EXPECT_NE(text.find("Sample rate: 48000\nFrames per file: 1000\nTail seconds: 0\n"
                        "Format: stereo 24-bit PCM WAV\n"),
              std::string::npos);
    EXPECT_NE(text.find("Stem: Stem a\n  Track: a\nStem: Stem b\n  Track: b\n"), std::string::npos);
}

TEST_F(DeliveryServiceTest, ACancelBeforeStartingCreatesNothing)
{
    const struct
    {
        DeliveryKind kind;
        const char* text;
    } cases[] = {
        { DeliveryKind::stereoMixFile, "Export cancelled." },
        { DeliveryKind::stemFolder, "Bounce cancelled." },
        { DeliveryKind::projectBounce, "Bounce cancelled." },
    };
    // Cancelling before any render gives "Export cancelled." for a mix and "Bounce cancelled." for
    // the other kinds. No prepared delivery, render call or file results.
    for (const auto& each : cases)
    {
        const DeliveryResult result = constantService().prepare(request(each.kind), [] { return true; }, {});
        EXPECT_EQ(result.status, DeliveryStatus::cancelled);
        EXPECT_EQ(result.message, each.text);
        EXPECT_FALSE(result.prepared);
    }
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());
}

TEST_F(DeliveryServiceTest, CancellingTheThirdStemRemovesTheStagedFolderWithTheFirstTwo)
{
    bool cancel = false;
    Names stagedBeforeCancel;
    // The hook fires when stem index 2, the third, is rendered. It records the two stems already
    // staged and raises the flag that the next cancel poll returns.
    onRender = [&](std::uint64_t stem)
    {
        if (stem != 2)
            return;
        stagedBeforeCancel = sortedEntries(scratch / ".Quillvane Bounce a1.partial");
        cancel = true;
    };
    const DeliveryResult result =
        constantService().prepare(request(DeliveryKind::stemFolder, 3), [&] { return cancel; }, {});
    EXPECT_EQ(result.status, DeliveryStatus::cancelled);
    EXPECT_EQ(result.message, "Bounce cancelled.");
    EXPECT_EQ(stagedBeforeCancel, (Names { "1_Stem a.wav", "2_Stem b.wav" }));
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());
}

TEST_F(DeliveryServiceTest, ReleasingAStagedFolderRemovesLinksInsideItButNothingTheyPointAt)
{
    std::filesystem::create_directory(scratch / "keep");
    std::ofstream(scratch / "keep" / "take.wav") << "user's audio";
    bool cancel = false;
    onRender = [&](std::uint64_t stem)
    {
        const auto staging = scratch / ".Quillvane Bounce a1.partial";
        if (stem != 1)
            return;
        // While stem 1 renders, a link to the user's "keep" folder and a real subfolder are
        // planted in the staging folder, then cancel is raised. Removing the staging must delete
        // the link itself while "keep" and its file stay.
        std::filesystem::create_directory_symlink(scratch / "keep", staging / "linked folder");
        std::filesystem::create_directory(staging / "sub");
        std::ofstream(staging / "sub" / "x") << "x";
        cancel = true;
    };
    const DeliveryResult result =
        constantService().prepare(request(DeliveryKind::stemFolder, 2), [&] { return cancel; }, {});
    EXPECT_EQ(result.status, DeliveryStatus::cancelled);
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { "keep" });
    EXPECT_EQ(fileBytes(scratch / "keep" / "take.wav"), "user's audio");
}

TEST_F(DeliveryServiceTest, RefusesFolderNamesInUseBeforeRendering)
{
    // A final folder of the same name already present is refused before any render.
    std::filesystem::create_directory(scratch / "Quillvane Bounce a1");
    DeliveryResult result = constantService().prepare(request(DeliveryKind::stemFolder), {}, {});
    EXPECT_EQ(result.status, DeliveryStatus::failed);
    EXPECT_EQ(result.message, "The export folder already exists. Choose a new delivery identifier.");
    std::filesystem::remove(scratch / "Quillvane Bounce a1");

    const auto leftover = scratch / ".Quillvane Bounce a1.partial";
    // A leftover staging folder from an earlier run blocks creating a new one and is left as it
    // was.
    std::filesystem::create_directory(leftover);
    std::ofstream(leftover / "1_Stem a.wav") << "earlier run";
    result = constantService().prepare(request(DeliveryKind::stemFolder), {}, {});
    EXPECT_EQ(result.message, "Could not create the export folder.");
    EXPECT_EQ(fileBytes(leftover / "1_Stem a.wav"), "earlier run") << "a leftover is not ours to remove";
    EXPECT_EQ(renders, 0);

    std::ofstream(scratch / ".Song.wav.a1.partial") << "earlier run";
    result = constantService().prepare(request(DeliveryKind::stereoMixFile), {}, {});
    EXPECT_EQ(result.status, DeliveryStatus::failed);
    // rfind from position 0 tests that the message begins with this prefix. The mix's leftover
    // staging file is kept as well.
    EXPECT_EQ(result.message.rfind("Create delivery staging file", 0), 0U) << result.message;
    EXPECT_EQ(fileBytes(scratch / ".Song.wav.a1.partial"), "earlier run");
}

TEST_F(DeliveryServiceTest, CommitRefusesADestinationThatChangedMeanwhile)
{
    // Song.wav exists before prepare and is unchanged at commit, so commit replaces it.
    std::ofstream(scratch / "Song.wav") << "old";
    DeliveryResult unchanged = constantService().prepare(request(DeliveryKind::stereoMixFile), {}, {});
    ASSERT_EQ(unchanged.status, DeliveryStatus::completed) << unchanged.message;
    unchanged.prepared->commit();
    EXPECT_NE(fileBytes(scratch / "Song.wav"), "old") << "an untouched destination is replaced";

    DeliveryRequest second = request(DeliveryKind::stereoMixFile);
    second.deliveryId = "a2";
    DeliveryResult changed = constantService().prepare(second, {}, {});
    ASSERT_EQ(changed.status, DeliveryStatus::completed) << changed.message;
    // Writing Song.wav after prepare counts as a change, so commit refuses instead of overwriting
    // it.
    std::ofstream(scratch / "Song.wav") << "someone else";
    EXPECT_EQ(tests::refusal([&] { changed.prepared->commit(); }),
              "The audio destination changed while rendering; its current contents were left unchanged.");
    EXPECT_EQ(fileBytes(scratch / "Song.wav"), "someone else");
    // Releasing the refused delivery removes its staged file.
    changed.prepared.reset();
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { "Song.wav" }) << "the staged mix goes on release";

    DeliveryResult folder = constantService().prepare(request(DeliveryKind::stemFolder), {}, {});
    ASSERT_EQ(folder.status, DeliveryStatus::completed) << folder.message;
    // A folder created under the final name after prepare makes commit refuse. Release then
    // removes only the staging folder.
    std::filesystem::create_directory(scratch / "Quillvane Bounce a1");
    EXPECT_EQ(tests::refusal([&] { folder.prepared->commit(); }), "The export folder already exists.");
    folder.prepared.reset();
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "Quillvane Bounce a1")) << "the user's folder survives";
    EXPECT_EQ(sortedEntries(scratch.path()), (Names { "Quillvane Bounce a1", "Song.wav" }));
}

TEST_F(DeliveryServiceTest, AProjectBounceAppendsOneTrackPerStemToACopy)
{
    DeliveryRequest bounce = request(DeliveryKind::projectBounce, 2);
    auto plan = *bounce.plan;
    // Both source tracks are listed to mute, yet the bounced copy leaves muting to whoever applies
    // it.
    plan.sourceTracksToMute = { "a", "b" };
    bounce.plan = tests::sharedPlan(plan);
    const auto source = bounce.sourceSong;
    const Song before = *source;
    const DeliveryResult result = constantService().prepare(bounce, {}, {});
    ASSERT_EQ(result.status, DeliveryStatus::completed) << result.message;
    const auto& song = result.prepared->bouncedSong();
    ASSERT_TRUE(song);
    // The new tracks start at the old track count, one per stem in stem order.
    ASSERT_EQ(result.prepared->firstBouncedTrack(), before.tracks.size());
    ASSERT_EQ(song->tracks.size(), before.tracks.size() + 2);
    EXPECT_EQ(song->tracks[result.prepared->firstBouncedTrack()].name, "Stem a");
    EXPECT_EQ(song->tracks.back().name, "Stem b");
    EXPECT_FALSE(song->tracks[2].mute) << "muting the sources belongs to applying the bounce";
    // Comparing the source song with the copy taken before prepare shows that prepare left it
    // unchanged.
    EXPECT_EQ(*source, before);
    EXPECT_EQ(result.prepared->plan()->stems.size(), 2U);
    EXPECT_EQ(tests::refusal([&] { result.prepared->commit(); }),
              "Commit an embedded bounce through the document owner.");
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());

    // Listing "master-bus" as a source to mute makes prepare fail with a message.
    plan.sourceTracksToMute = { "master-bus" };
    bounce.plan = tests::sharedPlan(plan);
    const DeliveryResult refused = constantService().prepare(bounce, {}, {});
    EXPECT_EQ(refused.status, DeliveryStatus::failed);
    EXPECT_FALSE(refused.message.empty());
}

TEST_F(DeliveryServiceTest, WithoutARendererEveryStemRendersOfflineWithCancelAndProgress)
{
    // An empty renderer is refused when the service is constructed.
    EXPECT_EQ(tests::refusal([] { DeliveryService service { DeliveryService::Renderer {} }; }),
              "A bounce renderer is required.");

    std::vector<double> fractions;
    // The default service renders once through the offline double. Reports from inside that render
    // make the trace 0, 0, 0.9, 0.9, 1.0, 1.0.
    const DeliveryResult result = DeliveryService().prepare(
        request(DeliveryKind::stereoMixFile), [] { return false; },
        [&](const DeliveryProgress& p) { fractions.push_back(p.fraction); });
    ASSERT_EQ(result.status, DeliveryStatus::completed) << result.message;
    EXPECT_EQ(tests::offlineRenderDouble().rangeRenders, 1);
    EXPECT_EQ(fractions, (std::vector<double> { 0, 0, 0.9, 0.9, 1.0, 1.0 }));

    int polls = 0;
    const DeliveryResult cancelled =
        DeliveryService().prepare(request(DeliveryKind::stemFolder), [&] { return ++polls > 3; }, {});
    EXPECT_EQ(cancelled.status, DeliveryStatus::cancelled);
    EXPECT_EQ(cancelled.message, "Bounce cancelled.")
        << "the query inside the render ends the delivery itself";
    // The staged file left is the earlier mix's, whose result is still alive. The cancelled stem
    // folder left nothing.
    EXPECT_EQ(tests::folderEntries(scratch.path()), Names { ".Song.wav.a1.partial" });
}

TEST_F(DeliveryServiceTest, AnInvalidRequestFailsWithItsTextAndCreatesNothing)
{
    DeliveryRequest invalid = request(DeliveryKind::stereoMixFile);
    // A dot in the identifier fails validation before any render or file.
    invalid.deliveryId = "a.b";
    const DeliveryResult result = constantService().prepare(invalid, {}, {});
    EXPECT_EQ(result.status, DeliveryStatus::failed);
    EXPECT_EQ(result.message, "Choose a filename-safe delivery identifier.");
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

/*
 * Tests renderRecordingComp, which turns an audio comp into one rendered asset per destination
 * track by copying frames of each segment's pass and blending them across crossfade transitions.
 * compScene builds a minimal state together with in-memory f32le assets whose samples come from
 * generator functions, so a test can predict every output sample. The tests cover crossfade gains
 * for each curve, plain copying per destination and channel, silent comps, progress reports and
 * cancellation with media files on disk, and refusals of mismatched or missing sources.
 * ScopedMediaFolder points TMPDIR at a private folder so the files a render makes can be counted.
 */
#include "recording/RecordingCompRender.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/Sha256.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaStore.h"

#include "RecordingProjectFixture.h"
#include "RecordingStateFixture.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <functional>
#include <optional>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::uuid;

// One pass of a comp scene: its channel count and the sample at (source frame, channel).
struct PassSpec
{
    std::uint32_t channels = 1;
    // Called for every (source frame, channel) when an asset is built, that is, for length + 200
    // frames.
    std::function<float(std::uint64_t, std::uint32_t)> sample;
};

struct CompScene
{
    RecordingState state;
    // Maps each audio source id to its asset; the render receives this map to find each source's
    // samples.
    RecordingTakeAudio audio;

    // A scene holds exactly one comp and one group, so front() returns them.
    RecordingComp& comp() { return state.comps.front(); }
    RecordingGroup& group() { return state.groups.front(); }
};

// An audio group of `length` frames at 48 kHz over the destinations. Each (pass, destination)
// has its own f32le source of length + 200 frames and a take of frames [100, 100 + length). The
// comp plays the first pass up to `boundary` and the second after it (one pass: the whole
// group), crossfading over `fadeFrames` when that is not 0.
CompScene compScene(std::uint64_t length, const std::vector<std::string>& destinations,
                    const std::vector<PassSpec>& passes, std::uint64_t boundary, std::uint64_t fadeFrames,
                    RecordingCrossfadeCurve curve)
{
    CompScene scene;
    RecordingState& state = scene.state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingGroup group;
    group.id = uuid(3);
    group.name = "Vocal";
    group.destinationTrackIds = destinations;
    group.length = length;
    // next hands out consecutive uuids, so every pass, source, take and lane gets a distinct id.
    // Starting at 100 keeps these apart from the fixed ids 1 to 7 used for the state, the group,
    // the comp, its segments and its transition.
    std::uint64_t next = 100;
    for (std::size_t p = 0; p < passes.size(); ++p)
    {
        const RecordingPass pass { uuid(next++), "Pass", uuid(next++) };
        group.passes.push_back(pass);
        for (const auto& destination : destinations)
        {
            // The 200 extra frames leave 100 frames of source on each side of the take, which
            // starts at frame 100.
            const std::uint64_t frames = length + 200;
            auto asset = std::make_shared<AudioAsset>();
            asset->id = "asset-" + std::to_string(next);
            asset->sampleRate = 48000;
            asset->channels = passes[p].channels;
            for (std::uint64_t f = 0; f < frames; ++f)
                for (std::uint32_t c = 0; c < asset->channels; ++c)
                    asset->floatSamples.push_back(passes[p].sample(f, c));
            // The checksum is the SHA-256 of the samples as PCM bytes and is copied into the
            // source record, so any later change to the asset or to its checksum no longer
            // matches.
            asset->checksum = platform::sha256Hex(testing::floatPcmBytes(asset->floatSamples));

            RecordingAudioSource source;
            source.id = uuid(next++);
            source.assetId = asset->id;
            source.name = "Source";
            source.sha256 = asset->checksum;
            source.channels = asset->channels;
            source.frameCount = frames;
            source.byteCount = asset->sampleDataBytes();
            state.audioSources.push_back(source);
            scene.audio[source.id] = asset;

            const std::string take = uuid(next++);
            state.takes.push_back(RecordingAudioTake { take, source.id, 100, length });
            const std::string lane = uuid(next++);
            // One lane per (pass, destination), each tied to its own take.
            state.lanes.push_back({ lane, group.id, pass.id, destination, take, "Lane", false });
            group.laneIds.push_back(lane);
        }
    }
    RecordingComp comp;
    comp.id = uuid(4);
    comp.groupId = group.id;
    comp.name = "Best take";
    if (passes.size() == 1)
        comp.segments = { { uuid(5), 0, length, group.passes[0].id, 0 } };
    else
    {
        // Listing the later segment first shows that the render does not depend on the order of
        // the list.
        comp.segments = { { uuid(6), boundary, length, group.passes[1].id, boundary },
                          { uuid(5), 0, boundary, group.passes[0].id, 0 } }; // rendered in start order
        if (fadeFrames != 0)
            comp.transitions = { { uuid(7), uuid(5), uuid(6), boundary, fadeFrames, curve } };
    }
    group.compIds = { comp.id };
    state.groups.push_back(group);
    state.comps.push_back(comp);
    return scene;
}

PassSpec constant(float value, std::uint32_t channels = 1)
{
    return { channels, [value](std::uint64_t, std::uint32_t) { return value; } };
}

std::vector<float> framesOf(const AudioAsset& asset)
{
    // Interleaved by frame: frameCount times channels floats.
    std::vector<float> samples(asset.frameCount() * asset.channels);
    readAudioAssetFrames(asset, 0, asset.frameCount(), samples.data());
    return samples;
}

// The text of whatever the render throws, or "accepted".
std::string renderOutcome(const CompScene& scene, const RecordingCompRenderControl& control = {})
{
    try
    {
        (void)renderRecordingComp(scene.state, scene.state.comps.front(), scene.audio, control);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

// Points TMPDIR, where new media files are made, at a private folder for one test.
class ScopedMediaFolder
{
public:
    ScopedMediaFolder()
    {
        // The previous TMPDIR is saved so the destructor can restore it, or unset it if there was
        // none.
        if (const char* previous = std::getenv("TMPDIR"))
            saved = previous;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    ScopedMediaFolder(const ScopedMediaFolder&) = delete;
    ScopedMediaFolder& operator=(const ScopedMediaFolder&) = delete;
    ~ScopedMediaFolder()
    {
        if (saved)
            ::setenv("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Media files are made in a private folder inside it.
    [[nodiscard]] std::size_t files() const
    {
        std::size_t count = 0;
        // Counts regular files at any depth, because media files go into a subfolder of this
        // folder.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

private:
    tests::TemporaryDirectory folder;
    std::optional<std::string> saved;
};

TEST(RecordingCompRender, CrossfadesCoverTheirWindowWithTheCurvesGains)
{
    const double third = 1.0 / 3.0;
    struct Case
    {
        const char* name;
        std::uint64_t fade;
        RecordingCrossfadeCurve curve;
        std::uint64_t firstFrame;
        std::vector<double> incoming; // gain of the second pass over the window
    };
    // The window starts at boundary − fade/2 in integer division: 100−2=98 for 4 and 5 frames,
    // 100−1=99 for 3. Linear gains run k/(n−1), for example 0, 1/3, 2/3, 1 over 4 frames. Equal
    // power gives sin(πk/(2(n−1))). At the midpoint of 3 frames the expected gains equal the
    // linear 0.5 squared for slow and its square root for fast.
    const Case cases[] = {
        { "4 linear", 4, RecordingCrossfadeCurve::linear, 98, { 0.0, third, 2 * third, 1.0 } },
        { "5 linear", 5, RecordingCrossfadeCurve::linear, 98, { 0.0, 0.25, 0.5, 0.75, 1.0 } },
        { "5 equal power",
          5,
          RecordingCrossfadeCurve::equalPower,
          98,
          { 0.0, std::sin(std::numbers::pi / 8.0), 0.70710678, std::sin(3 * std::numbers::pi / 8.0), 1.0 } },
        { "3 slow", 3, RecordingCrossfadeCurve::slow, 99, { 0.0, 0.25, 1.0 } },
        { "3 fast", 3, RecordingCrossfadeCurve::fast, 99, { 0.0, std::sqrt(0.5), 1.0 } },
    };
    for (const Case& c : cases)
    {
        // Silence going out shows the incoming gain, silence coming in the outgoing one; every
        // curve here is symmetric, so the outgoing gain is the incoming one read backwards.
        for (const bool outgoing : { false, true })
        {
            // With the outgoing pass at 0 and the incoming at 1, each sample in the window equals
            // the incoming gain. Swapping the two levels shows the outgoing gain instead.
            const float before = outgoing ? 1.0f : 0.0f;
            CompScene scene = compScene(1000, { "track-a" }, { constant(before), constant(1.0f - before) },
                                        100, c.fade, c.curve);
            const auto rendered = renderRecordingComp(scene.state, scene.comp(), scene.audio, {});
            ASSERT_EQ(rendered.size(), 1u);
            const std::vector<float> samples = framesOf(*rendered[0].asset);
            const std::size_t n = c.incoming.size();
            // The frames just before and just after the window must be plain copies of each pass.
            EXPECT_EQ(samples[c.firstFrame - 1], before) << c.name;
            for (std::size_t k = 0; k < n; ++k)
            {
                const double gain = outgoing ? c.incoming[n - 1 - k] : c.incoming[k];
                // The 1e-7 tolerance allows for float rounding of the gains.
                EXPECT_NEAR(samples[c.firstFrame + k], gain, 1e-7) << c.name << " frame " << k;
            }
            EXPECT_EQ(samples[c.firstFrame + n], 1.0f - before) << c.name;
        }
    }
}

TEST(RecordingCompRender, PlainPartsCopyTheChosenTakeFramesOfEachDestination)
{
    // Exact in float: the source frame and channel can be read back from every sample.
    const PassSpec rising { 2, [](std::uint64_t f, std::uint32_t c)
                            { return static_cast<float>(f + 10'000 * c) / 4096.0f; } };
    const PassSpec falling { 2, [](std::uint64_t f, std::uint32_t c)
                             { return -static_cast<float>(f + 10'000 * c) / 4096.0f; } };
    // With boundary 100 and a 4-frame fade, frames 98 to 101 are the crossfade and are skipped
    // below.
    CompScene scene = compScene(1000, { "track-a", "track-b" }, { rising, falling }, 100, 4,
                                RecordingCrossfadeCurve::linear);
    const auto rendered = renderRecordingComp(scene.state, scene.comp(), scene.audio, {});
    ASSERT_EQ(rendered.size(), 2u);
    EXPECT_EQ(rendered[0].trackId, "track-a");
    EXPECT_EQ(rendered[1].trackId, "track-b");
    for (const auto& [trackId, asset] : rendered)
    {
        EXPECT_EQ(asset->name, "Best take");
        EXPECT_EQ(asset->channels, 2u);
        EXPECT_EQ(asset->sampleRate, 48000u);
        EXPECT_EQ(asset->frameCount(), 1000u);
        const std::vector<float> samples = framesOf(*asset);
        for (std::uint64_t t = 0; t < 1000; ++t)
        {
            if (t >= 98 && t < 102)
                continue;
            for (std::uint32_t c = 0; c < 2; ++c)
            {
                // Output frame t comes from source frame t + 100, where the take starts.
                const float expected = (t < 98 ? rising : falling).sample(t + 100, c);
                ASSERT_EQ(samples[t * 2 + c], expected) << trackId << " frame " << t;
            }
        }
    }

    // An empty comp name falls back to the render's default asset name.
    scene.comp().name.clear();
    EXPECT_EQ(renderRecordingComp(scene.state, scene.comp(), scene.audio, {})[0].asset->name, "Audio comp");
}

TEST(RecordingCompRender, ASilentCompKeepsTheLayoutOfTheFirstLane)
{
    CompScene scene =
        compScene(1000, { "track-a" }, { constant(0.5f, 2) }, 0, 0, RecordingCrossfadeCurve::linear);
    // Clearing the pass id makes the only segment silent, so there is no take to copy.
    scene.comp().segments[0].passId.reset();
    const auto rendered = renderRecordingComp(scene.state, scene.comp(), scene.audio, {});
    ASSERT_EQ(rendered.size(), 1u);
    EXPECT_EQ(rendered[0].asset->channels, 2u);
    const std::vector<float> samples = framesOf(*rendered[0].asset);
    // 1000 frames × 2 channels of zero: the two-channel layout comes from the first lane's source.
    EXPECT_EQ(samples, std::vector<float>(2000, 0.0f));

    scene.group().destinationTrackIds.push_back("track-b"); // no lane records its layout
    EXPECT_EQ(renderOutcome(scene), "A silent comp needs a retained channel layout for each destination.");
}

TEST(RecordingCompRender, ProgressRunsToTheWholeRenderAndACancelLeavesNoMedia)
{
    const ScopedMediaFolder media;
    // A media file goes with the last holder of its source, and the media store's workers may
    // hold one for a moment during their passes; paused, they hold none, so every count below
    // is exact the moment it is taken (the file of a finished destination is gone once its
    // samples were read back, before the next destination's file is made).
    const MediaWorkerPause pause;
    // Each destination has 96'000 frames, and there are two destinations, so progress should end
    // at 192'000 of 192'000.
    CompScene scene = compScene(96'000, { "track-a", "track-b" }, { constant(0.25f), constant(0.5f) }, 48'000,
                                100, RecordingCrossfadeCurve::equalPower);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    RecordingCompRenderControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); };
    auto rendered = renderRecordingComp(scene.state, scene.comp(), scene.audio, control);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<std::uint64_t, std::uint64_t> { 192'000, 192'000 }));
    // Pairs compare by done first, so a sorted list means done never went backwards.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(media.files(), 0u); // small results are held in memory
    // Dropping the results releases any media they hold before the cancel runs count files.
    rendered.clear();

    // Stopping after the first report and just before the last one covers an early and a late
    // cancel.
    for (const std::size_t cancelAfter : { std::size_t { 1 }, reports.size() - 1 })
    {
        std::size_t seen = 0;
        std::size_t filesWhileRendering = 0;
        RecordingCompRenderControl cancelling;
        cancelling.progress = [&](std::uint64_t, std::uint64_t)
        {
            ++seen;
            // The count is taken at each report, so its last value shows the files that existed
            // when the render was stopped.
            filesWhileRendering = media.files();
        };
        cancelling.cancelQuery = [&] { return seen >= cancelAfter; };
        EXPECT_EQ(renderOutcome(scene, cancelling), "Take comp preparation cancelled.") << cancelAfter;
        // Exactly one media file exists while rendering, and none remain once the cancel has been
        // thrown.
        EXPECT_EQ(filesWhileRendering, 1u) << cancelAfter;
        EXPECT_EQ(media.files(), 0u) << cancelAfter;
    }
}

TEST(RecordingCompRender, RendersOnlyFromVerifiedAudioOfOneLayout)
{
    struct Case
    {
        const char* name;
        std::function<void(CompScene&)> change;
        const char* expected;
    };
    // Replaces the first asset with an edited copy, so the shared original is never modified.
    const auto replaceAsset = [](CompScene& scene, const std::function<void(AudioAsset&)>& edit)
    {
        auto& held = scene.audio.begin()->second;
        auto copy = std::make_shared<AudioAsset>(*held);
        edit(*copy);
        held = copy;
    };
    const std::vector<Case> cases = {
        { "intact", [](CompScene&) {}, "accepted" },
        { "other checksum",
          [&](CompScene& scene)
          { replaceAsset(scene, [](AudioAsset& a) { a.checksum = testing::digest('0'); }); },
          "An original take source does not match its verified description." },
        { "other identity",
          [&](CompScene& scene) { replaceAsset(scene, [](AudioAsset& a) { a.id = "another"; }); },
          "An original take source does not match its verified description." },
        { "no asset", [](CompScene& scene) { scene.audio.begin()->second.reset(); },
          "An original take source is unavailable. The current comp is unchanged." },
        { "not supplied", [](CompScene& scene) { scene.audio.erase(scene.audio.begin()); },
          "An original take source is unavailable. The current comp is unchanged." },
        { "unknown comp", [](CompScene& scene) { scene.comp().id = uuid(999); },
          "The take comp references a missing entity." },
    };
    for (const Case& c : cases)
    {
        CompScene scene = compScene(1000, { "track-a" }, { constant(0.1f), constant(0.2f) }, 500, 10,
                                    RecordingCrossfadeCurve::linear);
        c.change(scene);
        // The request is copied after the change. In the unknown-comp case the request carries
        // uuid(999) while the state gets id 4 back.
        RecordingComp requested = scene.comp();
        if (std::string_view(c.name) == "unknown comp")
            scene.comp().id = uuid(4); // the state keeps its comp; only the request names another
        EXPECT_EQ(
            [&]
            {
                try
                {
                    (void)renderRecordingComp(scene.state, requested, scene.audio, {});
                }
                catch (const std::exception& error)
                {
                    return std::string(error.what());
                }
                return std::string("accepted");
            }(),
            c.expected)
            << c.name;
    }

    // The two passes feed the same destination with 1 and 2 channels, which the render refuses.
    CompScene mixed = compScene(1000, { "track-a" }, { constant(0.1f, 1), constant(0.2f, 2) }, 500, 10,
                                RecordingCrossfadeCurve::linear);
    EXPECT_EQ(renderOutcome(mixed),
              "A destination's take channels differ. Choose recordings with the same channel layout.");

    // Even with an empty audio map, the refusal names the comp's kind rather than a missing
    // source.
    const RecordingState midi = testing::validRecordingState();
    EXPECT_EQ(
        tests::refusal(
            [&]
            { (void)renderRecordingComp(midi, findRecordingComp(midi, testing::ids::midiComp), {}, {}); }),
        "Choose an audio comp for audio rendering.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

/*
 * Tests the warp map of tempo-following clips, which ties frames of an original recording to
 * musical ticks. An empty marker list acts as a straight line over the retained window, while
 * markers bend the map into segments. Frame-to-tick and tick-to-frame lookups follow those
 * segments and extend the end segments outward. The marker list rules are covered too, along with
 * clearing a render and how a clip's offset and length in ticks become a range of whole original
 * frames.
 */
#include "audio/clips/AudioWarpMap.h"

#include "audio/AudioTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The retained window is frames 1,000 to 49,000 of a 50,000-frame original, two bars long.
AudioClipTempoFollow window()
{
    // 48,000 frames over 7,680 ticks is 6.25 frames a tick.
    AudioClipTempoFollow block;
    block.originalSource = floatAsset("original", 50'000);
    block.sourceStartFrame = 1'000;
    block.sourceFrameCount = 48'000;
    block.sourceLengthTicks = 7'680;
    block.lengthTicks = 7'680;
    return block;
}

AudioWarpMarker marker(std::string id, std::uint64_t frame, std::int64_t tick)
{
    // The false flag marks a placed marker; endpoints created for an empty list come back with it
    // true.
    return { std::move(id), frame, tick, false };
}

// Endpoints on the window plus one marker that puts the first bar on a third of the frames.
AudioClipTempoFollow warped()
{
    auto block = window();
    // The first bar (3,840 ticks) covers 16,000 frames and the second covers 32,000.
    block.warpMarkers = { marker("warp-start", 1'000, 0), marker("mid", 17'000, 3'840),
                          marker("warp-end", 49'000, 7'680) };
    return block;
}

std::string check(const AudioClipTempoFollow& block)
{
    return refusal([&] { validateAudioWarpMaps(block); });
}

TEST(AudioWarpMap, AnEmptyListIsALinearMapOverTheWindow)
{
    const auto block = window();
    EXPECT_EQ(check(block), "accepted");
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 0.0), 1'000.0);
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 7'680.0), 49'000.0);
    // 1,920 × 6.25 = 12,000 frames past the window start at 1,000.
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 1'920.0), 13'000.0);
    EXPECT_DOUBLE_EQ(warpTickAtFrame(block, 13'000.0), 1'920.0);

    // An empty list yields two endpoints on the window; a filled list is returned as it is.
    const auto endpoints = audioWarpMarkersOrEndpoints(block);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0], (AudioWarpMarker { "warp-start", 1'000, 0, true }));
    EXPECT_EQ(endpoints[1], (AudioWarpMarker { "warp-end", 49'000, 7'680, true }));
    EXPECT_EQ(audioWarpMarkersOrEndpoints(warped()), warped().warpMarkers);
}

TEST(AudioWarpMap, InterpolatesBetweenMarkersAndExtrapolatesPastTheEnds)
{
    const auto block = warped();
    EXPECT_EQ(check(block), "accepted");
    // The first segment runs 16,000/3,840 frames a tick, so tick 1,920 lands at 1,000 + 8,000. The
    // second runs twice as fast, so tick 5,760 lands at 17,000 + 16,000.
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 1'920.0), 9'000.0);
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 3'840.0), 17'000.0);
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 5'760.0), 33'000.0);
    // Before the first marker along the first segment, after the last along the last one.
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, -960.0), -3'000.0);
    // 960 ticks past the end at 32,000/3,840 frames a tick adds 8,000 to 49,000.
    EXPECT_DOUBLE_EQ(warpFrameAtTick(block, 8'640.0), 57'000.0);
    // The two lookups invert each other, including outside the markers and at fractional ticks.
    for (const double tick : { -960.0, 0.0, 100.5, 3'840.0, 6'000.25, 9'000.0 })
        EXPECT_NEAR(warpTickAtFrame(block, warpFrameAtTick(block, tick)), tick, 1e-9) << tick;
}

TEST(AudioWarpMap, MarkerListRules)
{
    struct Case
    {
        const char* name;
        void (*change)(AudioClipTempoFollow&);
        const char* message;
    };
    // Each case starts from warped() and breaks one rule. Ticks and frames must strictly increase,
    // so repeating a neighbour's tick or frame fails. Ids may be up to 256 bytes. The first and
    // last markers must sit on frame 1,000 at tick 0 and frame 49,000 at tick 7,680. A downbeat
    // may range from 0 to 7,680 inclusive.
    const Case cases[] = {
        { "one marker", [](AudioClipTempoFollow& b) { b.warpMarkers.resize(1); },
          "An audio warp map needs two endpoints." },
        { "empty id", [](AudioClipTempoFollow& b) { b.warpMarkers[1].id.clear(); },
          "Warp marker identities must be unique and bounded." },
        { "repeated id", [](AudioClipTempoFollow& b) { b.warpMarkers[1].id = "warp-start"; },
          "Warp marker identities must be unique and bounded." },
        { "256-byte id", [](AudioClipTempoFollow& b) { b.warpMarkers[1].id = std::string(256, 'x'); },
          "accepted" },
        { "257-byte id", [](AudioClipTempoFollow& b) { b.warpMarkers[1].id = std::string(257, 'x'); },
          "Warp marker identities must be unique and bounded." },
        { "same tick", [](AudioClipTempoFollow& b) { b.warpMarkers[1].tick = 0; },
          "Warp markers must be ordered in both musical time and source frames." },
        { "same frame", [](AudioClipTempoFollow& b) { b.warpMarkers[1].sourceFrame = 49'000; },
          "Warp markers must be ordered in both musical time and source frames." },
        { "negative first tick",
          [](AudioClipTempoFollow& b) {
              // A negative tick is refused in the rendered list, even though that list needs no
              // endpoints.
              b.renderedWarpMarkers = { { "a", 0, -1, false }, { "b", 5, 5, false } };
          },
          "Warp markers must be ordered in both musical time and source frames." },
        { "endpoint start", [](AudioClipTempoFollow& b) { b.warpMarkers[0].sourceFrame = 999; },
          "Warp endpoints must match the retained source range." },
        { "endpoint tick", [](AudioClipTempoFollow& b) { b.warpMarkers[0].tick = 1; },
          "Warp endpoints must match the retained source range." },
        { "endpoint end", [](AudioClipTempoFollow& b) { b.warpMarkers[2].tick = 7'681; },
          "Warp endpoints must match the retained source range." },
        // The rendered list needs no endpoints but is otherwise held to the same rules.
        { "rendered without endpoints",
          [](AudioClipTempoFollow& b) {
              b.renderedWarpMarkers = { { "a", 5'000, 100, false }, { "b", 6'000, 200, false } };
          },
          "accepted" },
        { "rendered single",
          [](AudioClipTempoFollow& b) {
              // A single marker is refused in the rendered list too, with the endpoints text.
              b.renderedWarpMarkers = { { "a", 5'000, 100, false } };
          },
          "An audio warp map needs two endpoints." },
        // A frame may sit on the original's end, not past it.
        { "frame at the end",
          [](AudioClipTempoFollow& b) {
              // 50,000 is the original's frame count.
              b.renderedWarpMarkers = { { "a", 5'000, 100, false }, { "b", 50'000, 200, false } };
          },
          "accepted" },
        { "frame past the end",
          [](AudioClipTempoFollow& b) {
              b.renderedWarpMarkers = { { "a", 5'000, 100, false }, { "b", 50'001, 200, false } };
          },
          "Warp markers must be ordered in both musical time and source frames." },
        { "no original", [](AudioClipTempoFollow& b) { b.originalSource = nullptr; },
          "Audio timing is missing its original source." },
        { "downbeat", [](AudioClipTempoFollow& b) { b.warpDownbeat = 7'681; },
          "The downbeat must fit the original musical source range." },
        { "negative downbeat", [](AudioClipTempoFollow& b) { b.warpDownbeat = -1; },
          "The downbeat must fit the original musical source range." },
        { "downbeat at end", [](AudioClipTempoFollow& b) { b.warpDownbeat = 7'680; }, "accepted" },
    };
    // A fresh copy is made for each case, so changes never add up.
    for (const auto& c : cases)
    {
        auto block = warped();
        c.change(block);
        EXPECT_EQ(check(block), c.message) << c.name;
    }
}

TEST(AudioWarpMap, EachListHoldsAtMost131072Markers)
{
    auto block = window();
    // Frames and ticks both rise by one per marker, keeping the list ordered; the longer original
    // holds frames up to 131,071.
    for (std::int64_t i = 0; i < 131'072; ++i)
        block.renderedWarpMarkers.push_back(
            marker("m" + std::to_string(i), static_cast<std::uint64_t>(i), i));
    block.originalSource = floatAsset("original", 200'000);
    EXPECT_EQ(check(block), "accepted");
    // The new marker is still ordered and inside the original, so only the count fails.
    block.renderedWarpMarkers.push_back(marker("one more", 199'000, 200'000));
    EXPECT_EQ(check(block), "Too many audio warp markers.");
    // The count is checked before anything else.
    block.originalSource = nullptr;
    EXPECT_EQ(check(block), "Too many audio warp markers.");
    // validateTempoFollowTiming also reports the count before the missing original.
    EXPECT_EQ(refusal([&] { validateTempoFollowTiming(block); }), "Too many audio warp markers.");
}

TEST(AudioWarpMap, ClearingTheRenderForgetsItsMarkersAndPlan)
{
    auto block = warped();
    block.renderedWarpMarkers = block.warpMarkers;
    block.tempoAnchors = { { 0, 0 }, { 7'680, 96'000 } };
    // Clearing drops the rendered markers and the tempo anchors but leaves the placed markers.
    clearRenderedWarp(block);
    EXPECT_TRUE(block.renderedWarpMarkers.empty());
    EXPECT_TRUE(block.tempoAnchors.empty());
    EXPECT_EQ(block.warpMarkers, warped().warpMarkers);
}

TEST(AudioWarpMap, SourceRangeCoversTheClipsMusicalRange)
{
    auto block = warped();
    block.offsetTicks = 1'920;
    block.lengthTicks = 3'840;
    // Ticks 1,920 and 5,760 map to frames 9,000 and 33,000; the range holds the start and the
    // 24,000 frames between them.
    EXPECT_EQ(tempoFollowSourceRange(block), (AudioFrameRange { 9'000, 24'000 }));

    // Offsets before the window reach into the original before it, as far as it goes.
    block = window();
    block.offsetTicks = -160; // 1,000 frames before the window start
    block.lengthTicks = 160;
    // −160 × 6.25 lands on frame 0, the original's first frame, and 160 ticks give 1,000 frames.
    EXPECT_EQ(tempoFollowSourceRange(block), (AudioFrameRange { 0, 1'000 }));
    // One more tick maps 6.25 frames before frame 0.
    block.offsetTicks = -161;
    EXPECT_EQ(refusal([&] { (void)tempoFollowSourceRange(block); }),
              "Tempo-follow trim exceeds the retained original source.");
}

TEST(AudioWarpMap, SourceRangeEndWithinAMillionthOfAFrameIsCutAtTheEnd)
{
    auto block = window();
    block.sourceStartFrame = 0;
    block.sourceFrameCount = 50'000;
    block.sourceLengthTicks = 3;
    block.lengthTicks = 3;
    block.warpMarkers = { marker("a", 0, 0), marker("b", 50'000, 3) };
    // The whole original spread over three ticks maps exactly onto its 50,000 frames.
    EXPECT_EQ(tempoFollowSourceRange(block), (AudioFrameRange { 0, 50'000 }));

    // One tick more maps 5e-8 frames past the end: tolerated and cut.
    block.sourceLengthTicks = 1'000'000'000'000;
    block.lengthTicks = 1'000'000'000'001;
    block.warpMarkers = { marker("a", 0, 0), marker("b", 50'000, 1'000'000'000'000) };
    // The range end is cut to 50,000 frames rather than rounded past it.
    EXPECT_EQ(tempoFollowSourceRange(block), (AudioFrameRange { 0, 50'000 }));
    block.lengthTicks = 1'000'000'100'000; // 5 frames past the end
    // A larger overshoot goes beyond the millionth-of-a-frame tolerance and is refused.
    EXPECT_EQ(refusal([&] { (void)tempoFollowSourceRange(block); }),
              "Tempo-follow trim exceeds the retained original source.");
}

TEST(AudioWarpMap, SourceRangeRefusals)
{
    struct Case
    {
        const char* name;
        void (*change)(AudioClipTempoFollow&);
        const char* message;
    };
    // lengthTicks and offsetTicks are both bounded at 2^40 ticks, and one tick past is refused.
    // The window must start inside the original, hold at least one frame and end within it; 1,000
    // + 49,001 ends one frame past 50,000. Marker rules are checked here too. An offset of 1 tick
    // pushes the end past the window, which already reaches the original's end.
    const Case cases[] = {
        { "no original", [](AudioClipTempoFollow& b) { b.originalSource = nullptr; },
          "Invalid tempo-follow musical source range." },
        { "zero rate",
          [](AudioClipTempoFollow& b)
          {
              auto copy = *b.originalSource;
              copy.sampleRate = 0;
              // The zeroed rate goes on a new asset that replaces the pointer.
              b.originalSource = std::make_shared<AudioAsset>(copy);
          },
          "Invalid tempo-follow musical source range." },
        { "no musical length", [](AudioClipTempoFollow& b) { b.sourceLengthTicks = 0; },
          "Invalid tempo-follow musical source range." },
        { "clip length", [](AudioClipTempoFollow& b) { b.lengthTicks = (std::int64_t { 1 } << 40) + 1; },
          "Invalid tempo-follow musical source range." },
        { "offset", [](AudioClipTempoFollow& b) { b.offsetTicks = -(std::int64_t { 1 } << 40) - 1; },
          "Invalid tempo-follow musical source range." },
        { "window start", [](AudioClipTempoFollow& b) { b.sourceStartFrame = 50'000; },
          "Tempo-follow original source window is outside its retained media." },
        { "empty window", [](AudioClipTempoFollow& b) { b.sourceFrameCount = 0; },
          "Tempo-follow original source window is outside its retained media." },
        { "window end", [](AudioClipTempoFollow& b) { b.sourceFrameCount = 49'001; },
          "Tempo-follow original source window is outside its retained media." },
        { "warp rules", [](AudioClipTempoFollow& b) { b.warpDownbeat = -1; },
          "The downbeat must fit the original musical source range." },
        { "past the end", [](AudioClipTempoFollow& b) { b.offsetTicks = 1; },
          "Tempo-follow trim exceeds the retained original source." },
        // 1/4 of a frame rounds to nothing.
        { "no whole frame",
          [](AudioClipTempoFollow& b) {
              b.sourceLengthTicks = 7'680 * 4, b.lengthTicks = 1, b.sourceFrameCount = 1'920,
              b.offsetTicks = 0;
          },
          "Tempo-follow source range must contain at least one original frame." },
    };
    for (const auto& c : cases)
    {
        auto block = window();
        // Unlike window(), the base here runs from frame 1,000 to the original's end at 50,000.
        block.sourceFrameCount = 49'000;
        block.sourceLengthTicks = 7'680;
        c.change(block);
        EXPECT_EQ(refusal([&] { (void)tempoFollowSourceRange(block); }), c.message) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests

/*
 * Tests the timeline marker and loop range rules on Song. validateMarkerText is tested on raw ID
 * and name bytes, and validateTimelineMarkers on the marker count, each marker's text, color, id
 * uniqueness and tick, and the loop range. Failures arrive as std::runtime_error, and failureOf
 * turns them into their message text, which is empty when the song passes.
 */
#include "document/validation/TimelineMarkers.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// This is four bars of 3840 ticks; the last test reaches the same end from arrangementBars.
constexpr std::int64_t songEnd = 15'360;

Marker marker(std::string id, std::int64_t tick)
{
    Marker result;
    result.id = id;
    result.name = "Marker " + id;
    result.tick = tick;
    // The default colour sits well inside 24 bits, so only cases that change it test the color
    // rule.
    result.color = 0x3366CC;
    return result;
}

Song songWithMarkers(std::vector<Marker> markers)
{
    Song song;
    song.explicitEndTick = songEnd;
    song.markers = std::move(markers);
    return song;
}

std::string failureOf(const Song& song)
{
    // Only std::runtime_error is caught, so any other exception still fails the test.
    try
    {
        song.validateTimelineMarkers();
        return {};
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

constexpr const char* badLength = "Marker IDs and names must contain 1–256 UTF-8 bytes.";
constexpr const char* badUtf8 = "Marker text must contain valid UTF-8.";
constexpr const char* pastEnd = "Timeline markers must lie before the song's end.";
constexpr const char* badColor = "Timeline marker color must be a 24-bit RGB value.";
constexpr const char* badLoop = "The custom loop must be a nonempty range inside the song.";

TEST(TimelineMarkers, MarkerTextIsOneTo256BytesOfUtf8WithoutNul)
{
    // Text passes at exactly 1 and 256 bytes. The NUL case keeps its embedded byte only because
    // the length 3 is passed explicitly, and it gets its own message ahead of the UTF-8 check.
    // Surrogates, overlong forms, cut-short sequences and values above U+10FFFF all fail that
    // check.
    const struct
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        { "one byte", "A", "" },
        { "256 bytes", std::string(256, 'n'), "" },
        { "257 bytes", std::string(257, 'n'), badLength },
        { "empty", "", badLength },
        { "NUL", std::string("a\0b", 3), "Marker text cannot contain NUL bytes." },
        { "music note", "\xF0\x9F\x8E\xB5", "" },
        { "surrogate", "\xED\xA0\x80", badUtf8 },
        { "overlong", "\xC0\xAF", badUtf8 },
        { "cut short", "ab\xE2\x82", badUtf8 },
        { "above U+10FFFF", "\xF4\x90\x80\x80", badUtf8 },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        std::string error;
        try
        {
            validateMarkerText(item.text);
        }
        catch (const std::runtime_error& failure)
        {
            error = failure.what();
        }
        EXPECT_EQ(error, item.error);
    }
}

TEST(TimelineMarkers, ASongHoldsAtMost256Markers)
{
    std::vector<Marker> markers;
    for (int index = 0; index < 256; ++index)
        markers.push_back(marker("m" + std::to_string(index), index));
    EXPECT_EQ(failureOf(songWithMarkers(markers)), "");

    markers.push_back(marker("", -1)); // refused by the count before any marker is looked at
    // The first marker's id is emptied as well, so any per-marker check reaching it would report
    // badLength instead of the count message.
    markers.front().id.clear();
    EXPECT_EQ(failureOf(songWithMarkers(markers)), "The project supports at most 256 timeline markers.");
}

TEST(TimelineMarkers, EachMarkerIsCheckedInOrderUntilTheFirstBrokenRule)
{
    auto badName = marker("b", 0);
    badName.name = "\xED\xA0\x80";
    auto white = marker("w", 0);
    // 0xFFFFFF is the largest 24-bit value and passes, while 0x1000000 is one above it.
    white.color = 0xFFFFFF;
    auto tooColourful = marker("c", 0);
    tooColourful.color = 0x1000000;
    auto noId = marker("", 0);

    const struct
    {
        const char* what;
        std::vector<Marker> markers;
        const char* error;
    } cases[] = {
        { "none", {}, "" },
        { "just before the end", { marker("a", songEnd - 1) }, "" },
        { "at the end", { marker("a", songEnd) }, pastEnd },
        { "before the start", { marker("a", -1) }, pastEnd },
        { "white", { white }, "" },
        { "colour beyond 24 bits", { tooColourful }, badColor },
        { "repeated id",
          { marker("a", 0), marker("b", 1), marker("a", 2) },
          "Timeline marker IDs must be unique." },
        { "same name, other ids", { marker("a", 0), marker("b", 0) }, "" },
        { "bad name", { badName }, badUtf8 },
        { "empty id", { noId }, badLength },
        { "first failure wins", { tooColourful, badName }, badColor },
        { "text before position", { marker("", songEnd) }, badLength },
    };
    // Ticks must satisfy 0 <= tick < songEnd: songEnd - 1 passes, while songEnd and -1 fail. Two
    // markers may share a tick. Within one marker, text is checked before position and color
    // before name.
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(failureOf(songWithMarkers(item.markers)), item.error);
    }
}

TEST(TimelineMarkers, TheLoopRangeIsANonemptyPartOfTheSong)
{
    const struct
    {
        const char* what;
        TimelineLoopRange range;
        const char* error;
    } cases[] = {
        { "whole song", { 0, songEnd }, "" },       { "one tick", { 100, 101 }, "" },
        { "empty", { 100, 100 }, badLoop },         { "reversed", { 200, 100 }, badLoop },
        { "negative start", { -1, 100 }, badLoop }, { "past the end", { 0, songEnd + 1 }, badLoop },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        auto song = songWithMarkers({});
        song.loopRange = item.range;
        EXPECT_EQ(failureOf(song), item.error);
    }
}

TEST(TimelineMarkers, TheSongsEndComesFromItsBarsWithoutAnExplicitEnd)
{
    auto song = songWithMarkers({ marker("a", 4 * 3840 - 1) });
    // With explicitEndTick at zero, the end comes from the bars. Four bars end at 15,360, so tick
    // 15,359 fits, while three bars end at 11,520 and put the marker past the end.
    song.explicitEndTick = 0;
    song.arrangementBars = 4;
    EXPECT_EQ(failureOf(song), "");
    song.arrangementBars = 3;
    EXPECT_EQ(failureOf(song), pastEnd);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

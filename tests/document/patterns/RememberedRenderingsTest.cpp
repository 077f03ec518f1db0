// Rendering a song again after an edit reuses the renderings of tracks whose clips and patterns
// did not change; the result must always be what rendering every track afresh gives.
#include "document/patterns/PatternExpansion.h"
#include "document/validation/CompositionValidation.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::makePattern;
using test::patternNote;

constexpr std::int64_t bar = 3840;

Song startingSong()
{
    auto song = test::patternSong(64);
    song.tracks.push_back(test::midiTrack("t2"));
    song.tracks.push_back(test::midiTrack("t3"));
    for (int p = 0; p < 3; ++p)
    {
        auto pattern = makePattern("p" + std::to_string(p), bar);
        pattern.notes = { patternNote(0, 240, 60 + p, "a"), patternNote(960, 480, 64 + p, "b") };
        pattern.controllers = { controllerEvent(0, 64, 127, "c"), controllerEvent(1920, 1, 20, "d") };
        song.patterns.push_back(pattern);
    }
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
        for (int c = 0; c < 4; ++c)
            song.tracks[t].midiClips.push_back(makeClip("c" + std::to_string(t) + "-" + std::to_string(c),
                                                        "p" + std::to_string((t + c) % 3), c * 2 * bar, bar));
    return song;
}

// A copy whose lists share nothing with the song, so nothing remembered can match it.
Song unshared(const Song& song)
{
    Song copy = song;
    for (auto& track : copy.tracks)
    {
        track.notes = std::vector<Note>(track.notes.asVector());
        track.controllers = std::vector<ControllerEvent>(track.controllers.asVector());
        track.phrases = std::vector<Phrase>(track.phrases.asVector());
        track.midiClips = std::vector<MidiClip>(track.midiClips.asVector());
    }
    for (auto& pattern : copy.patterns)
    {
        pattern.notes = std::vector<Note>(pattern.notes.asVector());
        pattern.controllers = std::vector<ControllerEvent>(pattern.controllers.asVector());
    }
    return copy;
}

// One random edit of the kind pattern and clip edits make: pattern contents, lengths and
// names, clip placement, windows, loops, transposition and muting, clips added and removed,
// tracks renamed or given another role.
void randomEdit(Song& song, std::mt19937& random)
{
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    auto& pattern = song.patterns[pick(song.patterns.size())];
    auto& track = song.tracks[pick(song.tracks.size())];
    switch (random() % 10)
    {
        case 0:
            if (!pattern.notes.empty())
                pattern.notes[pick(pattern.notes.size())].velocity =
                    1 + static_cast<std::int32_t>(random() % 127);
            break;
        case 1:
            pattern.notes.push_back(patternNote(static_cast<std::int64_t>(random() % 16) * 240, 120,
                                                48 + static_cast<std::int32_t>(random() % 24),
                                                "n" + std::to_string(random())));
            pattern.sortEvents();
            break;
        case 2:
            pattern.length = pattern.length == bar ? 2 * bar : bar;
            break;
        case 3:
            pattern.name = "renamed " + std::to_string(random() % 5);
            break;
        case 4:
            if (!track.midiClips.empty())
            {
                auto& clip = track.midiClips[pick(track.midiClips.size())];
                clip.transpose = static_cast<std::int32_t>(random() % 13) - 6;
                clip.loop = !clip.loop;
                clip.length = clip.loop ? 3 * bar : bar;
            }
            break;
        case 5:
            if (!track.midiClips.empty())
                track.midiClips[pick(track.midiClips.size())].muted ^= true;
            break;
        case 6:
            track.midiClips.push_back(makeClip("x" + std::to_string(random()), pattern.id,
                                               static_cast<std::int64_t>(random() % 60) * bar, bar));
            break;
        case 7:
            if (track.midiClips.size() > 1)
                track.midiClips.erase(track.midiClips.begin() +
                                      static_cast<std::ptrdiff_t>(pick(track.midiClips.size())));
            break;
        case 8:
            track.name = "Part " + std::to_string(random() % 4);
            break;
        default:
            track.role = static_cast<std::int32_t>(random() % 8);
            break;
    }
}

TEST(RememberedRenderings, RenderingAgainAfterRandomEditsEqualsRenderingAfresh)
{
    std::mt19937 random(20'260'101);
    Song song = startingSong();
    expandPatternPlacements(song);
    int reusedTracks = 0;
    for (int step = 0; step < 300; ++step)
    {
        SCOPED_TRACE(step);
        const Song before = song;
        randomEdit(song, random);
        expandPatternPlacements(song);

        Song fresh = unshared(song);
        for (auto& track : fresh.tracks)
            expandTrackPlacements(fresh, track);
        ASSERT_EQ(song, fresh);
        // Also the composition check, whose per-track results are remembered the same way.
        ASSERT_EQ(validateComposition(song), validateComposition(unshared(song)));

        for (std::size_t t = 0; t < song.tracks.size(); ++t)
            reusedTracks += song.tracks[t].notes.sharesBufferWith(before.tracks[t].notes) ? 1 : 0;
    }
    EXPECT_GT(reusedTracks, 300) << "most edits leave most tracks' renderings as they were";
}

TEST(RememberedRenderings, ARenderingIsReusedOnlyForTheSameListsAndNames)
{
    Song song = startingSong();
    expandPatternPlacements(song);
    const Song before = song;

    // Equal lists that are not the same buffers render afresh, to the same result.
    Song equalCopy = unshared(before);
    expandPatternPlacements(equalCopy);
    EXPECT_EQ(equalCopy, before);

    // A renamed pattern renames the phrases of exactly the tracks that place it.
    Song renamed = before;
    renamed.patterns[0].name = "Verse";
    expandPatternPlacements(renamed);
    for (std::size_t t = 0; t < renamed.tracks.size(); ++t)
        for (std::size_t c = 0; c < renamed.tracks[t].midiClips.size(); ++c)
        {
            const auto& clip = renamed.tracks[t].midiClips[c];
            const auto& phrase =
                *std::find_if(renamed.tracks[t].phrases.begin(), renamed.tracks[t].phrases.end(),
                              [&](const Phrase& p) { return p.regionId == clip.id; });
            EXPECT_EQ(phrase.label, clip.patternId == "p0" ? "Verse" : clip.patternId);
        }

    // A second pattern with the same id placed before the first takes over the placements.
    Song shadowed = before;
    auto shadow = shadowed.patterns[1];
    shadow.id = "p0";
    shadowed.patterns.insert(shadowed.patterns.begin(), shadow);
    Song expected = unshared(shadowed);
    for (auto& track : expected.tracks)
        expandTrackPlacements(expected, track);
    try
    {
        expandPatternPlacements(shadowed);
        EXPECT_EQ(shadowed, expected);
    }
    catch (const std::runtime_error&)
    {
        // Duplicate pattern ids may be refused outright; then nothing stale was used either.
    }
}

TEST(RememberedRenderings, WhatNoSongHoldsAnyMoreIsLetGo)
{
    // Lists that only the remembered rendering (a pattern's notes) or both tables (a rendered
    // track's controller events) hold besides this test.
    SharedVector<Note> patternNotes;
    SharedVector<ControllerEvent> renderedControllers;
    {
        Song song = startingSong();
        expandPatternPlacements(song);
        (void)validateComposition(song);
        patternNotes = song.patterns[0].notes;
        renderedControllers = song.tracks[1].controllers;
        ASSERT_FALSE(patternNotes.soleHolder());
        ASSERT_FALSE(renderedControllers.soleHolder());
    }
    // The next rendering and check let go of what belonged to that song alone.
    Song other = startingSong();
    expandPatternPlacements(other);
    (void)validateComposition(other);
    EXPECT_TRUE(patternNotes.soleHolder());
    EXPECT_TRUE(renderedControllers.soleHolder());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

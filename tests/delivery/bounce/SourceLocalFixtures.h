#pragma once

#include "delivery/bounce/BouncePlan.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternPlayback.h"
#include "document/support/PatternTestSongs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace quillvane::tests
{

inline constexpr std::int64_t barTicks = 3840;

// 16 bars at 120 BPM (1,920 ticks a second). Track "lead" places the one-bar pattern "p" (two
// notes) through clip "c" at bar 4; the arrangement's other tracks are for each test to add.
inline Song placementSong()
{
    auto song = test::patternSong();
    song.tracks[0].id = "lead";
    song.tracks[0].name = "Lead";
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    auto pattern = test::makePattern("p", barTicks);
    pattern.notes = { test::patternNote(0, 480, 60, "n0"), test::patternNote(1920, 960, 64, "n1") };
    song.patterns = { pattern };
    song.tracks[0].midiClips = { test::makeClip("c", "p", 4 * barTicks, barTicks) };
    return song;
}

// A source-local plan as the planner makes it for the whole pattern "p" placed by `clipId` on
// the first track: the playback song, its range, and the arrangement it came from.
inline MidiBouncePlan sourceLocalPlan(Song arrangement, const std::string& clipId = "c",
                                      double rate = 48000.0)
{
    expandPatternPlacements(arrangement);
    MidiBouncePlan plan;
    const auto playback = patternPlaybackSong(arrangement, 0, "p", clipId);
    plan.song = std::make_shared<const Song>(playback);
    plan.arrangementSong = std::make_shared<const Song>(arrangement);
    const auto* clip = arrangement.findMidiClip(ClipRef { arrangement.tracks[0].id, clipId });
    plan.placementOriginTick = arrangement.findPattern("p")->placementOrigin(*clip);
    plan.stems.push_back({ "Lead bounce", { arrangement.tracks[0].id }, {} });
    plan.sampleRate = rate;
    plan.startTick = 0;
    plan.endTick = arrangementEndTick(playback);
    plan.endSeconds = secondsAtTick(playback, plan.endTick);
    plan.endFrame = static_cast<std::uint64_t>(std::llround(plan.endSeconds * rate));
    plan.totalFrames = plan.endFrame;
    plan.arrangementStartTick = plan.placementOriginTick;
    MidiBounceNoteSelection notes;
    notes.trackId = arrangement.tracks[0].id;
    notes.patternId = "p";
    notes.clipId = clipId;
    notes.wholePattern = true;
    plan.selection.notes = notes;
    return plan;
}

} // namespace quillvane::tests

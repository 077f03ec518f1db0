#pragma once

#include "delivery/bounce/BouncePlan.h"
#include "document/model/Song.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillvane::tests
{

// Fills a plan's frames from its seconds and rate as the planner does.
inline void computeBounceFrames(MidiBouncePlan& plan)
{
    plan.startFrame = static_cast<std::uint64_t>(std::llround(plan.startSeconds * plan.sampleRate));
    plan.endFrame = plan.exactSeconds
                        ? plan.startFrame + static_cast<std::uint64_t>(std::llround(
                                                (plan.endSeconds - plan.startSeconds) * plan.sampleRate))
                        : static_cast<std::uint64_t>(std::llround(plan.endSeconds * plan.sampleRate));
    plan.tailFrames = static_cast<std::uint64_t>(std::llround(plan.tailSeconds * plan.sampleRate));
    plan.totalFrames = plan.tailFrames + plan.endFrame - plan.startFrame;
}

// A valid plan of the whole `song` at `rate` as one stem of `trackId`.
inline MidiBouncePlan wholeSongPlan(const Song& song, std::string trackId, double rate = 48000.0,
                                    double tailSeconds = 0.0)
{
    MidiBouncePlan plan;
    plan.song = std::make_shared<const Song>(song);
    plan.stems.push_back({ "Stem bounce", { std::move(trackId) }, {} });
    plan.sampleRate = rate;
    plan.tailSeconds = tailSeconds;
    plan.startTick = 0;
    plan.endTick = arrangementEndTick(song);
    plan.startSeconds = 0.0;
    plan.endSeconds = secondsAtTick(song, plan.endTick);
    computeBounceFrames(plan);
    return plan;
}

// A section of `bars` bars from `startBar` with an id the song validators accept.
inline Section bounceSection(std::int32_t startBar, std::int32_t bars, bool locked)
{
    Section section;
    section.id = "section-" + std::to_string(startBar);
    section.startBar = startBar;
    section.bars = bars;
    section.locked = locked;
    return section;
}

// 120 BPM (1,920 ticks a second, two seconds a bar) with one MIDI track "midi" and one audio track "audio".
inline Song bounceTestSong(std::int32_t bars = 4)
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = bars;
    Track midi;
    midi.id = "midi";
    midi.name = "Keys";
    song.tracks.push_back(std::move(midi));
    Track audio;
    audio.id = "audio";
    audio.name = "Audio";
    audio.trackKind = 1;
    song.tracks.push_back(std::move(audio));
    return song;
}

} // namespace quillvane::tests

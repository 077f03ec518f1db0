#pragma once

#include "delivery/midi/MidiExportTestSongs.h"
#include "document/model/SongRules.h"
#include "engine/InstalledSongRules.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane::test
{

// The application's song rules, which the save check of every MIDI export asks for its
// sampler and audio rules.
class WithSongRules : public ::testing::Test
{
protected:
    void SetUp() override { previous_ = installSongRules(std::make_shared<InstalledSongRules>()); }
    void TearDown() override { installSongRules(previous_); }

private:
    std::shared_ptr<const SongRules> previous_;
};

// A song the save check accepts: one section of `bars` bars, the given tracks, one tempo point.
inline Song deliverableSong(std::vector<Track> tracks, std::int32_t bars = 8)
{
    Song song = exportSong(std::move(tracks), bars);
    Section section;
    section.id = "s1";
    section.name = "Verse";
    section.bars = bars;
    song.sections = { section };
    song.tempos = { TempoPoint {} };
    return song;
}

} // namespace quillvane::test

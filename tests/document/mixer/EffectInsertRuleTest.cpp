/*
 * Checks checkEffectInsert, which takes a song and a channel id (a track, a routing node, or the
 * empty id for the master) and returns the text of the first reason that channel cannot take
 * another effect, or an empty string when it can. Each table case starts from a fresh one-track,
 * one-bus song and applies its own change before the comparison. The cases that stack two problems
 * pin down which refusal wins.
 */
#include "document/mixer/EffectInsertRule.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds the base song with one track "t" and one routing node "bus", so each id in the case table
// resolves to exactly one channel unless a case changes that.
Song mixerSong()
{
    Song song;
    Track track;
    track.id = "t";
    song.tracks = { track };
    RoutingNode bus;
    bus.id = "bus";
    song.routingNodes = { bus };
    return song;
}

// Returns count plugin states with distinct ids fx0, fx1 and so on, enough for the insert check to
// count a chain.
std::vector<PluginState> effects(std::size_t count)
{
    std::vector<PluginState> chain(count);
    for (std::size_t i = 0; i < count; ++i)
        chain[i].id = "fx" + std::to_string(i);
    return chain;
}

TEST(EffectInsertRule, NamesTheFirstReasonAChannelCannotTakeAnotherEffect)
{
    const std::string gone =
        "This effect's channel no longer exists. Open Add effect on its current channel.";
    const std::string frozen =
        "Unfreeze this source track before adding effects; its rendered audio track remains editable.";
    const std::string locked = "Unlock this track before adding effects.";
    const std::string sections = "Unlock the song's sections before adding whole-channel effects.";
    const std::string full =
        "This channel already has eight effects. Remove an insert before adding another.";

    struct Case
    {
        const char* name;
        std::function<void(Song&)> change;
        std::string owner;
        std::string refusal;
    };
    // Where a case stacks conditions, the expected text shows the order of checks: a frozen source
    // outranks its own track lock, a track lock outranks a locked section, and a locked section
    // outranks a full master chain. A duplicated id reads the same as a missing channel.
    const std::vector<Case> cases = {
        { "a track with room", [](Song&) {}, "t", "" },
        { "a bus with room", [](Song&) {}, "bus", "" },
        { "the master", [](Song&) {}, "", "" },
        { "no such channel", [](Song&) {}, "nowhere", gone },
        { "two channels with the id", [](Song& s) { s.routingNodes[0].id = "t"; }, "t", gone },
        { "a frozen source",
          [](Song& s)
          {
              FrozenTrackLink link;
              link.sourceTrackId = "t";
              s.frozenTracks = { link };
              s.tracks[0].locked = true;
          },
          "t", frozen },
        { "a locked track",
          [](Song& s)
          {
              s.tracks[0].locked = true;
              s.sections.push_back({});
              s.sections[0].locked = true;
          },
          "t", locked },
        { "a locked section, even for the master",
          [](Song& s)
          {
              s.sections.push_back({});
              s.sections[0].locked = true;
              s.masterEffects = effects(8);
          },
          "", sections },
        { "seven effects", [](Song& s) { s.tracks[0].effects = effects(7); }, "t", "" },
        { "eight effects", [](Song& s) { s.tracks[0].effects = effects(8); }, "t", full },
        { "eight on a bus", [](Song& s) { s.routingNodes[0].effects = effects(9); }, "bus", full },
        { "eight on the master", [](Song& s) { s.masterEffects = effects(8); }, "", full },
    };
    for (const auto& c : cases)
    {
        // Labels any failure with the case name, since every case shares the one assertion below.
        SCOPED_TRACE(c.name);
        Song song = mixerSong();
        c.change(song);
        EXPECT_EQ(checkEffectInsert(song, c.owner), c.refusal);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

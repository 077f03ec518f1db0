/*
 * Tests audioInputEligibility, which returns an empty string when a track may take interface input
 * and otherwise one of three refusal messages. The rules are checked in order: not an audio track,
 * then locked, then part of a freeze. frozenSong supplies a MIDI source frozen into a rendered
 * audio track, plus an unrelated audio track, and each case alters one track of a fresh copy.
 */
#include "recording/inputs/AudioInputEligibility.h"

#include "document/model/Song.h"
#include "document/model/Track.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr const char* notAudio = "Choose an audio track for interface input.";
constexpr const char* locked = "Unlock this audio track before enabling its input.";
constexpr const char* frozen = "Unfreeze this track before enabling audio input.";

// A song with a frozen MIDI track ("source"), its rendered audio track ("rendered") and a plain
// audio track ("plain").
Song frozenSong()
{
    Song song;
    Track source;
    source.id = "source";
    Track rendered;
    rendered.id = "rendered";
    // In these cases trackKind 1 marks audio; the default and 2 are refused as not audio.
    rendered.trackKind = 1;
    Track plain;
    plain.id = "plain";
    plain.trackKind = 1;
    song.tracks = { source, rendered, plain };
    FrozenTrackLink link;
    link.id = "freeze-1";
    link.sourceTrackId = "source";
    link.audioTrackId = "rendered";
    song.frozenTracks.push_back(link);
    return song;
}

// The first rule that applies answers, whatever the later ones would say.
TEST(AudioInputEligibility, TheFirstRuleThatAppliesAnswers)
{
    struct Case
    {
        const char* name;
        const char* trackId;
        std::function<void(Track&)> change;
        std::string expected;
    };
    // Not audio outranks locked (a locked MIDI track is refused as not audio), and locked outranks
    // frozen. Either side of a freeze link is refused as frozen once it is audio and unlocked.
    const Case cases[] = {
        { "plain audio track", "plain", [](Track&) {}, "" },
        { "locked MIDI track", "plain",
          [](Track& t)
          {
              t.trackKind = 0;
              t.locked = true;
          },
          notAudio },
        { "kit-mix channel", "plain", [](Track& t) { t.kitMixRouted = true; }, notAudio },
        { "owned auxiliary track", "plain", [](Track& t) { t.auxiliaryOwner = true; }, notAudio },
        { "unknown kind", "plain", [](Track& t) { t.trackKind = 2; }, notAudio },
        { "locked plain audio", "plain", [](Track& t) { t.locked = true; }, locked },
        { "freeze's render, locked", "rendered", [](Track& t) { t.locked = true; }, locked },
        { "freeze's render, unlocked", "rendered", [](Track&) {}, frozen },
        { "freeze's source made audio", "source", [](Track& t) { t.trackKind = 1; }, frozen },
        { "frozen MIDI source", "source", [](Track&) {}, notAudio },
    };
    for (const Case& c : cases)
    {
        // A fresh song per case keeps one case's change from reaching the next.
        Song song = frozenSong();
        Track* track = nullptr;
        for (Track& candidate : song.tracks)
            if (candidate.id == c.trackId)
                track = &candidate;
        ASSERT_NE(track, nullptr) << c.name;
        c.change(*track);
        EXPECT_EQ(audioInputEligibility(song, *track), c.expected) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

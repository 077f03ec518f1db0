/*
 * Checks how TrackAudioInputs stores one audio input route per track. set checks a route against
 * the document identity, the value ranges and the track's rules, stores it only if every check
 * passes, and reports whether the stored value changed. Each stored change and each reset raises a
 * revision counter by one. reset also binds a new document identity and forgets all routes. The
 * helpers build a song with two audio tracks, one MIDI track and one freeze-rendered track, plus
 * inputs already bound to this file's document.
 */
#include "recording/inputs/TrackAudioInputs.h"

#include "document/model/FrozenTrackLink.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Identity bound by boundInputs; calls with any other identity, including 0, are refused.
constexpr std::uint64_t openDocument = 41;

constexpr const char* channelsText = "Choose one mono input or two distinct physical input channels.";
constexpr const char* interfaceFirstText = "Choose an input interface before its channels.";
constexpr const char* monitoringText = "Choose Auto, On or Off for audio monitoring.";
constexpr const char* projectChangedText = "The project changed. Reopen its audio input controls.";
constexpr const char* noTrackText = "This audio input track no longer exists.";
constexpr const char* lockedText = "Unlock this audio track before enabling its input.";
constexpr const char* frozenText = "Unfreeze this track before enabling audio input.";

// As the song below uses it, kind 1 makes an audio track and kind 0 a MIDI track.
Track makeTrack(const char* id, int kind)
{
    Track track;
    track.id = id;
    track.trackKind = kind;
    return track;
}

// "vocal" and "guitar" are audio tracks, "keys" a MIDI track, "render" the audio track a freeze
// of "keys" rendered.
Song inputSong()
{
    Song song;
    song.tracks = { makeTrack("vocal", 1), makeTrack("guitar", 1), makeTrack("keys", 0),
                    makeTrack("render", 1) };
    // The link makes "render" the rendered audio of a freeze of "keys", which is what the frozen
    // refusals below key on.
    FrozenTrackLink link;
    link.id = "freeze-1";
    link.sourceTrackId = "keys";
    link.audioTrackId = "render";
    song.frozenTracks.push_back(link);
    return song;
}

// The parameters run interface, channels, monitoring, armed, while TrackAudioInput takes armed,
// monitoring, interface, first, second; the defaults give monitoring 2, which is Auto, and
// unarmed.
TrackAudioInput route(const char* interfaceId, int first, int second, int monitoring = 2, bool armed = false)
{
    return TrackAudioInput { armed, monitoring, interfaceId, first, second };
}

TrackAudioInputs boundInputs()
{
    TrackAudioInputs inputs;
    inputs.reset(openDocument);
    return inputs;
}

// The text of the exception `set` throws, or "" when it returns.
std::string refusalOf(TrackAudioInputs& inputs, const Song& song, std::uint64_t identity, const char* trackId,
                      const TrackAudioInput& input)
{
    // Any std::exception is caught, so the case table compares only the message.
    try
    {
        (void)inputs.set(song, identity, trackId, input);
        return {};
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
}

TEST(TrackAudioInputs, ATrackNeverSetListensToNothing)
{
    const TrackAudioInputs inputs = boundInputs();
    const TrackAudioInput input = inputs.inputFor("vocal");
    EXPECT_FALSE(input.armed);
    EXPECT_EQ(input.monitoring, 0) << "an audio track is not heard until asked";
    EXPECT_TRUE(input.interfaceId.empty());
    EXPECT_EQ(input.firstChannel, -1);
    EXPECT_EQ(input.secondChannel, -1);
    // An unknown track id answers the default route rather than throwing.
    EXPECT_EQ(inputs.inputFor("no such track"), TrackAudioInput {});
}

// Every rule in its place: the first that fails answers, and a refusal stores nothing.
TEST(TrackAudioInputs, SettingsAreCheckedInOrderAndRefusalsStoreNothing)
{
    struct Case
    {
        const char* name;
        std::uint64_t identity;
        const char* trackId;
        TrackAudioInput input;
        std::string expected;
    };
    // The cases pin the order of the rules. A wrong identity beats a MIDI track with duplicate
    // channels and monitoring 3, and monitoring 3 beats duplicate channels. Without an interface,
    // any channel gives the interface-first text, while -1 for both channels with an interface
    // gives the channels text. Only 0 to 127 pass as channel numbers, and a second channel of -1
    // means mono.
    const Case cases[] = {
        { "stereo pair", openDocument, "vocal", route("Desk", 0, 1), "" },
        { "mono input", openDocument, "vocal", route("Desk", 0, -1), "" },
        { "highest channels", openDocument, "vocal", route("Desk", 127, 126), "" },
        { "no interface, no channels, monitoring off", openDocument, "vocal", route("", -1, -1, 0), "" },
        { "one channel twice", openDocument, "vocal", route("Desk", 3, 3), channelsText },
        { "channel past 127", openDocument, "vocal", route("Desk", 128, -1), channelsText },
        { "no first channel", openDocument, "vocal", route("Desk", -1, -1), channelsText },
        { "second channel below -1", openDocument, "vocal", route("Desk", 0, -2), channelsText },
        { "second channel past 127", openDocument, "vocal", route("Desk", 0, 128), channelsText },
        { "channel without interface", openDocument, "vocal", route("", 0, -1), interfaceFirstText },
        { "second channel without interface", openDocument, "vocal", route("", -1, 1), interfaceFirstText },
        { "monitoring 3 before the channels", openDocument, "vocal", route("Desk", 3, 3, 3), monitoringText },
        { "monitoring -1", openDocument, "vocal", route("Desk", 0, -1, -1), monitoringText },
        { "no document", 0, "vocal", route("Desk", 0, -1), projectChangedText },
        { "identity before the rest", openDocument - 1, "keys", route("Desk", 3, 3, 3), projectChangedText },
        { "MIDI track", openDocument, "keys", route("Desk", 0, -1), noTrackText },
        { "unknown track", openDocument, "drums", route("Desk", 0, -1), noTrackText },
        { "empty id", openDocument, "", route("Desk", 0, -1), noTrackText },
        { "monitoring on a freeze's render", openDocument, "render", route("Desk", 0, -1, 1), frozenText },
        { "arming a freeze's render", openDocument, "render", route("Desk", 0, -1, 2, true), frozenText },
        { "choosing the render's interface unarmed", openDocument, "render", route("Desk", 0, 1), "" },
    };
    const Song song = inputSong();
    for (const Case& c : cases)
    {
        // A fresh bound object per case, so no earlier route or revision leaks into the next case.
        TrackAudioInputs inputs = boundInputs();
        const std::uint64_t revision = inputs.revision();
        EXPECT_EQ(refusalOf(inputs, song, c.identity, c.trackId, c.input), c.expected) << c.name;
        if (c.expected.empty())
        {
            EXPECT_EQ(inputs.inputFor(c.trackId), c.input) << c.name;
            // The all-off case equals the default route, so storing it on a never-set track is no
            // change and leaves the revision as it was; every other accepted case adds one.
            EXPECT_EQ(inputs.revision(), revision + (c.input == TrackAudioInput {} ? 0 : 1)) << c.name;
        }
        else
        {
            // A refused set leaves the default route and the same revision.
            EXPECT_EQ(inputs.inputFor(c.trackId), TrackAudioInput {}) << c.name;
            EXPECT_EQ(inputs.revision(), revision) << c.name;
        }
    }
}

TEST(TrackAudioInputs, TheSameSettingTwiceChangesOnce)
{
    const Song song = inputSong();
    TrackAudioInputs inputs = boundInputs();
    const std::uint64_t revision = inputs.revision();
    const TrackAudioInput armed = route("Desk", 0, 1, 2, true);
    // The first set reports a change; repeating the same route reports none and leaves the
    // revision only one step up.
    EXPECT_TRUE(inputs.set(song, openDocument, "vocal", armed));
    EXPECT_FALSE(inputs.set(song, openDocument, "vocal", armed));
    EXPECT_EQ(inputs.revision(), revision + 1);
    EXPECT_EQ(inputs.inputFor("vocal"), armed);
    EXPECT_EQ(inputs.inputFor("guitar"), TrackAudioInput {});
}

// A menu of the project open before keeps its identity; the next project's settings refuse it
// even where the track ids match, and the reset forgot the earlier settings.
TEST(TrackAudioInputs, AnEarlierDocumentsIdentityIsRefused)
{
    const Song song = inputSong();
    TrackAudioInputs inputs = boundInputs();
    // An armed route stored under the first identity, so the reset below has something to forget.
    ASSERT_TRUE(inputs.set(song, openDocument, "vocal", route("Desk", 0, -1, 2, true)));
    const std::uint64_t revision = inputs.revision();
    // Resetting to the next identity raises the revision by one and clears every route.
    inputs.reset(openDocument + 1);
    EXPECT_EQ(inputs.documentIdentity(), openDocument + 1);
    EXPECT_EQ(inputs.revision(), revision + 1);
    EXPECT_EQ(inputs.inputFor("vocal"), TrackAudioInput {});
    // The old identity is refused even though "vocal" exists in both; the new one is accepted.
    EXPECT_EQ(refusalOf(inputs, song, openDocument, "vocal", route("Desk", 0, -1)), projectChangedText);
    EXPECT_EQ(refusalOf(inputs, song, openDocument + 1, "vocal", route("Desk", 0, -1)), "");
}

// A track locked or frozen after it was armed can always be disarmed and sent back to Auto, but
// not armed again or made to listen.
TEST(TrackAudioInputs, ALockedOrFrozenTrackCanAlwaysBeDisarmed)
{
    // Run once with the track locked and once with it made a freeze's rendered audio, after arming
    // it with monitoring On (1).
    for (const bool freeze : { false, true })
    {
        SCOPED_TRACE(freeze ? "frozen" : "locked");
        Song song = inputSong();
        TrackAudioInputs inputs = boundInputs();
        ASSERT_TRUE(inputs.set(song, openDocument, "guitar", route("Desk", 2, -1, 1, true)));
        // Repointing the existing freeze link to "guitar" freezes it without adding a track.
        if (freeze)
            song.frozenTracks.front().audioTrackId = "guitar";
        else
            song.tracks[1].locked = true;
        const char* refusal = freeze ? frozenText : lockedText;

        // Listening on, even unchanged, asks the track's rules first.
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 1, true)), refusal);
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 0, true)), refusal);
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 1, false)), refusal);
        // Auto while still armed is accepted, and Auto unarmed then disarms the track.
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 2, true)), "");
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 2, false)), "");
        EXPECT_FALSE(inputs.inputFor("guitar").armed);
        // Once disarmed, arming again is refused, while turning the unarmed route into the stereo
        // pair 2 and 3 is accepted and stored.
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, -1, 2, true)), refusal);
        EXPECT_EQ(refusalOf(inputs, song, openDocument, "guitar", route("Desk", 2, 3, 2, false)), "");
        EXPECT_EQ(inputs.inputFor("guitar"), route("Desk", 2, 3, 2, false));
    }
}

// At the revision's end a change and a reset are refused whole; an unchanged setting still
// answers false.
TEST(TrackAudioInputs, TheRevisionLimitStopsChangesAndResets)
{
    const Song song = inputSong();
    // The constructor argument seeds the revision one below the maximum, so the reset that follows
    // lands exactly on the maximum.
    TrackAudioInputs inputs(std::numeric_limits<std::uint64_t>::max() - 1);
    inputs.reset(openDocument);
    ASSERT_EQ(inputs.revision(), std::numeric_limits<std::uint64_t>::max());
    // A real change would need one more revision, so it is refused and nothing is stored.
    EXPECT_EQ(refusalOf(inputs, song, openDocument, "vocal", route("Desk", 0, -1)),
              "Reopen the project before changing audio input again.");
    EXPECT_EQ(inputs.inputFor("vocal"), TrackAudioInput {});
    // Setting the value already held is no change, so it returns false instead of throwing at the
    // limit.
    EXPECT_FALSE(inputs.set(song, openDocument, "vocal", TrackAudioInput {}));
    // The reset throws std::runtime_error with its own text, and the checks after it show it keeps
    // the old identity and revision.
    EXPECT_THROW(
        {
            try
            {
                inputs.reset(openDocument + 1);
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), "Reopen the workspace before changing audio input again.");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(inputs.documentIdentity(), openDocument);
    EXPECT_EQ(inputs.revision(), std::numeric_limits<std::uint64_t>::max());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

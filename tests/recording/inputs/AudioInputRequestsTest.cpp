/*
 * Checks how TrackAudioInputs turns stored per-track routes into one AudioInputRequest per song
 * track, each with a status text and a monitoring flag judged against the connected endpoints. It
 * also checks how requireAvailable refuses an interface or channel the endpoints no longer offer.
 * The inputs must be reset to a document identity first, and every later call passes that identity
 * back. Last, it checks that audio and MIDI monitoring numbers map to the same modes.
 */
#include "recording/inputs/AudioInputRequests.h"
#include "recording/inputs/TrackAudioInputs.h"
#include "recording/inputs/TrackMidiInputs.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/StaleEdit.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Identity passed to reset and to every later call; requests with any other value throws.
constexpr std::uint64_t openDocument = 12;
constexpr const char* disconnectedText =
    "The selected input interface is disconnected. Reconnect it or explicitly choose another interface.";

// Only "keys" gets kind 0, which the requests below report as not an audio track.
Song audioSong()
{
    Song song;
    for (const char* id : { "vocal", "guitar", "bass", "keys" })
    {
        Track track;
        track.id = id;
        track.trackKind = std::string(id) == "keys" ? 0 : 1;
        song.tracks.push_back(track);
    }
    return song;
}

// Each endpoint is an id, a name and a channel count, with channels numbered from zero: the desk
// offers 0 to 3 and the USB interface 0 and 1.
const std::vector<AudioInputEndpointSummary> endpoints { { "alsa:desk", "Desk", 4 },
                                                         { "alsa:usb", "USB", 2 } };

// Each track's status and whether it is heard, for the modes, interfaces and channels a user
// can leave behind.
TEST(AudioInputRequests, StatusAndMonitoringFollowTheSettingAndTheEndpoints)
{
    const Song song = audioSong();
    TrackAudioInputs inputs;
    inputs.reset(openDocument);
    ASSERT_TRUE(inputs.set(song, openDocument, "vocal", { true, 2, "alsa:desk", 2, 3 }));  // Auto, armed
    ASSERT_TRUE(inputs.set(song, openDocument, "guitar", { true, 0, "alsa:usb", 1, -1 })); // Off, armed
    ASSERT_TRUE(inputs.set(song, openDocument, "bass", { false, 1, "alsa:gone", 0, -1 })); // On, gone

    // One entry per song track in song order, so the never-set "keys" track makes the fourth.
    auto requests = inputs.requests(song, openDocument, endpoints);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], (AudioInputRequest { "vocal", "alsa:desk", 2, 3, true, true, "" }));
    EXPECT_EQ(requests[1], (AudioInputRequest { "guitar", "alsa:usb", 1, -1, true, false, "" }))
        << "armed and Off records without being heard";
    // The bass route names an endpoint missing from the list, so it gets the disconnected status
    // and is not heard even with monitoring On.
    EXPECT_EQ(requests[2].status, disconnectedText);
    EXPECT_FALSE(requests[2].monitorActive);
    EXPECT_EQ(requests[3].status, "Choose an audio track for interface input.");

    // The USB interface now has one channel: channel 1 is gone.
    requests = inputs.requests(song, openDocument, { { "alsa:desk", "Desk", 4 }, { "alsa:usb", "USB", 1 } });
    EXPECT_EQ(requests[1].status, "The selected physical input channels are unavailable on this interface.");
    // A track never set is Off with no interface.
    TrackAudioInputs fresh;
    fresh.reset(openDocument);
    requests = fresh.requests(song, openDocument, endpoints);
    EXPECT_EQ(requests[0].status, "Choose an audio interface and input channels.");
    EXPECT_FALSE(requests[0].monitorActive);
    // A never-set track's monitoring value maps to Off, not Auto.
    EXPECT_EQ(audioMonitorMode(fresh.inputFor("vocal").monitoring), MonitorMode::off);

    // Identity 3 against inputs bound to 12 throws instead of answering.
    EXPECT_EQ(tests::refusal([&] { (void)inputs.requests(song, 3, endpoints); }),
              "The project changed. Reopen its audio input controls.");
}

TEST(AudioInputRequests, ChoosingAnInputRequiresItToBeThere)
{
    struct Case
    {
        const char* name;
        TrackAudioInput input;
        std::string expected;
        bool stale;
    };
    const std::string channelsChanged =
        "The selected physical input channels changed. Open this track's input menu again.";
    const std::vector<Case> cases = {
        { "no interface",
          {},
          "Choose this track's input interface and mono or stereo channels first.",
          false },
        { "a vanished interface", { false, 0, "alsa:gone", 0, -1 }, disconnectedText, true },
        { "channel 4 of 4", { false, 0, "alsa:desk", 4, -1 }, channelsChanged, true },
        { "a pair past the end", { false, 0, "alsa:usb", 1, 2 }, channelsChanged, true },
        { "the last pair", { false, 0, "alsa:desk", 2, 3 }, "accepted", false },
    };
    for (const Case& c : cases)
    {
        // The last case expects failure to answer "accepted", the text the table uses when
        // requireAvailable returns.
        EXPECT_EQ(tests::failure([&] { c.input.requireAvailable(endpoints); }), c.expected) << c.name;
        bool stale = false;
        // A second call tells the kinds apart: a vanished interface or channel throws StaleEdit,
        // while a route with no interface throws some other exception and counts as not stale.
        try
        {
            c.input.requireAvailable(endpoints);
        }
        catch (const StaleEdit&)
        {
            stale = true;
        }
        catch (const std::exception&)
        {
        }
        EXPECT_EQ(stale, c.stale) << c.name;
    }
}

TEST(AudioInputRequests, MonitorNumbersMeanTheSameModesOnBothSides)
{
    // Each mode turned into its audio number and back must give the same mode.
    for (const MonitorMode mode : { MonitorMode::automatic, MonitorMode::on, MonitorMode::off })
        EXPECT_EQ(audioMonitorMode(audioMonitoring(mode)), mode);
    EXPECT_EQ(audioMonitoring(MonitorMode::automatic), 2);
    EXPECT_EQ(midiMonitorMode(0), MonitorMode::automatic);
    // An unknown number such as 7 falls to Off in both mappings.
    EXPECT_EQ(midiMonitorMode(7), MonitorMode::off);
    EXPECT_EQ(audioMonitorMode(7), MonitorMode::off);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

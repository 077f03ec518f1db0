/*
 * Tests LiveRouter on its own against a FakeMonitorPort that records each post with its session
 * and can refuse posts or session opens. A fixed clock reading 100 drives the router. Each route
 * list goes through checkRoutes, then prepare opens sessions on the port and install puts them in
 * place. The tests then feed hardware messages, live keys and sourceless input, and inspect the
 * posts, per-route activity, releases sent on changes, and failure state. Two plain tests cover
 * the static route checks and the conversion of one channel message into an event.
 */
#include "engine/live/LiveRouter.h"

#include "engine/live/FakeMonitorPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::FakeMonitorPort;
using Post = FakeMonitorPort::Post;

// A constant clock makes live-key stamps exactly 100.0.
double fixedClock()
{
    return 100.0;
}

LiveMidiInputRoute route(std::string track, std::string device, int channel, bool owns = true,
                         bool live = false)
{
    return { std::move(track), std::move(device), channel, owns, live };
}

std::string refusal(const std::vector<LiveMidiInputRoute>& routes)
{
    // Returns "" when the list is accepted. Only invalid_argument is caught, so any other
    // exception fails the test.
    try
    {
        LiveRouter::checkRoutes(routes);
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

class LiveRouterTest : public ::testing::Test
{
protected:
    void set(const std::vector<LiveMidiInputRoute>& routes)
    {
        // Checked first, as callers must: a refused list throws before prepare opens any session.
        LiveRouter::checkRoutes(routes);
        router.install(router.prepare(port, routes));
    }

    void hardware(const std::string& device, int status, int data1, int data2)
    {
        router.fromDevice(device, LiveMidiMessage::make(status, data1, data2, 0.0));
    }

    // The session ids of the routes, in route order, as the first posts after set show them.
    std::vector<std::uint64_t> sessionsOf(const std::vector<Post>& posts) const
    {
        std::vector<std::uint64_t> ids;
        for (const Post& post : posts)
            ids.push_back(post.session);
        return ids;
    }

    FakeMonitorPort port;
    // The router stamps live keys from this clock.
    LiveRouter router { &fixedClock };
};

TEST(LiveRouteChecks, RefuseListsNoArrangementTakes)
{
    // Sixty-four routes are accepted; the sixty-fifth makes the list too long.
    std::vector<LiveMidiInputRoute> many;
    for (int index = 0; index < 64; ++index)
        many.push_back(route("t" + std::to_string(index), "", 0));
    EXPECT_EQ(refusal(many), "");
    many.push_back(route("t64", "", 0));
    EXPECT_EQ(refusal(many), "At most 64 MIDI tracks can receive input.");

    const std::string invalid = "Choose a valid track and MIDI channel All or 1–16.";
    // Channel 16 is the top valid value. A repeated track id is refused even when its device and
    // channel differ.
    const struct
    {
        std::vector<LiveMidiInputRoute> routes;
        std::string text;
    } cases[] = {
        { { route("a", "", 16) }, "" },
        { { route("a", "", 17) }, invalid },
        { { route("a", "", -1) }, invalid },
        { { route("", "kb", 0) }, invalid },
        { { route("a", "kb", 0), route("b", "kb", 0), route("a", "", 3) },
          "A MIDI input track was included twice." },
        // Checked in order: the bad channel comes before the repeated id.
        { { route("a", "", 0), route("b", "", 99), route("a", "", 0) }, invalid },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(refusal(entry.routes), entry.text);
}

TEST(LiveMidiEvents, EachChannelMessageBecomesItsEventKind)
{
    const struct
    {
        int status, data1, data2;
        LiveMidiEventKind kind;
        int number, value;
    } cases[] = {
        { 0x92, 60, 100, LiveMidiEventKind::noteOn, 60, 100 },
        { 0x92, 60, 0, LiveMidiEventKind::noteOff, 60, 0 },
        { 0x82, 61, 64, LiveMidiEventKind::noteOff, 61, 0 },
        { 0xB2, 7, 99, LiveMidiEventKind::controller, 7, 99 },
        { 0xE2, 0x7F, 0x7F, LiveMidiEventKind::pitchBend, 0, 16383 },
        { 0xA2, 60, 30, LiveMidiEventKind::polyphonicAftertouch, 60, 30 },
        { 0xD2, 45, 0, LiveMidiEventKind::channelPressure, 0, 45 },
        { 0xC2, 12, 0, LiveMidiEventKind::programChange, 12, 0 },
    };
    for (const auto& entry : cases)
    {
        LiveMidiEvent event;
        // Status 0x92 carries channel 3. A note-off reports value 0 even when sent with velocity
        // 64. Pitch bend joins two 7-bit bytes, LSB first: (0x7F << 7) | 0x7F = 16383. Channel
        // pressure and program change take their value or number from data1.
        ASSERT_TRUE(toLiveMidiEvent(LiveMidiMessage::make(entry.status, entry.data1, entry.data2, 5.0), 3,
                                    false, true, 9.0, event));
        EXPECT_EQ(event.kind, entry.kind);
        EXPECT_EQ(event.number, entry.number);
        EXPECT_EQ(event.value, entry.value);
        EXPECT_EQ(event.channel, 3);
        EXPECT_EQ(event.sourceChannel, 3);
        EXPECT_EQ(event.time, 5.0);
    }
    LiveMidiEvent event;
    // A system real-time status is not a channel message, so nothing is converted.
    EXPECT_FALSE(toLiveMidiEvent(LiveMidiMessage::make(0xF8, 0, 0, 0.0), 0, false, true, 9.0, event));
    // A negative message time is replaced by the 9.0 passed in.
    ASSERT_TRUE(toLiveMidiEvent(LiveMidiMessage::make(0x90, 60, 1, -1.0), 0, false, true, 9.0, event));
    EXPECT_EQ(event.time, 9.0);
}

TEST_F(LiveRouterTest, HardwareReachesRoutesWhoseDeviceAndChannelMatch)
{
    set({ route("all", "kb", 0), route("five", "kb", 5), route("other", "pads", 0) });
    // The channel-5 note reaches "all" and "five"; the channel-3 note reaches only "all"; "pads"
    // gets nothing: three posts.
    hardware("kb", 0x94, 60, 100); // channel 5
    hardware("kb", 0x92, 62, 90);  // channel 3
    const std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 3U);
    EXPECT_EQ(posts[0].event.number, 60);
    EXPECT_EQ(posts[1].event.number, 60);
    EXPECT_NE(posts[0].session, posts[1].session);
    EXPECT_EQ(posts[2].event.number, 62);
    EXPECT_EQ(posts[2].session, posts[0].session);
    EXPECT_EQ(posts[2].event.sourceChannel, 3);

    const std::vector<MidiInputActivity> activity = router.activity();
    EXPECT_EQ(activity[0].eventCount, 2U);
    EXPECT_EQ(activity[0].lastNote, 62);
    EXPECT_EQ(activity[0].lastVelocity, 90);
    EXPECT_EQ(activity[1].eventCount, 1U);
    EXPECT_EQ(activity[2].eventCount, 0U);
    EXPECT_EQ(activity[2].lastNote, -1);
}

TEST_F(LiveRouterTest, ControllersReachASharedInstrumentOnceAndNotesReachItPerRoute)
{
    // Both tracks map to instrument 7, so the router treats them as one instrument; the same six
    // posts are expected as in the engine test.
    port.instrumentOf = { { "kit", 7 }, { "snare", 7 } };
    set({ route("kit", "kb", 0), route("snare", "kb", 0), route("listener", "kb", 0, false) });
    hardware("kb", 0xB0, 1, 64);
    hardware("kb", 0x90, 38, 100);
    const std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 6U);
    const bool expectedDuplicate[] = { false, true, false, false, false, false };
    for (std::size_t index = 0; index < posts.size(); ++index)
        EXPECT_EQ(posts[index].event.duplicate, expectedDuplicate[index]) << index;
}

TEST_F(LiveRouterTest, LiveKeysReachTheLiveRoutesAndAChannelSlotOnlyTheLiveRoute)
{
    set({ route("a", "", 0, true, false), route("b", "", 0, true, true), route("c", "", 0, true, true) });
    // The first route marked live is the live track.
    EXPECT_EQ(router.liveTrackId(), "b");
    router.noteOn(60, 100);
    std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_EQ(posts[0].event.sourceChannel, 0);
    EXPECT_EQ(posts[0].event.time, 100.0);
    EXPECT_EQ(posts[0].session, router.liveSessionId());

    // A message without a source plays on the live route in its channel's slot.
    router.fromInput(nullptr, LiveMidiMessage::make(0x93, 64, 90, 0.0));
    // The live keys reach both live routes. Status 0x93 without a source goes to the live route
    // only, in slot 4 for channel 4, while live keys use slot 0.
    posts = port.takePosts();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].session, router.liveSessionId());
    EXPECT_EQ(posts[0].event.sourceChannel, 4);

    // Neither reaches anything when detached.
    auto inputs = router.detach();
    // After detach, neither live keys nor sourceless messages post anything.
    router.noteOn(60, 100);
    router.fromInput(nullptr, LiveMidiMessage::make(0x93, 64, 90, 0.0));
    EXPECT_TRUE(port.takePosts().empty());
}

TEST_F(LiveRouterTest, ASustainedNoteIsReleasedOnceOnItsChannelAndASilentRouteGetsNothing)
{
    set({ route("played", "kb", 0), route("silent", "pads", 0) });
    // The note is released with the sustain pedal down, so it keeps sounding on channel 3.
    hardware("kb", 0x92, 60, 100);
    hardware("kb", 0xB2, 64, 127);
    hardware("kb", 0x82, 60, 0);
    (void)port.takePosts();

    // Moving both routes to channel 2 releases what sounds on the old channels.
    set({ route("played", "kb", 2), route("silent", "pads", 2) });
    // The release is one all-sound-off controller (120, value 0) on channel 3 at time 0. The route
    // that never played gets nothing.
    const std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].event.kind, LiveMidiEventKind::controller);
    EXPECT_EQ(posts[0].event.number, 120);
    EXPECT_EQ(posts[0].event.value, 0);
    EXPECT_EQ(posts[0].event.channel, 3);
    EXPECT_EQ(posts[0].event.sourceChannel, 3);
    EXPECT_EQ(posts[0].event.time, 0.0);

    // Released and cleared: a further change sends nothing, and a key let go without the pedal
    // leaves nothing to release either.
    hardware("kb", 0x91, 60, 100);
    hardware("kb", 0x81, 60, 0);
    (void)port.takePosts();
    set({ route("played", "kb", 0), route("silent", "pads", 0) });
    // Nothing sounds, so the route change sends no release.
    EXPECT_TRUE(port.takePosts().empty());
}

TEST_F(LiveRouterTest, AReusedRouteReleasesEverySoundingChannelAndItsLiveKeys)
{
    set({ route("a", "kb", 0, true, true) });
    // Hardware notes sound on channels 1 and 4, and a live key sounds in slot 0.
    hardware("kb", 0x90, 60, 100);
    hardware("kb", 0x93, 64, 100);
    router.noteOn(67, 100);
    const std::uint64_t session = port.takePosts().front().session;

    set({ route("a", "kb", 2, true, true) });
    // The channel change releases the two hardware channels, in channel order, on the kept
    // session. The live key stays because the route is still live.
    std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_EQ(posts[0].event.channel, 1);
    EXPECT_EQ(posts[1].event.channel, 4);
    for (const Post& post : posts)
    {
        EXPECT_EQ(post.event.number, 120);
        EXPECT_EQ(post.session, session); // the session is kept
    }

    set({ route("a", "kb", 2, true, false) });
    // Clearing the live flag releases the live-key slot (0), sent on channel 1.
    posts = port.takePosts();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].event.number, 120);
    EXPECT_EQ(posts[0].event.channel, 1);
    EXPECT_EQ(posts[0].event.sourceChannel, 0);

    // Dropping the route closes its session.
    set({ route("b", "kb", 0) });
    // Replacing "a" with "b" closes a's session, leaving only b's open.
    EXPECT_FALSE(port.isMidiMonitorOpen(session));
    EXPECT_EQ(port.openCount(), 1U);
}

TEST_F(LiveRouterTest, ARefusedEventClosesEverySessionUntilRoutesAreSetAgain)
{
    set({ route("a", "kb", 0, true, true), route("b", "kb", 0, true, true) });
    // Two live routes give two posts per live key.
    router.noteOn(60, 100);
    const std::vector<Post> before = port.takePosts();
    ASSERT_EQ(before.size(), 2U);
    EXPECT_TRUE(router.isLiveActive());
    EXPECT_EQ(router.failureMessage(), "");

    // One refused post closes every session and fails the router.
    port.refusePosts = true;
    router.noteOn(62, 100);
    port.refusePosts = false;
    EXPECT_EQ(port.openCount(), 0U);
    EXPECT_FALSE(router.isLiveActive());
    EXPECT_EQ(router.failureMessage(), LiveRouter::failureText);
    router.noteOn(64, 100);
    router.allNotesOff();
    hardware("kb", 0x90, 60, 100);
    // A failed router posts nothing for live keys, allNotesOff or hardware.
    EXPECT_TRUE(port.takePosts().empty());

    // The same routes again open fresh sessions and clear the failure.
    const std::vector<LiveMidiInputRoute> same = router.routes();
    // The closed sessions make the same list count as changed, so set reopens them.
    EXPECT_FALSE(router.unchanged(port, same));
    set(same);
    // The router's failure message is cleared by its own call here, after set.
    router.clearFailureMessage();
    EXPECT_TRUE(router.isLiveActive());
    EXPECT_EQ(router.failureMessage(), "");
    router.noteOn(60, 100);
    const std::vector<Post> after = port.takePosts();
    ASSERT_EQ(after.size(), 2U);
    EXPECT_NE(after[0].session, before[0].session);
    EXPECT_EQ(port.openCount(), 2U);
}

TEST_F(LiveRouterTest, ASessionTheArrangementClosedIsReportedAsALostDestination)
{
    set({ route("a", "", 0, true, true) });
    // Once the port has closed the live session, the same list is no longer unchanged, and the
    // router reports a lost destination.
    EXPECT_TRUE(router.unchanged(port, router.routes()));
    port.closeMidiMonitor(router.liveSessionId());
    EXPECT_FALSE(router.unchanged(port, router.routes()));
    EXPECT_FALSE(router.isLiveActive());
    EXPECT_EQ(router.failureMessage(), "A monitored audio destination changed. Reconnect track MIDI input.");
}

TEST_F(LiveRouterTest, AllNotesOffReleasesEverySlotAndCentresThePitchBend)
{
    set({ route("a", "kb", 0, true, true), route("b", "", 0) });
    // The channel-6 hardware note and the live key both sound on route a.
    hardware("kb", 0x95, 60, 100);
    router.noteOn(61, 100);
    (void)port.takePosts();
    // Only sounding slots are released (slot 0 for the live key, slot 6 for channel 6). Pitch bend
    // is then centred at 8192, the middle of 0–16383, once per route, each on its own session.
    router.allNotesOff();
    const std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 4U);
    EXPECT_EQ(posts[0].event.number, 120);
    EXPECT_EQ(posts[0].event.sourceChannel, 0);
    EXPECT_EQ(posts[1].event.number, 120);
    EXPECT_EQ(posts[1].event.sourceChannel, 6);
    for (std::size_t index : { 2U, 3U })
    {
        EXPECT_EQ(posts[index].event.kind, LiveMidiEventKind::pitchBend);
        EXPECT_EQ(posts[index].event.value, 8192);
    }
    EXPECT_NE(posts[2].session, posts[3].session);
}

TEST_F(LiveRouterTest, ReleasingLiveNotesLeavesHardwareNotesSounding)
{
    set({ route("a", "kb", 0, true, true) });
    // A call with nothing sounding sends nothing, and a repeat after a release does the same.
    router.releaseLiveNotes(); // nothing sounds: nothing sent
    hardware("kb", 0x90, 60, 100);
    router.noteOn(62, 100);
    (void)port.takePosts();
    router.releaseLiveNotes();
    std::vector<Post> posts = port.takePosts();
    ASSERT_EQ(posts.size(), 1U);
    EXPECT_EQ(posts[0].event.number, 120);
    EXPECT_EQ(posts[0].event.sourceChannel, 0);
    router.releaseLiveNotes();
    EXPECT_TRUE(port.takePosts().empty());
    router.allNotesOff();
    posts = port.takePosts();
    ASSERT_EQ(posts.size(), 2U); // the hardware note's channel, then the pitch-bend centre
    EXPECT_EQ(posts[0].event.sourceChannel, 1);
}

TEST_F(LiveRouterTest, AFailingSessionOpenClosesWhatTheCallOpenedAndKeepsTheRoutes)
{
    set({ route("a", "", 0) });
    // Opening c's session fails. prepare throws after closing what it opened for b, so only the
    // installed route's session stays open and the routes and live state are unchanged.
    port.refusedTracks = { "c" };
    EXPECT_THROW((void)router.prepare(port, { route("a", "", 0), route("b", "", 0), route("c", "", 0) }),
                 std::runtime_error);
    EXPECT_EQ(port.openCount(), 1U);
    EXPECT_EQ(router.routes().size(), 1U);
    EXPECT_TRUE(router.isLiveActive());
}

TEST_F(LiveRouterTest, EventsATakeStoresDifferentlyRaiseTheirNoticeBits)
{
    set({ route("a", "kb", 0) });
    // Polyphonic aftertouch raises bit 1. Channel pressure and program change raise two more bits,
    // making 7, until the reset clears them all.
    hardware("kb", 0xA0, 60, 10);
    EXPECT_EQ(router.captureNoticeFlags(), 1);
    hardware("kb", 0xD0, 10, 0);
    hardware("kb", 0xC0, 3, 0);
    EXPECT_EQ(router.captureNoticeFlags(), 7);
    router.resetCaptureNoticeFlags();
    EXPECT_EQ(router.captureNoticeFlags(), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

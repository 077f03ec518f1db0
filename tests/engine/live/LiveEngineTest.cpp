/*
 * Tests the live MIDI engine against a real render-only arrangement loaded with a six-track song.
 * It reads the arrangement's monitor input queue directly to see which events reached its monitor
 * sessions. Each test attaches the engine by setting input routes, then drives it with on-screen
 * keys, injected device messages or raw incoming messages. It then checks the drained entries,
 * session open state, per-route activity and failure texts. Calls made off the thread that owns
 * the engine are expected to throw a std::logic_error with a fixed text.
 */
#include "engine/live/LiveEngine.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Six tracks whose ids double as names. The order matters: the shared-kit test edits nodes[5] as
// the "snare" track's node.
Song liveSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 2;
    for (const char* id : { "a", "b", "c", "d", "kit", "snare" })
    {
        Track track;
        track.id = id;
        track.name = id;
        song.tracks.push_back(track);
    }
    return song;
}

LiveMidiInputRoute route(std::string track, std::string device, int channel, bool live = false)
{
    // Fields in order: track id, device, channel, a flag these tests always set true, and whether
    // the route takes live keys. Channel 0 matches every channel; 1–16 pick one, as the refusal
    // text shows.
    return { std::move(track), std::move(device), channel, true, live };
}

// The clock live input is stamped with. The tests read it to bracket stamps and to set due
// times, never to time anything.
double now()
{
    // The counter is in milliseconds, so 1500.0 becomes 1.5: event times are in seconds, and now()
    // + 60.0 is a minute ahead.
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// A render-only arrangement whose input queue the test reads in place of the device thread: what
// is in it is what reached the monitor sessions.
class LiveEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        arrangement = std::make_unique<ArrangementEngine>();
        arrangement->loadSong(liveSong(), false, 48000.0);
        live = std::make_unique<LiveEngine>();
    }

    std::vector<MidiInputEntry> drain()
    {
        // Each entry is copied, then popped, so the queue is empty afterwards; the tests rely on
        // this to keep the posts of one step apart from the next.
        MidiInputQueue& queue = ArrangementEngineTestAccess::impl(*arrangement).midiMonitor->queue;
        std::vector<MidiInputEntry> entries;
        while (const MidiInputEntry* entry = queue.peek())
        {
            entries.push_back(*entry);
            queue.pop();
        }
        return entries;
    }

    // Declared first so JUCE is set up before the engines and torn down after them. The live
    // engine is declared last, so it is destroyed while the arrangement whose sessions it closes
    // still exists.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> arrangement;
    std::unique_ptr<LiveEngine> live;
};

// The text of the std::logic_error that `action` throws on another thread; any other outcome is
// named instead.
template <typename Action>
std::string logicErrorOffThread(Action&& action)
{
    // Left as is when the action returns without throwing.
    std::string text = "accepted";
    std::thread other(
        [&]
        {
            try
            {
                action();
            }
            catch (const std::logic_error& error)
            {
                text = error.what();
            }
            catch (...)
            {
                text = "another exception";
            }
        });
    // Joined before text is read, so the other thread's write is complete.
    other.join();
    return text;
}

TEST_F(LiveEngineTest, ControlsOffTheMessageThreadAreRefused)
{
    EXPECT_EQ(logicErrorOffThread([&] { live->setMidiInputRoutes(*arrangement, {}); }),
              "Live audio controls must run on the application main thread.");
    EXPECT_FALSE(live->hasArrangement());
    // Constructing an engine off the thread is refused as well, not only its controls.
    EXPECT_EQ(logicErrorOffThread([] { LiveEngine engine; }),
              "Live audio controls must run on the application main thread.");
}

TEST_F(LiveEngineTest, LiveKeysClampVelocityAndIgnoreNotesOutOfRange)
{
    live->noteOn(60, 100); // detached: nothing
    live->setMidiInputRoutes(*arrangement, { route("a", "", 0, true) });
    EXPECT_TRUE(live->hasArrangement());
    EXPECT_EQ(live->liveTrackId(), "a");
    const double before = now();
    // A velocity of 300 is clamped to 127. The following velocity-0 note-on is turned into a
    // note-off, so it equals the explicit noteOff below in everything but its time.
    live->noteOn(60, 300);
    live->noteOn(60, 0);
    live->noteOff(60);
    const double after = now();
    // Notes 128 and -1 fall outside 0–127 and are dropped without an entry, leaving three entries
    // in all.
    live->noteOn(128, 100);
    live->noteOn(-1, 100);
    live->noteOff(128);
    const std::vector<MidiInputEntry> entries = drain();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].event.kind, LiveMidiEventKind::noteOn);
    EXPECT_EQ(entries[0].event.value, 127);
    EXPECT_EQ(entries[0].event.channel, 1);
    // Stamped by the clock this test reads, between the two readings.
    EXPECT_GE(entries[0].event.time, before);
    EXPECT_LE(entries[0].event.time, after);
    // Each stamped with its own time.
    LiveMidiEvent zeroVelocity = entries[1].event;
    // Copying the time across leaves the stamp as the only field allowed to differ.
    zeroVelocity.time = entries[2].event.time;
    EXPECT_EQ(zeroVelocity, entries[2].event);
    EXPECT_EQ(entries[1].event.kind, LiveMidiEventKind::noteOff);
    EXPECT_EQ(entries[1].event.number, 60);
}

TEST_F(LiveEngineTest, ARefusedRouteListChangesNothingAndTheSameListSendsNothing)
{
    const std::vector<LiveMidiInputRoute> routes = { route("a", "kb", 0, true), route("b", "kb", 5) };
    live->setMidiInputRoutes(*arrangement, routes);
    EXPECT_EQ(failure([&] { live->setMidiInputRoutes(*arrangement, { route("a", "", 17) }); }),
              "Choose a valid track and MIDI channel All or 1–16.");
    EXPECT_EQ(failure(
                  [&] {
                      live->setMidiInputRoutes(*arrangement, { route("c", "", 0), route("c", "", 1) });
                  }),
              "A MIDI input track was included twice.");
    EXPECT_EQ(live->midiInputRoutes(), routes);

    // Status 0x94 is a note-on on channel 5, which both the all-channel route and the channel-5
    // route accept: two entries.
    live->injectMidiMessage("kb", 0x94, 60, 100, 0.0);
    const std::vector<MidiInputEntry> first = drain();
    ASSERT_EQ(first.size(), 2U);
    // The identical list is a no-op. Even with note 60 still held, no release is sent and the
    // sessions are kept, which the matching ids below prove.
    live->setMidiInputRoutes(*arrangement, routes);
    EXPECT_TRUE(drain().empty());
    live->injectMidiMessage("kb", 0x84, 60, 0, 0.0);
    const std::vector<MidiInputEntry> second = drain();
    ASSERT_EQ(second.size(), 2U);
    EXPECT_EQ(second[0].sessionId, first[0].sessionId);
    EXPECT_EQ(second[1].sessionId, first[1].sessionId);

    const std::vector<MidiInputActivity> activity = live->midiInputActivity();
    ASSERT_EQ(activity.size(), 2U);
    EXPECT_FALSE(activity[0].deviceOpen); // no such hardware here
    // Two events: the note-on and the note-off on the first route.
    EXPECT_EQ(activity[0].eventCount, 2U);
    EXPECT_EQ(activity[0].lastNote, 60);
}

TEST_F(LiveEngineTest, AControllerReachesASharedInstrumentOnceAndANoteReachesItPerRoute)
{
    // A real split kit needs a drum instrument; the monitor only reads the part's node record.
    Track& snare = ArrangementEngineTestAccess::impl(*arrangement).nodes[5]->track;
    snare.sharedKitOwnerID = "kit";
    snare.padNote = 38;
    live->setMidiInputRoutes(*arrangement,
                             { route("kit", "kb", 0), route("snare", "kb", 0), route("a", "kb", 0) });
    live->injectMidiMessage("kb", 0xB0, 1, 64, 0.0);
    live->injectMidiMessage("kb", 0x90, 40, 100, 0.0);
    const std::vector<MidiInputEntry> entries = drain();
    ASSERT_EQ(entries.size(), 6U);
    // The controller reaches kit, snare and a in route order, and only its copy for snare is
    // flagged as a duplicate. The note that follows reaches all three unflagged: 3 + 3 = 6
    // entries.
    const bool duplicate[] = { false, true, false, false, false, false };
    for (std::size_t index = 0; index < entries.size(); ++index)
        EXPECT_EQ(entries[index].event.duplicate, duplicate[index]) << index;
}

TEST_F(LiveEngineTest, InvalidInjectedMessagesDoNothing)
{
    live->setMidiInputRoutes(*arrangement, { route("a", "kb", 0) });
    // Dropped in turn: a non-channel status, a data byte used as status, note 128, velocity -1, a
    // negative time, a NaN time and a device no route names. None of them ends live input.
    live->injectMidiMessage("kb", 0xF8, 0, 0, 0.0);
    live->injectMidiMessage("kb", 0x7F, 60, 100, 0.0);
    live->injectMidiMessage("kb", 0x90, 128, 100, 0.0);
    live->injectMidiMessage("kb", 0x90, 60, -1, 0.0);
    live->injectMidiMessage("kb", 0x90, 60, 100, -1.0);
    live->injectMidiMessage("kb", 0x90, 60, 100, std::numeric_limits<double>::quiet_NaN());
    live->injectMidiMessage("elsewhere", 0x90, 60, 100, 0.0);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(live->isLiveActive());

    // Program change and channel pressure take one data byte; the second is not checked against
    // anything they carry.
    live->injectMidiMessage("kb", 0xC1, 5, 99, 0.0);
    const std::vector<MidiInputEntry> entries = drain();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].event.kind, LiveMidiEventKind::programChange);
    EXPECT_EQ(entries[0].event.channel, 2);
    EXPECT_EQ(entries[0].event.number, 5);
}

TEST_F(LiveEngineTest, ANoteTooFarAheadClosesEverySessionUntilRoutesAreSetAgain)
{
    const std::vector<LiveMidiInputRoute> routes = { route("a", "kb", 0, true), route("b", "kb", 0) };
    live->setMidiInputRoutes(*arrangement, routes);
    live->injectMidiMessage("kb", 0x90, 60, 100, 0.0);
    const std::vector<MidiInputEntry> before = drain();
    ASSERT_EQ(before.size(), 2U);

    // A note stamped a minute ahead is refused. That one refusal closes both sessions and sets the
    // failure text, not just the one event.
    live->injectMidiMessage("kb", 0x90, 62, 100, now() + 60.0);
    EXPECT_FALSE(arrangement->isMidiMonitorOpen(before[0].sessionId));
    EXPECT_FALSE(arrangement->isMidiMonitorOpen(before[1].sessionId));
    EXPECT_FALSE(live->isLiveActive());
    EXPECT_EQ(live->failureMessage(),
              "MIDI monitoring rejected an event, lost a track binding, or reached its input limit. Live "
              "notes were released; reconnect track input to continue.");
    // While failed, live keys post nothing.
    live->noteOn(64, 100);
    EXPECT_TRUE(drain().empty());

    // Setting the routes again reopens sessions with new ids and clears the failure message.
    live->setMidiInputRoutes(*arrangement, routes);
    EXPECT_TRUE(live->isLiveActive());
    EXPECT_EQ(live->failureMessage(), "");
    live->noteOn(64, 100);
    const std::vector<MidiInputEntry> after = drain();
    ASSERT_EQ(after.size(), 1U);
    EXPECT_TRUE(arrangement->isMidiMonitorOpen(after[0].sessionId));
    EXPECT_NE(after[0].sessionId, before[0].sessionId);
}

TEST_F(LiveEngineTest, DisableClosesTheSessionsAndAnUnloadShowsAsALostDestination)
{
    live->setMidiInputRoutes(*arrangement, { route("a", "", 0, true) });
    live->noteOn(60, 100);
    // at(0) throws if nothing was drained, so the test fails cleanly instead of reading past the
    // end.
    const std::uint64_t session = drain().at(0).sessionId;
    // Disabling detaches and closes the session without recording a failure.
    live->disable();
    EXPECT_FALSE(live->hasArrangement());
    EXPECT_FALSE(arrangement->isMidiMonitorOpen(session));
    EXPECT_EQ(live->failureMessage(), "");

    // An empty list still attaches the engine, with no live track and nothing failed.
    live->setMidiInputRoutes(*arrangement, {});
    EXPECT_TRUE(live->hasArrangement());
    EXPECT_EQ(live->liveTrackId(), "");
    EXPECT_TRUE(live->isLiveActive());

    live->setMidiInputRoutes(*arrangement, { route("b", "", 0, true) });
    // Unloading closes the arrangement's sessions, which the engine reports as a lost destination
    // rather than as its own failure.
    arrangement->unload();
    EXPECT_FALSE(live->isLiveActive());
    EXPECT_EQ(live->failureMessage(), "A monitored audio destination changed. Reconnect track MIDI input.");
}

// The routing fault names the first reason live MIDI stopped reaching its tracks: the routing's
// own fault, then a monitored destination that went away (a failed arrangement closes its
// sessions too), then the failure of the arrangement it is attached to.
TEST_F(LiveEngineTest, TheMidiRoutingFaultNamesWhyLiveInputStoppedAndClearsWhenItWorksAgain)
{
    ArrangementEngine::Impl& engine = ArrangementEngineTestAccess::impl(*arrangement);
    EXPECT_EQ(live->midiRoutingFault(), "");
    live->setMidiInputRoutes(*arrangement, {});
    // With no monitored route, a nonzero arrangement failure code shows as the arrangement's own
    // text.
    engine.failureCode.store(4);
    EXPECT_EQ(live->midiRoutingFault(), "The audio output changed or stopped; reload playback to reconnect.");
    engine.failureCode.store(0);

    const std::vector<LiveMidiInputRoute> routes = { route("a", "kb", 0, true) };
    live->setMidiInputRoutes(*arrangement, routes);
    EXPECT_EQ(live->midiRoutingFault(), "");
    engine.failureCode.store(4);
    // With a monitored route, the same code reads as a lost destination, which outranks the
    // arrangement's text.
    EXPECT_EQ(live->midiRoutingFault(), "A monitored audio destination changed. Reconnect track MIDI input.");
    engine.failureCode.store(0);
    // Clearing the code clears the fault; no session was really closed here.
    EXPECT_EQ(live->midiRoutingFault(), "");

    // The routing's own fault outranks both, and setting the routes again clears it.
    live->injectMidiMessage("kb", 0x90, 62, 100, now() + 60.0);
    engine.failureCode.store(4);
    EXPECT_EQ(live->midiRoutingFault(),
              "MIDI monitoring rejected an event, lost a track binding, or reached its input limit. Live "
              "notes were released; reconnect track input to continue.");
    engine.failureCode.store(0);
    live->setMidiInputRoutes(*arrangement, routes);
    EXPECT_EQ(live->midiRoutingFault(), "");

    // Reading the fault is a control too, so it is refused off the thread.
    EXPECT_EQ(logicErrorOffThread([&] { (void)live->midiRoutingFault(); }),
              "Live audio controls must run on the application main thread.");
}

TEST_F(LiveEngineTest, ASyntheticSessionHasNoHardware)
{
    live->setMidiInputRoutes(*arrangement, {});
    // Both are refused while the engine is attached: a synthetic session and a restored device may
    // only start from the disabled state.
    EXPECT_EQ(failure([&] { live->beginSyntheticSession(); }),
              "Disable MIDI hardware before starting a synthetic session.");
    EXPECT_EQ(failure([&] { live->restoreMidiInputDevice("saved"); }),
              "Restore a saved MIDI input before starting live monitoring.");
    live->disable();
    // Restoring keeps the saved id without checking that such an input exists, unlike
    // setMidiInputDevice below.
    live->restoreMidiInputDevice("saved");
    EXPECT_EQ(live->midiInputDeviceId(), "saved");
    // A synthetic session lists no inputs and refuses any hardware id, but accepts "" to clear the
    // choice.
    live->beginSyntheticSession();
    EXPECT_TRUE(live->availableMidiInputs().empty());
    EXPECT_EQ(failure([&] { live->setMidiInputDevice("x"); }),
              "A synthetic MIDI session cannot open a hardware input.");
    live->setMidiInputDevice("");
    EXPECT_EQ(live->midiInputDeviceId(), "");
    EXPECT_TRUE(live->refreshMidiInputs().empty());
}

TEST_F(LiveEngineTest, AnInputThatIsNotListedIsRefusedAndTheChoiceKept)
{
    // Nothing is plugged in here: the route's input is not open, and choosing it is refused.
    live->setMidiInputRoutes(*arrangement, { route("a", "gone", 0) });
    EXPECT_FALSE(live->midiInputActivity().at(0).deviceOpen);
    // A device absent from the input list is refused, and the previous choice ("") is kept. The
    // same holds for a fresh engine that was never attached.
    EXPECT_EQ(failure([&] { live->setMidiInputDevice("gone"); }),
              "The selected MIDI input is disconnected or unavailable.");
    EXPECT_EQ(live->midiInputDeviceId(), "");
    live->disable();
    LiveEngine plain;
    EXPECT_EQ(failure([&] { plain.setMidiInputDevice("no such input"); }),
              "The selected MIDI input is disconnected or unavailable.");
    EXPECT_EQ(plain.midiInputDeviceId(), "");
}

TEST_F(LiveEngineTest, ShortMessagesFromAnInputTakeOneLockAndAllocateNothing)
{
    live->setMidiInputRoutes(*arrangement, { route("a", "", 0, true), route("b", "", 0, true) });
    // Read directly so the loop can pop without the vector copies that drain() would make inside
    // the counted region.
    MidiInputQueue& queue = ArrangementEngineTestAccess::impl(*arrangement).midiMonitor->queue;
    const juce::MidiMessage messages[] = {
        juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)),
        juce::MidiMessage::controllerEvent(1, 1, 64),
        juce::MidiMessage::pitchWheel(1, 9000),
        juce::MidiMessage::noteOff(1, 60),
    };
    std::size_t handled = 0;
    std::size_t allocations = 0;
    std::size_t locks = 0;
    {
        // The counters count only while in scope, and their totals are copied out before they go,
        // so the test's own EXPECT calls are not counted.
        const tests::AllocationCounter allocationCounter;
        const tests::LockCounter lockCounter;
        for (int index = 0; index < 10000; ++index)
        {
            live->handleIncomingMidiMessage(nullptr, messages[index % 4]);
            // Emptying the queue after every message keeps it from filling up, which the failure
            // text lists as a cause for stopping.
            while (queue.peek() != nullptr)
            {
                queue.pop();
                ++handled;
            }
        }
        allocations = allocationCounter.allocations() + allocationCounter.deletes();
        locks = lockCounter.locks();
    }
    EXPECT_EQ(allocations, 0U);
    // Exactly one lock per message: 10000 messages, 10000 locks.
    EXPECT_EQ(locks, 10000U);
    // Without a source a message plays on the live route only.
    EXPECT_EQ(handled, 10000U);
    EXPECT_TRUE(live->isLiveActive());
}

TEST_F(LiveEngineTest, DestroyingTheEngineClosesItsSessions)
{
    live->setMidiInputRoutes(*arrangement, { route("a", "", 0, true) });
    live->noteOn(60, 100);
    const std::uint64_t session = drain().at(0).sessionId;
    // Destroying the engine alone, with the arrangement still loaded, must close the session it
    // opened.
    live.reset();
    EXPECT_FALSE(arrangement->isMidiMonitorOpen(session));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

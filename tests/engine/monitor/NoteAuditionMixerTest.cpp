/*
 * Tests how NoteAuditionMixer turns the audition requests in NoteAuditionSlots into note messages
 * and voice calls on a recorded instrument port. Each test starts or stops slots, then runs
 * callback(), which begins a mixer callback and delivers node 4's single sub-block. It then
 * compares every message node 4 has received so far. Port settings mark node 4 as built-in or as
 * holding notes from playback or live input, and the expected messages change with those settings.
 */
#include "engine/monitor/NoteAuditionMixer.h"

#include "engine/monitor/LiveInstrumentRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::LiveInstrumentRecorder;
using Call = LiveInstrumentRecorder::Call;
using Kind = LiveMidiEventKind;

class NoteAuditionMixerTest : public ::testing::Test
{
protected:
    // Node 4 plays on channel 2, hence "@2" in the expectations of tests that do not make it
    // built-in.
    NoteAuditionMixerTest() { port.channels[4] = 2; }

    // One callback with one sub-block for the node.
    void callback(bool resetPending = false)
    {
        mixer->beginCallback(slots, port, 48000.0);
        mixer->deliver(4, resetPending, port);
    }

    // The node's messages as "+60@2" (note-on, channel), "-60@2", "cc120@16".
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        // The port keeps messages across callbacks, so each expectation lists the whole history,
        // not one callback's output.
        for (const LiveMidiEvent& message : port.messages(4))
        {
            const std::string channel = "@" + std::to_string(message.channel);
            if (message.kind == Kind::controller)
                result.push_back("cc" + std::to_string(message.number) + channel);
            else
                result.push_back((message.kind == Kind::noteOn ? "+" : "-") + std::to_string(message.number) +
                                 channel);
        }
        return result;
    }

    LiveInstrumentRecorder port;
    NoteAuditionSlots slots;
    std::unique_ptr<NoteAuditionMixer> mixer = std::make_unique<NoteAuditionMixer>();
};

TEST_F(NoteAuditionMixerTest, OnePitchTwiceSoundsUntilTheSecondStop)
{
    const std::uint64_t first = slots.start(4, 60, 100);
    const std::uint64_t second = slots.start(4, 60, 90);
    EXPECT_NE(first, second);
    callback();
    // Two auditions of one pitch still send a single note-on.
    EXPECT_EQ(messages(), (std::vector<std::string> { "+60@2" }));
    // Each audition has a voice of its own, tagged by its slot.
    ASSERT_EQ(port.count(Call::startVoice), 2U);
    EXPECT_EQ(port.calls[0].tag, auditionVoiceTagBase + 0);
    EXPECT_EQ(port.calls[1].tag, auditionVoiceTagBase + 1);
    // The first startVoice call's frames field carries the first audition's id with its lowest bit
    // set.
    EXPECT_EQ(port.calls[0].frames, static_cast<std::int64_t>(first | 1U));
    EXPECT_TRUE(mixer->holds(4, 60));

    slots.stop(first);
    callback();
    // Stopping one of two auditions of a pitch stops its voice but sends no note-off; the note
    // ends only with the last one.
    EXPECT_EQ(messages(), (std::vector<std::string> { "+60@2" }));
    EXPECT_EQ(port.count(Call::stopVoice), 1U);
    EXPECT_TRUE(mixer->holds(4, 60));

    slots.stop(second);
    callback();
    EXPECT_EQ(messages(), (std::vector<std::string> { "+60@2", "-60@2" }));
    EXPECT_FALSE(mixer->holds(4, 60));

    // Nothing changes, nothing is sent.
    callback();
    EXPECT_EQ(messages().size(), 2U);
}

TEST_F(NoteAuditionMixerTest, ABuiltInInstrumentHearsAuditionsOnChannel16)
{
    // A built-in instrument gets audition notes on channel 16 and no voices.
    port.builtin[4] = true;
    const std::uint64_t id = slots.start(4, 64, 70);
    callback();
    slots.stop(id);
    callback();
    EXPECT_EQ(messages(), (std::vector<std::string> { "+64@16", "-64@16" }));
    EXPECT_EQ(port.count(Call::startVoice), 0U);

    // After a jump the instrument is silenced on that channel and the sounding auditions resume.
    slots.start(4, 67, 70);
    callback();
    // The reset sends cc120 (MIDI All Sound Off) on channel 16, then sends note-on 67 again
    // because that audition is still sounding.
    callback(true);
    EXPECT_EQ(messages(), (std::vector<std::string> { "+64@16", "-64@16", "+67@16", "cc120@16", "+67@16" }));
}

TEST_F(NoteAuditionMixerTest, NotesTheSongOrLiveInputHoldAreNeitherRestartedNorCut)
{
    // Pitch 60 is held by playback with sustain on, and 62 by live input; 60 gets no note-on,
    // while 62 and 64 do.
    port.playbackHeld[4][60] = true;
    port.playbackSustain[4] = true;
    port.liveHeld = [](std::int32_t, std::int32_t note, const void*) { return note == 62; };
    const std::uint64_t a = slots.start(4, 60, 100);
    const std::uint64_t b = slots.start(4, 62, 100);
    const std::uint64_t c = slots.start(4, 64, 100);
    callback();
    EXPECT_EQ(messages(), (std::vector<std::string> { "+62@2", "+64@2" }));
    slots.stop(a);
    slots.stop(b);
    callback();
    EXPECT_EQ(messages(), (std::vector<std::string> { "+62@2", "+64@2" }));
    // Neither 60 nor 62 gets a note-off, because the song or live input still holds them.
    EXPECT_EQ(port.count(Call::sustainResend), 0U);
    slots.stop(c);
    callback();
    EXPECT_EQ(messages().back(), "-64@2");
    // Releasing 64 while playback sustain is on is followed by exactly one sustain resend.
    EXPECT_EQ(port.count(Call::sustainResend), 1U);

    // After a jump the sounding auditions restart their voices and notes the song does not hold.
    slots.start(4, 60, 100);
    slots.start(4, 65, 100);
    callback();
    const std::size_t before = port.count(Call::startVoice);
    callback(true);
    // Both sounding auditions (60 and 65) start new voices, but only 65 gets a new note-on because
    // the song holds 60.
    EXPECT_EQ(port.count(Call::startVoice), before + 2);
    EXPECT_EQ(messages().back(), "+65@2");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

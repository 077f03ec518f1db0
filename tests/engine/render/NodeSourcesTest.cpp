/*
 * Tests how tracks feed the render graph: role voices for MIDI tracks without an instrument, MIDI
 * sent to a hosted instrument on a seek and on live input, latency alignment between neighbouring
 * tracks, automation read on the grid, and audio clips. The tests that need to see MIDI install a
 * processor factory that makes a RecordingInstrument. That instrument appends one text line per
 * message to a vector the test owns, so each test can compare exact lines after `render` calls.
 */
#include "RenderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::TestProcessor;
using tests::TestProcessorSettings;

// An instrument that writes down every MIDI message it receives, one line each.
class RecordingInstrument final : public TestProcessor
{
public:
    // Keeps only a reference to the caller's vector, so that vector must outlive the instrument
    // and the engine that hosts it.
    explicit RecordingInstrument(std::vector<std::string>& lines)
        : TestProcessor(instrumentSettings())
        , received(lines)
    {
    }

    using TestProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // The output is silenced, so these tests judge the instrument by its log alone.
        buffer.clear();
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            // A line is the sample offset within the block, a space, then for example "on 60",
            // "cc64 0" or "wheel 8192"; a message of any other kind leaves just the offset and the
            // space.
            std::string line = std::to_string(metadata.samplePosition) + " ";
            // Note auditions reach a built-in instrument on a channel of their own.
            if (message.getChannel() == 16)
                line += "audition ";
            if (message.isNoteOn())
                line += "on " + std::to_string(message.getNoteNumber());
            else if (message.isNoteOff())
                line += "off " + std::to_string(message.getNoteNumber());
            else if (message.isController())
                line += "cc" + std::to_string(message.getControllerNumber()) + " " +
                        std::to_string(message.getControllerValue());
            else if (message.isPitchWheel())
                line += "wheel " + std::to_string(message.getPitchWheelValue());
            received.push_back(line);
        }
    }

private:
    // Marks the processor as an instrument so it can fill an instrument slot.
    static TestProcessorSettings instrumentSettings()
    {
        TestProcessorSettings settings;
        settings.instrument = true;
        return settings;
    }

    std::vector<std::string>& received;
};

class NodeSources : public tests::RenderFixture
{
protected:
    // The id is built from start and pitch, so note(0, 480, 36) gets "n0-36"; two notes with the
    // same start and pitch would share an id. Velocity is always 100.
    static Note note(std::int64_t start, std::int64_t length, std::int32_t pitch)
    {
        Note n;
        n.id = "n" + std::to_string(start) + "-" + std::to_string(pitch);
        n.start = start;
        n.length = length;
        n.pitch = pitch;
        n.velocity = 100;
        return n;
    }

    // Loads a song whose "keys" track plays a hosted instrument that writes what it receives
    // into `received`, with these notes.
    void loadRecordedKeys(std::vector<std::string>& received, const std::vector<Note>& notes)
    {
        // Room for 1,000 lines before the vector has to grow while blocks append to it.
        received.reserve(1'000);
        // Every processor the engine asks for becomes a RecordingInstrument writing into
        // `received`, which is captured by reference and must outlive the loaded song.
        impl->processorFactory = [&received](const PluginState&,
                                             bool) -> std::unique_ptr<juce::AudioPluginInstance>
        { return std::make_unique<RecordingInstrument>(received); };
        Song s = song(2);
        Track keys = track("keys", "Piano", "");
        PluginState instrument = builtin("keys");
        instrument.instrument = true;
        keys.instrument = instrument;
        keys.notes = notes;
        s.tracks.push_back(keys);
        load(s);
    }
};

TEST_F(NodeSources, AMidiTrackWithoutAnInstrumentSoundsOnItsRoleVoices)
{
    Song s = song(2);
    Track kick = track("kick", "Kick", "");
    // A role with no instrument: the note has to sound through the track's own role voices.
    kick.role = 0;
    kick.notes.push_back(note(0, 480, 36));
    s.tracks.push_back(kick);
    load(s);
    play();
    render(4'800);
    float loudest = 0.0f;
    for (const float sample : left)
        loudest = std::max(loudest, std::abs(sample));
    // The peak of the left channel proves the voice made sound, and the first voice must carry the
    // note's pitch.
    EXPECT_GT(loudest, 0.1f);
    EXPECT_EQ(node("kick").voices.voices[0].pitch, 36);
}

TEST_F(NodeSources, ASeekIntoAHeldNoteResetsTheInstrumentThenStrikesTheNote)
{
    std::vector<std::string> received;
    loadRecordedKeys(received, { note(0, 3'840, 60) });

    post(24'000, true); // half a second in: the note is held
    render(512);
    ASSERT_GE(received.size(), 6U);
    // The instrument is reset at offset 0 with the standard MIDI controllers, in this order:
    // sustain off (64), all sound off (120), all notes off (123) and reset all controllers (121).
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 4),
              (std::vector<std::string> { "0 cc64 0", "0 cc120 0", "0 cc123 0", "0 cc121 0" }));
    // The pitch wheel is then put back to its centre, 8192.
    EXPECT_EQ(received[4], "0 wheel 8192");
    // The song's note, then the audition channel cleared for the relocation.
    ASSERT_GE(received.size(), 7U);
    // The note held across the seek point is struck again at offset 0, because it began before the
    // new position.
    EXPECT_EQ(received[received.size() - 2], "0 on 60");
    EXPECT_EQ(received.back(), "0 audition cc120 0");

    // The note ends at 96,000 samples: one note-off, at its place.
    received.clear();
    // 150 blocks of 512 frames are 76,800 frames, which carries the play position from about
    // 24,512 past 96,000. That is where the note ends: 3,840 ticks at 960 per beat and 120 BPM is
    // two seconds.
    for (int block = 0; block < 150; ++block)
        render(512);
    const auto offs =
        std::count_if(received.begin(), received.end(),
                      [](const std::string& line) { return line.find("off 60") != std::string::npos; });
    EXPECT_EQ(offs, 1);
}

TEST_F(NodeSources, ALiveNoteReachesAHostedInstrumentAtItsTime)
{
    std::vector<std::string> received;
    loadRecordedKeys(received, {});
    // Opens a live MIDI session on "keys". The first render lets the session take effect, and its
    // output is then discarded.
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    render(512);
    received.clear();

    LiveMidiEvent on { LiveMidiEventKind::noteOn, 0, 1, 62, 90, 0.0, false, true };
    // Times the note 100 frames after the engine's clock cursor, expressed in seconds.
    on.time = impl->clockCursor + 100.0 / rate;
    ASSERT_TRUE(engine->postMidiEvent(session, on));
    render(512);
    EXPECT_EQ(received, (std::vector<std::string> { "0 on 62" })) << "the sub-block starts at the note";
    // After the note-on, the live player counts note 62 on channel index 0 as held, so the later
    // note-off has a note to end.
    EXPECT_TRUE(impl->midiMonitorPlayer->liveHoldsNote(0, 62));

    received.clear();
    ASSERT_TRUE(
        engine->postMidiEvent(session, { LiveMidiEventKind::noteOff, 0, 1, 62, 0, 0.0, false, true }));
    render(512);
    EXPECT_EQ(received, (std::vector<std::string> { "0 off 62" }));
}

TEST_F(NodeSources, ATracksOwnSoundWaitsForTheLatencyOfItsNeighbours)
{
    // Loads a fresh song, plays 1,024 frames and returns the index of the first nonzero left
    // sample. It unloads afterwards so the second call starts clean. The "slow" slot's latency has
    // to be set before `load` to take effect.
    const auto firstSound = [this](bool latentNeighbour)
    {
        Song s = song(2);
        Track kick = track("kick", "Kick", "");
        kick.role = 0;
        kick.notes.push_back(note(0, 480, 36));
        s.tracks.push_back(kick);
        Track other = track("other", "Other", "slow");
        settings["slow"].latency = latentNeighbour ? 120 : 0;
        s.tracks.push_back(other);
        load(s);
        play();
        render(1'024);
        const auto found =
            std::find_if(left.begin(), left.end(), [](float sample) { return sample != 0.0f; });
        engine->unload();
        return found - left.begin();
    };
    const auto alone = firstSound(false);
    // A neighbour with 120 frames of latency pushes the kick's first sound 120 frames later, so
    // both tracks stay aligned.
    EXPECT_EQ(firstSound(true), alone + 120);
}

TEST_F(NodeSources, AnAutomatedParameterFollowsItsLaneOnTheGrid)
{
    Song s = song(8);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    parameterIds["fx"] = { "cutoff" };
    AutomationLane lane;
    lane.id = "cutoff lane";
    lane.targetId = "lead";
    lane.target = AutomationTarget::pluginParameter;
    lane.parameterId = "cutoff";
    lane.pluginSlotId = "fx";
    lane.points = { AutomationPoint { 0, 0.2, AutomationCurve::linear, "a" },
                    AutomationPoint { 3'840, 0.8, AutomationCurve::linear, "b" } };
    s.automationLanes.push_back(lane);
    load(s);
    auto* parameter = node("lead").chain.front().processor->getParameters()[0];

    play(48'000); // one second: tick 1,920, half way along the lane
    render(32);
    EXPECT_NEAR(parameter->getValue(), 0.5f, 1e-6f);
    play(48'000 + 40); // inside the grid cell of 48,032: its start decides
    render(8);
    // The cell's start, 48,032, is 48,032 × 960 / 24,000 = 1,921.28 ticks, which rounds to 1,921.
    // The value is then 0.2 + 0.6 × 1,921 / 3,840 along the lane.
    EXPECT_NEAR(parameter->getValue(), 0.2f + 0.6f * std::llround(48'032 * 960.0 / 24'000.0) / 3'840.0f,
                1e-6f);
}

TEST_F(NodeSources, AnAudioTracksClipPlaysThroughTheRender)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "tone";
    asset->name = "tone";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->floatSamples.assign(48'000, 0.5f);
    Song s = song(2);
    Track audio = track("audio", "Audio", "");
    // Track kind 1 makes this an audio track that plays its clips rather than notes.
    audio.trackKind = 1;
    AudioClip clip;
    clip.id = "clip";
    clip.name = "clip";
    clip.start = 960; // half a second in
    clip.frameCount = 24'000;
    clip.asset = asset;
    audio.audioClips.push_back(clip);
    s.tracks.push_back(audio);
    load(s);
    play();
    render(24'512);
    // 960 ticks is half a second, 24,000 frames at 48 kHz, so the frame just before the clip must
    // be silent.
    EXPECT_EQ(left[23'999], 0.0f);
    EXPECT_NEAR(left[24'200], 0.5f, 1e-6f) << "a mono clip at unity gain, panned hard left";
    EXPECT_NEAR(right[24'200], 0.0f, 1e-6f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

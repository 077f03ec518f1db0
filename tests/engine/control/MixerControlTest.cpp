/*
 * Checks the mixer controls on a loaded routed song: track gain, pan, mute and solo, per-send
 * levels and previews, meters, and a shared kit mixed on its kit-mix channel. Each test calls the
 * public engine methods. It then reads back either the engine's reported state or the node fields
 * through node(), so values can be seen before and after block() renders. Refused input must leave
 * earlier values untouched. Unknown or unloaded targets answer false, or a state whose present
 * flag is clear, rather than throwing.
 */
#include "engine/control/ControlFixture.h"

#include <limits>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Loads routedSong() before every test, so the tracks one, two and three, the bus B, the return A
// and the empty id all exist from the start.
class MixerControl : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        load(routedSong());
    }
};

TEST_F(MixerControl, TrackMixRangesAndBusSolo)
{
    // The edges of the accepted ranges, gain 2 and pan -1, are taken; every refusal below must
    // leave exactly these values on node one.
    EXPECT_TRUE(engine->setTrackMix("one", 2.0f, -1.0f, false, false));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string invalid = "Invalid streaming gain or pan.";
    // Each pair steps just outside gain 0 to 2 or pan -1 to 1, or is NaN, and all six share one
    // message.
    for (const auto& [gain, pan] : std::vector<std::pair<float, float>> { { 2.0001f, 0.0f },
                                                                          { -0.1f, 0.0f },
                                                                          { 1.0f, -1.0001f },
                                                                          { 1.0f, 1.0001f },
                                                                          { nan, 0.0f },
                                                                          { 1.0f, nan } })
        expectRefusal<std::invalid_argument>([&] { engine->setTrackMix("one", gain, pan, false, false); },
                                             invalid);
    // Reading the node's atomics shows that no refused call wrote even part of its values.
    EXPECT_FLOAT_EQ(node("one").gain.load(), 2.0f);
    EXPECT_FLOAT_EQ(node("one").pan.load(), -1.0f);

    const std::string busSolo = "Bus and return solo is not supported; solo the source tracks instead.";
    // B, A and the empty id are refused for solo only, with one message for all three.
    for (const std::string id : { "B", "A", "" })
    {
        SCOPED_TRACE(id);
        expectRefusal<std::invalid_argument>([&] { engine->setTrackMix(id, 1.0f, 0.0f, false, true); },
                                             busSolo);
        EXPECT_TRUE(engine->setTrackMix(id, 1.0f, 0.0f, true, false)); // muting is fine
    }
    // An unknown id answers false instead of throwing; after unload even a real id does, and
    // trackMixState reports it absent.
    EXPECT_FALSE(engine->setTrackMix("nobody", 1.0f, 0.0f, false, false));
    engine->unload();
    EXPECT_FALSE(engine->setTrackMix("one", 1.0f, 0.0f, false, false));
    EXPECT_FALSE(engine->trackMixState("one").present);
}

TEST_F(MixerControl, ReadsTheSetValuesUntilTheAudioThreadRenderedThem)
{
    ASSERT_TRUE(engine->setTrackMix("two", 0.4f, 0.25f, true, true));
    const TrackMixState before = engine->trackMixState("two");
    EXPECT_TRUE(before.present);
    // Until a block runs, the state echoes the requested values, the derived left and right gains
    // stay 0 and rendered is false; mute makes audible false even with solo on.
    EXPECT_FALSE(before.rendered);
    EXPECT_FLOAT_EQ(before.gain, 0.4f);
    EXPECT_FLOAT_EQ(before.pan, 0.25f);
    EXPECT_EQ(before.leftGain, 0.0f);
    EXPECT_EQ(before.rightGain, 0.0f);
    EXPECT_TRUE(before.mute);
    EXPECT_TRUE(before.solo);
    EXPECT_FALSE(before.audible);
    EXPECT_FALSE(engine->trackMixState("nobody").present);
}

TEST_F(MixerControl, OneBlockRendersTheConstantPowerGains)
{
    // At centre pan each side gets 0.65 × 0.7071 ≈ 0.4596, the constant-power value one played
    // block must publish.
    ASSERT_TRUE(engine->setTrackMix("one", 0.65f, 0.0f, false, false));
    engine->play();
    block();
    const TrackMixState state = engine->trackMixState("one");
    EXPECT_TRUE(state.rendered);
    EXPECT_TRUE(state.audible);
    EXPECT_NEAR(state.leftGain, 0.4596f, 1e-4f);
    EXPECT_NEAR(state.rightGain, 0.4596f, 1e-4f);
    EXPECT_FLOAT_EQ(state.gain, 0.65f);
}

TEST_F(MixerControl, SendLevelsAndPreviews)
{
    // setSendGain and previewSendGain both accept 0 to 2 but report different messages.
    const std::string sendRange = "Send gain must be between 0 and 2.";
    const std::string previewRange = "Send preview must be between 0 and 2.";
    expectRefusal<std::invalid_argument>([&] { engine->setSendGain("three", "s1", 2.5f); }, sendRange);
    expectRefusal<std::invalid_argument>([&] { engine->previewSendGain("three", "s1", -0.1f); },
                                         previewRange);

    EXPECT_TRUE(engine->setSendGain("three", "s1", 1.5f));
    EXPECT_TRUE(engine->previewSendGain("three", "s1", 0.25f));
    SendControlState state = engine->sendState("three", "s1");
    EXPECT_TRUE(state.present);
    // Before any block, gain reports the 1.5 baseline, not the 0.25 preview.
    EXPECT_FALSE(state.rendered);
    EXPECT_FLOAT_EQ(state.baseline, 1.5f);
    EXPECT_FLOAT_EQ(state.gain, 1.5f);
    EXPECT_TRUE(state.preview);
    EXPECT_TRUE(state.enabled);
    // Clearing the preview with nullopt drops the flag and leaves the baseline.
    EXPECT_TRUE(engine->previewSendGain("three", "s1", std::nullopt));
    EXPECT_FALSE(engine->sendState("three", "s1").preview);
    EXPECT_FLOAT_EQ(engine->sendState("three", "s1").baseline, 1.5f);

    // An unknown send id gets false from both setters, and its state has every field zeroed.
    EXPECT_FALSE(engine->setSendGain("three", "nope", 1.0f));
    EXPECT_FALSE(engine->previewSendGain("three", "nope", 1.0f));
    const SendControlState unknown = engine->sendState("three", "nope");
    EXPECT_FALSE(unknown.present);
    EXPECT_EQ(unknown.gain, 0.0f);
    EXPECT_EQ(unknown.baseline, 0.0f);
    EXPECT_FALSE(unknown.enabled);
}

TEST_F(MixerControl, APreviewCannotOverrideSendAutomation)
{
    // A sendLevel lane on three's send s1, with one point at 0.5, puts that send under automation
    // read.
    Song s = routedSong();
    AutomationLane lane;
    lane.id = "lane";
    lane.targetId = "three";
    lane.target = AutomationTarget::sendLevel;
    lane.parameterId = "s1";
    AutomationPoint point;
    point.value = 0.5;
    lane.points.push_back(point);
    s.automationLanes.push_back(lane);
    load(s);
    // A preview is refused while read is true, yet clearing one is still accepted.
    EXPECT_FALSE(engine->previewSendGain("three", "s1", 1.0f));
    EXPECT_TRUE(engine->sendState("three", "s1").read);
    EXPECT_FALSE(engine->sendState("three", "s1").preview);
    EXPECT_TRUE(engine->previewSendGain("three", "s1", std::nullopt));
}

TEST_F(MixerControl, MetersOfKnownNodesOnly)
{
    // Meters exist for tracks and for the empty id, but not for unknown ids.
    EXPECT_TRUE(engine->trackMeter("one").present);
    EXPECT_TRUE(engine->trackMeter("").present);
    EXPECT_FALSE(engine->trackMeter("nobody").present);
}

TEST_F(MixerControl, ASharedKitIsMixedOnItsKitMixChannel)
{
    // Kit owns the shared kit and snare plays through it; both output into the kit-mix bus, which
    // feeds M.
    Song s = song(4);
    s.tracks = { plainTrack("kit", "Kit"), plainTrack("snare", "Snare") };
    s.tracks[0].sharedKit = true;
    s.tracks[0].outputTarget = "__kit_mix_kit";
    s.tracks[1].sharedKitOwnerID = "kit";
    s.tracks[1].kitMixRouted = true;
    s.tracks[1].outputTarget = "__kit_mix_kit";
    s.routingNodes = { bus("__kit_mix_kit"), bus("M") };
    s.routingNodes[0].kitMix = true;
    s.routingNodes[0].outputTarget = "M";
    s.kitMixChannels["kit"] = "__kit_mix_kit";
    s.engineRoutingText = "M";
    load(s);

    // The kit-mix channel pans by constant power, so soloing it is accepted.
    ASSERT_TRUE(engine->setTrackMix("kit", 0.3f, 0.2f, false, true));
    // The mix written for kit lands on its kit-mix channel node, while the kit track's own node
    // keeps 0.65, and trackMixState reads the channel.
    EXPECT_FLOAT_EQ(node("__kit_mix_kit").gain.load(), 0.3f);
    EXPECT_TRUE(node("__kit_mix_kit").solo.load());
    EXPECT_FLOAT_EQ(node("kit").gain.load(), 0.65f);
    EXPECT_FLOAT_EQ(engine->trackMixState("kit").gain, 0.3f);
    // An empty id resolves to M here, while a track routed through the kit still resolves to its
    // own node.
    EXPECT_EQ(impl->resolveNodeId("", ""), "M");
    EXPECT_EQ(impl->resolveNodeId("snare", ""), "snare");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests

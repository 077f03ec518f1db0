/*
 * Drives offline routing through OfflineRenderAccess on a loaded engine. The first test captures
 * chosen tracks as a stem, aligns each to the latest of them and rejects an unknown target. The
 * second checks that a routing target is kept out of the master.
 */
#include "engine/render/OfflineRenderAccess.h"
#include "engine/render/RenderFixture.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using OfflineRender = RenderFixture;

TEST_F(OfflineRender, AStemRenderHearsOnlyItsCapturedNodesAlignedToTheLatestOfThem)
{
    Song s = song();
    s.tracks.push_back(track("a", "A", "a fx"));
    s.tracks.push_back(track("b", "B", "b fx"));
    s.tracks.push_back(track("c", "C", "c fx"));
    settings["a fx"].latency = 100;
    settings["b fx"].latency = 300;
    OfflineRenderAccess::setExportRender(*engine, true);
    load(s);
    script("a fx")->add = 1.0f;
    script("b fx")->add = 0.5f;
    script("c fx")->add = 0.25f;
    OfflineRenderAccess::routeOffline(*engine, {}, { "a", "b" });
    OfflineRenderAccess::setHardClip(*engine, false);
    // The routing latency is the largest latency among the captured nodes, here b's 300.
    EXPECT_EQ(OfflineRenderAccess::routingLatency(*engine), 300);
    play();
    left.assign(512, 0.0f);
    right.assign(512, 0.0f);
    OfflineRenderAccess::render(*engine, left.data(), right.data(), 512);
    // A waits 200 samples for B; C plays into the master, which a stem render does not hear.
    // The first 300 frames are the pre-roll that fills the delays.
    ASSERT_EQ(impl->outputCaptures.size(), 2U);
    // A gets 300 − 100 = 200 frames of delay; B, already the latest, gets none.
    EXPECT_EQ(impl->outputCaptures[0].delay.length, 200);
    EXPECT_EQ(impl->outputCaptures[1].delay.length, 0);
    EXPECT_EQ(left[299], 0.0f);
    // With hard clipping off, the sum 1.0 from a plus 0.5 from b stays at 1.5, above full scale.
    EXPECT_FLOAT_EQ(left[300], 1.5f);
    EXPECT_FLOAT_EQ(left[511], 1.5f);
    EXPECT_EQ(engine->failureMessage(), "");

    // An unknown routing target name throws std::out_of_range.
    EXPECT_THROW(OfflineRenderAccess::routeOffline(*engine, { "nowhere" }, {}), std::out_of_range);
}

TEST_F(OfflineRender, AnOfflineRoutingTargetReachesOnlyOtherTargets)
{
    Song s = song();
    s.tracks.push_back(track("a", "A", "a fx"));
    s.tracks.push_back(track("b", "B", "b fx"));
    load(s);
    script("a fx")->add = 1.0f;
    script("b fx")->add = 0.5f;
    OfflineRenderAccess::routeOffline(*engine, { "a" }, {});
    play();
    render(256);
    // Only b's 0.5 reaches the master's input, because the routed track a no longer feeds it.
    EXPECT_FLOAT_EQ(master().render.inputLeft[10], 0.5f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests

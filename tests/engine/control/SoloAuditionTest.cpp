/*
 * Checks solo audition of buses and returns. Ids are stored sorted and unique, published through a
 * mailbox only when they change, and taken by the audio thread on the next block. Routes not
 * feeding the auditioned node fade to silence over 5 ms and back; the tests watch this through
 * route gains and per-node solo bytes. Refusals cover unknown ids, a fully held mailbox, an
 * unloaded engine and an offline render.
 */
#include "engine/control/ControlFixture.h"

#include "engine/render/OfflineRenderAccess.h"

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Loads routedSong() so that bus B and return A exist.
class SoloAudition : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        load(routedSong());
    }

    // Routes the audition of bus B cuts: return A's input and output, and nothing that feeds B.
    std::vector<std::size_t> unrelatedRoutes() const
    {
        // Routes whose soloRouteMask entry is 0 are the ones the audition of B must silence.
        std::vector<std::size_t> cut;
        for (std::size_t index = 0; index < impl->routes.size(); ++index)
            if (impl->soloRouteMask[index] == 0)
                cut.push_back(index);
        return cut;
    }
};

TEST_F(SoloAudition, StoresSortedIdsAndPublishesOnlyChanges)
{
    // The duplicate A is dropped and the list sorted, for one publication.
    engine->setSoloAudition({ "A", "B", "A" });
    EXPECT_EQ(engine->soloAudition(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(impl->soloPublishCounter, 1u);
    // The same set in another order is not published again.
    engine->setSoloAudition({ "B", "A" });
    EXPECT_EQ(impl->soloPublishCounter, 1u);
    engine->setSoloAudition({});
    EXPECT_TRUE(engine->soloAudition().empty());
    EXPECT_EQ(impl->soloPublishCounter, 2u);
}

TEST_F(SoloAudition, Refusals)
{
    const std::string unknown =
        "Solo audition requires an existing bus or return in the sounding arrangement.";
    // A track id is refused like an unknown one, and a single bad id refuses the whole list.
    expectRefusal<std::invalid_argument>([&] { engine->setSoloAudition({ "one" }); }, unknown);
    expectRefusal<std::invalid_argument>([&] { engine->setSoloAudition({ "B", "ghost" }); }, unknown);
    EXPECT_TRUE(engine->soloAudition().empty());

    // Every slot held: being written or read.
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_GE(impl->soloMailbox.claimPreferringFree(), 0);
    // With three mailbox slots claimed, publishing throws runtime_error and the stored audition
    // stays empty.
    expectRefusal<std::runtime_error>([&] { engine->setSoloAudition({ "B" }); },
                                      "The solo audition control queue is unavailable.");
    EXPECT_TRUE(engine->soloAudition().empty());

    // After unload, clearing is still accepted, but setting a bus is a logic error.
    engine->unload();
    engine->setSoloAudition({});
    expectRefusal<std::logic_error>([&] { engine->setSoloAudition({ "B" }); },
                                    "Load the arrangement before solo audition.");

    load(routedSong());
    // An engine marked as rendering offline refuses audition changes.
    OfflineRenderAccess::setExportRender(*engine, true);
    expectRefusal<std::logic_error>([&] { engine->setSoloAudition({ "B" }); },
                                    "Solo audition cannot alter an offline render.");
}

TEST_F(SoloAudition, ANewerPublicationReplacesOneNotYetTaken)
{
    // Four publications with no block between them: the last, empty one is applied, at sequence 4.
    engine->setSoloAudition({ "B" });
    engine->setSoloAudition({ "A" });
    engine->setSoloAudition({ "A", "B" });
    // Three published, none taken: the next claims the oldest published slot.
    engine->setSoloAudition({});
    EXPECT_EQ(impl->soloPublishCounter, 4u);
    block();
    EXPECT_FALSE(impl->soloAuditionActive);
    EXPECT_EQ(impl->soloAppliedSequence, 4u);
}

TEST_F(SoloAudition, AuditioningABusFadesUnrelatedRoutesInFiveMilliseconds)
{
    // 5 ms rounded to the nearest sample (mixer ramps truncate instead).
    for (const auto& [sampleRate, ramp] :
         std::vector<std::pair<double, int>> { { 48000.0, 240 }, { 44100.0, 221 } })
    {
        // ramp = round(0.005 × rate): 240 at 48000, and 220.5 rounded to 221 at 44100.
        SCOPED_TRACE(sampleRate);
        load(routedSong(), sampleRate);
        engine->play();
        block();
        engine->setSoloAudition({ "B" });
        // One sample short of the ramp, the cut routes aim at 0 but still carry gain.
        block(ramp - 1);
        const auto cut = unrelatedRoutes();
        ASSERT_FALSE(cut.empty());
        for (const auto index : cut)
        {
            EXPECT_EQ(impl->routes[index].targetGain, 0.0f);
            EXPECT_GT(impl->routes[index].gain, 0.0f) << index;
        }
        // The last sample completes the fade.
        block(1);
        for (const auto index : cut)
            EXPECT_EQ(impl->routes[index].gain, 0.0f) << index;
        // Everything that feeds B stays (three through its send); return A falls silent.
        EXPECT_EQ(impl->soloNodeBytes[0], 1);
        EXPECT_EQ(impl->soloNodeBytes[1], 1);
        EXPECT_EQ(impl->soloNodeBytes[2], 1);
        EXPECT_NE(impl->soloNodeBytes[4], 1);

        // Clearing fades the routes back in over the same time.
        engine->setSoloAudition({});
        // Clearing brings each cut route back to unity gain after the same number of samples.
        block(ramp);
        for (const auto index : cut)
            EXPECT_EQ(impl->routes[index].gain, 1.0f) << index;
    }
}

TEST_F(SoloAudition, ASoloedTrackStaysAudible)
{
    // A track solo during an audition publishes again, bringing the counter to 2, and the solo
    // byte at index 0 stays 1.
    engine->setSoloAudition({ "A" });
    ASSERT_TRUE(engine->setTrackMix("one", 0.65f, 0.0f, false, true));
    block();
    EXPECT_EQ(impl->soloPublishCounter, 2u);
    EXPECT_EQ(impl->soloNodeBytes[0], 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests

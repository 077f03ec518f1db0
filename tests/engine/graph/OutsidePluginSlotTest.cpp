#include "EngineGraphFixture.h"
#include "FixturePlugins.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The engine's own factory loading the VST3 test plug-ins, the way a project names them: the
// catalog scanned the module and found it ready, and the slot keeps the description the scan
// gave.
class OutsidePluginSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
    }

    void TearDown() override { engine.reset(); }

    // A slot named Keys holding the description a scan of `module` gives.
    static PluginState keys(const std::string& module, bool instrument)
    {
        return tests::scannedFixtureSlot(module, "keys", "Keys", instrument);
    }

    Song piano(const PluginState& instrument)
    {
        Song song;
        song.settings.tempo = 120.0;
        song.arrangementBars = 1;
        song.tracks.push_back(tests::makeTrack("piano", "Piano"));
        song.tracks[0].instrument = instrument;
        return song;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    tests::ReadyFixturePlugins fixtures;
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
};

TEST_F(OutsidePluginSlots, AnInstalledInstrumentLoadsAndASafeStartKeepsItOff)
{
    engine->loadSong(piano(keys(QUILLVANE_TEST_INSTRUMENT, true)), false, 48'000.0);
    ASSERT_EQ(impl->nodes[0]->chain.size(), 1U);
    auto& instance = *impl->nodes[0]->chain.front().processor;
    EXPECT_TRUE(instance.getPluginDescription().isInstrument);
    EXPECT_TRUE(impl->streamingNotices.empty());
    engine->unload();

    setOutsidePluginsEnabled(false);
    engine->loadSong(piano(keys(QUILLVANE_TEST_INSTRUMENT, true)), false, 48'000.0);
    EXPECT_TRUE(impl->nodes[0]->chain.empty());
    EXPECT_EQ(impl->streamingNotices,
              (std::vector<std::string> {
                  "Piano: Keys is turned off for this recovery session; its saved settings are kept." }));
}

TEST_F(OutsidePluginSlots, AnOutsidePlugInMustBeTheOneItsSlotNamesAndFitTheSlot)
{
    // The description points at another module than the slot's own.
    PluginState moved = keys(QUILLVANE_TEST_INSTRUMENT, true);
    moved.description = keys(QUILLVANE_TEST_EFFECT, true).description;
    try
    {
        engine->loadSong(piano(moved), false, 48'000.0);
        FAIL() << "loaded";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Invalid arrangement plug-in identity: Keys");
    }

    // An effect module in an instrument slot is refused once it is made.
    try
    {
        engine->loadSong(piano(keys(QUILLVANE_TEST_EFFECT, true)), false, 48'000.0);
        FAIL() << "loaded";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Plug-in does not support its arrangement slot: Keys");
    }
    EXPECT_FALSE(engine->isLoaded());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

/*
 * Tests how a loaded song engine takes another loaded engine as an output preview. The fixture
 * builds a main engine and fresh preview engines at a chosen rate, attaches them, and renders
 * blocks through the main engine. It inspects the implementation through the test-access helper.
 * The tests check that the parent drives its preview's rendering, which attachments are refused
 * and with what message, and that an untaken publication is replaced and its engine released. They
 * also check that retiring waits for the audio thread on a running device, and that swapping a
 * preview under heavy monitored input stays realtime-safe.
 */
#include "../ArrangementEngineTestAccess.h"

#include "engine/device/FakeAudioDevice.h"
#include "support/RealtimeUse.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Ids are numbered across both kinds, so with two audio tracks and one MIDI track they come out
// a0, a1, m2, and trackKind is 1 for audio and 0 otherwise. Tempo 120 and two bars are the same
// for every song.
Song songWithTracks(int audioTracks, int midiTracks = 1)
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 2;
    for (int index = 0; index < audioTracks + midiTracks; ++index)
    {
        Track track;
        track.id = (index < audioTracks ? "a" : "m") + std::to_string(index);
        track.name = track.id;
        track.trackKind = index < audioTracks ? 1 : 0;
        song.tracks.push_back(track);
    }
    return song;
}

ArrangementEngine::Impl& implOf(ArrangementEngine& engine)
{
    return ArrangementEngineTestAccess::impl(engine);
}

class OutputPreview : public ::testing::Test
{
protected:
    // Each call makes a separate engine loaded with a MIDI-only song and no live device. The rate
    // can be varied to test the sample-rate check.
    std::shared_ptr<ArrangementEngine> previewEngine(double rate = 48000.0)
    {
        auto made = std::make_shared<ArrangementEngine>();
        made->loadSong(songWithTracks(0), false, rate);
        return made;
    }

    // Renders one block of all 512 frames into the fixture's buffers. With a preview attached, the
    // parent's block also drives the preview.
    void render(ArrangementEngine& engine)
    {
        engine.processDeterministic(left.data(), right.data(), static_cast<int>(left.size()));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // Built in the member initialiser so every test starts with a loaded main engine at 48 kHz. It
    // relies on gui being declared, and therefore constructed, first.
    std::shared_ptr<ArrangementEngine> main = [this]
    {
        auto made = std::make_shared<ArrangementEngine>();
        made->loadSong(songWithTracks(0), false, 48000.0);
        return made;
    }();
    std::array<float, 512> left {};
    std::array<float, 512> right {};
};

TEST_F(OutputPreview, TheParentDrivesItsPreviewAndTheSameEngineAgainPublishesNothing)
{
    auto preview = previewEngine();
    main->attachOutputPreview(preview);
    // Attaching the same engine a second time leaves the publication count at one.
    main->attachOutputPreview(preview);
    EXPECT_EQ(implOf(*main).previews.publications, 1u);
    EXPECT_EQ(implOf(*preview).previewParent, &implOf(*main));

    // Reads the callback count first, so the next check shows that one parent block ran the
    // preview exactly once.
    const std::uint64_t before = implOf(*preview).renderCallbacks.load();
    render(*main);
    EXPECT_EQ(implOf(*preview).renderCallbacks.load(), before + 1);
    // While it has a parent, the preview refuses to be driven, unloaded or asked to retire on its
    // own.
    EXPECT_EQ(failure([&] { preview->processDeterministic(left.data(), right.data(), 8); }),
              "Deterministic processing cannot run alongside a live or shared device.");
    EXPECT_EQ(failure([&] { preview->unload(); }),
              "Detach the shared output preview and collect its retired graph before replacing it.");
    EXPECT_EQ(failure([&] { preview->retireOutputPreviews(); }),
              "Retire previews from the main song output.");

    // Without a running device, retiring clears the slots at once.
    EXPECT_TRUE(main->retireOutputPreviews());
    EXPECT_EQ(implOf(*preview).previewParent, nullptr);
    // A use count of 1 shows the main engine let go of every shared reference to the preview.
    EXPECT_EQ(preview.use_count(), 1);
    EXPECT_NO_THROW(preview->unload());
}

TEST_F(OutputPreview, RefusesPreviewsItCannotPlay)
{
    // Three refusals share this message: a different rate, the engine itself, and an engine that
    // never loaded a song.
    const std::string fresh = "Prepare a fresh output-only preview at the song's sample rate.";
    auto slower = previewEngine(44100.0);
    EXPECT_EQ(failure([&] { main->attachOutputPreview(slower); }), fresh);
    EXPECT_EQ(failure([&] { main->attachOutputPreview(main); }), fresh);
    auto unloaded = std::make_shared<ArrangementEngine>();
    EXPECT_EQ(failure([&] { main->attachOutputPreview(unloaded); }), fresh);

    auto close = previewEngine();
    // A rate half a thousandth of a hertz off is still accepted, so the rate comparison allows a
    // small tolerance.
    implOf(*close).sampleRate = 48000.0005;
    EXPECT_EQ(failure([&] { main->attachOutputPreview(close); }), "accepted");

    // A preview that carries a preview of its own, and a preview that wants one.
    auto outer = previewEngine();
    outer->attachOutputPreview(previewEngine());
    EXPECT_EQ(failure([&] { main->attachOutputPreview(outer); }), "Nested output previews are unavailable.");
    // close is now main's preview, and an engine serving as a preview is refused with the same
    // message as one with no song loaded.
    EXPECT_EQ(failure([&] { close->attachOutputPreview(previewEngine()); }),
              "Load the song's output before previewing a sound.");

    // A default-constructed engine has no song, so it cannot host a preview.
    ArrangementEngine empty;
    EXPECT_EQ(failure([&] { empty.attachOutputPreview(previewEngine()); }),
              "Load the song's output before previewing a sound.");
}

TEST_F(OutputPreview, AnUntakenPublicationIsOverwrittenAndItsEngineReleasedAtOnce)
{
    auto first = previewEngine();
    auto second = previewEngine();
    main->attachOutputPreview(first);
    main->attachOutputPreview(second);
    // The audio thread never took first, so the second attach overwrites its slot and drops
    // first's parent link and last outside reference immediately.
    EXPECT_EQ(implOf(*first).previewParent, nullptr);
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(implOf(*second).previewParent, &implOf(*main));
    EXPECT_EQ(implOf(*main).previews.slots[0].engine, second);
}

TEST_F(OutputPreview, OnARunningDeviceRetiringWaitsForTheAudioThread)
{
    // The device state is shared between the fake device type and the test. Loading with a live
    // device leaves its callback set, which the assert requires.
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    auto live = std::make_shared<ArrangementEngine>();
    live->installSyntheticDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    live->loadSong(songWithTracks(0), true, 44100.0);
    ASSERT_NE(device->callback, nullptr);
    // Stands in for one audio-thread block: 64 frames, two outputs, no inputs, sent through the
    // callback the fake device captured.
    const auto callback = [&]
    {
        float* outputs[] = { left.data(), right.data() };
        device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 64, {});
    };

    // Matches the live engine's rate, 44.1 kHz here, so the attach is accepted.
    auto preview = previewEngine(live->sampleRate());
    live->attachOutputPreview(preview);
    callback(); // the audio thread takes the preview
    // The audio thread holds the preview after that block, so retiring reports false and the
    // parent link stays.
    EXPECT_FALSE(live->retireOutputPreviews());
    EXPECT_NE(implOf(*preview).previewParent, nullptr);
    callback();                                                // ... and lets it go for the empty publication
    EXPECT_EQ(implOf(*preview).previewParent, &implOf(*live)); // released only by a collection
    // After the second block the audio thread has let go, and this retire call collects the
    // preview.
    EXPECT_TRUE(live->retireOutputPreviews());
    EXPECT_EQ(implOf(*preview).previewParent, nullptr);
    EXPECT_EQ(preview.use_count(), 1);

    // Unloading the song output lets every preview go.
    live->attachOutputPreview(preview);
    callback();
    // The preview is taken by the audio thread here, yet unloading still releases it.
    live->unload();
    EXPECT_EQ(preview.use_count(), 1);
}

TEST_F(OutputPreview, SwappingAPreviewUnderMonitoredInputNeitherAllocatesNorLocks)
{
    auto monitored = std::make_shared<ArrangementEngine>();
    // 64 audio tracks and no MIDI, so the 128 input channels below map two per track.
    monitored->loadSong(songWithTracks(64, 0), false, 48000.0);
    std::vector<std::int32_t> channels(128);
    for (std::int32_t index = 0; index < 128; ++index)
        channels[static_cast<std::size_t>(index)] = index;
    monitored->setSyntheticInputTopology(channels, 0, 0, "In", "synthetic:1");
    std::vector<AudioInputRoute> routes;
    for (std::int32_t index = 0; index < 64; ++index)
        routes.push_back({ "a" + std::to_string(index), 2 * index, 2 * index + 1, true });
    monitored->setAudioInputRoutes(routes);
    std::vector<std::vector<float>> inputs(128, std::vector<float>(512, 0.1f));
    std::vector<const float*> pointers;
    for (const auto& channel : inputs)
        pointers.push_back(channel.data());
    const auto process = [&]
    { monitored->processSyntheticInput(pointers.data(), 128, left.data(), right.data(), 512, 0.0); };

    auto first = previewEngine();
    auto second = previewEngine();
    monitored->attachOutputPreview(first);
    // This first block lets the audio thread take first before second is published.
    process();
    monitored->attachOutputPreview(second);
    // The block that picks up second and lets first go must neither allocate nor lock. Releasing
    // first is left to collectRetiredPreviews afterwards.
    EXPECT_TRUE(tests::realtimeSafe(process));
    // currentSlot names the slot the audio thread is now playing.
    EXPECT_EQ(implOf(*monitored)
                  .previews.slots[static_cast<std::size_t>(implOf(*monitored).previews.currentSlot)]
                  .engine,
              second);
    monitored->collectRetiredPreviews();
    EXPECT_EQ(first.use_count(), 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

// The plug-in checks' shared fixture and waits: the six-track song as the checks rely on it (and
// through a project package unchanged), the waits' order of limit and condition on a clock the
// test drives, and the searches for a live editor's "Gain" control.

#include "selfcheck/plugins/PluginCheckFixture.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "workspace/core/Workspace.h"

#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Nanoseconds in one second, the unit of the NanosecondClock readings below; the waits' limit sits
// at 30 * second.
constexpr std::int64_t second = 1'000'000'000;

// Holds the plug-in states the fixture is built from, and the read counter that every clock made
// by clockReading advances.
class PluginCheckFixtureTest : public tests::WorkspaceTest
{
protected:
    // A clock that reads the given times in turn (the last one again when they run out).
    NanosecondClock clockReading(std::vector<std::int64_t> times)
    {
        // Each new clock starts again at its first time, because the counter lives in the fixture;
        // making a second clock also rewinds any earlier one.
        reads = 0;
        // Example: with { 0, 30 * second + 1 } the reads give 0, then 30 s + 1 ns, and 30 s + 1 ns
        // for every later read. The list must not be empty, since size() - 1 would then wrap.
        return [this, times] { return times[std::min<std::size_t>(reads++, times.size() - 1)]; };
    }

    PluginState synthesizer = makeBuiltinInstrumentState("polysynth", "");
    PluginState effect = makeStockEffectState("eq");
    std::size_t reads = 0;
};

TEST_F(PluginCheckFixtureTest, TheSongHostsFourPluginTracksAndTwoAudioTracksWithAOneBarLoop)
{
    // Built fresh in each test from the same two states, so the expected values below derive from
    // them.
    const Song song = buildSixTrackPluginFixture(synthesizer, effect);

    EXPECT_EQ(song.title, "Six track plug-in workflow");
    EXPECT_EQ(song.settings.tempo, 120.0);
    ASSERT_EQ(song.tempos.size(), 1u);
    // A single step point at tick 0 matches settings.tempo, so the tempo never changes across the
    // song.
    EXPECT_EQ(song.tempos[0], (TempoPoint { .tick = 0, .bpm = 120.0, .curve = TempoCurve::step }));
    EXPECT_EQ(song.arrangementBars, 4);
    // 15,360 ticks is four bars of 3,840, as arrangementBars says; the loop below covers only the
    // first bar.
    EXPECT_EQ(song.explicitEndTick, 15'360);
    EXPECT_EQ(song.loopRange, (TimelineLoopRange { .start = 0, .end = 3'840 }));
    ASSERT_EQ(song.sections.size(), 1u);
    EXPECT_EQ(song.sections[0], (Section { .id = "section",
                                           .name = "Loop test",
                                           .kind = 1,
                                           .startBar = 0,
                                           .bars = 4,
                                           .energy = 0.5f,
                                           .locked = false,
                                           .startTick = -1,
                                           .lengthTicks = 0 }));
    EXPECT_EQ(song.masterGain, 1.0f);
    // The four instrument tracks come first and the two audio tracks last, which the index
    // arithmetic in both loops relies on.
    ASSERT_EQ(song.tracks.size(), 6u);

    for (int i = 0; i < 4; ++i)
    {
        const Track& track = song.tracks[static_cast<std::size_t>(i)];
        const std::string id = "instrument-" + std::to_string(i);
        SCOPED_TRACE(id);
        EXPECT_EQ(track.id, id);
        EXPECT_EQ(track.name, "Instrument " + std::to_string(i + 1));
        EXPECT_EQ(track.gain, 0.5f);
        PluginState expectedSynth = synthesizer;
        // The fixture is expected to copy each state and change only its id, to the track id plus
        // "-synth" or "-effect"; comparing whole states checks that nothing else changed.
        expectedSynth.id = id + "-synth";
        PluginState expectedEffect = effect;
        expectedEffect.id = id + "-effect";
        EXPECT_EQ(track.instrument, expectedSynth);
        ASSERT_EQ(track.effects.size(), 1u);
        EXPECT_EQ(track.effects[0], expectedEffect);
        // The note now sits in a pattern placed by a clip, and still plays over all four bars.
        EXPECT_FALSE(track.midiClips.empty());
        ASSERT_EQ(track.notes.size(), 1u);
        // Pitches 60 to 63 give each instrument track its own note.
        EXPECT_EQ(track.notes[0].pitch, 60 + i);
        EXPECT_EQ(track.notes[0].velocity, 100);
        EXPECT_EQ(track.notes[0].start, 0);
        // The note's length equals explicitEndTick, so it holds from tick 0 to the song's end.
        EXPECT_EQ(track.notes[0].length, 15'360);
    }
    for (int j = 0; j < 2; ++j)
    {
        // Audio tracks sit at indices 4 and 5, with ids and names counted from their own j.
        const Track& track = song.tracks[static_cast<std::size_t>(4 + j)];
        SCOPED_TRACE(track.id);
        EXPECT_EQ(track.id, "audio-" + std::to_string(j));
        EXPECT_EQ(track.name, "Audio " + std::to_string(j + 1));
        EXPECT_EQ(track.gain, 0.25f);
        EXPECT_FALSE(track.instrument.has_value());
        ASSERT_EQ(track.audioClips.size(), 1u);
        const AudioClip& clip = track.audioClips[0];
        EXPECT_EQ(clip.start, 0);
        ASSERT_NE(clip.asset, nullptr);
        EXPECT_EQ(clip.asset->name, "Original audio " + std::to_string(j));
        EXPECT_EQ(clip.asset->sampleRate, 44'100u);
        EXPECT_EQ(clip.asset->channels, 1u);
        // 352,800 mono frames at 44,100 Hz is 8 seconds of audio per clip.
        EXPECT_EQ(clip.asset->frameCount(), 352'800u);
        // The samples are compared only when the asset holds them as floats. First and last both
        // equal 0.02 for j = 0 and 0.04 for j = 1.
        if (!clip.asset->floatSamples.empty())
        {
            EXPECT_EQ(clip.asset->floatSamples.front(), 0.02f * static_cast<float>(j + 1));
            EXPECT_EQ(clip.asset->floatSamples.back(), 0.02f * static_cast<float>(j + 1));
        }
    }
}

TEST_F(PluginCheckFixtureTest, ThePackageOfTheSongReadsBackEqual)
{
    const Song song = buildSixTrackPluginFixture(synthesizer, effect);
    const tests::TemporaryDirectory folder;
    const auto package = folder.path() / "Six.qvproj";

    saveProjectPackage(song, package);

    // Writing the package and reading it back must give a Song equal by operator==, so every field
    // checked above survives the package format.
    EXPECT_TRUE(readProject(package) == song);
}

TEST_F(PluginCheckFixtureTest, TheIdleWaitPumpsOnceAndTestsTheLimitBeforeTheCondition)
{
    Workspace workspace { true };
    bool posted = false;
    // The posted call can only run if the wait pumps the message loop.
    juce::MessageManager::callAsync([&] { posted = true; });

    // Both reads are 7 s, so no time passes and the workspace is already idle, yet the wait still
    // pumps once.
    EXPECT_NO_THROW(waitForWorkspaceIdle(workspace, "idle", clockReading({ 7 * second, 7 * second })));
    EXPECT_TRUE(posted) << "an idle workspace is still pumped once";

    // At exactly 30 s the condition is still examined; past it the wait fails although the
    // workspace is idle.
    EXPECT_NO_THROW(waitForWorkspaceIdle(workspace, "idle", clockReading({ 0, 30 * second })));
    // tests::failure yields the thrown text, or "accepted" when nothing is thrown. Here it shows
    // that at 30 s + 1 ns the limit check fails the wait before the idle condition is looked at.
    EXPECT_EQ(tests::failure(
                  [&] {
                      waitForWorkspaceIdle(workspace, "Too slow.", clockReading({ 0, 30 * second + 1 }));
                  }),
              "Too slow.");
}

TEST_F(PluginCheckFixtureTest, EachWaitHoldsForItsOwnFlags)
{
    Workspace workspace { true };
    // idleWaits tells whether the idle wait also times out on that flag; the settled wait times
    // out on every one of them.
    struct Case
    {
        const char* what;
        std::function<void()> raise;
        bool idleWaits;
    };
    const std::vector<Case> cases {
        { "a running job", [&] { workspace.jobRunning = true; }, true },
        { "a job thread still finishing", [&] { workspace.jobThreadFinished = false; }, true },
        { "an outstanding file choice", [&] { workspace.fileChooserOpen = true; }, true },
        { "a posted panel refresh", [&] { workspace.panelSyncPending = true; }, false },
    };
    // Restores all four flags to their settled values; posted below as the completion that ends
    // each case.
    const auto lower = [&]
    {
        workspace.jobRunning = false;
        workspace.jobThreadFinished = true;
        workspace.fileChooserOpen = false;
        workspace.panelSyncPending = false;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.raise();
        EXPECT_FALSE(isWorkspaceSettled(workspace));
        const std::string idle = tests::failure(
            [&] {
                // Reads 0 at the start, then 1 s with the flag still raised, then 31 s, which is
                // past the limit. A wait that watches the flag therefore fails, while the idle
                // wait ignores a posted panel refresh and accepts it.
                waitForWorkspaceIdle(workspace, "Idle timed out.", clockReading({ 0, second, 31 * second }));
            });
        EXPECT_EQ(idle, c.idleWaits ? "Idle timed out." : "accepted");
        EXPECT_EQ(tests::failure(
                      [&] {
                          waitForWorkspaceSettled(workspace, "Settled timed out.",
                                                  clockReading({ 0, second, 31 * second }));
                      }),
                  "Settled timed out.");

        // Lowered by a posted completion, as the job and the refresh do: the wait returns after it.
        juce::MessageManager::callAsync(lower);
        // The wait pumps, the posted lower runs, and by the read at 1 s the workspace is settled.
        EXPECT_NO_THROW(
            waitForWorkspaceSettled(workspace, "Settled timed out.", clockReading({ 0, second })));
        // Every flag is back to settled, so the next case starts from a clean workspace.
        EXPECT_TRUE(isWorkspaceSettled(workspace));
    }
}

TEST_F(PluginCheckFixtureTest, TheCallbackWaitNeedsItsFlagAndASettledWorkspace)
{
    Workspace workspace { true };
    bool called = false;
    EXPECT_EQ(
        tests::failure(
            [&] {
                // Nothing sets called, so the wait ends at the 31 s read with its own text.
                waitForCallbackSettled(called, workspace, "No callback.", clockReading({ 0, 31 * second }));
            }),
        "No callback.");

    // The pending refresh keeps the workspace unsettled while the posted call raises called, so
    // the flag is tested on its own.
    workspace.panelSyncPending = true;
    juce::MessageManager::callAsync([&] { called = true; });
    EXPECT_EQ(tests::failure(
                  [&]
                  {
                      waitForCallbackSettled(called, workspace, "No callback.",
                                             clockReading({ 0, second, 2 * second, 31 * second }));
                  }),
              "No callback.")
        << "the flag alone is not enough while a refresh is posted";
    // called did flip, so the wait pumped messages before it timed out.
    EXPECT_TRUE(called);

    juce::MessageManager::callAsync([&] { workspace.panelSyncPending = false; });
    // The refresh is cleared by a posted call and called is already true, so both conditions hold
    // within 1 s.
    EXPECT_NO_THROW(waitForCallbackSettled(called, workspace, "No callback.", clockReading({ 0, second })));
}

TEST_F(PluginCheckFixtureTest, TheSearchesFindTheFirstGainLabelAndSliderDepthFirst)
{
    // Tree: root holds first (volume, nestedSlider), then laterGroup (gain), then laterGain and
    // laterSlider, with children in the order they are added.
    juce::Component root;
    juce::Component first;
    juce::Label volume { {}, "Volume" };
    juce::Slider nestedSlider;
    juce::Component laterGroup;
    juce::Label gain { {}, "Gain" };
    juce::Label laterGain { {}, "Gain" };
    juce::Slider laterSlider;
    root.addAndMakeVisible(first);
    first.addAndMakeVisible(volume);
    first.addAndMakeVisible(nestedSlider);
    root.addAndMakeVisible(laterGroup);
    laterGroup.addAndMakeVisible(gain);
    root.addAndMakeVisible(laterGain);
    root.addAndMakeVisible(laterSlider);

    // gain wins over laterGain because the search goes into laterGroup before moving on to root's
    // later children.
    EXPECT_EQ(findGainLabel(root), &gain);
    // nestedSlider, inside first, is reached before laterSlider, which is a direct child of root.
    EXPECT_EQ(findFirstSlider(root), &nestedSlider);
    EXPECT_EQ(findFirstSlider(laterSlider), &laterSlider) << "the component itself comes first";
    // first holds only a "Volume" label, so the search finds nothing.
    EXPECT_EQ(findGainLabel(first), nullptr);
    EXPECT_EQ(findFirstSlider(laterGroup), nullptr);
    juce::Label gainWithBlank { {}, "Gain " };
    // The label text must match exactly; a trailing blank is enough to fail.
    EXPECT_EQ(findGainLabel(gainWithBlank), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The Browser's previews in a headless Workspace: files at their own speed and as reviewed
// loops, factory sounds, and how they give way to each other, to draft auditions and to the
// transport.

#include "workspace/core/LiveWorkers.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/browser/FactoryPreviewSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/Eventually.h"
#include "support/Refusal.h"
#include "support/ScopedTemporaryFolder.h"
#include "support/TestFiles.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "engine/ArrangementEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Every test gets a fresh Workspace whose Browser already shows the Files collection, which file
// previews need.
class BrowserPreviewsTest : public tests::WorkspaceTest
{
protected:
    // A stereo sine of `seconds` written by sox.
    std::filesystem::path soxWav(const std::string& name, int seconds)
    {
        const auto path = home.path() / name;
        // The path is single-quoted for the shell and sox's output is discarded. A nonzero exit
        // fails the test, but the path is still returned.
        const std::string command = "sox -r 44100 -c 2 -n -b 16 '" + path.string() + "' synth " +
                                    std::to_string(seconds) + " sine 440 vol 0.5 >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Ticks of the Browser's timer until `done` holds (the worker runs on its own thread).
    template <typename Condition>
    [[nodiscard]] bool pollUntil(Condition&& done)
    {
        // The worker's result is only taken up by poll, so poll runs between checks of the
        // condition; false means the condition never held in time.
        return tests::eventuallyWhile([&] { previews().poll(); }, done);
    }

    BrowserPreviews& previews() { return workspace->browser->previews; }

    tests::ScopedTemporaryFolder media;
    // showsFiles below is initialised from this member, so workspace has to stay declared above
    // it.
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
    // File previews start from the Files collection, and leaving it ends them.
    bool showsFiles = (workspace->browser->collection = Workspace::Browser::filesCollection) != 0;
};

TEST_F(BrowserPreviewsTest, AFileRequestNeedsASelectedSupportedFile)
{
    // An empty selection, a non-audio file and a missing file are all refused before anything
    // starts, and the missing file gets the same message as the unsupported one.
    EXPECT_EQ(failure([&] { previews().requestFile(std::nullopt, 0, {}); }),
              "Select an audio file in Files first.");
    const auto notes = home.path() / "notes.txt";
    tests::writeTestFile(notes, "not audio");
    EXPECT_EQ(failure([&] { previews().requestFile(juce::File(notes.string()), 0, {}); }),
              "Choose a supported audio file for audition.");
    EXPECT_EQ(
        failure([&] { previews().requestFile(juce::File((home.path() / "gone.wav").string()), 0, {}); }),
        "Choose a supported audio file for audition.");
    EXPECT_FALSE(previews().isPreviewing());
}

TEST_F(BrowserPreviewsTest, AnOriginalPreviewPlaysTheFileAndStopsWhenTheTransportStarts)
{
    const auto file = soxWav("three.wav", 3);
    // Timing unit 0 gives an original-speed preview. The key, label and status are set at once,
    // but the engine only appears once a poll picks up the decoded work.
    previews().requestFile(juce::File(file.string()), 0, "8");
    EXPECT_EQ(workspace->statusLine.getText(), "Preparing three.wav. Stop cancels.");
    EXPECT_EQ(previews().statusLabel, "Original speed");
    EXPECT_EQ(previews().previewKey, "file:" + file.string());
    // The status changes from "Preparing" to "Original" only when the engine is taken over.
    ASSERT_TRUE(pollUntil([&] { return previews().previewEngine != nullptr; }));
    EXPECT_EQ(workspace->statusLine.getText(), "Original: three.wav");
    EXPECT_TRUE(previews().previewEngine->isPlaying());
    EXPECT_FALSE(previews().isSyncPreviewActive());

    // Starting the transport stops the original-speed preview first, while the song engine keeps
    // playing.
    workspace->togglePlayback();
    EXPECT_FALSE(previews().isPreviewing());
    EXPECT_EQ(workspace->statusLine.getText(), "Sound preview stopped.");
    EXPECT_TRUE(workspace->engine.isPlaying());
}

TEST_F(BrowserPreviewsTest, ASyncLoopIsReviewedThenKeepsPlayingWithTheTransportUntilItsTimingChanges)
{
    const auto file = soxWav("loop.wav", 2);
    int reviews = 0;
    previews().onReview = [&reviews] { ++reviews; };
    // A nonzero unit makes a sync request, which first goes to timing review. onReview fires once,
    // when the review work is ready.
    previews().requestFile(juce::File(file.string()), 3, " 8 ");
    EXPECT_EQ(previews().statusLabel, "Analyzing loop timing...");
    EXPECT_TRUE(previews().isSyncPreviewActive());
    ASSERT_TRUE(pollUntil([&] { return previews().reviewWork != nullptr; }));
    EXPECT_EQ(reviews, 1);

    // The trailing space is accepted. Value 8 at unit 3 comes out as 32.000 beats in the label.
    previews().confirmReview(3, "8 ");
    ASSERT_TRUE(pollUntil([&] { return previews().loopPreview != nullptr; }));
    EXPECT_EQ(previews().statusLabel, "Reviewed Sync | 32.000 beats");
    EXPECT_EQ(workspace->statusLine.getText(),
              "Sync loop: loop.wav | First sample is the downbeat. Preview does not change the file.");

    // Unlike an original-speed preview, the reviewed loop keeps playing when the transport starts.
    workspace->togglePlayback();
    EXPECT_NE(previews().loopPreview, nullptr);
    // The same unit with "8" counts as unchanged timing, so the loop survives; moving to unit 2
    // ends it.
    previews().stopIfTimingChanged(3, "8");
    EXPECT_NE(previews().loopPreview, nullptr);
    previews().stopIfTimingChanged(2, "8");
    EXPECT_EQ(previews().loopPreview, nullptr);
}

TEST_F(BrowserPreviewsTest, ARefusedReviewLeavesThePreviewStopped)
{
    const auto file = soxWav("loop.wav", 2);
    // Each unit and text pairing is refused with the same reviewedTimingText message.
    const struct
    {
        int unit;
        const char* text;
    } refused[] = { { 1, "3.9" }, { 1, "1000.1" }, { 1, "120bpm" }, { 3, "30000.25" }, { 2, "0" } };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.text);
        // Each case starts a fresh request, since a refused review leaves nothing playing.
        previews().requestFile(juce::File(file.string()), 1, {});
        ASSERT_TRUE(pollUntil([&] { return previews().reviewWork != nullptr; }));
        // A refused confirmation puts the label back to "Review the loop timing" and nothing
        // plays.
        EXPECT_EQ(failure([&] { previews().confirmReview(c.unit, c.text); }), reviewedTimingText);
        EXPECT_EQ(previews().statusLabel, "Review the loop timing");
        EXPECT_FALSE(previews().isPreviewing());
    }
}

TEST_F(BrowserPreviewsTest, AFactorySoundPlaysAtThePreviewLevelWithoutTheOutputWhenAsked)
{
    // With the preview level at 0.5, the factory preview track's gain comes out as 0.275.
    previews().level = [] { return 0.5; };
    // Passing false gives an engine not attached to the device output, whose output settings take
    // no input channels.
    previews().requestFactorySound("polysynth-7", false);
    EXPECT_EQ(workspace->statusLine.getText(), "Preparing preview: Neon Lead. Stop cancels.");
    ASSERT_TRUE(pollUntil([&] { return previews().previewEngine != nullptr; }));
    EXPECT_EQ(workspace->statusLine.getText(), "Previewing Neon Lead");
    EXPECT_FALSE(previews().previewAttached);
    EXPECT_TRUE(previews().previewEngine->isPlaying());
    EXPECT_FLOAT_EQ(previews().previewEngine->trackMixState(factoryPreviewTrackId).gain, 0.275f);
    EXPECT_TRUE(previews().previewOutputSettings.inputChannels.empty());

    // Leaving the Files collection stops file previews only.
    previews().showsFiles = [] { return false; };
    // With showsFiles reporting false, the poll ends file previews only, so the factory sound
    // keeps its engine.
    previews().poll();
    EXPECT_NE(previews().previewEngine, nullptr);
}

// Headless, nothing streams: a preview that asked for the device output would end on the next
// tick, so these play without it, as the self-checks' do.
TEST_F(BrowserPreviewsTest, ADraftAuditionAndABrowserPreviewStopEachOther)
{
    previews().requestFactorySound("drumsynth-1", false);
    ASSERT_TRUE(pollUntil([&] { return previews().previewEngine != nullptr; }));
    // Starting a draft audition stops the Browser preview and returns the audition's generation.
    const std::uint64_t generation = workspace->auditionDraft(workspace->documentSession.song());
    EXPECT_FALSE(previews().isPreviewing());
    ASSERT_NE(workspace->auditionEngine, nullptr);

    // A new Browser preview ends the draft audition and advances its generation by exactly one.
    previews().requestFactorySound("drumsynth-1", false);
    EXPECT_EQ(workspace->auditionEngine, nullptr);
    EXPECT_EQ(workspace->auditionGeneration, generation + 1);
}

TEST_F(BrowserPreviewsTest, StopWhileTheWorkerDecodesDropsItsResult)
{
    const auto file = soxWav("long.wav", 20);
    previews().requestFile(juce::File(file.string()), 0, {});
    // One poll hands the request to the worker thread, which is what makes previewWork exist.
    previews().poll(); // the worker starts
    // This shared copy keeps the work alive for inspection after stop lets go of it.
    const std::shared_ptr<PreviewWork> work = previews().previewWork;
    ASSERT_NE(work, nullptr);
    // stop(true) only marks the work cancelled and reports the stop; the worker keeps running
    // until it finishes on its own.
    previews().stop(true);
    EXPECT_TRUE(work->cancelled.load());
    EXPECT_EQ(workspace->statusLine.getText(), "Sound preview stopped.");
    // Only after the worker has finished and ended is the poll below checked, so the dropped
    // result really was available and was ignored.
    ASSERT_TRUE(tests::eventually([&] { return work->finished.load(); }));
    ASSERT_TRUE(tests::eventually([] { return liveWorkerCount() == 0; })); // the worker has ended
    previews().poll();
    EXPECT_FALSE(previews().isPreviewing());
    EXPECT_EQ(previews().previewEngine, nullptr);
}

TEST_F(BrowserPreviewsTest, ClosingTheWorkspaceWhileAFileDecodesLeavesTheWorkerOnItsOwn)
{
    const auto file = soxWav("long.wav", 20);
    previews().requestFile(juce::File(file.string()), 0, {});
    previews().poll(); // the worker starts
    ASSERT_NE(previews().previewWork, nullptr);
    // A weak reference does not keep the work alive, so its expiry shows that every holder, the
    // worker included, let go.
    const std::weak_ptr<PreviewWork> work = previews().previewWork;
    // Destroying the Workspace mid-decode must return without joining the worker.
    workspace.reset(); // the message thread does not wait for the worker
    // The worker ends on its own, cancelled, and lets go of the last share of its work.
    ASSERT_TRUE(tests::eventually([] { return liveWorkerCount() == 0; }));
    EXPECT_TRUE(work.expired());
}

TEST_F(BrowserPreviewsTest, AChangedOutputRateOrLeavingFilesEndsAFilePreview)
{
    const auto file = soxWav("three.wav", 3);
    previews().requestFile(juce::File(file.string()), 0, {});
    previews().poll();
    ASSERT_NE(previews().previewWork, nullptr);
    // Reloading the song at 48 kHz changes the output rate while the 44,100 Hz file decodes. The
    // finished work is then refused at the next poll.
    workspace->engine.loadSong(workspace->documentSession.song(), false, 48'000.0);
    ASSERT_TRUE(tests::eventually([&] { return previews().previewWork->finished.load(); }));
    EXPECT_EQ(failure([&] { previews().poll(); }), "The output sample rate changed. Preview the file again.");
    EXPECT_FALSE(previews().isPreviewing());

    // A fresh request that is still waiting is also ended by the next poll once Files is no longer
    // shown.
    previews().requestFile(juce::File(file.string()), 0, {});
    previews().showsFiles = [] { return false; };
    previews().poll();
    EXPECT_FALSE(previews().isPreviewing());
}

// A hidden Browser shows neither what plays nor its Stop button: the next tick ends a factory
// sound preview (or a request still waiting) and lets go of its engine; shown again, a new one
// plays.
TEST_F(BrowserPreviewsTest, HidingTheBrowserEndsEveryPreviewAtTheNextTick)
{
    previews().requestFactorySound("fmkeys-1", false);
    ASSERT_TRUE(pollUntil([&] { return previews().previewEngine != nullptr; }));
    // A weak reference, so its expiry proves the engine was released and not merely stopped.
    const std::weak_ptr<ArrangementEngine> playing = previews().previewEngine;

    // Hiding panel 0 hides the Browser, but nothing stops until the next poll.
    workspace->showPanel(0, false);
    EXPECT_NE(previews().previewEngine, nullptr) << "hiding alone waits for the tick";
    previews().poll();
    EXPECT_FALSE(previews().isPreviewing());
    EXPECT_TRUE(playing.expired());
    EXPECT_EQ(workspace->statusLine.getText(), "Sound preview stopped.");

    // While the Browser is hidden, a new request is ended at the very next tick as well.
    previews().requestFactorySound("polysynth-4", false);
    previews().poll();
    EXPECT_FALSE(previews().isPreviewing());

    // Once the Browser is shown again, the same request plays.
    workspace->showPanel(0, true);
    previews().requestFactorySound("polysynth-4", false);
    ASSERT_TRUE(pollUntil([&] { return previews().previewEngine != nullptr; }));
    EXPECT_TRUE(previews().previewEngine->isPlaying());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The render hand-off: a render waits, without blocking, until every preview has let go of the
// output, is dropped with its own text when it can no longer run, and never publishes when it
// did not run.

#include "AuditionTestSupport.h"

#include "support/Refusal.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using RenderHandoffTest = tests::AuditionTest;
using tests::failure;

// The title the job shows once the render actually starts; while it is parked the title is
// prefixed with "Releasing audition for ".
constexpr const char* mixLabel = "Rendering stereo mix";

// Records how often the job thread ran the work (hence atomic) and how often the message thread
// delivered the completion.
struct RenderProbe
{
    std::atomic<int> works { 0 };
    int completions = 0;

    // Both callbacks capture this, so the probe must outlive the job; each test finishes or drops
    // the job before the probe leaves scope.
    std::function<void()> work()
    {
        return [this] { ++works; };
    }
    std::function<void()> completion()
    {
        return [this] { ++completions; };
    }
};

// Copies the song into a fresh shared pointer, so use_count shows whether the workspace still
// holds a reference.
std::shared_ptr<const Song> sourceOf(const Workspace& workspace)
{
    return std::make_shared<const Song>(workspace.documentSession.song());
}

// With no audition to release, the render is never parked; it is already running when
// beginRenderJob returns.
TEST_F(RenderHandoffTest, WithNothingAttachedTheRenderStartsWithinTheCallAndPublishesOnce)
{
    auto workspace = makeWorkspace();
    RenderProbe probe;
    auto source = sourceOf(*workspace);
    workspace->beginRenderJob(mixLabel, source, probe.work(), probe.completion());
    EXPECT_EQ(workspace->jobTitle, mixLabel);
    EXPECT_FALSE(workspace->renderPending());
    EXPECT_TRUE(workspace->jobRunning.load());
    EXPECT_EQ(source.use_count(), 1); // the parked request let go of the source

    // Counts of one show the work ran once and its result was published once, and the status line
    // returns to idle.
    finishJob(*workspace);
    EXPECT_EQ(probe.works.load(), 1);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(workspace->statusLine.getText(), "Ready");
}

// The device thread still holds the preview, so the audition engine is detached at once but the
// render waits, and editing stays locked meanwhile.
TEST_F(RenderHandoffTest, AHeldPreviewParksTheRenderUntilTheDeviceThreadLetsGo)
{
    auto workspace = makeWorkspace();
    (void)workspace->auditionDraft(workspace->documentSession.song());
    block(); // the device thread holds the audition
    RenderProbe probe;
    workspace->beginRenderJob(mixLabel, sourceOf(*workspace), probe.work(), probe.completion());
    EXPECT_EQ(workspace->auditionEngine, nullptr);
    EXPECT_TRUE(workspace->renderPending());
    EXPECT_TRUE(workspace->jobRunning.load());
    EXPECT_FALSE(workspace->editingAllowed());
    EXPECT_EQ(workspace->jobTitle, "Releasing audition for Rendering stereo mix");

    workspace->pollRenderJob(); // a tick before the device ran
    EXPECT_TRUE(workspace->renderPending());
    // The second device block is where the output is released; only the poll after it starts the
    // render and restores the plain title.
    block();
    workspace->pollRenderJob();
    EXPECT_FALSE(workspace->renderPending());
    EXPECT_EQ(workspace->jobTitle, mixLabel);
    finishJob(*workspace);
    EXPECT_EQ(probe.works.load(), 1);
    EXPECT_EQ(probe.completions, 1);
}

// What ends a parked render, each with its own text; no job starts and the Workspace is idle
// again.
TEST_F(RenderHandoffTest, AParkedRenderIsDroppedWithTheTextOfWhatEndedIt)
{
    // act changes either the workspace or the fixture clock, which the case receives by reference.
    struct Case
    {
        const char* what;
        std::function<void(Workspace&, double&)> act;
        const char* text;
    };
    // The deadline case moves the clock 5001 past the park time to force a time-out. A reopened
    // document counts as another project even with the same song, and closing shares that case's
    // text.
    const Case cases[] = {
        { "cancel", [](Workspace& w, double&) { w.jobCancelRequested = true; },
          "Render cancelled before preparation. Existing files are unchanged." },
        { "deadline", [](Workspace&, double& clock) { clock += 5'001.0; },
          "Audition resources are still in use. Try export again when the previous preview has stopped." },
        { "another project",
          [](Workspace& w, double&)
          { w.documentSession.open(w.documentSession.song(), std::nullopt, false, nullptr, nullptr); },
          "Render cancelled because the active project changed. Existing files are unchanged." },
        { "closing", [](Workspace& w, double&) { w.closing = true; },
          "Render cancelled because the active project changed. Existing files are unchanged." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto workspace = makeWorkspace();
        (void)workspace->auditionDraft(workspace->documentSession.song());
        block();
        RenderProbe probe;
        workspace->beginRenderJob(mixLabel, sourceOf(*workspace), probe.work(), probe.completion());
        ASSERT_TRUE(workspace->renderPending());

        c.act(*workspace, now);
        block(); // the output is free now; the render must not start all the same
        workspace->pollRenderJob();
        EXPECT_FALSE(workspace->renderPending());
        EXPECT_FALSE(workspace->jobRunning.load());
        EXPECT_EQ(workspace->statusLine.getText(), c.text);
        EXPECT_EQ(probe.works.load(), 0);
        EXPECT_EQ(probe.completions, 0);
        // The closing case sets this flag; it is cleared before this iteration's workspace is
        // destroyed.
        workspace->closing = false;
    }
}

// A null source is refused before any state changes, so no job starts and the token stays at zero.
TEST_F(RenderHandoffTest, AnEmptySourceIsRefusedAndACallDuringAJobChangesNothing)
{
    auto workspace = makeWorkspace();
    RenderProbe probe;
    EXPECT_EQ(
        failure([&] { workspace->beginRenderJob(mixLabel, nullptr, probe.work(), probe.completion()); }),
        "A render requires its captured source project.");
    EXPECT_FALSE(workspace->jobRunning.load());
    EXPECT_EQ(workspace->renderToken.load(), 0u);

    (void)workspace->auditionDraft(workspace->documentSession.song());
    // Fakes another running job. The null-source call then returns without refusing, which shows
    // the busy check comes before the source check.
    workspace->jobRunning = true;
    workspace->jobTitle = "Some other job";
    workspace->beginRenderJob(mixLabel, nullptr, probe.work(), probe.completion());
    workspace->beginRenderJob(mixLabel, sourceOf(*workspace), probe.work(), probe.completion());
    EXPECT_FALSE(workspace->renderPending());
    EXPECT_EQ(workspace->renderToken.load(), 0u);
    EXPECT_EQ(workspace->jobTitle, "Some other job");
    EXPECT_NE(workspace->auditionEngine, nullptr); // not even the audition was stopped
    workspace->jobRunning = false;
}

// The work itself sets the cancel flag, so it runs but delivery sees the cancel: no completion,
// and a text distinct from the pre-start cancel.
TEST_F(RenderHandoffTest, ACancelAfterTheWorkBeforeDeliveryPublishesNothing)
{
    auto workspace = makeWorkspace();
    int completions = 0;
    std::atomic<int> works { 0 };
    // A raw pointer lets the work, which runs on the job thread, reach the workspace's cancel
    // flag.
    Workspace* self = workspace.get();
    workspace->beginRenderJob(
        mixLabel, sourceOf(*workspace),
        [&works, self]
        {
            ++works;
            self->jobCancelRequested = true; // the user pressed Stop as the render finished
        },
        [&completions] { ++completions; });
    finishJob(*workspace);
    EXPECT_EQ(works.load(), 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(workspace->statusLine.getText(),
              "Render cancelled. Existing files and the active project are unchanged.");
}

// Bumping the token makes the parked request outdated. The status line is preset so that any write
// to it during the poll would show.
TEST_F(RenderHandoffTest, AStaleParkedRequestIsDiscardedSilently)
{
    auto workspace = makeWorkspace();
    (void)workspace->auditionDraft(workspace->documentSession.song());
    block();
    RenderProbe probe;
    workspace->beginRenderJob(mixLabel, sourceOf(*workspace), probe.work(), probe.completion());
    workspace->statusLine.setText("unchanged", juce::dontSendNotification);
    workspace->renderToken = workspace->renderToken.load() + 1;
    block();
    workspace->pollRenderJob();
    EXPECT_FALSE(workspace->renderPending());
    EXPECT_EQ(workspace->statusLine.getText(), "unchanged");
    EXPECT_EQ(probe.works.load(), 0);
    // No job started, so the running flag left set by parking is cleared by hand.
    workspace->jobRunning = false;
}

// Counts the blocks it is given and how many of them arrived after the cancel.
class CountingSink final : public AudioRenderSink
{
public:
    // Keeps a reference to the workspace's cancel flag, so the sink must not outlive the
    // workspace.
    explicit CountingSink(const std::atomic<bool>& cancel)
        : cancel_(cancel)
    {
    }
    void begin(double, std::uint64_t) override {}
    void write(const float*, const float*, std::uint64_t) override
    {
        ++blocks;
        if (cancel_.load())
            ++blocksAfterCancel;
    }
    void finish() override {}

    std::atomic<std::uint64_t> blocks { 0 };
    std::atomic<std::uint64_t> blocksAfterCancel { 0 };

private:
    const std::atomic<bool>& cancel_;
};

// Sixteen tracks, ten minutes at 120 BPM.
Song longSixteenTrackSong()
{
    // At 120 BPM a four-beat bar lasts 2 s, so 300 bars give 600 s.
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 300;
    for (int index = 0; index < 16; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = track.id;
        song.tracks.push_back(track);
    }
    return song;
}

TEST_F(RenderHandoffTest, ALongRenderReportsProgressOnTheTicksAndStopsWithinABlockOfTheCancel)
{
    auto workspace = makeWorkspace();
    Workspace& w = *workspace;
    // The work captures the song pointer by value, so the source stays alive for the whole job.
    auto song = std::make_shared<const Song>(longSixteenTrackSong());
    CountingSink sink(w.jobCancelRequested);
    int completions = 0;
    w.beginRenderJob(
        mixLabel, song,
        [&w, &sink, song]
        {
            // Both hooks run on the job thread and touch only the workspace's atomics.
            AudioRenderControl control;
            control.cancel = [&w] { return w.jobCancelRequested.load(); };
            control.progress = [&w](double fraction) { w.jobProgress.store(fraction); };
            ArrangementEngine::renderOfflineTo(*song, sink, 44'100.0, control);
        },
        [&completions] { ++completions; });
    ASSERT_TRUE(w.jobRunning.load());

    // Ticks while the render runs: the progress the status line shows rises from tick to tick.
    std::vector<double> seen;
    // Each tick pumps messages for 20 ms, polls, and keeps only rising progress values. It stops
    // after four rises or if the job ended early.
    ASSERT_TRUE(tests::eventuallyWhile(
        [&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            w.pollRenderJob();
            const double progress = w.jobProgress.load();
            if (seen.empty() || progress > seen.back())
                seen.push_back(progress);
        },
        [&] { return seen.size() >= 4 || !w.jobRunning.load(); }));
    ASSERT_TRUE(w.jobRunning.load()) << "the render finished before it could be cancelled";
    EXPECT_GT(seen.back(), 0.0);
    EXPECT_LT(seen.back(), 1.0);

    // Cancelling mid-render must stop within a block. No completion is delivered, and the text is
    // the generic one rather than either earlier cancel text.
    w.jobCancelRequested = true;
    finishJob(w);
    EXPECT_LE(sink.blocksAfterCancel.load(), 1u);
    EXPECT_GT(sink.blocks.load(), 0u);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(w.statusLine.getText(), "Operation cancelled.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

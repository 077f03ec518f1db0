// The frame every background-processing workflow editor shares, on a virtual display with a fake
// host that records its calls and jobs held until the test lets them go: one job at a time, a
// cancelled, stale or orphaned job never reaches `done`, and the project changes only by a
// successful commit.

#include "workspace/workflow/WorkflowPanel.h"

#include "workspace/core/LiveWorkers.h"
#include "workspace/ui/WorkflowTestHost.h"

#include "audio/AudioTestSongs.h"
#include "document/model/Song.h"
#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The status every cancelled job leaves, checked after both an Escape cancel and a stale source.
constexpr const char* cancelledText = "Cancelled. Your original project is unchanged.";

using FakeHost = tests::WorkflowTestHost;

// A job's gate and what it saw; shared so it outlives a destroyed panel.
struct Latch
{
    // Written by the worker thread and read by the test thread, hence atomics. `open` is the gate
    // the test releases, and `doneRuns` counts how often the `done` callback ran.
    std::atomic<bool> started { false };
    std::atomic<bool> open { false };
    std::atomic<bool> finished { false };
    std::atomic<int> doneRuns { 0 };
};

// The using-declarations lift `Panel`'s protected members to public, so the tests can drive them
// directly.
class TestPanel : public workflow_detail::Panel
{
public:
    using Panel::commitDraft;
    using Panel::guarded;
    using Panel::Panel;
    using Panel::progress;
    using Panel::run;
    using Panel::startPreview;
    using Panel::stopOwnAudition;

    // Records the width the frame gives its content. It reports 2000 px of height when
    // `tallContent` is set, so the viewport can scroll.
    void layoutContent(int width) override
    {
        laidOutWidth = width;
        contentHeight = tallContent ? 2000 : 300;
    }

    // A job that reports `reported`, waits for the latch, then does `then`.
    void startHeld(const std::shared_ptr<Latch>& latch, double reported = 0.5,
                   std::function<void()> then = {})
    {
        // `run` takes the busy status, the worker job and the `done` callback. The job reports
        // progress before setting `started`, then polls the gate every millisecond. It sets
        // `finished` before `then`, so a throwing `then` still marks the job finished.
        run(
            "Working.",
            [latch, reported, then](const AudioCleanupCallbacks& jobCallbacks)
            {
                jobCallbacks.progress(reported);
                latch->started = true;
                while (!latch->open)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                latch->finished = true;
                if (then)
                    then();
            },
            [latch] { ++latch->doneRuns; });
    }

    juce::Component& contentComponent() { return content; }
    juce::String statusText() const { return status.getText(); }
    juce::String closeCaption() const { return closeButton.getButtonText(); }
    bool progressShown() const { return progressBar.isVisible(); }
    int viewTop() const { return viewport.getViewPositionY(); }
    int viewHeight() const { return viewport.getViewHeight(); }
    int laidOutWidth = 0;
    bool tallContent = false;
};

// Built as `shared_ptr<const Song>` from one second of a 48 kHz asset. The "Source" title lets
// recorded commits show whether the title changed.
std::shared_ptr<const Song> sourceSong()
{
    // The preview song is a small valid project of its own.
    auto song = std::make_shared<Song>(
        workflow_detail::buildPreviewSong(tests::floatAsset("source", 48'000), 0, 48'000, false));
    song->title = "Source";
    return song;
}

class WorkflowPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        setSystemAppearance(true, false);
    }
    // Restores the dark appearance, because one test switches to light.
    void TearDown() override { setAppearanceMode(appearanceDark); }

    tests::InstalledSongRulesScope rules;
    // Records each call it receives as a string, such as "commit <label> <title>" or "close".
    FakeHost host;
};

TEST_F(WorkflowPanelTest, OneJobAtATimeAndCancelWinsOverANormalFinish)
{
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    panel.setSize(780, 620);
    auto first = std::make_shared<Latch>();
    auto second = std::make_shared<Latch>();
    panel.startHeld(first, 1.7);
    ASSERT_TRUE(panel.isBusy());
    // Because the first job already holds the panel, the second latch is never started (checked
    // below).
    panel.startHeld(second); // dropped: the first job keeps the panel
    EXPECT_EQ(panel.statusText(), "Working.");
    EXPECT_EQ(panel.closeCaption(), "Cancel processing");
    EXPECT_TRUE(panel.progressShown());
    // The reported 1.7 shows as 1.0, the top of the bar's range, once the panel's timer has read
    // it.
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return panel.progress == 1.0; }));

    // Escape while busy only asks the job to cancel: the host hears nothing and the button still
    // reads "Cancel processing".
    panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(panel.statusText(), "Cancelling processing; the original remains unchanged.");
    EXPECT_EQ(panel.closeCaption(), "Cancel processing");
    EXPECT_TRUE(host.calls.empty());

    // Releasing the gate lets the cancelled job return. Its `done` must not run, and the panel
    // goes idle with the cancelled text.
    first->open = true;
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return !panel.isBusy(); }));
    EXPECT_EQ(panel.statusText(), cancelledText);
    EXPECT_EQ(first->doneRuns, 0);
    EXPECT_FALSE(second->started);
    EXPECT_EQ(panel.closeCaption(), "Close");
    EXPECT_FALSE(panel.progressShown());

    // Idle again: a job runs to `done`, a negative progress shows an empty bar, Escape closes once.
    auto third = std::make_shared<Latch>();
    // A negative report of −0.2 shows as 0.0, the bottom of the range.
    panel.startHeld(third, -0.2);
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return third->started.load(); }));
    // The bar still shows the previous job's full value until the timer reads the new one.
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return panel.progress == 0.0; }));
    third->open = true;
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return !panel.isBusy(); }));
    EXPECT_EQ(third->doneRuns, 1);
    // Escape on an idle panel closes it through the host, exactly once.
    panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(host.calls, std::vector<std::string> { "close" });
}

TEST_F(WorkflowPanelTest, AFailedJobShowsItsTextAndNeverRunsDone)
{
    struct Case
    {
        std::function<void()> failure;
        const char* text;
    };
    // A thrown value that is not a `std::exception` gets the generic failure text. A
    // `std::runtime_error` has its own `what()` shown.
    const Case cases[] = {
        { [] { throw 42; }, "Audio processing failed; the original project is unchanged." },
        { [] { throw std::runtime_error("The clip is silent."); }, "The clip is silent." },
    };
    for (const auto& c : cases)
    {
        TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
        auto latch = std::make_shared<Latch>();
        // The gate is opened in advance, so the job reaches its failure at once.
        latch->open = true;
        panel.startHeld(latch, 0.5, c.failure);
        EXPECT_TRUE(tests::ui::dispatchUntil([&] { return !panel.isBusy(); }));
        EXPECT_EQ(panel.statusText(), c.text);
        EXPECT_EQ(latch->doneRuns, 0);
    }
}

TEST_F(WorkflowPanelTest, AJobWhoseThreadCannotStartLeavesThePanelIdle)
{
    // `workerStart` returns a reference to the function the panel uses to start threads. It is
    // swapped for one that throws and restored right after the attempt.
    auto& start = workflow_detail::workerStart();
    const auto real = start;
    start = [](std::function<void()>)
    {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "No thread for the job");
    };
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    auto latch = std::make_shared<Latch>();
    // `guarded` catches the `std::system_error` and shows its text. `what()` can carry the error
    // description after the given message, so only the start is compared.
    panel.guarded([&] { panel.startHeld(latch); });
    start = real;
    EXPECT_FALSE(panel.isBusy());
    EXPECT_TRUE(panel.statusText().startsWith("No thread for the job"));
    EXPECT_EQ(panel.closeCaption(), "Close");
    EXPECT_FALSE(panel.progressShown());

    // The panel works again once threads can be made.
    latch->open = true;
    // The restored starter runs the same already-open latch to `done`, so a failed start does not
    // leave the panel stuck busy.
    panel.guarded([&] { panel.startHeld(latch); });
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return !panel.isBusy(); }));
    EXPECT_EQ(latch->doneRuns, 1);
}

TEST_F(WorkflowPanelTest, ADestroyedPanelGetsNoCompletion)
{
    auto latch = std::make_shared<Latch>();
    {
        TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
        panel.startHeld(latch);
        EXPECT_TRUE(tests::ui::dispatchUntil([&] { return latch->started.load(); }));
        // The job is running on a live worker when the panel goes out of scope at the end of this
        // block.
        EXPECT_GE(liveWorkerCount(), 1);
    }
    latch->open = true;
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return latch->finished.load(); }));
    // Give a wrongly posted completion the chance to arrive; none may.
    (void)tests::ui::dispatchUntil([&] { return latch->doneRuns > 0; }, 500);
    EXPECT_EQ(latch->doneRuns, 0);
    EXPECT_TRUE(waitForNoLiveWorkers(std::chrono::minutes(2))); // a bound against hangs only
    EXPECT_EQ(liveWorkerCount(), 0);
    // Destroying the panel while busy sends nothing to the host.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(WorkflowPanelTest, AStaleSourceCancelsTheJobAndLeavesOnlyClose)
{
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    auto latch = std::make_shared<Latch>();
    panel.startHeld(latch);
    // Marking the host's source as not current makes the panel stale on its own check, while the
    // job is still held.
    host.current = false;
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return panel.isStale(); }));
    EXPECT_EQ(panel.statusText(), "The project or source selection changed. Close and reopen this editor.");
    latch->open = true;
    // The stale source cancelled the job, so releasing it ends in the cancelled text without
    // running `done`.
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return !panel.isBusy(); }));
    EXPECT_EQ(panel.statusText(), cancelledText);
    EXPECT_EQ(latch->doneRuns, 0);

    bool acted = false;
    // Once stale, `guarded` does not run the action and leaves the status unchanged.
    panel.guarded([&] { acted = true; });
    EXPECT_FALSE(acted);
    EXPECT_EQ(panel.statusText(), cancelledText);
    panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(host.calls, std::vector<std::string> { "close" });
}

TEST_F(WorkflowPanelTest, CommitsAndPreviewsGoThroughTheHostOnly)
{
    auto source = sourceSong();
    Song changed = *source;
    changed.title = "Changed";
    const auto preview =
        workflow_detail::buildPreviewSong(tests::floatAsset("dry", 48'000), 0, 48'000, false);

    struct Case
    {
        const char* name;
        std::function<void(FakeHost&)> arrange;
        std::function<void(TestPanel&)> act;
        const char* status;
        std::vector<std::string> calls;
    };
    // The status a fresh panel shows. It stays after a successful publish or preview.
    const std::string initial = "Edits are private until Apply. One Undo restores an applied edit.";
    // An unchanged draft reaches no host call. A published draft commits and then closes. A
    // refused commit is recorded with no close. A preview that gets generation 0 counts as failed
    // even though the audition call was made.
    const Case cases[] = {
        { "unchanged draft",
          {},
          [&](TestPanel& p) { p.guarded([&] { p.commitDraft(*source, "Edit"); }); },
          "This draft makes no change; no Undo entry was added.",
          {} },
        { "published",
          {},
          [&](TestPanel& p) { p.guarded([&] { p.commitDraft(changed, "Recording cleanup"); }); },
          initial.c_str(),
          { "commit Recording cleanup Changed", "close" } },
        { "refused",
          [](FakeHost& h) { h.commitAnswer = false; },
          [&](TestPanel& p) { p.guarded([&] { p.commitDraft(changed, "Edit"); }); },
          "The edit could not be published. Your original project was retained.",
          { "commit Edit Changed" } },
        { "preview starts",
          {},
          [&](TestPanel& p) { p.guarded([&] { p.startPreview(preview); }); },
          initial.c_str(),
          { "audition Audio editor preview" } },
        { "generation 0",
          [](FakeHost& h) { h.nextGeneration = 0; },
          [&](TestPanel& p) { p.guarded([&] { p.startPreview(preview); }); },
          "The preview could not start. Reconnect the output and try again.",
          { "audition Audio editor preview" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, so the recorded calls and answers do not mix between cases.
        FakeHost caseHost;
        if (c.arrange)
            c.arrange(caseHost);
        TestPanel panel(source, caseHost.callbacks(), "Test editor", "Subtitle");
        c.act(panel);
        EXPECT_EQ(panel.statusText(), c.status);
        EXPECT_EQ(caseHost.calls, c.calls);
    }

    // A stale source refuses a preview before the host hears of it.
    {
        FakeHost staleHost;
        staleHost.current = false;
        TestPanel panel(source, staleHost.callbacks(), "Test editor", "Subtitle");
        // Called outside `guarded`, so the exception reaches the test instead of becoming status
        // text.
        try
        {
            panel.startPreview(preview);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(
                e.what(),
                "The source or selection changed. Close this editor and open the current source again.");
        }
        EXPECT_TRUE(staleHost.calls.empty());
    }

    // Without an audition callback there is no output; a running audition is stopped before the
    // next one and when the panel goes.
    {
        auto callbacks = host.callbacks();
        // The copied callbacks lose only `audition`. The panel reports no output and makes no host
        // call.
        callbacks.audition = nullptr;
        TestPanel panel(source, callbacks, "Test editor", "Subtitle");
        panel.guarded([&] { panel.startPreview(preview); });
        EXPECT_EQ(panel.statusText(), "An audio output is not available for preview.");
    }
    {
        // Clears calls recorded on the shared host, so the list holds only this block's two
        // previews.
        host.calls.clear();
        TestPanel panel(source, host.callbacks(), "Test editor", "Subtitle");
        panel.guarded([&] { panel.startPreview(preview); });
        panel.guarded([&] { panel.startPreview(preview); });
    }
    // The second preview stops the first before starting, and the panel's destruction stops the
    // second. Both stops carry 7.
    EXPECT_EQ(host.calls, (std::vector<std::string> { "audition Audio editor preview", "stop 7",
                                                      "audition Audio editor preview", "stop 7" }));
}

TEST_F(WorkflowPanelTest, LaysOutTheFrameAt780By620)
{
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    // At 780 × 620 with 14 px margins: the status and viewport are 780 − 28 = 752 wide. The close
    // button ends at 616 + 150 = 766 = 780 − 14 and at 578 + 28 = 606 = 620 − 14. The viewport
    // runs from 90 to 523, 14 px above the status at 537.
    panel.setSize(780, 620);
    auto* viewport = panel.findChildWithID("workflow.status");
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->getBounds(), juce::Rectangle<int>(14, 537, 752, 38));
    auto* close = panel.findChildWithID("workflow.close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->getBounds(), juce::Rectangle<int>(616, 578, 150, 28));
    bool foundViewport = false;
    for (auto* child : panel.getChildren())
        if (auto* view = dynamic_cast<juce::Viewport*>(child))
        {
            foundViewport = true;
            EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(14, 90, 752, 433));
        }
    EXPECT_TRUE(foundViewport);
    // The content is laid out 10 px narrower than the 752 px viewport.
    EXPECT_EQ(panel.laidOutWidth, 742);
}

TEST_F(WorkflowPanelTest, OpenLabelEditorsAreCommittedWithTheirText)
{
    // The open label sits one level down inside `group`, so `commitLabelEdits` must search nested
    // children.
    juce::Component root;
    juce::Component group;
    juce::Label open;
    juce::Label closed;
    root.addAndMakeVisible(group);
    group.addAndMakeVisible(open);
    root.addAndMakeVisible(closed);
    open.setEditable(true);
    closed.setText("kept", juce::dontSendNotification);
    int changes = 0;
    open.onTextChange = [&] { ++changes; };
    closed.onTextChange = [&] { ++changes; };
    open.showEditor();
    ASSERT_NE(open.getCurrentTextEditor(), nullptr);
    open.getCurrentTextEditor()->setText("1.25", false);

    // Only the label being edited is committed, so exactly one text-change callback fires and the
    // closed label keeps its text.
    workflow_detail::commitLabelEdits(root);
    EXPECT_FALSE(open.isBeingEdited());
    EXPECT_EQ(open.getText(), "1.25");
    EXPECT_EQ(closed.getText(), "kept");
    EXPECT_EQ(changes, 1);
}

TEST_F(WorkflowPanelTest, TableRowsAlternateAndShowTheSelection)
{
    // Each case paints the whole 4 × 3 image and samples its bottom-right pixel. Unselected rows 0
    // and 1 alternate colours, and a selected row takes the selection colour.
    juce::Image image(juce::Image::ARGB, 4, 3, true);
    const struct
    {
        int row;
        bool selected;
        PaletteRole role;
    } cases[] = { { 0, false, palette::windowBackground },
                  { 1, false, palette::panel },
                  { 2, true, palette::selection } };
    for (const auto& c : cases)
    {
        juce::Graphics g(image);
        workflow_detail::paintRowBackground(g, c.row, 4, 3, c.selected);
        EXPECT_EQ(image.getPixelAt(3, 2).getARGB(), opaquePaletteColour(c.role).getARGB()) << c.row;
    }
}

TEST_F(WorkflowPanelTest, AnOpenPanelFollowsTheAppearance)
{
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    juce::TextEditor field;
    panel.contentComponent().addAndMakeVisible(field);
    tests::ui::ShownWindow window(panel);
    panel.setSize(780, 620);

    setAppearanceMode(appearanceLight);
    // The colour update reaches the open panel through the message loop, hence the polling. Both
    // the text and background colours must switch to the light appearance.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return field.findColour(juce::TextEditor::textColourId) == juce::Colour(0xFF24262A); }));
    EXPECT_EQ(field.findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xFFFFFDF8));
}

TEST_F(WorkflowPanelTest, FocusScrollsTheFieldIntoViewWithAMargin)
{
    TestPanel panel(sourceSong(), host.callbacks(), "Test editor", "Subtitle");
    panel.tallContent = true;
    juce::TextEditor low;
    juce::TextEditor high;
    juce::TextEditor outside;
    panel.contentComponent().addAndMakeVisible(low);
    panel.contentComponent().addAndMakeVisible(high);
    low.setBounds(10, 1500, 200, 24);
    high.setBounds(10, 2, 200, 24);
    panel.setSize(780, 620);
    ASSERT_EQ(panel.viewTop(), 0);

    // 1500 + 24 + 4 puts the field's bottom plus a 4 px margin at the view's bottom. For `high`, 2
    // − 4 would be −2, which is held at 0.
    panel.globalFocusChanged(&low); // below the view: its bottom margin meets the view's bottom
    EXPECT_EQ(panel.viewTop(), 1500 + 24 + 4 - panel.viewHeight());
    panel.globalFocusChanged(&high); // above: its top margin meets the top, never below 0
    EXPECT_EQ(panel.viewTop(), 0);
    panel.globalFocusChanged(&low);
    const int scrolled = panel.viewTop();
    panel.globalFocusChanged(&outside); // not in the content: the view stays
    EXPECT_EQ(panel.viewTop(), scrolled);
}

// A null snapshot makes the constructor throw `std::invalid_argument`, so no panel is built.
TEST_F(WorkflowPanelTest, RefusesAMissingSnapshot)
{
    try
    {
        TestPanel panel(nullptr, host.callbacks(), "Test editor", "Subtitle");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "The project snapshot is unavailable.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

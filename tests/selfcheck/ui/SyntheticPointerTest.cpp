/*
 * Tests the synthetic pointer helpers directly: the events they build, the click and drag
 * sequences they deliver, and the wait for an idle worker. RecordingComponent logs each mouse
 * event it receives and asserts that each one is aimed at itself, with one click and full
 * pressure. IdleWorkerWaitTest gives waitForIdleWorker a scripted clock and counts its reads, so a
 * timeout can be placed exactly. JUCE modifier flags appear as raw numbers: 1 is shift and 16 the
 * left button.
 */
#include "selfcheck/harness/SyntheticPointer.h"

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A control that notes every mouse event it is handed.
class RecordingComponent final : public juce::Component
{
public:
    // One record per received event, copied out of the juce::MouseEvent before it goes away.
    struct Seen
    {
        char kind; // 'd'own, 'm'ove while held (drag), 'u'p, 'k'ey
        juce::Point<float> position;
        juce::Point<float> mouseDownPosition;
        int modifiers;
        // The event's own answer to mouseWasDraggedSinceMouseDown, as the helper built it.
        bool dragged;
    };

    void mouseDown(const juce::MouseEvent& e) override { note('d', e); }
    void mouseDrag(const juce::MouseEvent& e) override { note('m', e); }
    void mouseUp(const juce::MouseEvent& e) override { note('u', e); }

    std::vector<Seen> seen;

private:
    // Records the event first, then checks the invariants every synthetic event must keep: the
    // component it is aimed at and its original component are this one, it has one click, and its
    // pressure is 1.
    void note(char kind, const juce::MouseEvent& e)
    {
        seen.push_back({ kind, e.position, e.mouseDownPosition, e.mods.getRawFlags(),
                         e.mouseWasDraggedSinceMouseDown() });
        EXPECT_EQ(e.eventComponent, this);
        EXPECT_EQ(e.originalComponent, this);
        EXPECT_EQ(e.getNumberOfClicks(), 1);
        EXPECT_EQ(e.pressure, 1.0f);
    }
};

TEST(SyntheticPointer, AnEventIsDraggedExactlyWhenItMovedFromItsPress)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingComponent target;
    // The expected flag is simply position != down, so a NaN coordinate counts as moved even
    // against itself, because NaN never compares equal.
    const float nan = std::nanf("");
    struct Case
    {
        juce::Point<float> position;
        juce::Point<float> down;
        bool dragged;
    };
    const Case cases[] = {
        { { 10.0f, 20.0f }, { 10.0f, 20.0f }, false }, { { 11.0f, 20.0f }, { 10.0f, 20.0f }, true },
        { { 10.0f, 21.0f }, { 10.0f, 20.0f }, true },  { { nan, 20.0f }, { nan, 20.0f }, true },
        { { 10.0f, 20.0f }, { 10.0f, nan }, true },
    };
    for (const auto& c : cases)
    {
        const juce::MouseEvent event =
            makeSyntheticMouseEvent(target, c.position, c.down, juce::ModifierKeys(17));
        EXPECT_EQ(event.mouseWasDraggedSinceMouseDown(), c.dragged)
            << c.position.toString() << " / " << c.down.toString();
        EXPECT_EQ(event.mods.getRawFlags(), 17);
        // A synthetic event carries the same time for the event and for its press.
        EXPECT_EQ(event.eventTime, event.mouseDownTime);
    }
}

TEST(SyntheticPointer, AClickGoesToTheCentreAndAZeroSizedControlsOrigin)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingComponent sized;
    // A 41 by 20 control gives a local centre of (41/2, 20/2) = (20.5, 10.0); the parent offset
    // (30, 40) plays no part.
    sized.setBounds(30, 40, 41, 20);
    clickComponentCentre(sized, false);
    ASSERT_EQ(sized.seen.size(), 2u);
    EXPECT_EQ(sized.seen[0].kind, 'd');
    EXPECT_EQ(sized.seen[0].position, juce::Point<float>(20.5f, 10.0f));
    EXPECT_EQ(sized.seen[0].modifiers, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(sized.seen[1].kind, 'u');
    // The release reports no buttons held.
    EXPECT_EQ(sized.seen[1].modifiers, 0);
    EXPECT_FALSE(sized.seen[0].dragged || sized.seen[1].dragged);

    // A default component has zero size, so its centre falls on its origin.
    RecordingComponent empty;
    bool posted = false;
    // Posted before the click; only a click asked to dispatch messages runs it.
    juce::MessageManager::callAsync([&posted] { posted = true; });
    clickComponentCentre(empty, true);
    ASSERT_EQ(empty.seen.size(), 2u);
    EXPECT_EQ(empty.seen[0].position, juce::Point<float>(0.0f, 0.0f));
    EXPECT_EQ(empty.seen[0].modifiers, 16);
    EXPECT_EQ(empty.seen[1].position, juce::Point<float>(0.0f, 0.0f));
    EXPECT_EQ(empty.seen[1].modifiers, 0);
    EXPECT_TRUE(posted) << "the click with dispatch runs what was posted";
}

TEST(SyntheticPointer, ADragPressesMovesAndReleasesWithAKeyBeforeTheRelease)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingComponent target;
    target.setSize(200, 100);
    bool keyBeforeRelease = false;
    // The callback stands in for a key press. Two recorded events at that moment (press and move)
    // place it after the move and before the release.
    dragComponent(target, { 10.0f, 20.0f }, { 60.0f, 20.0f }, juce::ModifierKeys(16 | 1),
                  [&] { keyBeforeRelease = target.seen.size() == 2; });
    ASSERT_EQ(target.seen.size(), 3u);
    EXPECT_TRUE(keyBeforeRelease);
    EXPECT_EQ(target.seen[0].kind, 'd');
    EXPECT_FALSE(target.seen[0].dragged);
    EXPECT_EQ(target.seen[0].modifiers, 17);
    EXPECT_EQ(target.seen[1].kind, 'm');
    EXPECT_TRUE(target.seen[1].dragged);
    EXPECT_EQ(target.seen[1].mouseDownPosition, juce::Point<float>(10.0f, 20.0f));
    EXPECT_EQ(target.seen[2].kind, 'u');
    EXPECT_EQ(target.seen[2].position, juce::Point<float>(60.0f, 20.0f));
    // The release has no modifiers, not even the shift the drag was made with.
    EXPECT_EQ(target.seen[2].modifiers, 0);
    EXPECT_TRUE(target.seen[2].dragged);
}

class IdleWorkerWaitTest : public tests::WorkspaceTest
{
protected:
    // A clock that reads the given times in turn (the last again when they run out).
    std::function<std::uint32_t()> clockReading(std::vector<std::uint32_t> times)
    {
        // Each call returns the next time and counts a read. For example {0, 19'999} reads 0, then
        // 19,999, then 19,999 again.
        return [this, times]
        {
            // Clamped to the last index, so the list must hold at least one time.
            const auto index = std::min<std::size_t>(reads++, times.size() - 1);
            return times[index];
        };
    }

    std::size_t reads = 0;
    Workspace workspace { true };
};

TEST_F(IdleWorkerWaitTest, WithoutAJobItReturnsWithoutDispatching)
{
    bool posted = false;
    juce::MessageManager::callAsync([&posted] { posted = true; });
    waitForIdleWorker(workspace, "never", clockReading({ 0 }));
    EXPECT_FALSE(posted);
    EXPECT_EQ(reads, 0u);
    // Runs the posted callback while the posted flag it captures by reference still exists.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

TEST_F(IdleWorkerWaitTest, AJobThatEndsWhileDispatchingEndsTheWait)
{
    workspace.jobRunning = true;
    // Clears the job only once the wait dispatches messages.
    juce::MessageManager::callAsync([this] { workspace.jobRunning = false; });
    // Every reading stays under 20 s, so only the job ending can stop the wait.
    EXPECT_NO_THROW(waitForIdleWorker(workspace, "never", clockReading({ 0, 19'999 })));
}

TEST_F(IdleWorkerWaitTest, AHeldJobFailsWithTheCallersTextOnlyAfterTwentySeconds)
{
    workspace.jobRunning = true;
    try
    {
        // Readings of 0, 10 and 19.999 s stay within the limit; the fourth, 20 s, ends the wait
        // with the caller's text.
        waitForIdleWorker(workspace, "The held job never finished.",
                          clockReading({ 0, 10'000, 19'999, 20'000 }));
        FAIL() << "the wait returned";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The held job never finished.");
    }
    EXPECT_EQ(reads, 4u) << "19,999 ms is still within the limit";
    // Clears the held job before the fixture's Workspace is destroyed.
    workspace.jobRunning = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

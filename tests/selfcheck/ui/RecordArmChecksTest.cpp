// The Record arm check in-process, on a virtual display: it passes and closes its window; its
// comparison reports every broken expectation as one line, dark before light and the track list
// before the Mixer, and the search for a control skips a same-named component that is no button.

#include "selfcheck/recording/RecordArmChecks.h"
#include "selfcheck/harness/SelfChecks.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/core/Workspace.h"

#include "document/generators/DefaultSong.h"
#include "shell/Appearance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class RecordArmChecksTest : public tests::WorkspaceTest
{
protected:
    // A fatal failure here, such as having no display, skips the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    // A failed comparison leaves the light appearance, as asserted below, so each test restores
    // dark for the tests that follow.
    void TearDown() override { (void)setAppearanceMode(appearanceDark); }
};

// Splits newline-terminated text into lines without their newlines: "a\nb\n" gives {"a", "b"},
// with start ending at 4, the text's size. Text after the last newline is dropped and flagged by
// the expectation; empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "every line ends with a newline";
    return lines;
}

TEST_F(RecordArmChecksTest, PassesInItsOwnWindowAndClosesIt)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_NO_THROW(runRecordArmChecks());
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(appearanceMode(), appearanceDark);
}

TEST_F(RecordArmChecksTest, AControlThatDisagreesIsReportedOnEverySurfaceInBothAppearances)
{
    Workspace workspace(true);
    workspace.stopTimer();
    tests::ui::ShownWindow window(workspace, &workspace.theme);
    workspace.documentSession.open(makeDefaultSong("Arm", ProjectSettings {}), std::nullopt, false, nullptr,
                                   nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    const std::string drums = workspace.documentSession.song().tracks.front().id;
    workspace.toggleTrackArm(drums);
    ASSERT_TRUE(workspace.isTrackArmed(drums));

    // With the third argument true, the armed track matches on every surface and nothing throws.
    // Flipping that argument to false below makes the surfaces disagree.
    EXPECT_NO_THROW(checkRecordArmControls(workspace, drums, true, true));

    std::string failure;
    try
    {
        checkRecordArmControls(workspace, drums, false, true);
    }
    catch (const std::runtime_error& error)
    {
        failure = error.what();
    }
    const auto lines = linesOf(failure);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> order { "Timeline Dark: ", "Mixer Dark: ", "Timeline Light: ",
                                           "Mixer Light: " };
    // next only moves forward, so each line except the last must start with the same prefix as the
    // line before it or a later one. A Timeline Dark line after a Mixer Dark line would push next
    // to 4 and fail. The last line is skipped because it carries no surface prefix.
    std::size_t next = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    {
        while (next < order.size() && lines[i].rfind(order[next], 0) != 0)
            ++next;
        ASSERT_LT(next, order.size()) << "out of order: " << lines[i];
    }
    EXPECT_EQ(lines.front(), "Timeline Dark: Record arm display differs from model/availability.");
    // The lost fill on the Mixer in light must be reported exactly once among all the lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Mixer Light: actual Record arm lost its armed/disarmed fill."),
              1);
    EXPECT_EQ(lines.back(), "Record arm presentation/accessibility checks changed the project or history.");
    EXPECT_EQ(appearanceMode(), appearanceLight)
        << "a failed comparison leaves the last appearance it checked";

    // A track id the workspace does not have is refused with its own text instead of being
    // compared.
    try
    {
        checkRecordArmControls(workspace, "no-such-track", false, true);
        ADD_FAILURE() << "a missing track passed";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Record arm fixture lost its track.");
    }
}

TEST_F(RecordArmChecksTest, TheSearchSkipsASameNamedComponentThatIsNoButton)
{
    // The label carries the control's name but is no button, so the search must go past it into
    // its child. inner comes before the later sibling in that walk, so it is the one found.
    juce::Component root;
    juce::Label label("Record arm: Keys");
    juce::TextButton inner("R");
    inner.setName("Record arm: Keys");
    label.addAndMakeVisible(inner);
    root.addAndMakeVisible(label);
    juce::TextButton later("R");
    later.setName("Record arm: Keys");
    root.addAndMakeVisible(later);

    EXPECT_EQ(findButtonByName(&root, "Record arm: Keys"), &inner);
    EXPECT_EQ(findButtonByName(&root, "Record arm: Bass"), nullptr);
    // A null root gives null rather than throwing.
    EXPECT_EQ(findButtonByName(nullptr, "Record arm: Keys"), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

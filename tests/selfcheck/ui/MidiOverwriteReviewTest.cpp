// The MIDI export's replace review in-process, on a virtual display: its prompts are real modal
// windows. It passes and leaves no window, prompt or folder; without a place for its files it
// stops before making anything.

#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class MidiOverwriteReviewTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    static std::string run()
    {
        try
        {
            runMidiOverwriteReviewChecks();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }
};

TEST_F(MidiOverwriteReviewTest, PassesAndLeavesNoPromptWindowOrFolder)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_EQ(run(), "");
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(MidiOverwriteReviewTest, ATemporaryFolderThatIsAFileStopsItBeforeAnyFile)
{
    const auto file = scratch.path() / "not-a-folder";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable blocked { "TMPDIR", file.string() };
    EXPECT_EQ(run(), "Cannot create MIDI delivery test directory.");
    EXPECT_EQ(std::filesystem::file_size(file), 1U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

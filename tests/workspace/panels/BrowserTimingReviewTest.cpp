// A Sync preview through the Browser's own buttons in a headless Workspace: the analysed loop
// waits for its timing review (answered here by queued prompt answers, as the self-checks answer
// dialogs), a confirmed review plays the audio decoded once, and the transport keeps a Sync
// preparation while it ends an Original one.

#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/Eventually.h"
#include "support/ScopedTemporaryFolder.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/AudioAsset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class BrowserTimingReviewTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        const auto path = folder.path() / "loop.wav";
        const std::string command =
            "sox -r 44100 -c 2 -n -b 16 '" + path.string() + "' synth 2 sine 440 vol 0.5 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        tests::writeTestFile(folder.path() / "song.mid", "not audio"); // listed, yet no audio
        browser().folder = juce::File(folder.path().string());
        browser().showCollection(Workspace::Browser::filesCollection);
        ASSERT_TRUE(tests::eventually([&] { return browser().pollFolderListing(); }));
    }

    Workspace::Browser& browser() { return *workspace->browser; }
    BrowserPreviews& previews() { return browser().previews; }

    void selectFile(const juce::String& name)
    {
        for (std::size_t i = 0; i < browser().localFiles.size(); ++i)
            if (browser().localFiles[i].name == name)
                browser().list.selectRow(static_cast<int>(i));
    }

    // Lets the Browser's timer and the posted answers run until `done` holds.
    template <typename Condition>
    [[nodiscard]] bool runUntil(Condition&& done)
    {
        return tests::eventuallyWhile([] { juce::MessageManager::getInstance()->runDispatchLoopUntil(5); },
                                      done);
    }

    // Ticks of the preview step alone (no posted message runs) until the analysed loop waits for
    // its review; the review's answer is then posted but not yet delivered.
    [[nodiscard]] bool reviewArrives()
    {
        return tests::eventuallyWhile(
                   [&] { previews().poll(); },
                   [&] { return previews().reviewWork != nullptr || !browser().isPreviewing(); }) &&
               previews().reviewWork != nullptr;
    }

    tests::TemporaryDirectory folder;
    tests::ScopedTemporaryFolder media;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
};

TEST_F(BrowserTimingReviewTest, TheButtonsRefuseWhatCannotBePreviewed)
{
    browser().list.deselectAllRows();
    browser().originalButton.onClick();
    EXPECT_EQ(workspace->statusLine.getText(), "Select an audio file in Files first.");
    selectFile("song.mid");
    ASSERT_EQ(browser().list.getSelectedRow() >= 0, true);
    browser().syncButton.onClick();
    EXPECT_EQ(workspace->statusLine.getText(), "Choose a supported audio file for audition.");
    EXPECT_FALSE(browser().isPreviewing());
}

TEST_F(BrowserTimingReviewTest, AConfirmedReviewPlaysTheLoopFromTheAudioDecodedOnce)
{
    browser().timingUnitChooser.setSelectedId(fourFourBarTiming, juce::dontSendNotification);
    browser().timingValueBox.setText("8", false);
    selectFile("loop.wav");
    workspace->syntheticPromptAnswers.push_back(1); // "Preview loop", fields as filled in
    browser().syncButton.onClick();
    EXPECT_EQ(browser().timingAssessment.getText(), "Analyzing loop timing...");
    EXPECT_TRUE(browser().stopButton.isEnabled());

    ASSERT_TRUE(reviewArrives());
    const std::shared_ptr<const AudioAsset> decoded = previews().reviewWork->asset;
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(browser().timingAssessment.getText(), timingReviewStatus(previews().reviewWork->analysis));

    // The answer arrives on the message thread and prepares the loop from the same audio.
    ASSERT_TRUE(runUntil([&] { return previews().reviewWork == nullptr; }));
    if (previews().previewWork != nullptr)
    {
        EXPECT_EQ(previews().previewWork->asset, decoded) << "the file is not decoded a second time";
    }
    ASSERT_TRUE(runUntil([&] { return previews().loopPreview != nullptr || !browser().isPreviewing(); }));
    ASSERT_NE(previews().loopPreview, nullptr) << workspace->statusLine.getText();
    EXPECT_EQ(browser().timingAssessment.getText(), "Reviewed Sync | 32.000 beats");
    EXPECT_EQ(browser().timingUnitChooser.getSelectedId(), fourFourBarTiming);
    EXPECT_EQ(browser().timingValueBox.getText(), "8");
    EXPECT_EQ(browser().timingDialog.getComponent(), nullptr);

    // A timing edit ends it (the field tells of its change once the message loop runs).
    browser().timingValueBox.setText("4", true);
    ASSERT_TRUE(runUntil([&] { return previews().loopPreview == nullptr; }));
    EXPECT_EQ(workspace->statusLine.getText(), "Sound preview stopped.");
}

TEST_F(BrowserTimingReviewTest, ACancelledOrUnansweredReviewLeavesThePreviewStopped)
{
    selectFile("loop.wav");
    for (const bool queued : { true, false })
    {
        SCOPED_TRACE(queued ? "Cancel" : "nothing queued");
        if (queued)
            workspace->syntheticPromptAnswers.push_back(0);
        browser().syncButton.onClick();
        ASSERT_TRUE(
            runUntil([&] { return browser().timingAssessment.getText() == "Timing review cancelled"; }));
        EXPECT_FALSE(browser().isPreviewing());
        EXPECT_FALSE(browser().stopButton.isEnabled());
    }
}

TEST_F(BrowserTimingReviewTest, TheTransportKeepsASyncPreparationAndEndsAnOriginalOne)
{
    selectFile("loop.wav");
    const struct
    {
        juce::Button* button;
        bool kept;
    } cases[] = { { &browser().syncButton, true }, { &browser().originalButton, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button->getButtonText());
        c.button->onClick();
        ASSERT_TRUE(browser().isPreviewing());
        workspace->prepareTransport();
        EXPECT_EQ(browser().isPreviewing(), c.kept);
        browser().stopPreview(false);
    }
}

TEST_F(BrowserTimingReviewTest, AnAnswerToAReviewThatWasStoppedMeanwhileDoesNothing)
{
    selectFile("loop.wav");
    workspace->syntheticPromptAnswers.push_back(1);
    browser().syncButton.onClick();
    ASSERT_TRUE(reviewArrives());
    EXPECT_TRUE(workspace->syntheticPromptAnswers.empty()) << "the answer is on its way";
    // A draft audition takes the output before the answer arrives.
    (void)workspace->auditionDraft(workspace->documentSession.song());
    EXPECT_FALSE(browser().isPreviewing());
    ASSERT_NE(workspace->auditionEngine, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_FALSE(browser().isPreviewing()) << "no loop is prepared for the stopped review";
    EXPECT_NE(workspace->auditionEngine, nullptr);
    EXPECT_EQ(browser().timingAssessment.getText(), "Preview stopped. Review timing for Sync.");
    workspace->stopAudition(0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The timing review of a Sync preview: the analysed loop waits while the user confirms or corrects
// its source tempo or musical length in a modal dialog; "Preview loop" prepares the loop from the
// audio already decoded, anything else leaves the preview stopped. The dialog never blocks: its
// answer arrives later on the message thread and counts only while the review it was opened for
// is still the Browser's.

#include "workspace/panels/browser/Browser.h"

#include "document/model/AudioAsset.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/ThemeColours.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr const char* unitChooserName = "Loop timing unit";
constexpr const char* valueFieldName = "Source tempo or musical length";

// The review window: an alert window in the desktop theme that follows appearance changes while
// it is open (checked ten times a second, re-coloured once per change).
class LoopTimingDialog final : public juce::AlertWindow, private juce::Timer
{
public:
    LoopTimingDialog(const juce::String& message, juce::Component* associated)
        : juce::AlertWindow("Loop preview timing", message, juce::MessageBoxIconType::NoIcon, associated)
        , appliedGeneration(appearanceGeneration())
    {
        setLookAndFeel(&theme);
        startTimerHz(10);
    }

    ~LoopTimingDialog() override
    {
        stopTimer();
        setLookAndFeel(nullptr);
    }

    LoopTimingDialog(const LoopTimingDialog&) = delete;
    LoopTimingDialog& operator=(const LoopTimingDialog&) = delete;

private:
    void timerCallback() override
    {
        const std::uint64_t generation = appearanceGeneration();
        if (generation == appliedGeneration)
            return;
        appliedGeneration = generation;
        DesktopTheme::applyPanelPalette(theme);
        applyThemeColours(*this);
        applyThemeProperties(*this);
        sendLookAndFeelChange();
        repaint();
    }

    DesktopTheme theme;
    std::uint64_t appliedGeneration = 0;
};

// What the dialog's fields hold now; nothing once the dialog is gone.
std::optional<TimingReviewEntry> shownTiming(juce::AlertWindow* dialog)
{
    if (dialog == nullptr)
        return std::nullopt;
    auto* chooser = dialog->getComboBoxComponent(unitChooserName);
    auto* field = dialog->getTextEditor(valueFieldName);
    if (chooser == nullptr || field == nullptr)
        return std::nullopt;
    return TimingReviewEntry { chooser->getSelectedId(), field->getText() };
}

} // namespace

void Workspace::Browser::showTimingReview()
{
    const std::shared_ptr<PreviewWork> review = previews.reviewWork;
    if (review == nullptr || review->asset == nullptr)
        return;
    const juce::String status = timingReviewStatus(review->analysis);
    previews.statusLabel = status;
    timingAssessment.setText(status, juce::dontSendNotification);
    timingAssessment.setTooltip(status);
    const TimingReviewEntry entry = timingReviewEntry(review->request, review->analysis);
    juce::Component::SafePointer<Browser> self(this);

    // Without a display a window cannot be built: the queued answer stands for the user, who left
    // the fields as they were filled in; with nothing queued the review is cancelled.
    if (workspace.headless &&
        (!workspace.syntheticPromptAnswers.empty() || !workspace.showDialogsWhenHeadless))
    {
        int result = 0;
        if (!workspace.syntheticPromptAnswers.empty())
        {
            result = workspace.syntheticPromptAnswers.front();
            workspace.syntheticPromptAnswers.pop_front();
        }
        if (!juce::MessageManager::callAsync(
                [self, review, result, entry]
                {
                    if (self != nullptr)
                        self->answerTimingReview(review, result, entry);
                }))
            throw std::runtime_error("Could not queue the synthetic prompt answer.");
        return;
    }

    const double seconds =
        static_cast<double>(review->asset->frameCount()) / static_cast<double>(review->asset->sampleRate);
    auto dialog = std::make_unique<LoopTimingDialog>(
        timingReviewMessage(status, review->request.file.getFileName(), seconds), this);
    dialog->addComboBox(unitChooserName, { "Source BPM (4-1000)", "Quarter-note beats", "4/4 bars" },
                        "Timing unit");
    dialog->getComboBoxComponent(unitChooserName)->setSelectedId(entry.unit, juce::dontSendNotification);
    dialog->addTextEditor(valueFieldName, entry.text, valueFieldName);
    dialog->addButton("Preview loop", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    dialog->setWantsKeyboardFocus(true);
    timingDialog = dialog.get();
    juce::Component::SafePointer<juce::AlertWindow> shown(dialog.get());
    // The modal callback runs before the window is deleted, so the answer can read its fields.
    dialog.release()->enterModalState(true,
                                      juce::ModalCallbackFunction::create(
                                          [self, shown, review](int result)
                                          {
                                              if (self != nullptr)
                                                  self->answerTimingReview(review, result,
                                                                           shownTiming(shown.getComponent()));
                                          }),
                                      true);
}

void Workspace::Browser::answerTimingReview(const std::shared_ptr<PreviewWork>& review, int result,
                                            const std::optional<TimingReviewEntry>& timing)
{
    // A review that was stopped, or replaced by another, has nothing left to answer.
    if (review == nullptr || previews.reviewWork != review)
        return;
    timingDialog = nullptr;
    if (result != 1 || !timing.has_value())
    {
        previews.cancelReview();
        return;
    }
    workspace.attempt(
        [&]
        {
            previews.confirmReview(timing->unit, timing->text);
            if (previews.previewWork == nullptr)
                return; // the project changed meanwhile: the preview stays stopped
            // The Browser's own controls now say what plays, so they do not stop it.
            timingUnitChooser.setSelectedId(timing->unit, juce::dontSendNotification);
            timingValueBox.setText(timing->text.trim(), false);
        });
}

} // namespace quillvane::desktop

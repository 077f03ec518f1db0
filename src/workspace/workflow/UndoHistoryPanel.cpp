/*
 * Shows the document session's undo or redo step labels in a list, with counts, the history
 * limits, and Undo and Redo buttons named after the next step. All of this is set by
 * refreshHistory, which the constructor, the five-per-second timer, the choice box and each button
 * click call. refreshHistory reads the session through actions.session each time and rebuilds the
 * rows only when the session's identity or revision differs from the one last shown. The list
 * model methods read only the cached rows.
 */
#include "workspace/workflow/UndoHistoryPanel.h"

#include "document/session/DocumentSession.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"

#include <algorithm>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// What the history keeps; the document session enforces the same limits.
constexpr int historyStepLimit = 256;
// Both figures appear only in the budget text below.
constexpr int historyMebibytes = 256;

// Colours the label now and stores its palette role under the key form colourPrefix plus colour
// id, the same form themeTableHeader sets before applyThemeProperties.
void useTextColour(juce::Label& label)
{
    label.setColour(juce::Label::textColourId, opaquePaletteColour(palette::text));
    label.getProperties().set(juce::String(theme::colourPrefix) + juce::String(juce::Label::textColourId),
                              palette::text);
}

// Names a button after the next step, such as "Undo Move note" from labels.front(). With no
// session, no steps or an empty first label, only the verb shows.
juce::String buttonText(const char* verb, bool shown, const std::vector<std::string>& labels)
{
    if (!shown || labels.empty() || labels.front().empty())
        return verb;
    return juce::String(verb) + " " + juce::String::fromUTF8(labels.front().c_str());
}

} // namespace

UndoHistoryPanel::UndoHistoryPanel(Actions linked)
    : actions(std::move(linked))
{
    setName("Undo History");
    historyChoice.addItem("Undo history", 1);
    historyChoice.addItem("Redo history", 2);
    historyChoice.setSelectedId(1, juce::dontSendNotification);
    historyChoice.setTitle("History to inspect");
    summary.setFont(juce::Font(14.0f));
    budget.setFont(juce::Font(12.0f));
    budget.setJustificationType(juce::Justification::topLeft);
    emptyMessage.setJustificationType(juce::Justification::centred);
    for (juce::Label* label : { &summary, &emptyMessage, &budget })
        useTextColour(*label);
    list.setRowHeight(30);
    list.setModel(this);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &historyChoice, &summary, &list, &emptyMessage, &budget, &undoButton, &redoButton })
        addAndMakeVisible(child);
    // Lets clicks pass through the empty-state message, which lies over the list.
    emptyMessage.setInterceptsMouseClicks(false, false);

    historyChoice.onChange = [this]
    {
        // Forces a rebuild on the next refresh even though identity and revision are unchanged;
        // all bits set is the never-shown value.
        shownRevision = ~std::uint64_t { 0 };
        refreshHistory();
    };
    undoButton.onClick = [this] { stepClicked(false); };
    redoButton.onClick = [this] { stepClicked(true); };
    setSize(500, 460);
    refreshHistory();
    // Polling keeps the panel current with edits made elsewhere, since the session is reached only
    // through the action.
    startTimerHz(5);
}

UndoHistoryPanel::~UndoHistoryPanel()
{
    stopTimer();
    // Detaches the model so the list no longer calls back into this panel while it is destroyed.
    list.setModel(nullptr);
}

void UndoHistoryPanel::stepClicked(bool redo)
{
    // Refreshes first so the enabled check reflects the session now, not the last tick. The
    // refresh after the step shows its result.
    refreshHistory();
    juce::TextButton& button = redo ? redoButton : undoButton;
    if (button.isEnabled() && actions.step)
        actions.step(redo);
    refreshHistory();
}

void UndoHistoryPanel::refreshHistory()
{
    // A missing session action counts the same as a closed project.
    const DocumentSession* session = actions.session ? actions.session() : nullptr;
    const bool shown = session != nullptr;
    const std::vector<std::string> undoLabels =
        shown ? session->undoStepLabels() : std::vector<std::string> {};
    const std::vector<std::string> redoLabels =
        shown ? session->redoStepLabels() : std::vector<std::string> {};

    // canStep, when given, can veto a step the history itself has.
    undoButton.setEnabled(shown && !undoLabels.empty() && (!actions.canStep || actions.canStep(false)));
    redoButton.setEnabled(shown && !redoLabels.empty() && (!actions.canStep || actions.canStep(true)));
    undoButton.setButtonText(buttonText("Undo", shown, undoLabels));
    redoButton.setButtonText(buttonText("Redo", shown, redoLabels));
    undoButton.setTooltip(undoButton.getButtonText());
    redoButton.setTooltip(redoButton.getButtonText());

    if (!shown)
    {
        rows.clear();
        list.updateContent();
        emptyMessage.setText("No open project.", juce::dontSendNotification);
        emptyMessage.setVisible(true);
        summary.setText({}, juce::dontSendNotification);
        // Resets the revision so a session that comes back is rebuilt even if its identity and
        // revision match the last ones shown.
        shownRevision = ~std::uint64_t { 0 };
        return;
    }
    // The buttons update on every call; the rows, summary and texts below change only when the
    // session or its revision changed.
    if (session->identity() == shownIdentity && session->revision() == shownRevision)
        return;
    shownIdentity = session->identity();
    shownRevision = session->revision();

    const bool redoMode = historyChoice.getSelectedId() == 2;
    // The rows are copies of the labels, so the list never reads the session.
    rows = redoMode ? redoLabels : undoLabels;
    list.setTitle(redoMode ? "Redo history, next edit first" : "Undo history, newest edit first");
    // Selection and scroll return to the first row because the rows may now describe different
    // steps.
    list.deselectAllRows();
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen(0);

    summary.setText(juce::String(undoLabels.size()) + " undo / " + juce::String(redoLabels.size()) + " redo",
                    juce::dontSendNotification);
    juce::String limits = "Up to " + juce::String(historyStepLimit) + " edits / " +
                          juce::String(historyMebibytes) +
                          " MiB history budget.\nHistory clears when this project closes.\n";
    // The last line becomes a release notice once the session reports dropped steps.
    limits += session->droppedSteps() > 0 ? "Older edits were released to stay within the budget."
                                          : "Next action first. Undo and Redo work one edit at a time.";
    budget.setText(limits, juce::dontSendNotification);
    emptyMessage.setText(redoMode ? "No edits to redo. Undo an edit to make it available here."
                                  : "No edits to undo yet. Completed edits appear here.",
                         juce::dontSendNotification);
    // The empty message shows over the list only while there are no rows.
    emptyMessage.setVisible(rows.empty());
    repaint();
}

void UndoHistoryPanel::timerCallback()
{
    refreshHistory();
}

int UndoHistoryPanel::getNumRows()
{
    return static_cast<int>(rows.size());
}

void UndoHistoryPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // Rows outside the cached labels draw nothing.
    if (row < 0 || row >= getNumRows())
        return;
    const juce::Colour background = opaquePaletteColour(palette::panel);
    g.fillAll(selected ? background.brighter(0.1f) : background);
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(13.0f));
    // Rows are numbered from 1, the first being the newest undo or the next redo step; the text is
    // inset 8 px on each side.
    g.drawText(juce::String(row + 1) + ". " +
                   juce::String::fromUTF8(rows[static_cast<std::size_t>(row)].c_str()),
               8, 0, std::max(0, width - 16), height, juce::Justification::centredLeft, true);
}

juce::String UndoHistoryPanel::getNameForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    return juce::String::fromUTF8(rows[static_cast<std::size_t>(row)].c_str());
}

juce::String UndoHistoryPanel::getTooltipForRow(int row)
{
    return getNameForRow(row);
}

void UndoHistoryPanel::resized()
{
    // Top down: the choice box at most 180 px wide, then the summary. From the bottom: two 90 px
    // buttons aligned right, then the 66 px budget text. The list takes the rest, with the empty
    // message inset 16 px over it.
    juce::Rectangle<int> area = getLocalBounds().reduced(12);
    historyChoice.setBounds(area.removeFromTop(28).withWidth(std::min(180, area.getWidth())));
    area.removeFromTop(8);
    summary.setBounds(area.removeFromTop(28));
    juce::Rectangle<int> buttons = area.removeFromBottom(30);
    redoButton.setBounds(buttons.removeFromRight(90));
    buttons.removeFromRight(8);
    undoButton.setBounds(buttons.removeFromRight(90));
    area.removeFromBottom(8);
    budget.setBounds(area.removeFromBottom(66));
    area.removeFromBottom(8);
    list.setBounds(area);
    emptyMessage.setBounds(area.reduced(16));
}

} // namespace quillvane::desktop

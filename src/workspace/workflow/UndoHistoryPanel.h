#pragma once

// The Undo History: the labels of the document's undo steps (newest first) or redo steps (next
// first), how many there are on each side and the limits of the history, with Undo and Redo
// buttons that step one edit at a time. Selecting a row changes nothing. The panel reaches the
// Workspace only through its actions, so it outlives a closed Workspace harmlessly.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
class DocumentSession;
} // namespace quillvane

namespace quillvane::desktop
{

class UndoHistoryPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    // Any of them may be empty.
    struct Actions
    {
        std::function<const DocumentSession*()> session; // null once the project window is gone
        std::function<bool(bool redo)> canStep;
        std::function<void(bool redo)> step;
    };

    explicit UndoHistoryPanel(Actions actions);
    ~UndoHistoryPanel() override;

    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getNameForRow(int row) override;
    juce::String getTooltipForRow(int row) override;

    void timerCallback() override;

    // Buttons, labels and rows up to date; the rows are rebuilt only when the document, its
    // revision or the history shown changed.
    void refreshHistory();

    Actions actions;
    juce::ComboBox historyChoice;
    juce::Label summary;
    juce::Label emptyMessage;
    juce::Label budget;
    juce::ListBox list;
    juce::TextButton undoButton { "Undo" };
    juce::TextButton redoButton { "Redo" };
    std::vector<std::string> rows;
    std::uint64_t shownIdentity = 0;
    std::uint64_t shownRevision = ~std::uint64_t { 0 };

private:
    void stepClicked(bool redo);
};

} // namespace quillvane::desktop

#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/panels/routing/RoutingRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The "Routing" panel: one row per track and per bus or return with its output and sends, a
// pop-up menu per row that sets the output, adds and edits sends and removes a bus or return,
// and buttons that add a bus or a return. It keeps no copy of the song: rows are read from the
// document when drawn and a menu remembers only the channel id, copies of its sends and the
// document identity, so a choice made after another project was opened does nothing. Every
// change is one undo step through the Workspace, whose edits refuse with their own texts.
// Message thread only.
class Workspace::RoutingEditor : public juce::Component, public juce::ListBoxModel
{
public:
    explicit RoutingEditor(Workspace& owner);
    ~RoutingEditor() override;

    // Shows or hides the listening-solo banner and refreshes the list.
    void sync();

    // The row's menu and, in item-id order (ids are 1-based positions), the action of every
    // entry. An empty menu for a row outside the list.
    [[nodiscard]] juce::PopupMenu rowMenu(int row, std::vector<RoutingAction>& actions) const;

    // What choosing `result` in a row menu does: nothing when the Workspace is gone, another
    // project was opened since the menu was built or the result is not an entry.
    static void chooseRowAction(juce::Component::SafePointer<Workspace> owner, const std::string& channelId,
                                const std::vector<RoutingAction>& actions, std::uint64_t identity,
                                int result);
    // The level dialog's Apply with the typed text, under the same conditions.
    static void applySendLevel(juce::Component::SafePointer<Workspace> owner, const std::string& channelId,
                               const Send& send, std::uint64_t identity, const juce::String& typed);

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    [[nodiscard]] juce::TextButton& addBusButton() noexcept { return busButton; }
    [[nodiscard]] juce::TextButton& addReturnButton() noexcept { return returnButton; }
    [[nodiscard]] juce::Label& soloBanner() noexcept { return banner; }
    [[nodiscard]] juce::ListBox& channelList() noexcept { return list; }
    // How often the Workspace asked the panel to follow the document.
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    Workspace& workspace;

private:
    static void showSendLevelDialog(Workspace& owner, const std::string& channelId, const Send& send);
    void addNode(bool isReturn);

    juce::TextButton busButton { "+ Bus" };
    juce::TextButton returnButton { "+ Return" };
    juce::Label banner;
    juce::ListBox list { "Routing channels" };
    int syncs = 0;
};

} // namespace quillvane::desktop

/*
 * Draws and drives the Routing panel. It has a list box whose rows are read from the song on every
 * paint, two buttons that add a bus or a return, and a banner shown while a listening solo is
 * active. A click on a row builds a pop-up menu and, alongside it, a vector of actions, then shows
 * the menu asynchronously. The callback carries the channel id, that vector and the document
 * identity, so chooseRowAction can drop a choice made after another project was opened or after
 * the Workspace was deleted. Song changes go through Workspace::edit. The send level dialog and
 * the listening solo are handled here rather than in applyRoutingAction.
 */
#include "workspace/panels/routing/RoutingEditor.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "shell/PaletteColours.h"
#include "shell/controls/NumberField.h"
#include "shell/controls/ThemedControls.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <memory>

namespace quillvane::desktop
{
namespace
{
// These values must agree with the banner bounds set in resized (y 40, height 36). With the banner
// visible, the list starts at 48 + 36 = 84 instead of 48.
constexpr int routeRowHeight = 36;
constexpr int listTop = 48;
constexpr int bannerHeight = 36;
} // namespace

Workspace::RoutingEditor::RoutingEditor(Workspace& owner)
    : workspace(owner)
{
    banner.setComponentID("routing.solo-status");
    banner.setName("Solo audition status");
    banner.setText(juce::String::fromUTF8("Solo audition active \xe2\x80\x94 temporary listening only.\n"
                                          "Not saved or included in exports or bounces."),
                   juce::dontSendNotification);
    // A minimum scale of 1 stops the label from squeezing its two lines horizontally to make them
    // fit.
    banner.setMinimumHorizontalScale(1.0f);
    setThemedColour(banner, juce::Label::textColourId, palette::warning);

    // The panel is its own ListBoxModel, so rows, painting and clicks all call back into this
    // object.
    list.setModel(this);
    list.setRowHeight(routeRowHeight);
    setThemedColour(list, juce::ListBox::backgroundColourId, palette::windowBackground);

    // false adds a bus and true adds a return. Both buttons go through addNode, so each press is a
    // single edit on the Workspace.
    busButton.onClick = [this] { addNode(false); };
    returnButton.onClick = [this] { addNode(true); };

    addAndMakeVisible(busButton);
    addAndMakeVisible(returnButton);
    // The banner starts hidden. sync shows it only while the engine reports a soloed channel.
    addChildComponent(banner);
    addAndMakeVisible(list);
}

Workspace::RoutingEditor::~RoutingEditor()
{
    // The model is detached before the members are destroyed, so the list cannot call back into
    // this object while it is being torn down.
    list.setModel(nullptr);
}

void Workspace::RoutingEditor::sync()
{
    // The counter is incremented on every call, whether or not anything changed.
    ++syncs;
    // Any soloed id shows the banner. The layout is redone only when visibility flips, because
    // resized moves the list down by bannerHeight.
    const bool soloing = !workspace.engine.soloAudition().empty();
    if (banner.isVisible() != soloing)
    {
        banner.setVisible(soloing);
        resized();
    }
    // Rows are read from the song itself, so updateContent picks up added or removed channels and
    // repaint redraws rows whose text changed.
    list.updateContent();
    list.repaint();
}

void Workspace::RoutingEditor::addNode(bool isReturn)
{
    // The id that addNamedRoutingNode returns is ignored here; the callback only changes the song.
    workspace.edit([isReturn](Song& song) { addNamedRoutingNode(song, isReturn); });
}

int Workspace::RoutingEditor::getNumRows()
{
    // This is the track count plus the bus and return count, the same index space that routingRow
    // uses.
    return static_cast<int>(routingRowCount(workspace.documentSession.song()));
}

void Workspace::RoutingEditor::paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                                                bool selected)
{
    const Song& song = workspace.documentSession.song();
    const RoutingRow channel = routingRow(song, row);
    // A row outside the song comes back with null sends and is left undrawn.
    if (channel.sends == nullptr)
        return;
    // A selected row gets a translucent accent. Other rows alternate two opaque colours by parity:
    // row 0 uses the window background, row 1 the panel colour.
    if (selected)
        g.fillAll(opaquePaletteColour(palette::accent).withAlpha(0.3f));
    else
        g.fillAll(opaquePaletteColour(row % 2 == 0 ? palette::windowBackground : palette::panel));

    // The columns are fixed: name at x 8, output at x 204, and sends from x 410 up to 10 px short
    // of the right edge. The max keeps the sends width at 0 in a narrow panel; for example, width
    // 300 gives 0 instead of -120.
    drawPanelText(g, toJuceString(channel.name), { 8, 0, 190, height }, 12.0f);
    drawPanelText(g, toJuceString(routingOutputText(song, channel.outputTarget)), { 204, 0, 200, height },
                  12.0f);
    drawPanelText(g, toJuceString(routingSendsText(song, *channel.sends)),
                  { 410, 0, std::max(0, width - 420), height }, 11.0f);
    // Only buses and returns are looked up in the solo list. The tag is drawn over the right end
    // of the sends column, starting 110 px in from the edge.
    if (channel.isNode)
    {
        const std::vector<std::string> soloed = workspace.engine.soloAudition();
        if (std::find(soloed.begin(), soloed.end(), channel.channelId) != soloed.end())
            drawPanelText(g, "LISTEN SOLO", { std::max(0, width - 110), 0, 104, height }, 10.0f);
    }
}

juce::PopupMenu Workspace::RoutingEditor::rowMenu(int row, std::vector<RoutingAction>& actions) const
{
    // actions is cleared first, so this menu's item ids, which are 1-based positions in it, start
    // at 1.
    actions.clear();
    juce::PopupMenu menu;
    const Song& song = workspace.documentSession.song();
    const RoutingRow channel = routingRow(song, row);
    if (channel.sends == nullptr)
        return menu;
    // Each entry appends its action and takes the new vector size as its item id, so id n always
    // maps to actions[n - 1]. JUCE reports a dismissed menu as 0, so no entry may use 0.
    const auto add = [&actions](juce::PopupMenu& into, const juce::String& text, RoutingActionKind kind,
                                std::string target, std::optional<Send> send = {})
    {
        actions.push_back({ kind, std::move(target), std::move(send) });
        into.addItem(static_cast<int>(actions.size()), text);
    };

    // An empty target stands for the master output.
    add(menu, "Output to master", RoutingActionKind::output, {});
    // Every bus or return except the row's own channel gets a submenu, so a channel is never
    // offered as its own output or send target.
    for (const RoutingNode& node : song.routingNodes)
    {
        if (node.id == channel.channelId)
            continue;
        juce::PopupMenu sub;
        add(sub, "Use as output", RoutingActionKind::output, node.id);
        add(sub, "Add post-fader send", RoutingActionKind::addPostSend, node.id);
        add(sub, "Add pre-fader send", RoutingActionKind::addPreSend, node.id);
        menu.addSubMenu(toJuceString(node.name), sub);
    }
    // Sidechain targets are listed tracks first, then buses and returns, again skipping the row's
    // own channel.
    juce::PopupMenu sidechain;
    for (const Track& track : song.tracks)
        if (track.id != channel.channelId)
            add(sidechain, toJuceString(track.name), RoutingActionKind::addSidechain, track.id);
    for (const RoutingNode& node : song.routingNodes)
        if (node.id != channel.channelId)
            add(sidechain, toJuceString(node.name), RoutingActionKind::addSidechain, node.id);
    menu.addSubMenu("Sidechain detector only", sidechain);
    // Copied now: the list is the document's and may be replaced before a choice is made.
    const std::vector<Send> sends = *channel.sends;
    // Each send gets a submenu numbered from 1. Every entry in it carries a copy of that send,
    // which applyRoutingAction later passes to updateSend, or whose id it passes to removeSend.
    for (std::size_t i = 0; i < sends.size(); ++i)
    {
        const Send& send = sends[i];
        juce::PopupMenu sub;
        add(sub, "Edit send level", RoutingActionKind::editLevel, {}, send);
        add(sub, send.enabled ? "Disable" : "Enable", RoutingActionKind::toggleEnabled, {}, send);
        add(sub, send.preFader ? "Switch to post-fader" : "Switch to pre-fader",
            RoutingActionKind::togglePreFader, {}, send);
        add(sub, "Remove send", RoutingActionKind::removeSend, {}, send);
        menu.addSubMenu("Send " + juce::String(static_cast<int>(i + 1)), sub);
    }
    // Solo and removal are offered only for buses and returns. The solo entry's text reflects the
    // solo state at the moment the menu is built.
    if (channel.isNode)
    {
        add(menu,
            workspace.isRoutingSoloed(channel.channelId) ? "Clear listening Solo (not saved/exported)"
                                                         : "Listen Solo (not saved/exported)",
            RoutingActionKind::listenSolo, {});
        add(menu, "Remove bus / return", RoutingActionKind::removeNode, {});
    }
    return menu;
}

void Workspace::RoutingEditor::listBoxItemClicked(int row, const juce::MouseEvent&)
{
    // Clicks do nothing while editing is not allowed.
    if (!workspace.editingAllowed())
        return;
    std::vector<RoutingAction> actions;
    juce::PopupMenu menu = rowMenu(row, actions);
    // An empty action list means the row lies outside the song.
    if (actions.empty())
        return;
    menu.setLookAndFeel(&workspace.getLookAndFeel());
    // Only the channel id, the action copies and the identity enter the callback, because the row
    // index may name another channel by the time a choice is made. The SafePointer becomes null if
    // the Workspace is deleted.
    const std::string channelId = routingRow(workspace.documentSession.song(), row).channelId;
    const std::uint64_t identity = workspace.documentSession.identity();
    juce::Component::SafePointer<Workspace> owner(&workspace);
    // The row rectangle, relative to the list, is converted to screen coordinates so the menu
    // opens beside the clicked row.
    const juce::Rectangle<int> rowArea = list.localAreaToGlobal(list.getRowPosition(row, true));
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(rowArea),
                       [owner, channelId, actions = std::move(actions), identity](int result)
                       { chooseRowAction(owner, channelId, actions, identity, result); });
}

void Workspace::RoutingEditor::chooseRowAction(juce::Component::SafePointer<Workspace> owner,
                                               const std::string& channelId,
                                               const std::vector<RoutingAction>& actions,
                                               std::uint64_t identity, int result)
{
    // A result of 0 means the menu was dismissed. A result above the action count matches no
    // entry.
    if (owner == nullptr || result < 1 || result > static_cast<int>(actions.size()))
        return;
    Workspace& ws = *owner;
    // A changed identity means another project is now open, so the stored channel id and send
    // copies no longer apply.
    if (ws.documentSession.identity() != identity)
        return;
    // Item id n is actions[n - 1]; for example, result 1 is always "Output to master".
    const RoutingAction& action = actions[static_cast<std::size_t>(result - 1)];
    // The listening solo is toggled on the Workspace directly and never goes through edit.
    if (action.kind == RoutingActionKind::listenSolo)
    {
        ws.toggleRoutingSolo(channelId);
        return;
    }
    if (action.kind == RoutingActionKind::editLevel)
    {
        // Only the entries inside a send's submenu carry a send; an editLevel action without one
        // does nothing.
        if (action.send.has_value())
            ws.attempt([&] { showSendLevelDialog(ws, channelId, *action.send); });
        return;
    }
    // Every other kind becomes one song edit. applyRoutingAction throws when a send-based action
    // has no send.
    ws.edit([&](Song& song) { applyRoutingAction(song, channelId, action); });
}

void Workspace::RoutingEditor::showSendLevelDialog(Workspace& owner, const std::string& channelId,
                                                   const Send& send)
{
    // The field starts at the current level in decibels; for example, gain 0.5 shows as "-6.0".
    const juce::String initial = toJuceString(sendLevelFieldText(send.level));
    // The identity is captured now, and applySendLevel checks it again after Apply is pressed.
    const std::uint64_t identity = owner.documentSession.identity();
    juce::Component::SafePointer<Workspace> ownerPointer(&owner);
    // The field is read in the dialog's own callback, before the dialog deletes itself; a
    // headless answer without a window applies the level the field started with.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
    owner.askUser(
        [&owner, shown, initial]
        {
            auto dialog = std::make_unique<juce::AlertWindow>(
                "Send level", "Enter gain in dB (-60 to +6). -60 silences the send.",
                juce::MessageBoxIconType::NoIcon, &owner);
            dialog->addTextEditor("gain", initial);
            // No shortcut keys: Escape dismisses like Cancel, Return does nothing.
            dialog->addButton("Apply", 1);
            // Apply reports 1 and Cancel reports 0. Only 1 goes on to applySendLevel.
            dialog->addButton("Cancel", 0);
            *shown = dialog.get();
            return dialog;
        },
        [ownerPointer, shown, initial, channelId, send, identity](int result)
        {
            if (result != 1)
                return;
            // With no dialog, the text the field started with is applied, so the level is written
            // back unchanged.
            const juce::String typed = *shown != nullptr ? (*shown)->getTextEditorContents("gain") : initial;
            applySendLevel(ownerPointer, channelId, send, identity, typed);
        });
}

void Workspace::RoutingEditor::applySendLevel(juce::Component::SafePointer<Workspace> owner,
                                              const std::string& channelId, const Send& send,
                                              std::uint64_t identity, const juce::String& typed)
{
    // The same guards as chooseRowAction apply: a deleted Workspace or a changed identity drops
    // the typed value.
    if (owner == nullptr)
        return;
    Workspace& ws = *owner;
    if (ws.documentSession.identity() != identity)
        return;
    ws.attempt(
        [&]
        {
            // The accepted range, -60 to +6 dB, is the same one the dialog text states.
            const double decibels = readNumberText(typed, "send level", -60.0, 6.0);
            Send edited = send;
            // -60 dB becomes gain 0; for example, -6 dB becomes about 0.501.
            edited.level = sendLevelFromDecibels(decibels);
            // The send copied when the menu was built names which send updateSend replaces with
            // the edited copy.
            ws.edit([&](Song& song) { updateSend(song, channelId, send, edited); });
        });
}

void Workspace::RoutingEditor::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    // The heading starts at x 234, just right of the two buttons, which end at x 220.
    drawPanelText(g, "ROUTING / Select a channel to edit its output and sends",
                  { 234, 10, getWidth() - 246, 24 }, 12.0f);
}

void Workspace::RoutingEditor::resized()
{
    const int width = getWidth();
    busButton.setBounds(12, 8, 100, 28);
    returnButton.setBounds(120, 8, 100, 28);
    banner.setBounds(12, 40, std::max(0, width - 24), bannerHeight);
    // The list moves below the banner only while the banner is visible.
    const int top = banner.isVisible() ? listTop + bannerHeight : listTop;
    list.setBounds(0, top, width, std::max(0, getHeight() - top));
    // The rows are refreshed and redrawn for the new bounds.
    list.updateContent();
    list.repaint();
}

} // namespace quillvane::desktop

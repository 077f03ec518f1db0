// The application-wide shortcut keys. They are no key bindings of their own: a shortcut turns
// into the same main-menu command a menu choice sends, so it meets the same gate and the same
// guard. They keep out of the way of typing (a text field, an open label or value editor, a
// held slider, the live keyboard, a dialog or a chooser keeps the keys), and a held key fires
// once per press rather than once per auto-repeat, except the zoom keys, which repeat.

#include "workspace/commands/ShortcutKeys.h"
#include "workspace/core/Workspace.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "shell/TextEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>

namespace quillvane::desktop
{

namespace
{

// Zoom command ids, the only choices returned with repeats set, so holding the key keeps zooming.
constexpr int zoomIn = 3053;
constexpr int zoomOut = 3054;

bool isOrInside(const juce::Component* focus, const juce::Component& area)
{
    return focus != nullptr && (focus == &area || area.isParentOf(focus));
}

} // namespace

// Ctrl combinations are settled first, then F1, and every remaining key only while the timeline
// has focus.
ShortcutChoice shortcutFor(const juce::KeyPress& key, bool timelineFocus)
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isAltDown())
        return {};
    const int code = key.getKeyCode();
    // These keys are tested by code alone, never as characters, so their codes cannot be taken for
    // a printable key.
    const bool special = code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey ||
                         code == juce::KeyPress::F1Key || code == juce::KeyPress::F2Key ||
                         code == juce::KeyPress::numberPadAdd || code == juce::KeyPress::numberPadSubtract;
    // Letters fold to lower case so Shift does not change the character tested; Shift is judged
    // separately.
    int ch = !special && code >= 0 && code < 128 ? code : 0;
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    const bool shift = modifiers.isShiftDown();

    if (modifiers.isCtrlDown())
    {
        // Ctrl with Home, End, F1, F2 or a keypad key gives nothing.
        if (special)
            return {};
        if (ch == 'e')
            return { shift ? command::exportStems : command::exportSong };
        if (ch == 'l' && timelineFocus)
            return { shift ? command::editLoopRange : command::loopSelectedClips };
        // Every Ctrl+Shift key other than E, and L with the timeline focused, stops here.
        if (shift)
            return {};
        if (ch == 'i')
            return { command::importAudioOrMidi };
        if (ch == ',')
            return { command::audioSettings };
        if (ch == '0' && timelineFocus)
            return { command::fitSong };
        return {};
    }
    if (code == juce::KeyPress::F1Key && !shift)
        return { command::keyboardShortcuts };
    if (!timelineFocus)
        return {};
    // Tested before the Shift refusal, so a + typed with Shift on the main keyboard still zooms
    // in.
    if (ch == '+' || ch == '=')
        return { zoomIn, true };
    if (shift)
        return {};
    if (ch == 'l')
        return { command::loopPlayback };
    if (ch == '-')
        return { zoomOut, true };
    if (code == juce::KeyPress::homeKey)
        return { command::goToStart };
    if (code == juce::KeyPress::endKey)
        return { command::goToEnd };
    if (code == juce::KeyPress::F2Key)
        return { command::renameTrack };
    if (code == juce::KeyPress::numberPadAdd)
        return { zoomIn, true };
    if (code == juce::KeyPress::numberPadSubtract)
        return { zoomOut, true };
    return {};
}

bool Workspace::handleShortcutKey(const juce::KeyPress& key, bool timelineFocus)
{
    const juce::Component* focus = juce::Component::getCurrentlyFocusedComponent();

    // The key counts only when focus lies in the Workspace or in one of its dock panels.
    bool inside = isOrInside(focus, *this);
    for (const auto& panel : dockPanels)
        inside = inside || (panel != nullptr && isOrInside(focus, *panel));

    bool typing = false;
    // Any TextEditor among the focused component and its ancestors counts as typing.
    for (const juce::Component* c = focus; c != nullptr && !typing; c = c->getParentComponent())
        typing = dynamic_cast<const juce::TextEditor*>(c) != nullptr;

    const bool live = isOrInside(focus, keyboardPanel);

    bool busy = !editingAllowed() || fileChooserOpen ||
                juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 ||
                isTextEntryActive(*this);
    for (const auto& panel : dockPanels)
        busy = busy || (panel != nullptr && isTextEntryActive(*panel));

    // Returning false leaves the key to the focused component.
    if (!inside || typing || live || busy || key.getModifiers().isAltDown())
        return false;

    const auto choice = shortcutFor(key, timelineFocus);
    if (choice.commandId == 0)
        return false;
    if (!choice.repeats)
    {
        const int code = key.getKeyCode();
        // keyHeldQuery, when set, replaces JUCE's key state. A key that is down and already in
        // pressedKeys is an auto-repeat, swallowed by returning true without firing; a key
        // reported as not down fires without being recorded.
        const bool held = keyHeldQuery ? keyHeldQuery(code) : juce::KeyPress::isKeyCurrentlyDown(code);
        if (held && !pressedKeys.insert(code).second)
            return true;
    }
    // A set shortcutCommandSink takes the command instead of the main-menu dispatcher.
    if (shortcutCommandSink)
        shortcutCommandSink(choice.commandId);
    else
        performMainMenuCommand(choice.commandId);
    return true;
}

bool Workspace::keyStateChanged(bool)
{
    for (auto it = pressedKeys.begin(); it != pressedKeys.end();)
    {
        const bool held = keyHeldQuery ? keyHeldQuery(*it) : juce::KeyPress::isKeyCurrentlyDown(*it);
        // Released keys leave pressedKeys, so their next press fires again.
        it = held ? std::next(it) : pressedKeys.erase(it);
    }
    // Returning false does not consume the key-state change.
    return false;
}

// Focus changes prune the set as well, so a key let go while focus was elsewhere does not stay
// marked as held.
void Workspace::focusGained(FocusChangeType)
{
    (void)keyStateChanged(false);
}

void Workspace::focusOfChildComponentChanged(FocusChangeType)
{
    (void)keyStateChanged(false);
}

// The loop ruler counts only when it holds focus itself, the timeline also when a child of it
// does, and so does focus in a track header.
bool Workspace::timelineHasFocus() const
{
    const juce::Component* focus = juce::Component::getCurrentlyFocusedComponent();
    return (timeline != nullptr && isOrInside(focus, *timeline)) ||
           (loopRuler != nullptr && focus == loopRuler.get()) || focusInTrackHeader(*this);
}

} // namespace quillvane::desktop

#pragma once

namespace juce
{
class KeyPress;
} // namespace juce

namespace quillvane::desktop
{

// What an application shortcut key asks for: a main-menu command id (0: the key is not a
// shortcut), and whether auto-repeat fires it again (the zoom keys) or only a new press does.
struct ShortcutChoice
{
    int commandId = 0;
    bool repeats = false;

    bool operator==(const ShortcutChoice&) const = default;
};

// The application shortcut map: Ctrl+I, Ctrl+E, Ctrl+Shift+E, Ctrl+, and F1 anywhere; with the
// timeline focused also Ctrl+L, Ctrl+Shift+L, Ctrl+0, L, +, =, -, the keypad's + and -, Home, End
// and F2. Alt never makes a shortcut (it belongs to the menu bar), nor do the other Ctrl+Shift
// combinations. Every other key is left to the focused editor.
[[nodiscard]] ShortcutChoice shortcutFor(const juce::KeyPress& key, bool timelineFocus);

} // namespace quillvane::desktop

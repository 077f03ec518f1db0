// The application shortcut map as a table: which key, with which modifiers, with or without the
// timeline's focus, names which command, and which of them repeat.

#include "workspace/commands/ShortcutKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace quillvane::desktop
{

// The test runs a table of cases, building a juce::KeyPress from each case's key code and modifier
// flags and asking shortcutFor for a choice, with or without timeline focus. Each case's expected
// choice holds a command id and a repeats flag, and an empty choice means the key is not a
// shortcut. SCOPED_TRACE labels any failure with the case name. The table shows that letter case
// does not matter, and that '+', '=', Shift+= and keypad + all give the same repeating command, as
// do '-' and keypad -. Timeline keys give nothing without focus, and an Alt or an unlisted extra
// modifier cancels a shortcut.
TEST(ShortcutKeysTest, EachKeyNamesItsCommandOnlyWhereItApplies)
{
    const int ctrl = juce::ModifierKeys::ctrlModifier;
    const int shift = juce::ModifierKeys::shiftModifier;
    const int alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        const char* what;
        int key;
        int modifiers;
        bool timeline;
        ShortcutChoice expected;
    };
    const Case cases[] = {
        { "Ctrl+E", 'E', ctrl, false, { 1007 } },
        { "Ctrl+e", 'e', ctrl, true, { 1007 } },
        { "Ctrl+Shift+E", 'E', ctrl | shift, false, { 1011 } },
        { "Ctrl+I", 'I', ctrl, false, { 1060 } },
        { "Ctrl+,", ',', ctrl, false, { 6001 } },
        { "Ctrl+L with the timeline", 'L', ctrl, true, { 5510 } },
        { "Ctrl+Shift+L with the timeline", 'L', ctrl | shift, true, { 5513 } },
        { "Ctrl+0 with the timeline", '0', ctrl, true, { 5511 } },
        { "F1", juce::KeyPress::F1Key, 0, false, { 7003 } },
        { "F1 with the timeline", juce::KeyPress::F1Key, 0, true, { 7003 } },
        { "L with the timeline", 'L', 0, true, { 5009 } },
        { "+ with the timeline", '+', 0, true, { 3053, true } },
        { "= with the timeline", '=', 0, true, { 3053, true } },
        { "Shift+= with the timeline", '=', shift, true, { 3053, true } },
        { "keypad + with the timeline", juce::KeyPress::numberPadAdd, 0, true, { 3053, true } },
        { "- with the timeline", '-', 0, true, { 3054, true } },
        { "keypad - with the timeline", juce::KeyPress::numberPadSubtract, 0, true, { 3054, true } },
        { "Home with the timeline", juce::KeyPress::homeKey, 0, true, { 5005 } },
        { "End with the timeline", juce::KeyPress::endKey, 0, true, { 5008 } },
        { "F2 with the timeline", juce::KeyPress::F2Key, 0, true, { 4003 } },
        // Not shortcuts.
        { "Ctrl+Shift+I", 'I', ctrl | shift, true, {} },
        { "Ctrl+Shift+0", '0', ctrl | shift, true, {} },
        { "Ctrl+Shift+,", ',', ctrl | shift, true, {} },
        { "Shift+F1", juce::KeyPress::F1Key, shift, true, {} },
        { "Alt+E", 'E', alt, true, {} },
        { "Ctrl+Alt+E", 'E', ctrl | alt, true, {} },
        { "Alt+F1", juce::KeyPress::F1Key, alt, true, {} },
        { "Ctrl+F1", juce::KeyPress::F1Key, ctrl, true, {} },
        { "Ctrl+Home", juce::KeyPress::homeKey, ctrl, true, {} },
        { "Ctrl+L without the timeline", 'L', ctrl, false, {} },
        { "Ctrl+0 without the timeline", '0', ctrl, false, {} },
        { "L without the timeline", 'L', 0, false, {} },
        { "Home without the timeline", juce::KeyPress::homeKey, 0, false, {} },
        { "End without the timeline", juce::KeyPress::endKey, 0, false, {} },
        { "F2 without the timeline", juce::KeyPress::F2Key, 0, false, {} },
        { "+ without the timeline", '+', 0, false, {} },
        { "Shift+L with the timeline", 'L', shift, true, {} },
        { "Shift+- with the timeline", '-', shift, true, {} },
        { "Shift+Home with the timeline", juce::KeyPress::homeKey, shift, true, {} },
        { "E with the timeline", 'E', 0, true, {} },
        { "Ctrl+S", 'S', ctrl, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto choice =
            shortcutFor(juce::KeyPress(c.key, juce::ModifierKeys(c.modifiers), 0), c.timeline);
        EXPECT_EQ(choice.commandId, c.expected.commandId);
        EXPECT_EQ(choice.repeats, c.expected.repeats);
    }
}

} // namespace quillvane::desktop

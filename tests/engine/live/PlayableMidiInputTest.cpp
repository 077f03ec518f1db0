/*
 * Checks choosePlayableMidiInput over a table of device lists, each entry a name and an
 * identifier. It must return the identifier of the single keyboard-like input, or empty when there
 * is none or more than one. DAW ports, control surfaces and a keyboard's second port don't count,
 * and a device listed twice counts once. An entry without an identifier is skipped, and daw inside
 * a longer word doesn't exclude a name.
 */
#include "engine/live/PlayableMidiInput.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(PlayableMidiInput, ChoosesTheOnlyKeyboardLikeInput)
{
    const struct
    {
        const char* what;
        std::vector<MidiInputDevice> devices;
        std::string chosen;
    } cases[] = {
        { "nothing listed", {}, "" },
        { "one keyboard", { { "Dawn Keys", "k" } }, "k" },
        { "a DAW port beside a keyboard",
          { { "Launchkey 49 MIDI In", "k" }, { "LKMK3 DAW Port", "d" } },
          "k" },
        { "a keyboard's second port", { { "MIDIIN2 (Launchkey Mini)", "m" } }, "" },
        { "a second port named with spaces", { { "Launchkey Mini Port 2", "m" }, { "Piano", "p" } }, "p" },
        { "a numbered keyboard port that is not the second", { { "Launchkey Mini MIDI 2", "m" } }, "m" },
        { "two keyboards", { { "Piano", "p" }, { "Synth", "s" } }, "" },
        { "a control surface alone", { { "Mackie Control", "c" } }, "" },
        { "other surfaces", { { "HUI", "h" }, { "Pad InControl", "i" }, { "Synth", "s" } }, "s" },
        { "one device listed twice", { { "Piano", "p" }, { "Piano", "p" } }, "p" },
        { "no identifier", { { "Piano", "" }, { "Synth", "s" } }, "s" },
        { "a word that only contains daw", { { "Dawn Keys", "k" }, { "DAW", "d" } }, "k" },
        { "an upper-case name", { { "ÉTUDE-DAW", "e" } }, "" },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(choosePlayableMidiInput(entry.devices), entry.chosen) << entry.what;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

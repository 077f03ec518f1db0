/*
 * Picks the one playable MIDI input from a device list. Each name is lowercased and tested against
 * control-surface words and one keyboard family's second-port pattern, and matching ports are
 * skipped. Among the rest, an identifier is returned only when no different identifier follows it.
 */
#include "engine/live/PlayableMidiInput.h"

#include <juce_core/juce_core.h>

namespace quillvane
{

namespace
{

const juce::String separators(" -_()[]");

// Matches whole tokens only, so "mackie control" counts as a control surface while "dawson keys"
// does not.
bool controlSurfacePort(const juce::String& lowerName)
{
    juce::StringArray tokens;
    tokens.addTokens(lowerName, separators, "");
    for (const juce::String& token : tokens)
        if (token == "daw" || token == "hui" || token == "mackie" || token == "incontrol")
            return true;
    return false;
}

// Keyboards of this family list a second port for their DAW mode next to the playable one.
bool secondKeyboardPort(const juce::String& lowerName)
{
    if (!lowerName.contains("launchkey") && !lowerName.contains("lkmk"))
        return false;
    // Stripping the separators lets "MIDI In 2", "midi-in-2" and "Port 2" all reduce to the
    // compact forms checked next.
    const juce::String compact = lowerName.removeCharacters(separators);
    return compact.contains("midiin2") || compact.contains("port2");
}

} // namespace

std::string choosePlayableMidiInput(const std::vector<MidiInputDevice>& devices)
{
    std::string choice;
    for (const MidiInputDevice& device : devices)
    {
        if (device.identifier.empty())
            continue;
        const juce::String lowerName = juce::String::fromUTF8(device.name.c_str()).toLowerCase();
        if (controlSurfacePort(lowerName) || secondKeyboardPort(lowerName))
            continue;
        // A second distinct identifier makes the choice ambiguous, so the result is empty. A
        // repeated identifier passes and is chosen again.
        if (!choice.empty() && choice != device.identifier)
            return {};
        choice = device.identifier;
    }
    return choice;
}

} // namespace quillvane

/*
 * Checks a project's plug-in slot at each step of a load and throws std::runtime_error with the
 * user's text on any refusal. Loading calls them in this order: the slot state, then the
 * description, before any module is made. After the instance exists, it checks the instance's
 * support for the slot, restores the preset, and finally checks the latency once the instance has
 * been prepared.
 */
#include "engine/graph/PluginSlotChecks.h"

#include "instruments/DisplayNames.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginPresence.h"
#include "project/text/Base64Checks.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::size_t maximumDescriptorBytes = 1'048'576;
// The Base64 length of exactly 16 MiB: anything longer cannot be a slot's state.
constexpr std::size_t maximumPresetCharacters = 22'369'624;

} // namespace

void checkArrangementSlotState(const PluginState& state, bool instrumentSlot)
{
    // Either a wrong instrument flag or an oversized descriptor refuses the slot, with the same
    // message.
    if (state.instrument != instrumentSlot || state.description.size() > maximumDescriptorBytes)
        throw std::runtime_error("Invalid arrangement plug-in slot: " + pluginDisplayName(state));
}

juce::PluginDescription arrangementPluginDescription(const PluginState& state)
{
    // Only these two format strings pass. Any other outside format is refused before its
    // descriptor text is looked at.
    if (state.format != "VST3" && state.format != "AudioUnit")
        throw std::runtime_error(
            "Streaming supports Quillvane instruments and effects, VST3 and Audio Unit v2 plug-ins.");
    // Size, NUL and structure first, so that no parser sees comments, declarations or deep trees.
    checkPluginDescriptorText(state.description);

    const auto identityError = [&state]
    { return std::runtime_error("Invalid arrangement plug-in identity: " + pluginDisplayName(state)); };
    juce::PluginDescription description;
    const auto xml = juce::parseXML(juce::String::fromUTF8(state.description.c_str()));
    if (xml == nullptr || !description.loadFromXml(*xml))
        throw identityError();
    // The parsed description must name exactly the identifier and format stored beside it, so a
    // descriptor cannot point the load at a different plug-in.
    if (description.fileOrIdentifier.toStdString() != state.identifier ||
        description.pluginFormatName.toStdString() != state.format)
        throw identityError();
    // The returned description carries the module path resolved for the slot, not the path saved
    // in the descriptor.
    description.fileOrIdentifier = juce::String::fromUTF8(resolvePluginModulePath(state).c_str());
    return description;
}

void checkArrangementSlotSupport(juce::AudioPluginInstance& instance, bool instrumentSlot,
                                 const std::string& name)
{
    const auto description = instance.getPluginDescription();
    // An effect slot refuses an instrument. An instrument slot refuses an effect, and also an
    // instrument that does not accept MIDI.
    if (description.isInstrument != instrumentSlot || (instrumentSlot && !instance.acceptsMidi()))
        throw std::runtime_error("Plug-in does not support its arrangement slot: " + name);
}

void restoreArrangementPreset(juce::AudioPluginInstance& instance, const PluginState& state)
{
    const std::string& text = state.state;
    // The size bound comes before any decoding. An empty text then leaves the instance with its
    // own defaults.
    if (text.size() > maximumPresetCharacters)
        throw std::runtime_error("Arrangement plug-in preset exceeds 16 MiB.");
    if (text.empty())
        return;
    try
    {
        // Canonical Base64 only: it decodes, within 16 MiB, and encodes back to the same text.
        (void)pluginStateBase64Size(text);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error("Corrupt arrangement plug-in preset: " + pluginDisplayName(state));
    }
    juce::MemoryOutputStream bytes;
    if (!juce::Base64::convertFromBase64(bytes, juce::StringRef(text.c_str())))
        throw std::runtime_error("Corrupt arrangement plug-in preset: " + pluginDisplayName(state));
    // The decoded bytes are within 16 MiB after the check above, so their size fits the int this
    // call takes.
    instance.setStateInformation(bytes.getData(), static_cast<int>(bytes.getDataSize()));
}

void checkArrangementLatency(int latencySamples, double rate)
{
    // Example: at 48000 Hz the bound is 480000 samples; 480001 is refused, and so is any negative
    // report.
    if (latencySamples < 0 || static_cast<double>(latencySamples) > std::floor(10.0 * rate))
        throw std::runtime_error("Arrangement plug-in reports unsupported latency.");
}

} // namespace quillvane

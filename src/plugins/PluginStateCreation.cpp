/*
 * Builds the PluginState for a new slot from a catalog entry, on the message thread only. A
 * built-in entry becomes an instrument state or a stock effect state, chosen by identifier prefix;
 * it is prepared once and its state captured. An outside entry must pass checks in order: recovery
 * switch, host, format, catalog status, descriptor text, parsed identity, slot kind and collection
 * row. It is then loaded at a trial rate and block size inside a PluginLoadScope, and its state is
 * captured into a slot with a fresh random id.
 */
#include "plugins/PluginStateCreation.h"

#include "instruments/BuiltinProcessorCreation.h"
#include "instruments/BuiltinSoundStates.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/ChannelStrip.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginLoading.h"
#include "plugins/RandomUuid.h"
#include "plugins/VST3ModuleDiscovery.h"

#include <stdexcept>
#include <string_view>

namespace quillvane
{
namespace
{

// The trial rate and block size are used only for the throwaway prepare and instance creation
// here.
constexpr double trialSampleRate = 44100.0;
constexpr int trialBlockSize = 512;

bool startsWith(const std::string& text, std::string_view prefix)
{
    // compare(0, n, prefix) returns 0 only when text begins with prefix, so text shorter than the
    // prefix fails.
    return text.compare(0, prefix.size(), prefix) == 0;
}

PluginState createBuiltinState(const PluginCatalogEntry& entry, bool instrumentSlot)
{
    constexpr std::string_view instrumentPrefix = "quillvane.instrument.";
    constexpr std::string_view effectPrefix = "quillvane.stock.";
    PluginState state;
    // The prefix must fit the slot. For example, "quillvane.stock.x" in an instrument slot throws.
    // Only the part after the prefix is passed on.
    if (instrumentSlot && startsWith(entry.identifier, instrumentPrefix))
        state = makeBuiltinInstrumentState(entry.identifier.substr(instrumentPrefix.size()), "");
    else if (!instrumentSlot && startsWith(entry.identifier, effectPrefix))
        state = makeStockEffectState(entry.identifier.substr(effectPrefix.size()));
    else
        throw std::invalid_argument("The selected Quillvane sound does not support this slot.");
    // The processor is prepared before the capture so the state reflects an initialised processor.
    // Resources are released once the state is taken.
    const auto processor = createBuiltinProcessor(state);
    prepareChannelStrip(*processor, instrumentSlot, trialSampleRate, false);
    state = capturePluginState(*processor, std::move(state));
    processor->releaseResources();
    return state;
}

// Releases a prepared instance's resources however its use ends.
struct ReleaseOnExit
{
    // Holds a reference only, so the instance must outlive this guard.
    juce::AudioPluginInstance& instance;
    ~ReleaseOnExit() { instance.releaseResources(); }
};

} // namespace

PluginState createPluginState(const std::unique_ptr<PluginHost>& host, const PluginCatalogEntry& entry,
                              bool instrumentSlot)
{
    requireMainThread();
    // Kind 1 entries with either sampler identifier are refused here before the built-in path is
    // tried.
    if (entry.format == "Quillvane" && entry.kind == 1 &&
        (entry.identifier == "quillvane.sampler.melodic" || entry.identifier == "quillvane.sampler.drumrack"))
        throw std::invalid_argument("Load the native sampler through a Quillvane instrument slot; it stores "
                                    "portable sample state in the project.");
    if (entry.format == "Quillvane")
        return createBuiltinState(entry, instrumentSlot);

    if (!outsidePluginsEnabled())
        throw std::runtime_error("Outside plug-ins are turned off for this recovery session. Restart "
                                 "Quillvane normally to use them.");
    if (host == nullptr)
        throw std::logic_error("No plug-in host to load outside plug-ins with.");
    auto& formats = host->formats();
    // The result is discarded. The call is made only so that an unregistered format throws before
    // any other work.
    static_cast<void>(findPluginFormat(formats, entry.format));

    const CollectionPlugin* row = findCollectionPlugin(entry.identifier);
    const std::string modulePath = row != nullptr
                                       ? collectionPluginsFolder()
                                             .getChildFile(juce::String::fromUTF8(row->fileName.c_str()))
                                             .getFullPathName()
                                             .toStdString()
                                       : entry.identifier;

    // A failed, wrong-architecture or missing entry is refused with its own status text when it
    // has one.
    if (entry.status == PluginCatalogStatus::scanFailed ||
        entry.status == PluginCatalogStatus::wrongArchitecture ||
        entry.status == PluginCatalogStatus::missing)
        throw std::runtime_error(entry.statusMessage.empty()
                                     ? "This plug-in is unavailable. Rescan it in Plug-in Manager."
                                     : entry.statusMessage);
    if (entry.descriptionXml.empty())
        throw std::runtime_error(
            "This plug-in has not been scanned yet. Open Tools > Scan VST3 plug-ins, then add it "
            "from the scanned list. Scanning runs in the background.");
    checkPluginDescriptorText(entry.descriptionXml);

    juce::PluginDescription description;
    const auto parsed = juce::parseXML(juce::String::fromUTF8(entry.descriptionXml.c_str()));
    // Four identity checks: the XML parses, the format matches, the module path matches, and the
    // identifier string JUCE derives equals the catalog's classIdentifier.
    if (parsed == nullptr || !description.loadFromXml(*parsed) ||
        description.pluginFormatName.toStdString() != entry.format ||
        !moduleMatchesDescription(entry.format, description.fileOrIdentifier.toStdString(), modulePath) ||
        description.createIdentifierString().toStdString() != entry.classIdentifier)
        throw std::runtime_error(
            "Cached plug-in identity is invalid. Rescan this plug-in in Plug-in Manager.");
    if (description.isInstrument != instrumentSlot)
        throw std::runtime_error(entry.name + (instrumentSlot ? " is not a MIDI instrument. Use Add effect."
                                                              : " is an instrument. Use Choose instrument."));
    if (row != nullptr)
        checkCollectionDescription(*row, description);

    // Declared before the instance, so the instance is destroyed first and the observer still
    // holds this name until then, including while the state is captured.
    const PluginLoadScope loading(entry.name);
    // The instance is created from the real module path. The stored description below keeps its
    // own identifier.
    const juce::PluginDescription normalised = normalizeVST3Description(description);
    juce::String error;
    const auto instance = formats.createPluginInstance(normalised, trialSampleRate, trialBlockSize, error);
    if (instance == nullptr)
        throw std::runtime_error("Could not load " + entry.name + ": " + error.toStdString());
    checkSlotKind(*instance, instrumentSlot, entry.name);
    prepareChannelStrip(*instance, instrumentSlot, trialSampleRate, false);

    PluginState state;
    // randomUuidHex reports failure by returning false, and that is turned into an error here.
    if (!randomUuidHex(state.id))
        throw std::runtime_error("Cannot create an identity for the new plug-in slot.");
    state.name = description.name.toStdString();
    juce::PluginDescription stored = description;
    if (row != nullptr)
        stored.fileOrIdentifier = juce::String::fromUTF8(("quillvane-bundled:" + row->fileName).c_str());
    state.format = stored.pluginFormatName.toStdString();
    state.identifier = stored.fileOrIdentifier.toStdString();
    state.description = stored.createXml()->toString().toStdString();
    state.instrument = instrumentSlot;
    state.bypassed = false;
    {
        // The instance's resources are released when this block ends, whether or not the capture
        // throws.
        const ReleaseOnExit release { *instance };
        state = capturePluginState(*instance, std::move(state));
    }
    return state;
}

} // namespace quillvane

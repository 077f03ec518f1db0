/*
 * Checks the scanner's reported classes one by one and turns each into a ready record for the
 * requested module. The first failed check throws, and the caller then keeps none of the list.
 */
#include "plugins/ScannerResultChecks.h"

#include "plugins/VST3ModuleDiscovery.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>
#include <stdexcept>

namespace quillvane
{

std::vector<PluginCatalogEntry> checkScannedClasses(std::vector<PluginCatalogEntry> entries,
                                                    const PluginCandidate& candidate,
                                                    const std::string& modulePath)
{
    if (entries.empty())
        throw std::runtime_error("No compatible classes were returned.");

    // Class identifiers already accepted in this result; a repeat would give two records for one
    // class.
    std::set<std::string> classesSeen;
    for (auto& entry : entries)
    {
        juce::PluginDescription description;
        const auto xml = juce::parseXML(juce::String::fromUTF8(entry.descriptionXml.c_str()));
        if (xml == nullptr || !description.loadFromXml(*xml))
            throw std::runtime_error("Scanner returned an invalid class description.");

        // The record's format and its XML description's format must both equal the candidate's, so
        // the two cannot disagree.
        if (entry.format != candidate.format ||
            description.pluginFormatName.toStdString() != candidate.format)
            throw std::runtime_error("Scanner returned a class with the wrong plug-in format.");

        if (!moduleMatchesDescription(candidate.format, entry.identifier, modulePath) ||
            !moduleMatchesDescription(candidate.format, description.fileOrIdentifier.toStdString(),
                                      modulePath))
            throw std::runtime_error("Scanner returned a class outside the requested plug-in module.");

        // Kind 1 means instrument and 2 means effect, taken from the description's isInstrument
        // flag.
        const std::int32_t expectedKind = description.isInstrument ? 1 : 2;
        if (entry.classIdentifier != description.createIdentifierString().toStdString() ||
            entry.kind != expectedKind)
            throw std::runtime_error(
                "Scanner returned inconsistent class identity or instrument/effect metadata.");

        if (!classesSeen.insert(entry.classIdentifier).second)
            throw std::runtime_error("Scanner returned a duplicate class identity.");

        // These fields come from the candidate, not from the scanner, so the stored fingerprint is
        // the one the candidate carried.
        entry.identifier = candidate.identifier;
        entry.location = modulePath;
        entry.bundled = candidate.bundled;
        entry.fingerprint = candidate.fingerprint;
        entry.status = PluginCatalogStatus::ready;
        // The scanner's architecture is kept only when the candidate has none.
        if (!candidate.architecture.empty())
            entry.architecture = candidate.architecture;
    }
    return entries;
}

} // namespace quillvane

/*
 * Turns each plug-in token on the command line into a captured PluginState for the integration
 * checks. describePluginFixture makes a bare catalogue entry from the path. resolvePluginFixture
 * sends fresh entries through the scanner and creates the state from the first class of the wanted
 * kind. PluginFixtureLoader combines the two with one host, and after each load it re-registers
 * every module resolved so far as ready. runPluginIntegrationChecks loads the synthesizer, then
 * the effect, and passes both to the workflow checks.
 */
#include "selfcheck/plugins/PluginFixtures.h"

#include "selfcheck/harness/SelfChecks.h"

#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginStateCreation.h"
#include "plugins/ReadyPluginRecords.h"
#include "plugins/ScannerLauncher.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{

PluginState resolvePluginFixture(const std::unique_ptr<PluginHost>& host, PluginCatalogEntry description,
                                 bool instrument)
{
    // Any one of these tests short-circuits. Only entries that pass none of them reach the scan
    // below, working on a copy so the description's own fields stay available afterwards.
    if (description.status == PluginCatalogStatus::scanFailed ||
        description.status == PluginCatalogStatus::wrongArchitecture ||
        description.status == PluginCatalogStatus::missing || description.format == "Quillvane" ||
        !description.descriptionXml.empty())
        return createPluginState(host, description, instrument);

    PluginCatalogEntry candidate = description;
    // When the identifier is not in the collection, it doubles as the path to scan, which is what
    // describePluginFixture puts there.
    if (candidate.location.empty())
    {
        // A module of the application's own collection is scanned where the collection keeps it.
        if (const CollectionPlugin* row = findCollectionPlugin(candidate.identifier))
            candidate.location = collectionPluginsFolder()
                                     .getChildFile(juce::String::fromUTF8(row->fileName.c_str()))
                                     .getFullPathName()
                                     .toStdString();
        else
            candidate.location = candidate.identifier;
    }
    // One module may yield several classes. The loop takes the first record, in the scanner's
    // order, whose kind matches.
    const std::vector<PluginCatalogEntry> records = scanPluginModule(candidate);
    for (const PluginCatalogEntry& record : records)
        if ((record.kind == 1) == instrument)
        {
            PluginCatalogEntry chosen = record;
            // The identifier and bundled flag come back from the description, so the state names
            // the module as the command line did, not as the scanner reported it.
            chosen.identifier = description.identifier;
            chosen.bundled = description.bundled;
            if (chosen.name.empty())
                chosen.name = description.name;
            return createPluginState(host, chosen, instrument);
        }
    // Also reached when the scan returned no records at all.
    throw std::runtime_error(description.name +
                             (instrument ? " is not a MIDI instrument." : " is an instrument."));
}

PluginCatalogEntry describePluginFixture(const juce::String& token)
{
    juce::String path = token;
    // One leading quote is stripped, then a trailing one only if a leading one was removed. For
    // example, 'synth.vst3' becomes synth.vst3, while synth.vst3" keeps its quote.
    if (path.startsWithChar('"') || path.startsWithChar('\''))
    {
        path = path.substring(1);
        if (path.endsWithChar('"') || path.endsWithChar('\''))
            path = path.dropLastCharacters(1);
    }
    const juce::File module = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    PluginCatalogEntry description;
    // For example, /plugins/Synth.vst3 gives name "Synth" and identifier "/plugins/Synth.vst3".
    description.name = module.getFileNameWithoutExtension().toStdString();
    description.format = "VST3";
    description.identifier = module.getFullPathName().toStdString();
    return description;
}

PluginFixtureLoader::PluginFixtureLoader(juce::StringArray commandTokens)
    : tokens(std::move(commandTokens))
    , host(makePluginHost())
{
}

PluginFixtureLoader::~PluginFixtureLoader() = default;

PluginState PluginFixtureLoader::load(int index, bool instrument)
{
    const PluginCatalogEntry description = describePluginFixture(tokens[index]);
    // Taken before the scan: a module rewritten after it no longer matches and stays refused.
    const std::string fingerprint = moduleFingerprint(description.identifier, nullptr);
    PluginState state = resolvePluginFixture(host, description, instrument);
    PluginCatalogEntry ready = description;
    // The location is set to the same full path the fingerprint was taken from.
    ready.location = description.identifier;
    ready.fingerprint = fingerprint;
    ready.status = PluginCatalogStatus::ready;
    scanned.push_back(std::move(ready));
    // Resetting first destroys the old admission before the new one exists, so two
    // ScopedReadyPluginRecords never coexist during the reassignment. The new one covers every
    // module scanned so far.
    admission.reset();
    admission = std::make_unique<ScopedReadyPluginRecords>(scanned);
    return state;
}

void runPluginIntegrationChecks(const juce::StringArray& tokens)
{
    PluginFixtureLoader loader(tokens);
    // The synthesizer is resolved completely before the effect is scanned.
    const PluginState synth = loader.load(1, true);
    const PluginState effect = loader.load(2, false);
    runIntegratedPluginWorkflowChecks(synth, effect);
}

} // namespace quillvane::desktop

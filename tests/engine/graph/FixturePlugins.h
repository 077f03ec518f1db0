#pragma once

#include "PluginHostingDoubles.h"

#include "document/model/PluginState.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginLoading.h"
#include "plugins/ReadyPluginRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// A slot holding the VST3 test plug-in at `module` under the description a scan of it gives, as
// a project names it.
inline PluginState scannedFixtureSlot(const std::string& module, const std::string& id,
                                      const std::string& name, bool instrument)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, module);
    if (found.isEmpty())
        throw std::runtime_error("no plug-in in " + module);
    PluginState state;
    state.id = id;
    state.name = name;
    state.instrument = instrument;
    state.format = "VST3";
    state.identifier = found[0]->fileOrIdentifier.toStdString();
    state.description = found[0]->createXml()->toString().toStdString();
    return state;
}

// While it lives, the VST3 test instrument and effect are installed (for the hosting double) and
// ready in the catalog, so the engine's own factory loads them. Outside plug-ins are enabled again
// when it ends.
class ReadyFixturePlugins
{
public:
    ReadyFixturePlugins()
    {
        installedModules().clear();
        std::vector<PluginCatalogEntry> ready;
        for (const char* module : { QUILLVANE_TEST_INSTRUMENT, QUILLVANE_TEST_EFFECT })
        {
            installedModules().insert(scannedFixtureSlot(module, "probe", "Probe", false).identifier);
            PluginCatalogEntry record;
            record.location = module;
            record.fingerprint = moduleFingerprint(module, nullptr);
            record.status = PluginCatalogStatus::ready;
            ready.push_back(record);
        }
        publishReadyPluginRecords(ready);
    }
    ~ReadyFixturePlugins()
    {
        setOutsidePluginsEnabled(true);
        publishReadyPluginRecords({});
        installedModules().clear();
    }
    ReadyFixturePlugins(const ReadyFixturePlugins&) = delete;
    ReadyFixturePlugins& operator=(const ReadyFixturePlugins&) = delete;
};

} // namespace quillvane::tests

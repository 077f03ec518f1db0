#pragma once

// The two plug-in modules named on the command line of "--plugin-integration-test", turned into
// ready plug-in states: each is described as a catalogue record, inspected by the isolated
// scanner (never loaded in this process before that), and the class of the wanted kind is
// loaded through the plug-in host to capture its state.

#include "document/model/PluginState.h"
#include "plugins/PluginCatalogEntry.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace quillvane
{
class PluginHost;
class ScopedReadyPluginRecords;
} // namespace quillvane

namespace quillvane::desktop
{

// The state of the first scanned class of the wanted kind (an instrument when `instrument`),
// its identifier the description's (the path as given), its name the description's when the
// scanner gave none. A record already scanned, failed, built in or described is created as it
// is. Throws the scanner's and the host's refusals unchanged, and "<name> is not a MIDI
// instrument." or "<name> is an instrument." when the module has no class of that kind.
[[nodiscard]] PluginState resolvePluginFixture(const std::unique_ptr<PluginHost>& host,
                                               PluginCatalogEntry description, bool instrument);

// The description of the module a command-line token names: the token without a leading quote
// (and then a final one), as a path against the working folder unless it is absolute; named by
// its file name without extension, format "VST3", identified by the full path.
[[nodiscard]] PluginCatalogEntry describePluginFixture(const juce::String& token);

// Resolves the fixtures of one command line with one plug-in host, which lives as long as the
// loader: token 1 as the synthesizer, then token 2 as the effect. An engine plays an outside
// module only when it was scanned; the loader admits each module it resolved through the scanner
// as ready, with the fingerprint the module had before its scan, for as long as the loader lives
// (the user's catalog is not touched).
class PluginFixtureLoader
{
public:
    explicit PluginFixtureLoader(juce::StringArray commandTokens);
    ~PluginFixtureLoader();
    PluginFixtureLoader(const PluginFixtureLoader&) = delete;
    PluginFixtureLoader& operator=(const PluginFixtureLoader&) = delete;

    // The token at `index` (empty past the end) resolved for an instrument or an effect slot.
    [[nodiscard]] PluginState load(int index, bool instrument);

private:
    juce::StringArray tokens;
    std::unique_ptr<PluginHost> host;
    std::vector<PluginCatalogEntry> scanned;
    std::unique_ptr<ScopedReadyPluginRecords> admission;
};

} // namespace quillvane::desktop

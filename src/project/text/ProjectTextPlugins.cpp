/*
 * Writes one plug-in slot as a keyword line with eight fields and reads it back field by field in
 * the same order, leaving counts and cross-checks to the callers.
 */
#include "project/text/ProjectTextPlugins.h"

#include "project/text/Base64Checks.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

namespace quillvane
{

std::ostream& writePluginLine(std::ostream& out, const PluginState& plugin)
{
    writeKeyword(out, "plugin");
    writeTextField(out, plugin.id);
    writeTextField(out, plugin.name);
    writeTextField(out, plugin.format);
    writeTextField(out, plugin.identifier);
    writeBooleanField(out, plugin.bypassed);
    writeBooleanField(out, plugin.instrument);
    writeTextField(out, plugin.description);
    writeTextField(out, plugin.state);
    return out;
}

PluginState readPluginLine(std::istream& in)
{
    expectKeyword(in, "plugin");
    PluginState plugin;
    plugin.id = readText(in);
    plugin.name = readText(in);
    plugin.format = readText(in);
    plugin.identifier = readText(in);
    plugin.bypassed = readBool(in);
    plugin.instrument = readBool(in);
    plugin.description = readText(in, pluginDescriptionLimit);
    // The state is read raw, without the NUL and UTF-8 checks, up to its own text limit. Its
    // Base64 form is then left to pluginStateBase64Size, whose returned size is discarded.
    readQuotedText(in, plugin.state, pluginStateTextLimit, QuotedTextChecks::raw);
    static_cast<void>(pluginStateBase64Size(plugin.state));
    return plugin;
}

} // namespace quillvane

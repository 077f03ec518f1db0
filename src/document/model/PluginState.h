#pragma once

#include <string>

namespace quillvane
{

// One plug-in slot (an instrument or an insert effect of a track, bus, return or the master):
// which plug-in it plays and that plug-in's saved settings. A plain value, compared member by
// member.
struct PluginState
{
    std::string id;          // slot identity; automation lanes name it in their plug-in slot id
    std::string name;        // display name
    std::string format;      // "VST3" for outside plug-ins, "Quillvane" for built-in sounds
    std::string identifier;  // module path or built-in identity
    std::string description; // plug-in description or built-in description text
    std::string state;       // Base64 of the processor's state data; empty until captured
    bool bypassed = false;
    bool instrument = false;

    bool operator==(const PluginState&) const = default;
};

} // namespace quillvane

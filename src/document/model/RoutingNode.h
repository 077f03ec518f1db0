#pragma once

#include "document/model/PluginState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// A send of a track or of a bus or return.
struct Send
{
    std::string id;
    std::string
        targetId; // receiving bus or return (empty = master); a sidechain send names the detector's owner
    float level = 1.0f;
    bool preFader = false;
    bool enabled = true;
    bool sidechain = false;

    bool operator==(const Send&) const = default;
};

// A bus (type 0) or return (type 1) of the mixer.
struct RoutingNode
{
    std::string id;
    std::string name;
    std::int32_t type = 0;
    std::string outputTarget; // empty = master
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    std::vector<PluginState> effects;
    std::vector<Send> sends;
    bool kitMix = false;     // engine-only: the kit-mix channel of a split drum kit
    bool kitMixSolo = false; // engine-only: the solo state of that kit's owner

    RoutingNode();
    RoutingNode(const RoutingNode&);
    RoutingNode(RoutingNode&&) noexcept;
    RoutingNode& operator=(const RoutingNode&);
    RoutingNode& operator=(RoutingNode&&) noexcept;
    ~RoutingNode();
    bool operator==(const RoutingNode&) const;
};

} // namespace quillvane

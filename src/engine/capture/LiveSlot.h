#pragma once

#include "engine/ArrangementEngine.h"

#include <string>

namespace quillvane
{

struct GraphNode;
struct PluginSlot;

// A plug-in slot that plays in the graph, with the saved state the node's track keeps for it.
struct LiveSlot
{
    GraphNode* node = nullptr;
    PluginSlot* slot = nullptr;
    PluginState* state = nullptr;
};

// msg: the first live (loaded, playing, not bypassed) slot with that id on a node with that id;
// all null when there is none.
LiveSlot findLiveSlot(ArrangementEngine::Impl& impl, const std::string& nodeId, const std::string& slotId);

// The saved state of a slot in the node's track copy: its instrument or one of its effects.
PluginState* savedStateOf(GraphNode& node, const std::string& slotId);

} // namespace quillvane

#pragma once

#include "document/model/RoutingNode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

struct Song;

// The edits of the mixer routing: buses and returns, sends, output targets. Each works on a
// private copy of the song, refuses to change a locked track, raises the revision of every track
// whose routing it changes, validates the whole routing of the copy and only then replaces the
// caller's song. A refusal is a std::invalid_argument with the user's text; the song is then
// unchanged.

// Adds a bus (type 0) or return (type 1) feeding the master; returns its new id.
std::string addRoutingNode(Song& song, std::int32_t type, std::string_view name);

// Removes the bus or return and everything that pointed at it: outputs fall back to the
// master, sends to it go, sampler outputs return to their track, its automation goes.
void removeRoutingNode(Song& song, std::string_view nodeId);

void setOutputTarget(Song& song, std::string_view sourceId, std::string_view targetId);

// Adds an enabled send; returns its new id.
std::string addSend(Song& song, std::string_view sourceId, std::string_view targetId, float level,
                    bool preFader, bool sidechain);

// Replaces the send `expected` of the source by `edited` (which keeps its id) when the stored
// send still equals `expected`.
void updateSend(Song& song, std::string_view sourceId, const Send& expected, const Send& edited);

void removeSend(Song& song, std::string_view sourceId, std::string_view sendId);

// The routing validation of the whole document: builds the routing graph without latencies and
// lets its refusals through.
void validateMixerRouting(const Song& song);

} // namespace quillvane

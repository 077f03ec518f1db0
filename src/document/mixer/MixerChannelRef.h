#pragma once

#include "document/model/PluginState.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// One mixer channel found by its id, with its insert-effect chain, for edits that move or add
// effects. The references point into the song it was resolved in.
struct MixerChannelRef
{
    std::int32_t kind = 0;  // 0 track, 1 bus or return, 2 master
    std::int64_t index = 0; // in the song's tracks or routing nodes; 0 for the master
    std::vector<PluginState>* effects = nullptr;
    Track* track = nullptr;     // for a track only
    std::uint64_t revision = 0; // the track's, the master's, 0 for a bus or return
};

// The channel with the id: a track, a bus or return, or the master for the empty id. Throws
// std::invalid_argument when none has the id or more than one has it.
[[nodiscard]] MixerChannelRef resolveMixerChannel(Song& song, std::string_view channelId);

// The channel's insert-effect chain, through resolveMixerChannel.
[[nodiscard]] std::vector<PluginState>& mixerChannelEffects(Song& song, std::string_view channelId);

} // namespace quillvane

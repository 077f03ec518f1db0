#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// One physical input played live through an audio track: mono (second channel -1) or a stereo
// pair of physical channel indices.
struct AudioInputRoute
{
    std::string trackId;
    std::int32_t firstChannel = 0;
    std::int32_t secondChannel = -1;
    bool monitor = false;

    bool operator==(const AudioInputRoute&) const = default;
};

// Whether a route's input arrives and is heard; the text is empty when all is well.
struct AudioInputRouteStatus
{
    std::string trackId;
    std::int32_t firstChannel = 0;
    std::int32_t secondChannel = -1;
    bool monitor = false;
    bool available = false;
    bool monitoring = false;
    std::string statusText;

    bool operator==(const AudioInputRouteStatus&) const = default;
};

} // namespace quillvane

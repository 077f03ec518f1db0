#pragma once

#include "document/model/Song.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quillvane
{

// MIDI source identity -> the Song of that source's MIDI capsule; an entry may hold no Song.
using RecordingCapsuleSongs = std::map<std::string, std::shared_ptr<const Song>, std::less<>>;

} // namespace quillvane

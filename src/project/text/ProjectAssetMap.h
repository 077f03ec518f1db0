#pragma once

#include "document/model/AudioAsset.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace quillvane
{

// While one project text is read: the audio assets it declares, by id, and the ids that clips,
// source snapshots, tempo-follow originals and sampler zones have referenced so far (every
// declared asset must end up referenced).
using ProjectAssetMap = std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>>;
using ReferencedAssetIds = std::set<std::string, std::less<>>;

} // namespace quillvane

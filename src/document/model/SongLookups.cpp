/*
 * Finds tracks and routing nodes by exact id with one linear search shared by all four lookups,
 * giving the first match or nullptr; the overloads differ only in constness.
 */
#include "document/model/Song.h"

#include <algorithm>

namespace quillvane
{
namespace
{

// The deduced auto* follows the container's constness, so searching a const list yields a pointer
// to const.
template <typename Records>
auto* findById(Records& records, std::string_view id) noexcept
{
    const auto found =
        std::find_if(records.begin(), records.end(), [id](const auto& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

} // namespace

Track* Song::findTrack(std::string_view id) noexcept
{
    return findById(tracks, id);
}

const Track* Song::findTrack(std::string_view id) const noexcept
{
    return findById(tracks, id);
}

RoutingNode* Song::findRoutingNode(std::string_view id) noexcept
{
    return findById(routingNodes, id);
}

const RoutingNode* Song::findRoutingNode(std::string_view id) const noexcept
{
    return findById(routingNodes, id);
}

} // namespace quillvane

/*
 * Turns a requested set of auditioned buses and returns into byte masks that the audio thread
 * reads from the solo mailbox. setSoloAudition checks the thread and load state, sorts and
 * de-duplicates the ids, and does nothing when the set equals currentSoloAudition.
 * publishSoloAudition checks every id, asks resolveSoloRouting for node and edge masks, and maps
 * them onto channels and routes. It then fills a claimed mailbox slot and publishes it with the
 * next sequence number. clearSoloAuditionControl resets the mailbox, both counters and the current
 * set together.
 */
#include "engine/ArrangementEngineImpl.h"

#include "document/mixer/SoloRouting.h"

#include <algorithm>
#include <stdexcept>

// Listening to buses and returns alone. The message thread resolves which channels and routes
// lead into and out of the auditioned nodes and publishes them as byte masks through the solo
// mailbox; the audio thread fades the routes that drop out (applyPendingSoloAudition).

namespace quillvane
{
namespace
{

// Sorting before std::unique removes every duplicate, not only adjacent ones: {"b","a","b"}
// becomes {"a","b"}. The result compares equal to currentSoloAudition whatever the request order.
std::vector<std::string> sortedUnique(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

void ArrangementEngine::setSoloAudition(const std::vector<std::string>& routingNodeIds)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (!engine.loaded.load())
    {
        // Clearing an audition on an unloaded engine is a quiet no-op; only a non-empty request
        // throws.
        if (routingNodeIds.empty())
            return;
        throw std::logic_error("Load the arrangement before solo audition.");
    }
    // During an offline render an empty request still gets through, so an audition can be cleared
    // but not set.
    if (engine.exportRender && !routingNodeIds.empty())
        throw std::logic_error("Solo audition cannot alter an offline render.");
    const std::vector<std::string> ids = sortedUnique(routingNodeIds);
    // An unchanged set claims no slot and leaves soloPublishCounter as it is.
    if (ids == engine.currentSoloAudition)
        return;
    engine.publishSoloAudition(ids);
}

std::vector<std::string> ArrangementEngine::soloAudition() const
{
    impl->requireMessageThread();
    return impl->currentSoloAudition;
}

void ArrangementEngine::Impl::publishSoloAudition(const std::vector<std::string>& sortedIds)
{
    // Every id is checked before anything changes, so an unknown id leaves the mailbox and
    // currentSoloAudition untouched.
    for (const auto& id : sortedIds)
        if (std::find(routingNodeIds.begin(), routingNodeIds.end(), id) == routingNodeIds.end())
            throw std::invalid_argument(
                "Solo audition requires an existing bus or return in the sounding arrangement.");

    // Soloed tracks keep sounding beside the audition.
    std::vector<std::string> audible = sortedIds;
    // Soloed tracks are added only for a non-empty audition; when clearing, the masks below stay
    // all ones.
    if (!audible.empty())
        for (const auto& node : nodes)
            if (node->solo.load())
                audible.push_back(node->track.id);
    const SoloRoutingMask mask = resolveSoloRouting(routingGraph, audible);

    const bool active = !sortedIds.empty();
    // Both masks start at 1, so an inactive payload lets every channel and route sound.
    std::vector<std::uint8_t> channels(nodes.size(), 1);
    std::vector<std::uint8_t> routeBytes(routes.size(), 1);
    if (active)
    {
        // Processing-order positions of the routing graph; the final sink has no node.
        std::size_t processed = 0;
        // Empty entries in routingGraph.order are skipped without advancing processed, so each
        // non-empty place maps to the next processingOrder entry. With order {X, empty, Y} and
        // processingOrder {3, 1}, place 0 sets channels[3] and place 2 sets channels[1].
        for (std::size_t place = 0; place < routingGraph.order.size(); ++place)
        {
            if (routingGraph.order[place].empty())
                continue;
            // When nodeMask or processingOrder runs short, the remaining channels keep 1.
            if (processed < processingOrder.size() && place < mask.nodeMask.size())
                channels[static_cast<std::size_t>(processingOrder[processed])] = mask.nodeMask[place] ? 1 : 0;
            ++processed;
        }
        for (std::size_t route = 0; route < routeBytes.size() && route < mask.edgeMask.size(); ++route)
            routeBytes[route] = mask.edgeMask[route] ? 1 : 0;
    }

    // A negative slot means no slot could be claimed; the throw comes before currentSoloAudition
    // changes.
    const int slot = soloMailbox.claimPreferringFree();
    if (slot < 0)
        throw std::runtime_error("The solo audition control queue is unavailable.");
    SoloAuditionSlot& payload = soloMailbox.payload(slot);
    payload.active = active;
    payload.channelMask = std::move(channels);
    payload.routeMask = std::move(routeBytes);
    currentSoloAudition = sortedIds;
    // The counter is pre-incremented, so the first publish after a clear carries 1, above the
    // reset value 0 of soloAppliedSequence.
    soloMailbox.publish(slot, ++soloPublishCounter);
}

// All four fields are reset together so that publish numbering restarts consistently with the
// applied sequence.
void ArrangementEngine::Impl::clearSoloAuditionControl() noexcept
{
    soloMailbox.reset();
    soloPublishCounter = 0;
    soloAppliedSequence = 0;
    currentSoloAudition.clear();
}

} // namespace quillvane

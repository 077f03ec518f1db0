/*
 * Checks a comp edit against the session it came from and, when every rule holds, builds the next
 * session state. retainAfterCompEdit checks, in order, that its inputs are present, that no
 * displaced id repeats, that every previous take group is kept, that each displaced group is
 * released, and that each displaced group comes from the previous session. The first broken rule
 * throws RecordingStateError, and nothing is built.
 */
#include "recording/comps/CompMaterialization.h"

#include "document/recordings/RetainedRecordings.h"
#include "recording/RecordingStateError.h"

#include <algorithm>
#include <set>

namespace quillvane
{

std::shared_ptr<const RecordingSessionState>
retainAfterCompEdit(const std::shared_ptr<const RecordingSessionState>& previous,
                    const RecordingState& edited, const std::vector<std::string>& displacedGroupIds,
                    const std::shared_ptr<const Song>& originalSong)
{
    if (previous == nullptr || !previous->state || originalSong == nullptr)
        throw RecordingStateError("A comp edit requires its retained sources and original project.");
    const std::set<std::string> displaced(displacedGroupIds.begin(), displacedGroupIds.end());
    // The set drops repeats, so ["a", "a"] gives a set of one against a list of two, and the call
    // throws.
    if (displaced.size() != displacedGroupIds.size())
        throw RecordingStateError("A displaced take group is listed twice.");

    const auto findGroup = [](const RecordingState& state, const std::string& id)
    {
        return std::find_if(state.groups.begin(), state.groups.end(),
                            [&](const RecordingGroup& group) { return group.id == id; });
    };
    for (const auto& group : previous->state->groups)
        if (findGroup(edited, group.id) == edited.groups.end())
            throw RecordingStateError("A comp edit must retain every original take group.");
    for (const std::string& id : displacedGroupIds)
    {
        const auto group = findGroup(edited, id);
        // A group counts as released when it is missing from the edited state, or when it has no
        // active comp and none of its comps still holds materialized entries.
        const bool released = group == edited.groups.end() ||
                              (!group->activeCompId &&
                               std::none_of(edited.comps.begin(), edited.comps.end(),
                                            [&](const RecordingComp& comp)
                                            { return comp.groupId == id && !comp.materialized.empty(); }));
        if (!released)
            throw RecordingStateError(
                "A replaced comp must release its audible artifacts while retaining its takes.");
    }
    // Membership in the previous session is checked only after every displaced group has passed
    // the release check.
    for (const std::string& id : displacedGroupIds)
        if (findGroup(*previous->state, id) == previous->state->groups.end())
            throw RecordingStateError("A replaced comp must belong to this recording session.");

    // The result is a new object: detached comes from previous, the state is a copy of edited, and
    // resources come from requireResourcesForState.
    auto next = std::make_shared<RecordingSessionState>();
    next->detached = previous->detached;
    next->state = edited;
    next->resources = requireResourcesForState(edited, previous->resources);
    return next;
}

} // namespace quillvane

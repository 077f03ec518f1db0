/*
 * Provides named storage checkpoints with cancellation and hands out recording UUIDs. Identities
 * added through addStateIds and every UUID returned share one set, so a later freshUuid call never
 * returns either.
 */
#include "recording/capture/RecordingIdentities.h"

#include "document/recordings/RecordingState.h"
#include "platform/RandomUuid.h"
#include "recording/RecordingStateError.h"

#include <variant>

namespace quillvane
{
namespace
{

bool isFreshUuidForm(std::string_view text)
{
    // Accepts only 36 characters with dashes at 8, 13, 18 and 23 and lower-case hex everywhere
    // else; a string of only zeros and dashes is refused.
    if (text.size() != 36)
        return false;
    bool nonZero = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
            continue;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
        nonZero = nonZero || c != '0';
    }
    return nonZero;
}

} // namespace

void RecordingStorageContext::checkpoint(std::string_view step) const
{
    // The observer runs first and the cancel query is asked afterwards, so a cancel requested
    // during the step is seen before the job goes on.
    recordingStorageStep(options, step);
    if (options.cancelQuery && options.cancelQuery())
        throw RecordingStorageCancelled();
}

std::string makeRandomUuidText()
{
    return platform::randomUuidText();
}

void RecordingIdAllocator::addStateIds(const RecordingState& state)
{
    usedIds.insert(state.documentId);
    usedIds.insert(state.generationId);
    for (const auto& source : state.audioSources)
        usedIds.insert(source.id);
    for (const auto& source : state.midiSources)
        usedIds.insert(source.id);
    for (const auto& group : state.groups)
    {
        usedIds.insert(group.id);
        for (const auto& pass : group.passes)
        {
            usedIds.insert(pass.id);
            usedIds.insert(pass.captureId);
        }
    }
    for (const auto& take : state.takes)
        std::visit([this](const auto& value) { usedIds.insert(value.id); }, take);
    for (const auto& lane : state.lanes)
        usedIds.insert(lane.id);
    for (const auto& comp : state.comps)
    {
        usedIds.insert(comp.id);
        for (const auto& segment : comp.segments)
            usedIds.insert(segment.id);
        for (const auto& transition : comp.transitions)
            usedIds.insert(transition.id);
    }
}

std::string RecordingIdAllocator::freshUuid()
{
    // A context source replaces the random generator, but its candidates must pass the same
    // checks.
    std::string candidate = context.freshUuidSource ? context.freshUuidSource() : makeRandomUuidText();
    if (!isFreshUuidForm(candidate) || usedIds.contains(candidate))
        throw RecordingStateError(
            "A fresh recording UUID is invalid or already used. The captured takes are retained.");
    usedIds.insert(candidate);
    return candidate;
}

} // namespace quillvane

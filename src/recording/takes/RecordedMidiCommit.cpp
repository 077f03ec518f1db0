/*
 * Turns a retained MIDI take into one committed document edit. It tries the armed track first and
 * falls back to a new track when the keeping rules refuse. The take is cleared only after the
 * commit returns, so any exception leaves it retained for another attempt or for recovery.
 */
#include "recording/takes/RecordedMidiCommit.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "recording/takes/RecordedMidiKeeping.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

void clearTake(RetainedMidiTake& take)
{
    take.notes.clear();
    take.controllers.clear();
    take.pitchBends.clear();
    take.retained = false;
}

} // namespace

RecordedMidiCommit commitRecordedMidiTake(DocumentSession& session, RetainedMidiTake& take, const Song& base,
                                          const std::string& armedTrackId, std::int64_t startTick)
{
    RecordedMidiCommit result;
    if (!take.retained)
        return result;
    if (take.notes.empty() && take.controllers.empty() && take.pitchBends.empty())
    {
        clearTake(take);
        return result;
    }

    Song edited = session.song();
    // Captured once, before either attempt, for the single commit that follows.
    const auto context = session.captureEditContext({ armedTrackId }, false);
    try
    {
        result.placement = keepRecordedMidiTake(edited, base, armedTrackId, take.notes, take.controllers,
                                                take.pitchBends, startTick, RecordedTakeMode::sameTrack);
    }
    catch (const std::invalid_argument& refusal)
    {
        result.sameTrackRefusal = refusal.what();
        // The fallback starts from a fresh copy of the session song. Only invalid_argument
        // refusals fall back; other exceptions propagate.
        edited = session.song();
        result.placement = keepRecordedMidiTake(edited, base, armedTrackId, take.notes, take.controllers,
                                                take.pitchBends, startTick, RecordedTakeMode::newTrack);
    }

    (void)session.commitEdit(std::move(edited), context, std::string());
    clearTake(take);
    return result;
}

} // namespace quillvane

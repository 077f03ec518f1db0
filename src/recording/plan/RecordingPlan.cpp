/*
 * Resolves Recording Setup values into a RecordingPlan and parses the typed pass limit. The checks
 * run in a fixed order, so the first failing one names the refusal. The start moves from the
 * playhead to the loop start, and then back to an earlier punch-in. The captured range is the
 * punch range when punching; otherwise it runs from the start to the loop end or the arrangement
 * end.
 */
#include "recording/plan/RecordingPlan.h"

#include "document/model/ArrangementRecords.h"
#include "document/model/Song.h"
#include "recording/plan/RecordingSettings.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

[[noreturn]] void refusePasses()
{
    throw std::invalid_argument("Choose between 1 and 256 recording passes.");
}

bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

RecordingPlan resolveRecordingPlan(const Song& song, const RecordingSettings& settings,
                                   std::uint64_t projectIdentity, std::int64_t playheadTick,
                                   const TimelineLoopRange& loopRange)
{
    if (settings.projectIdentity != projectIdentity)
        throw std::invalid_argument(
            "The recording setup belongs to a different project. Open Recording Setup again.");
    if (settings.maximumPasses < 1 || settings.maximumPasses > maximumRecordingPasses)
        refusePasses();

    RecordingPlan plan;
    const std::int64_t end = arrangementEndTick(song);
    // A playhead at or past the end restarts at 0: with the end at 7680, a playhead at 9000 starts
    // at 0. A negative playhead is kept here and refused just below.
    plan.start = playheadTick < end ? playheadTick : 0;
    if (plan.start < 0)
        throw std::invalid_argument("Choose a recording start inside the arrangement.");
    plan.passes = settings.maximumPasses;

    if (settings.loop)
    {
        if (!(0 <= loopRange.start && loopRange.start < loopRange.end && loopRange.end <= end))
            throw std::invalid_argument(
                "Choose a nonempty timeline loop inside the arrangement before recording loop takes.");
        plan.loop = true;
        plan.loopStart = loopRange.start;
        plan.loopEnd = loopRange.end;
        plan.start = loopRange.start;
    }

    if (settings.punch)
    {
        if (!(0 <= settings.punchIn && settings.punchIn < settings.punchOut && settings.punchOut <= end))
            throw std::invalid_argument("Choose punch-in before punch-out, inside the arrangement.");
        if (plan.loop && (settings.punchIn < plan.loopStart || settings.punchOut > plan.loopEnd))
            throw std::invalid_argument("The punch range must fit inside the recording loop.");
        // Only an earlier punch-in moves the start; with a loop the punch already lies inside it,
        // so the start stays at the loop start.
        plan.start = std::min(plan.start, settings.punchIn);
        plan.punch = true;
        plan.punchIn = settings.punchIn;
        plan.punchOut = settings.punchOut;
    }

    if (plan.punch)
    {
        plan.rangeStart = plan.punchIn;
        plan.rangeEnd = plan.punchOut;
    }
    else
    {
        plan.rangeStart = plan.start;
        plan.rangeEnd = plan.loop ? plan.loopEnd : end;
    }
    return plan;
}

std::uint32_t parseMaximumPasses(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // Signs and inner blanks fail the digit test, so " -3" or "+5" are refused, while "007" passes
    // and reads as 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refusePasses();
    std::uint32_t value = 0;
    const auto [endOfNumber, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digit run too long for uint32 sets an error code instead of wrapping, so it is refused
    // with the same message.
    if (error != std::errc() || endOfNumber != text.data() + text.size() || value < 1 ||
        value > maximumRecordingPasses)
        refusePasses();
    return value;
}

} // namespace quillvane

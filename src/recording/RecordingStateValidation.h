#pragma once

#include "document/recordings/RecordingState.h"
#include "recording/RecordingIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillvane
{

// The version-1 rules of a Recording State and its index, checked in a fixed order so that the
// same faulty input always gives the same message. Each check changes nothing; the first broken
// rule throws RecordingStateError, or RecordingStateCapacityError for the count limits and the
// text budget. Counts and text are checked before any working set is built, so the cost of
// checking a hostile state is bounded before the real work starts.

inline constexpr std::uint64_t recordingStateTextBudget = 16'777'216;

// A state by itself: field forms, count limits, text budget, every reference between entities,
// the extent of the retained material, comp partitions and crossfades, and artifact ownership.
void validateRecordingState(const RecordingState& state);

// A state checked once with one of its comps left open, for an editor that changes only that
// comp. check(draft) throws exactly what validateRecordingState throws for the state with the
// draft in the open comp's place, but checks only the draft and where it meets the rest: the
// count limits, the text budget, the group listing it, the identities and artifacts the rest
// claims, and the capture provenance. When the rest is not valid by itself, or the draft is of
// another comp, check() validates the whole state as before. The state must outlive this and
// stay unchanged; one thread at a time.
class RecordingCompDraftCheck
{
public:
    RecordingCompDraftCheck(const RecordingState& state, std::string_view compId);
    ~RecordingCompDraftCheck();
    RecordingCompDraftCheck(const RecordingCompDraftCheck&) = delete;
    RecordingCompDraftCheck& operator=(const RecordingCompDraftCheck&) = delete;

    void check(const RecordingComp& draft) const;
    // Whether the rest was proved valid, so that check() looks at the draft alone.
    [[nodiscard]] bool provedRest() const noexcept { return proof != nullptr; }

    // What the checked rest of the state keeps for later drafts (opaque outside the checker).
    class Proof;

private:
    const RecordingState& state;
    std::size_t open;
    std::unique_ptr<Proof> proof;
};

// The total byte length of the state's texts against the limit ("Recording text exceeds its
// document limit.", a capacity error).
void checkRecordingTextBudget(const RecordingState& state, std::uint64_t limit);

void validateRecordingIndex(const RecordingIndex& index);

// Checks that the state is the generation the index lists for the musical document whose
// SHA-256 is baseSha256; stateSha256 is that of the state's document text.
void matchRecordingGeneration(const RecordingIndex& index, const RecordingState& state,
                              std::string_view baseSha256, std::string_view stateSha256);

} // namespace quillvane

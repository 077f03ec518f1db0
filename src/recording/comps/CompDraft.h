#pragma once

#include "document/recordings/RecordingState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillvane
{

// Editing a comp as a private draft: the take editor keeps a RecordingComp value, and every edit
// here returns a new value checked against a copy of the Recording State it belongs to. Nothing
// changes the state or the draft it is given, so a refused edit leaves the editor where it was;
// the recording workflow later applies the draft with one undo step.
//
// Positions are counts from the group's start in its unit (source frames of an audio group,
// ticks of a MIDI group); a phrase is the half-open range [start, end). Refusals throw
// RecordingStateError with the user's text; refusals of validateRecordingState pass through.

// Makes a fresh identity for a new segment or transition; the editors pass
// randomTakeEditIdentity.
using TakeEditIdentityFactory = std::function<std::string()>;

class RecordingCompDraftCheck;

// The identities one edit must not reuse, and where new ones come from: `used`, and those of
// `retained` when set (a CompEditBasis's, which outlives the edit).
struct TakeEditIdentities
{
    std::unordered_set<std::string> used;
    const std::unordered_set<std::string_view>* retained = nullptr;
    TakeEditIdentityFactory factory;
};

// The Recording State one comp is edited against, kept unchanged for as long as that comp is
// edited: proved valid once apart from the comp, with its pass coverage and identities indexed,
// so that an edit checks only the comp it changed and looks coverage up instead of scanning
// every lane. What the edits refuse is the same as with the plain state.
class CompEditBasis
{
public:
    CompEditBasis(std::shared_ptr<const RecordingState> state, std::string compId);
    ~CompEditBasis();
    CompEditBasis(const CompEditBasis&) = delete;
    CompEditBasis& operator=(const CompEditBasis&) = delete;

    [[nodiscard]] const RecordingState& state() const noexcept { return *recordingState; }
    [[nodiscard]] const std::string& compId() const noexcept { return editedCompId; }
    // passCoverageEnd of the state, looked up.
    [[nodiscard]] std::uint64_t passCoverageEnd(const RecordingGroup& group, const RecordingPass& pass) const;
    // Refuses with `missing` when the state has no comp of the comp's identity; then throws what
    // validateRecordingState throws for the state with `comp` in place of that comp.
    void validateWithComp(const RecordingComp& comp, const char* missing) const;
    // Every identity of the state, as collectRecordingIdentities gathers them.
    [[nodiscard]] const std::unordered_set<std::string_view>& identities() const noexcept
    {
        return stateIdentities;
    }

private:
    std::shared_ptr<const RecordingState> recordingState;
    std::string editedCompId;
    // (group, pass, destination) of a lane: the length of its take, for the first such lane
    // as passCoverageEnd's scan finds it; 0 when that take is missing.
    struct LaneKeyHash
    {
        std::size_t operator()(
            const std::tuple<std::string_view, std::string_view, std::string_view>& key) const noexcept;
    };
    std::unordered_map<std::tuple<std::string_view, std::string_view, std::string_view>, std::uint64_t,
                       LaneKeyHash>
        laneTakeLengths;
    std::unique_ptr<RecordingCompDraftCheck> draftCheck;
    std::unordered_set<std::string_view> stateIdentities;
};

// The end of the range the pass recorded on every linked destination track: the group's length,
// lowered to the shortest of the pass's takes; 0 when some destination has no take of the pass.
// A group without destinations is covered whole.
[[nodiscard]] std::uint64_t passCoverageEnd(const RecordingState& state, const RecordingGroup& group,
                                            const RecordingPass& pass);

// The group the comp edits ("The recording group no longer exists.").
[[nodiscard]] const RecordingGroup& findCompGroup(const std::vector<RecordingGroup>& groups,
                                                  const RecordingComp& comp);

// Refuses ("The comp or its materialized targets changed while editing.") a draft whose comp
// left the state, moved to another group or now owns other song items; then the state with the
// draft in place of its comp must still be valid.
void checkCompStillCurrent(const RecordingState& state, const RecordingComp& draft);

// Every identity the state and the draft use, with the factory to make new ones from.
[[nodiscard]] TakeEditIdentities collectRecordingIdentities(const RecordingState& state,
                                                            const RecordingComp& draft,
                                                            TakeEditIdentityFactory factory);

// A new identity from the factory, refused when there is no factory ("A new take edit identity
// is unavailable.") or when it is already in use ("A new take edit identity collides with
// retained history."); it is then in use too.
[[nodiscard]] std::string newTakeEditIdentity(TakeEditIdentities& identities);

// A random version-4 UUID in lower-case 8-4-4-4-12 form.
[[nodiscard]] std::string randomTakeEditIdentity();

// The draft with [start, end) playing the pass (or silence when passId is absent) at the pass's
// own position. Segments cut on the left keep their identity; pieces cut on the right and the new
// phrase get new ones, in that order; crossfades whose neighbours no longer meet are dropped. A
// phrase that already plays as asked returns the draft unchanged and makes no identity.
[[nodiscard]] RecordingComp chooseCompPhrase(const RecordingState& state, const RecordingComp& draft,
                                             std::uint64_t start, std::uint64_t end,
                                             const std::optional<std::string>& passId,
                                             const TakeEditIdentityFactory& factory);
// The same against a basis: the same result and refusals, for the editor that repeats it.
[[nodiscard]] RecordingComp chooseCompPhrase(const CompEditBasis& basis, const RecordingComp& draft,
                                             std::uint64_t start, std::uint64_t end,
                                             const std::optional<std::string>& passId,
                                             const TakeEditIdentityFactory& factory);

// The draft with one crossfade of lengthFrames and curve (0 linear, 1 equal power, 2 slow,
// 3 fast) at every boundary between two passes or across a jump in one pass's source; 0 removes
// every crossfade. A crossfade that already matches keeps its identity; an unchanged result is
// the draft itself. Whether each crossfade fits is decided by validateRecordingState.
[[nodiscard]] RecordingComp setCompCrossfades(const RecordingState& state, const RecordingComp& draft,
                                              std::uint64_t lengthFrames, std::int32_t curve,
                                              const TakeEditIdentityFactory& factory);

// What a segment plays, as the editor names it: "Silence", the pass's name, or "Unavailable
// pass".
[[nodiscard]] std::string compSegmentLabel(const RecordingGroup& group,
                                           const std::optional<std::string>& passId);

} // namespace quillvane

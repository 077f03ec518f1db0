#pragma once

#include "document/recordings/RecordingStorageOptions.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quillvane
{

struct RecordingState;

// What every recording storage step of one job receives.
struct RecordingStorageContext
{
    std::filesystem::path recordingRoot; // the recording workspace, or a self-check folder
    RecordingStorageOptions options;
    // When set, supplies every fresh recording identity instead of the random generator; only
    // checks set it, so that they can offer malformed or colliding candidates.
    std::function<std::string()> freshUuidSource;

    // A named step that can be cancelled on either side of its observer: RecordingStorageCancelled
    // when the cancel query answers true before the observer runs or right after it.
    void checkpoint(std::string_view step) const;
};

// A random lower-case version-4 UUID text.
[[nodiscard]] std::string makeRandomUuidText();

// Hands out fresh recording identities that collide with none that the Recording States in play
// already use, nor with each other. One per retention; borrows its context.
class RecordingIdAllocator
{
public:
    explicit RecordingIdAllocator(const RecordingStorageContext& storageContext)
        : context(storageContext)
    {
    }

    // Every identity the state holds: document, generation, sources, groups with their passes
    // and captures, takes, lanes, comps with their segments and transitions.
    void addStateIds(const RecordingState& state);

    // A new lower-case UUID text, recorded as used. RecordingStateError when the candidate is
    // malformed (length, dashes, upper-case or non-hex digits, the nil UUID) or already used.
    [[nodiscard]] std::string freshUuid();

    [[nodiscard]] const std::set<std::string, std::less<>>& used() const noexcept { return usedIds; }

private:
    const RecordingStorageContext& context;
    std::set<std::string, std::less<>> usedIds;
};

} // namespace quillvane

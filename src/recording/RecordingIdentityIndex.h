#pragma once

#include "document/recordings/RecordingState.h"
#include "recording/RecordingStateError.h"

#include <map>
#include <string_view>
#include <vector>

namespace quillvane
{

// Identity text -> record, for resolving the references between recording entities. Keys and
// pointers point into the indexed vector and stay valid while that vector is not changed.
template <typename Record>
using RecordingIdentityIndex = std::map<std::string_view, const Record*, std::less<>>;

namespace recording_detail
{
template <typename Record>
[[nodiscard]] std::string_view recordIdentity(const Record& record) noexcept
{
    return record.id;
}

[[nodiscard]] inline std::string_view recordIdentity(const RecordingTake& take) noexcept
{
    return recordingTakeId(take);
}
} // namespace recording_detail

// Indexes the records in vector order; the first repeated identity refuses the whole vector.
template <typename Record>
[[nodiscard]] RecordingIdentityIndex<Record> indexRecordingIdentities(const std::vector<Record>& records)
{
    RecordingIdentityIndex<Record> index;
    for (const auto& record : records)
    {
        if (!index.emplace(recording_detail::recordIdentity(record), &record).second)
            throw RecordingStateError("Duplicate recording entity identity.");
    }
    return index;
}

// The record stored under the identity; identities compare byte for byte.
template <typename Record>
[[nodiscard]] const Record& requireRecordingEntity(const RecordingIdentityIndex<Record>& index,
                                                   std::string_view identity)
{
    const auto found = index.find(identity);
    if (found == index.end())
        throw RecordingStateError("Recording reference is missing.");
    return *found->second;
}

} // namespace quillvane

/*
 * Draws numbered ids by appending 1, 2, 3 and so on to the prefix until one is newly inserted into
 * `used`.
 */
#include "recording/takes/RecordedTakeIds.h"

#include <cstdint>

namespace quillvane
{

std::string uniqueRecordedId(std::string_view prefix, std::set<std::string>& used)
{
    std::string candidate(prefix);
    for (std::uint64_t n = 1;; ++n)
    {
        // Cuts back to the bare prefix each round, so the digits of the previous number do not
        // accumulate.
        candidate.resize(prefix.size());
        candidate += std::to_string(n);
        if (used.insert(candidate).second)
            return candidate;
    }
}

} // namespace quillvane

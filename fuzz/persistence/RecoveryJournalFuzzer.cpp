/*
 * A libFuzzer entry point that passes each input unchanged to fuzzRecoveryJournal as a string
 * view.
 */
#include "persistence/RecoveryJournalFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)quillvane::testing::fuzzRecoveryJournal({ reinterpret_cast<const char*>(data), size });
    return 0;
}

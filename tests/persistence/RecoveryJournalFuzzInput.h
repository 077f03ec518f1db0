#pragma once

#include "persistence/RecoveryJournal.h"

#include <cstdlib>
#include <string_view>

namespace quillvane::testing
{

// Feeds one untrusted text to the journal reader. It must never throw or crash; whatever it
// reads must compose to a text that reads back to the same fields and composes to the same
// bytes again. Shared by the fuzzer and the corpus test.
inline bool fuzzRecoveryJournal(std::string_view input)
{
    using namespace recovery_storage;
    const auto journal = parseRecoveryJournal(input);
    (void)isSimpleRecoveryName(input);
    if (!journal)
        return false;
    (void)isActionableRecoveryJournal(*journal);
    (void)isRecoveryStagingName(journal->heldName, journal->referenceName);
    const std::string text = composeRecoveryJournal(*journal);
    const auto again = parseRecoveryJournal(text);
    if (!again || *again != *journal || composeRecoveryJournal(*again) != text)
        std::abort();
    return true;
}

} // namespace quillvane::testing

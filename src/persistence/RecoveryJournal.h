#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillvane::recovery_storage
{

// The journal of a private recovery directory: what work it holds and how far that work came,
// so that a later run can recognise the directory, adopt it and finish or undo the work. Six
// lines, each ended by a line feed:
//   QUILLVANE_RECOVERY_WORK 1
//   <volume> <file index>                      of the directory itself, when it was written
//   "<work kind>" "<reference name>" "<held name>"
//   "<work state>"
//   "<held fingerprint>" <held bytes>
//   "<reference fingerprint>" <reference bytes>
// Texts are quoted as std::quoted does: a backslash before every '"' and '\' inside.
struct RecoveryJournal
{
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    std::string workKind;      // "recovery", "checkpoint" or "retirement"
    std::string referenceName; // file name the work refers to
    std::string heldName;      // file name of the item held inside the directory
    std::string workState;     // "preparing", "ready" or "published"
    std::string heldFingerprint;
    std::uint64_t heldBytes = 0;
    std::string referenceFingerprint;
    std::uint64_t referenceBytes = 0;

    [[nodiscard]] bool operator==(const RecoveryJournal&) const = default;
};

// The bytes of the journal.
[[nodiscard]] std::string composeRecoveryJournal(const RecoveryJournal& journal);

// The fields of a journal text, or no value when its first line is not the one above, a field is
// missing or malformed (numbers are plain unsigned decimal, a quote must be closed), or anything
// but white space follows the last number. Never throws for any input but allocation failure.
[[nodiscard]] std::optional<RecoveryJournal> parseRecoveryJournal(std::string_view text);

// Whether a journal read back is one this program acts on: a work kind and state listed above,
// and simple file names for the reference and the held item. Whether it names the directory it
// lies in is the caller's check.
[[nodiscard]] bool isActionableRecoveryJournal(const RecoveryJournal& journal);

// A single plain file name: not empty, not "." or "..", without NUL or '\', and the same as
// the file name of the path made from it (so no '/' and no trailing separator).
[[nodiscard]] bool isSimpleRecoveryName(std::string_view text);

// "." + held + ".save-" and six ASCII letters or digits: the staging folder of the held item's
// writer.
[[nodiscard]] bool isRecoveryStagingName(std::string_view name, std::string_view held) noexcept;

} // namespace quillvane::recovery_storage

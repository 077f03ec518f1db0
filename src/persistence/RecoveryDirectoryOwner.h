#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::recovery_storage
{

namespace detail
{

// One private recovery directory ".quillvane-recovery-XXXXXX" beside the destination of some
// recovery work, held by this process. The directory belongs to the current user (0700), its
// ".lease" stays locked while an owner holds it, and its ".journal" says what work it holds and
// how far that work came, so that a run that finds it after a crash can tell whether to adopt
// it. A later run trusts a directory only when its lease is free, it is the very directory its
// journal names (device and inode, so a copy elsewhere or a new device number after a reboot no
// longer matches: it is then left for review, never deleted), it is the user's own, and every
// entry in it is one the journal explains.
//
// An owner lives in a std::shared_ptr made by recoveryOwner(). The last release removes the
// directory when `removeOnRelease` is set: at once on a thread with a recovery observer (the
// persistence worker inside a request), else on a background reaper thread, so that releasing
// never waits for a large package to be deleted. It is used by one thread at a time.
struct RecoveryDirectoryOwner
{
    RecoveryDirectoryOwner* next = nullptr; // the reaper's queue only
    std::filesystem::path path;
    int leaseDescriptor = -1;
    bool removeOnRelease = true;
    std::string workKind;      // "recovery", "checkpoint" or "retirement"
    std::string referenceName; // the item the work refers to
    std::string heldName;      // the item held inside the directory
    std::string workState = "preparing";
    std::string heldFingerprint;
    std::string referenceFingerprint;
    std::uint64_t heldBytes = 0;
    std::uint64_t referenceBytes = 0;

    RecoveryDirectoryOwner() = default;
    RecoveryDirectoryOwner(const RecoveryDirectoryOwner&) = delete;
    RecoveryDirectoryOwner& operator=(const RecoveryDirectoryOwner&) = delete;

    // With `removeOnRelease`, removes the held entries, then the journal and the lease, then the
    // directory; closes the lease in any case. Errors stop the removal and are otherwise ignored.
    ~RecoveryDirectoryOwner();
};

// A new owner with the initial values above. The first call starts the reaper thread
// (std::system_error "resource unavailable, try again" when it cannot; the next call tries
// again).
[[nodiscard]] std::shared_ptr<RecoveryDirectoryOwner> recoveryOwner();

// Removes every released directory still queued on the calling thread, and from then on
// removes released directories where they are released. Runs at process exit.
void drainRecoveryOwners() noexcept;

} // namespace detail

// Makes a new private directory ".quillvane-recovery-XXXXXX" in `parent`, claims it for the
// current user, locks a new empty ".lease" and writes the first journal ("preparing", no
// fingerprints); reports stage 0. std::system_error "Stage recovery storage" when no directory
// can be made, std::runtime_error "Could not lock private recovery storage.", and the errors of
// claimRecoveryDirectoryOwnership and writeRecoveryJournal; a failure removes the directory.
[[nodiscard]] std::shared_ptr<detail::RecoveryDirectoryOwner>
stageRecoveryDirectory(const std::filesystem::path& parent, const std::string& workKind,
                       const std::string& referenceName, const std::string& heldName);

// Records the fingerprints (with the root digest) of the held item and, when `reference` is not
// empty, of the reference item; sets "ready", rewrites the journal and reports stage 1.
void markRecoveryReady(detail::RecoveryDirectoryOwner& owner, const std::filesystem::path& held,
                       const std::filesystem::path& reference);

// Replaces the journal with one showing the owner's members: written to ".journal-next",
// flushed, and renamed over ".journal", which stays as it was until that rename. A
// ".journal-next" left by a writer that died is removed first (the held lease proves nobody else
// writes here). std::runtime_error "Private recovery storage changed while preparing its
// journal." when the directory is gone or replaced; std::system_error "Prepare recovery journal";
// std::runtime_error "Could not finish the recovery ownership journal. Check free disk space."
// when writing, flushing or renaming fails (".journal-next" is then removed).
void writeRecoveryJournal(detail::RecoveryDirectoryOwner& owner);

// Takes over a private directory left by an earlier writer: its lease is locked, it is the
// directory its journal names and the user's own, the journal is actionable, and every entry is
// one the journal explains (the lease, the journal files, a ".retention-marker" file, the held
// item, the held item's writer staging folders and save lock, a replaced "Previous.plvp"
// package of recovery work, and private recording folders). Null for every refusal, with `busy`
// set only when another open file holds the lease. The adopted owner's release keeps the
// directory. Only a failing size query or listing throws (std::filesystem::filesystem_error).
[[nodiscard]] std::shared_ptr<detail::RecoveryDirectoryOwner>
adoptRecoveryDirectory(const std::filesystem::path& path, bool& busy);

} // namespace quillvane::recovery_storage

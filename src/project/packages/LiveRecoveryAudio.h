#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace quillvane
{

// Recovery checkpoints, retained recordings and recording projects are published by renaming a
// privately built folder into place and retired by renaming or deleting folders, while the
// engines may be playing audio straight out of them: every disk-backed source keeps its media
// file open. Before such an operation runs, each live source whose file lies inside the
// folders is given a private, verified copy of its file, and its descriptor is switched to the
// copy under the source's own mutex, so the operation moves nothing a source holds open and
// readers never notice. Copies are deleted when the last source using them goes, by a reaper
// thread (or at once on a thread inside a run).
//
// Locks, in order: the store's preservation mutex (a whole run; runs take turns), its registry
// mutex (released while copying and comparing, held from the last pass through the operation),
// then source mutexes. While the operation runs no source can be opened: a thread inside a run
// that tries gets std::logic_error, so operations must only rename or delete.

// A private copy of a live media file. `link` chains it in the reaper's queue; `path` is empty
// when no file was made.
struct RetainedPCMFile
{
    RetainedPCMFile* link = nullptr;
    std::filesystem::path path;
};

// A new, empty retained file whose last owner removes its file (on a thread inside a run at
// once, elsewhere through the reaper). The first call starts the reaper thread.
[[nodiscard]] std::shared_ptr<RetainedPCMFile> retainedPCMFile();

// Preserves every live source reading a file inside `directories` (see above), runs `operation`
// once, and, when `owner` is set, makes every source that reads a file under `ownerRoot` hold
// `owner` for as long as it lives. Nothing is switched and the operation does not run when the
// preservation fails; a failing operation leaves the sources on their verified copies. Throws:
//   std::invalid_argument "Storage publication requires an operation." (empty operation);
//   std::runtime_error "Live recovery audio changed before it could be preserved.", "Live
//   recovery audio changed while it was being preserved.", "Live recovery audio changed before
//   directory publication.", "Temporary audio storage must be outside the directory being
//   renamed.", "Not enough temporary disk space to preserve live recovery audio. Free space and
//   save again.", "Audio sources kept changing while preparing recovery. Save again after they
//   finish loading.";
//   std::system_error "Cannot preserve live audio while another application is writing it"
//   (the file changed while its copy was compared), "Preserve live recovery audio", "Flush
//   preserved recovery audio", "Close preserved recovery audio";
//   std::filesystem::filesystem_error for paths that cannot be resolved; the sources' read
//   errors; whatever the operation throws.
void preserveLiveRecoveryAudio(const std::filesystem::path& ownerRoot, std::shared_ptr<void> owner,
                               const std::function<void()>& operation,
                               const std::vector<std::filesystem::path>& directories);

// For an operation that renames `directory` into place without replacing anything.
void publishDirectoryPreservingLiveAudio(const std::filesystem::path& directory,
                                         const std::function<void()>& operation);

// For an operation that moves away or deletes storage `directories` of the folder `ownerRoot`
// that `owner` owns. std::invalid_argument "Storage retirement requires an owner." without one.
void retireStoragePreservingLiveAudio(const std::filesystem::path& ownerRoot, std::shared_ptr<void> owner,
                                      const std::function<void()>& operation,
                                      const std::vector<std::filesystem::path>& directories);

// The stages a run reports to the current thread's observer: "copy-start", "copy-block",
// "copy-complete", "validation-start", "validation-block". The program installs none; tests use
// it to act at a precise moment. Returns the observer it replaces.
using LiveAudioStageObserver = std::function<void(std::string_view stage)>;
LiveAudioStageObserver exchangeLiveAudioStageObserver(LiveAudioStageObserver observer);

// Deletes every queued copy on the calling thread, and from then on deletes released copies where
// they are released, so no private audio is left in the temporary folder when the process ends.
// The media store's shutdown calls it.
void drainRetainedPCMFiles() noexcept;

} // namespace quillvane

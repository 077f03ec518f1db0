#pragma once

#include "document/model/AudioAsset.h"
#include "project/packages/ProjectMediaIdentity.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillvane::io_detail
{

// A project package keeps each asset's PCM in its "Media" folder as a file named by the content:
// the digest text of the bytes followed by ".pcm". A name, once published, always means that
// content: files are published without replacing (two writers of one content publish one file),
// never rewritten, and verified by digest before they are trusted. A file of that name with
// other content makes the save fail rather than be overwritten, since an older save may rely on
// it.

// The identity of the entry at `path` (a final link is not followed); empty when nothing is
// there. std::runtime_error "Project media must be a regular file and cannot be a symbolic
// link." for anything but a regular file; std::system_error (errno, generic) "Inspect project
// media" when the query fails otherwise.
[[nodiscard]] std::optional<ProjectMediaIdentity> inspectProjectMedia(const std::filesystem::path& path);

// Places the asset's media in `package`/Media (created when missing) and returns the file name,
// which afterwards holds exactly the asset's PCM bytes. A file this process stored or verified
// there, still with the same identity, is reused without reading anything; an existing file it
// does not know is verified by digest and kept; otherwise the bytes are staged privately in the
// folder, flushed and published under their name. Throws std::runtime_error:
//   "Cannot save an empty project media asset.", "Project media folder cannot be a symbolic
//   link.", "Not enough disk space to save project media." (less than the media plus 16 MiB
//   free), "Cannot stage project media.", "Could not write project media. Check free disk
//   space.", "Could not flush project media.", "Could not close project media.", "A project
//   media file was changed. Save to a new project package." (the file under the name is of
//   another size or content), "Project media changed while being verified.";
// std::system_error (errno, generic) "Publish project media"; std::filesystem::filesystem_error
// from the folder operations; the asset's read errors unchanged. A failed call leaves no
// staging file and never alters an existing media file.
[[nodiscard]] std::string storeProjectMedia(const std::shared_ptr<const AudioAsset>& asset,
                                            const std::filesystem::path& package);

} // namespace quillvane::io_detail

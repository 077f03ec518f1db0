#pragma once

// The factory sounds the user starred in the Browser, kept across restarts in one small JSON
// file: an array of preset ids, UTF-8 without a byte-order mark, LF line breaks, ids in
// ascending byte order. The reader trusts nothing in the file (size, shape, element types, ids
// the catalogue does not know); the writer replaces the file only with a complete, flushed copy,
// so a failed write leaves the previous favourites exactly as they were. Message thread (the
// file is small: one write per click).

#include <juce_core/juce_core.h>

#include <cstddef>
#include <set>
#include <string>

namespace quillvane::desktop
{

inline constexpr std::size_t browserFavoritesByteLimit = 65'536;
inline constexpr int browserFavoritesCountLimit = 512;

// The known ids of the file text. std::invalid_argument "Browser favorites file is too large."
// (over the byte limit), "Browser favorites file is invalid." (not UTF-8, not JSON, not an
// array, or more than 512 elements) or "Browser favorite IDs must be text." (any element that is
// not a string: nothing of the file is kept then). Ids the factory catalogue lacks are dropped.
[[nodiscard]] std::set<std::string> readBrowserFavorites(const juce::String& text);
// The same from the file's bytes, checked as UTF-8 first.
[[nodiscard]] std::set<std::string> readBrowserFavoritesBytes(const juce::MemoryBlock& bytes);

// The file text: a multi-line JSON array of the ids in set order, every line break a single LF.
[[nodiscard]] juce::String browserFavoritesJson(const std::set<std::string>& ids);

// Replaces `target` with the ids: the parent folder is created when missing, the text goes to a
// temporary sibling that is flushed to disk and then moved over the target in one step. Throws
// std::runtime_error "Cannot create the Quillvane preferences folder.", "Cannot write browser
// favorites.", "Cannot flush browser favorites." or "Cannot replace browser favorites. The
// previous preferences were preserved."; the temporary file never outlives the call.
void writeBrowserFavorites(const juce::File& target, const std::set<std::string>& ids);

// The favourites stored in `file`: empty when it does not exist as a regular file; throws
// std::runtime_error "Browser favorites file is too large." past the byte limit, the reader's
// errors for a bad text, and "Browser favorites file could not be read." when reading fails.
// Never blocks on a pipe or device put in the file's place.
[[nodiscard]] std::set<std::string> loadBrowserFavorites(const juce::File& file);

// "Quillvane/BrowserFavorites.json" in the user's application data folder.
[[nodiscard]] juce::File defaultBrowserFavoritesFile();

} // namespace quillvane::desktop

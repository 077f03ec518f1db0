#pragma once

#include "document/folders/TrackFolderState.h"

#include <string>
#include <string_view>

namespace quillvane
{

// Folders.json: the companion document that stores a project's track folders beside its
// musical document. It carries the fingerprint of the musical document it was saved with, so
// that a folder organisation is never applied to another version of the music.
//
// The text has one fixed layout, no white space and one line feed at the end:
// {"format":"quillvane.track-folders","version":1,"baseSha256":"<64 hex>","roots":[...],
//  "folders":[...],"collapsed":[...]}
// Strings escape only '"', '\' and bytes below 0x20 (as \u00xx); every other byte, UTF-8
// included, is written as it is.
struct TrackFolderDocument
{
    std::string baseSha256; // lower-case hexadecimal SHA-256 of the musical document file
    TrackFolderState state;

    bool operator==(const TrackFolderDocument&) const = default;
};

// Validates the fingerprint and the structure (without a song) and writes the text; at most
// 1 MiB. Throws TrackFolderError.
[[nodiscard]] std::string writeTrackFolderDocument(const TrackFolderDocument& document);

// Reads the text strictly and validates the structure without a song. Throws TrackFolderError.
[[nodiscard]] TrackFolderDocument parseTrackFolderDocument(std::string_view text);

} // namespace quillvane

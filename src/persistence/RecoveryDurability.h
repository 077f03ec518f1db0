#pragma once

#include <filesystem>

namespace quillvane::recovery_storage
{

// Making a recovery entry durable before it is published: files are flushed (fsync), and each
// folder is confirmed to be a real folder and then flushed itself, so that the entries just
// created or moved in it survive a crash. Nothing follows a link.

// A file: opened for writing as an existing regular file without following a final link,
// flushed and closed; std::system_error "Open recovery storage for durable publication", "Flush
// recovery storage before publication", "Close recovery publication storage". A folder
// (`directory`): std::runtime_error "Recovery publication directory is redirected or missing."
// when it is not a real folder, std::system_error "Flush recovery storage before publication"
// when its flush fails.
void syncRecoveryEntry(const std::filesystem::path& path, bool directory);

// The first folder, then the second when it is another path.
void syncRecoveryDirectories(const std::filesystem::path& first, const std::filesystem::path& second);

// Every file and folder of the tree, each folder after its entries. Anything else, a missing
// entry included: std::runtime_error "Recovery durability cannot follow a redirected file.".
void syncRecoveryTree(const std::filesystem::path& entry);

} // namespace quillvane::recovery_storage

#pragma once

#include <filesystem>

namespace quillvane
{

// The private folder of one scanner run: "quillvane-plugin-scan-" and the 32 lowercase hex
// digits of a fresh random version-4 UUID, created 0700 inside `parent` (a taken name draws a
// new UUID). The folder and everything in it are removed, without following links, when the
// object goes, so a run never leaves it behind.
class ScanRunFolder
{
public:
    ScanRunFolder() = default;
    ScanRunFolder(const ScanRunFolder&) = delete;
    ScanRunFolder& operator=(const ScanRunFolder&) = delete;
    ~ScanRunFolder();

    // False, with nothing created, when no folder could be made.
    [[nodiscard]] bool create(const std::filesystem::path& parent);

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::filesystem::path folder;
};

} // namespace quillvane

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillvane::desktop
{

// The temporary folder of the process: TMPDIR when it is set and not empty, else /tmp.
[[nodiscard]] std::filesystem::path temporaryFolderBase();

// Makes a new folder named `prefix` + six unique characters in temporaryFolderBase(), private
// to the user (0700). Empty when it cannot be made.
[[nodiscard]] std::filesystem::path makeUniqueTemporaryFolder(const std::string& prefix);

// A self-check run's private temporary folder, "quillvane-selfcheck-" + six unique characters:
// while it lives TMPDIR names it, so every fixture, take and recording folder of the run lands
// inside it and nothing the run makes is left among the user's temporary files. finish(true)
// removes it with everything in it; after a failure it stays for inspection. The destructor
// puts TMPDIR back as it was.
class SelfCheckRunFolder
{
public:
    SelfCheckRunFolder();
    ~SelfCheckRunFolder();
    SelfCheckRunFolder(const SelfCheckRunFolder&) = delete;
    SelfCheckRunFolder& operator=(const SelfCheckRunFolder&) = delete;

    // Empty when the folder could not be made (TMPDIR is then unchanged).
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    void finish(bool passed);

    static constexpr const char* creationFailure =
        "Could not create the self-check's private temporary folder.";

private:
    std::filesystem::path path_;
    std::optional<std::string> previousTmpdir;
};

} // namespace quillvane::desktop

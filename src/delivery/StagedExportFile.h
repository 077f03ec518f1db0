#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quillvane
{

// The private temporary file an audio export is written into, beside its destination, and the
// one step that publishes it: data flushed to disk, the user's normal file mode applied, then a
// rename that replaces the destination at once. Until then the destination keeps its old
// content; a file that is never published is removed when this object goes.
class StagedExportFile
{
public:
    StagedExportFile() = default;
    ~StagedExportFile();
    StagedExportFile(const StagedExportFile&) = delete;
    StagedExportFile& operator=(const StagedExportFile&) = delete;

    // The folder the destination lies in: its path without the file name ("." when that leaves
    // nothing, so a bare file name stays in the current folder).
    [[nodiscard]] static std::filesystem::path folderOf(const std::filesystem::path& destination);

    // True when the destination has a file name and holds no NUL character.
    [[nodiscard]] static bool hasUsableFileName(const std::filesystem::path& destination);

    // Inspects the destination without following a final link. A failure other than "does not
    // exist" throws std::system_error(errno, inspectLabel); an existing entry that is neither a
    // regular file nor a link throws std::invalid_argument(notRegularText).
    static void requireRegularDestination(const std::filesystem::path& destination, const char* inspectLabel,
                                          const char* notRegularText);

    // Throws std::runtime_error(text) when the destination's folder has less than `bytes`
    // available (a failing query throws std::filesystem::filesystem_error).
    static void requireSpace(const std::filesystem::path& destination, std::uintmax_t bytes,
                             const char* text);

    // Creates "." + file name + suffix ("XXXXXX" at its end) exclusively, owner-only, in the
    // destination's folder. Failure: std::system_error(errno, createLabel).
    void create(const std::filesystem::path& destination, const std::string& suffix, const char* createLabel);

    [[nodiscard]] bool isOpen() const noexcept { return descriptor_ >= 0; }
    [[nodiscard]] int descriptor() const noexcept { return descriptor_; }
    [[nodiscard]] const std::filesystem::path& temporaryPath() const noexcept { return temporaryPath_; }

    // Writes all bytes at the file position; false on any failure.
    [[nodiscard]] bool write(const void* data, std::size_t size) noexcept;

    // Flushes and closes the file and moves it onto `destination`. Failures throw
    // std::runtime_error(flushText or closeText) or std::system_error(errno, replaceLabel);
    // the temporary file is then removed by the destructor.
    void publish(const std::filesystem::path& destination, const char* flushText, const char* closeText,
                 const char* replaceLabel);

private:
    int descriptor_ = -1;
    std::filesystem::path temporaryPath_;
};

} // namespace quillvane

/*
 * Renders a component to PNG and writes it into the folder named by QUILLVANE_REVIEW_OUTPUT.
 * reviewImageFolder returns that folder, creating it if needed, or an empty path when the variable
 * is unset or empty. writeReviewImage renders and encodes the image in memory before it opens the
 * file, so a rendering failure never touches the file. Every failure throws std::runtime_error
 * carrying the caller's text.
 */
#include "selfcheck/harness/ReviewImages.h"

#include "platform/FileDescriptors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace quillvane::desktop
{

std::filesystem::path reviewImageFolder(const std::string& folderFailureText)
{
    const char* variable = std::getenv("QUILLVANE_REVIEW_OUTPUT");
    if (variable == nullptr || *variable == '\0')
        return {};
    const std::filesystem::path folder(variable);
    std::error_code error;
    // create_directories is called with an error_code, so it does not throw. is_directory then
    // confirms that the name really is a folder, whatever create_directories reported.
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        throw std::runtime_error(folderFailureText);
    return folder;
}

void writeReviewImage(juce::Component& component, const std::filesystem::path& file,
                      const std::string& imageFailureText)
{
    // A file failure and a render failure both report the same text here.
    writeReviewImage(component, file, imageFailureText, imageFailureText);
}

void writeReviewImage(juce::Component& component, const std::filesystem::path& file,
                      const std::string& fileFailureText, const std::string& renderFailureText)
{
    // A scale of 1.0 gives the image the component's own pixel size, covering its whole local
    // bounds.
    const juce::Image snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    // 32768 is only the stream's starting capacity; the stream grows as the PNG needs.
    juce::MemoryOutputStream encoded(32768);
    juce::PNGImageFormat png;
    // This fails before any file is opened, so an existing file at the name is left as it was.
    if (!snapshot.isValid() || !png.writeImageToStream(snapshot, encoded))
        throw std::runtime_error(renderFailureText);

    // Only a regular file is opened (never through a link, never blocking on a pipe) and it is
    // emptied only once that is known, so whatever else sits at the name is left as it is.
    const int descriptor = platform::openRegularFile(
        file, platform::OpenFlag::writeOnly | platform::OpenFlag::create | platform::OpenFlag::noFollow,
        0644);
    if (descriptor < 0)
        throw std::runtime_error(fileFailureText);
    // The file may hold an older, longer image, so it is truncated and rewound to offset 0 before
    // writing; otherwise old bytes would trail the new PNG. The && chain stops at the first step
    // that fails.
    const bool written = ::ftruncate(descriptor, 0) == 0 && ::lseek(descriptor, 0, SEEK_SET) == 0 &&
                         platform::writeFully(descriptor, encoded.getData(), encoded.getDataSize()) == 0;
    // close runs even after a failed write, so the descriptor is always released. Its result still
    // counts, because close can report a write error late.
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed)
        throw std::runtime_error(fileFailureText);
}

} // namespace quillvane::desktop

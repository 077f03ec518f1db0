/*
 * Keeps the starred factory preset ids in one small JSON file. Loading reads at most one byte past
 * the size limit and checks the bytes as UTF-8 without NULs. It then parses a JSON array of
 * strings and keeps only the ids the factory catalogue knows. Saving turns the sorted set into
 * LF-only JSON and writes it to a randomly named sibling opened exclusively. That sibling is
 * flushed, closed and renamed over the target, and a scope guard deletes it on any failure after
 * it was created. Descriptor closes each opened descriptor when its scope ends.
 */
#include "workspace/panels/browser/BrowserFavorites.h"

#include "instruments/FactoryPresets.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillvane::desktop
{
namespace
{

const char* const tooLargeText = "Browser favorites file is too large.";
const char* const invalidText = "Browser favorites file is invalid.";

// Searches the whole catalogue for each id; at most 512 ids reach this per read because of the
// count limit.
bool isKnownPreset(const std::string& id)
{
    const auto& catalog = factoryPresetCatalog();
    return std::any_of(catalog.begin(), catalog.end(), [&id](const FactoryPreset& p) { return p.id == id; });
}

// Closes the descriptor on every path.
class Descriptor
{
public:
    // Takes ownership of fd; a negative value means there is nothing to close.
    explicit Descriptor(int fd) noexcept
        : value(fd)
    {
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return value; }
    // Calling it again does nothing: once value is -1 it returns true without calling ::close, so
    // the destructor after an explicit close is harmless. Returns false when ::close fails, which
    // the writer reports as a failed flush.
    bool close() noexcept
    {
        if (value < 0)
            return true;
        const bool closed = ::close(value) == 0;
        value = -1;
        return closed;
    }

private:
    int value;
};

std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

} // namespace

// Checks run in this order: size first, so an oversized text is never parsed, then shape and
// element count, then each element. A non-string element throws and discards ids already gathered.
// Duplicates collapse in the set, so ["a","a"] yields one id.
std::set<std::string> readBrowserFavorites(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > browserFavoritesByteLimit)
        throw std::invalid_argument(tooLargeText);
    juce::var parsed;
    if (const juce::Result result = juce::JSON::parse(text, parsed); result.failed() || !parsed.isArray())
        throw std::invalid_argument(invalidText);
    const juce::Array<juce::var>& elements = *parsed.getArray();
    if (elements.size() > browserFavoritesCountLimit)
        throw std::invalid_argument(invalidText);
    std::set<std::string> ids;
    for (const juce::var& element : elements)
    {
        if (!element.isString())
            throw std::invalid_argument("Browser favorite IDs must be text.");
        std::string id = element.toString().toStdString();
        // Unknown ids are dropped silently rather than rejected.
        if (isKnownPreset(id))
            ids.insert(std::move(id));
    }
    return ids;
}

std::set<std::string> readBrowserFavoritesBytes(const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > browserFavoritesByteLimit)
        throw std::invalid_argument(tooLargeText);
    const auto* data = static_cast<const char*>(bytes.getData());
    // Zero bytes skip the UTF-8 check and go straight to the parser.
    if (bytes.getSize() > 0 &&
        !juce::CharPointer_UTF8::isValidString(data, static_cast<int>(bytes.getSize())))
        throw std::invalid_argument(invalidText);
    // A NUL inside would cut the text short and hide what follows it from the parser.
    if (std::find(data, data + bytes.getSize(), '\0') != data + bytes.getSize())
        throw std::invalid_argument(invalidText);
    return readBrowserFavorites(juce::String::fromUTF8(data, static_cast<int>(bytes.getSize())));
}

// The set iterates in ascending byte order, so the written file lists its ids sorted.
juce::String browserFavoritesJson(const std::set<std::string>& ids)
{
    juce::Array<juce::var> elements;
    for (const std::string& id : ids)
        elements.add(juce::String::fromUTF8(id.data(), static_cast<int>(id.size())));
    // JUCE writes its line breaks as CR LF; the file keeps plain LF.
    return juce::JSON::toString(juce::var(elements), false, 15).replace("\r\n", "\n");
}

void writeBrowserFavorites(const juce::File& target, const std::set<std::string>& ids)
{
    const juce::File folder = target.getParentDirectory();
    // std::filesystem takes a folder another thread made meanwhile as made; JUCE's
    // createDirectory would report that lost race as a failure.
    std::error_code error;
    const std::filesystem::path folderPath = folder.getFullPathName().toStdString();
    // This overload reports through error instead of throwing; success is judged by the
    // is_directory check below, which also fails when the path exists as a plain file.
    std::filesystem::create_directories(folderPath, error);
    if (!std::filesystem::is_directory(folderPath, error))
        throw std::runtime_error("Cannot create the Quillvane preferences folder.");

    const juce::String text = browserFavoritesJson(ids);
    // A random 64-bit hex suffix makes two writers unlikely to choose the same temporary name, and
    // the exclusive open below refuses a name that is already taken.
    const juce::File temporary = target.getSiblingFile(target.getFileNameWithoutExtension() + ".tmp-" +
                                                       juce::String::toHexString(juce::Random().nextInt64()));
    const std::filesystem::path temporaryPath = pathOf(temporary);
    // The temporary file goes on every path that does not move it over the target.
    struct Cleanup
    {
        // Refers to temporaryPath, declared earlier, so the path outlives the guard.
        const std::filesystem::path& path;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep)
                (void)platform::deleteFile(path);
        }
    } cleanup { temporaryPath };

    // Declared after cleanup, so it is destroyed first: the descriptor closes before the guard
    // deletes the file. The flags ask for a new file only, without following a link at that name.
    Descriptor out(platform::openRegularFile(temporaryPath,
                                             platform::OpenFlag::writeOnly | platform::OpenFlag::create |
                                                 platform::OpenFlag::exclusive | platform::OpenFlag::noFollow,
                                             0644));
    if (out.get() < 0)
    {
        cleanup.keep = true; // nothing was created (or the name belongs to something else)
        throw std::runtime_error("Cannot write browser favorites.");
    }
    const char* bytes = text.toRawUTF8();
    if (platform::writeFully(out.get(), bytes, text.getNumBytesAsUTF8()) != 0)
        throw std::runtime_error("Cannot write browser favorites.");
    if (platform::flushFile(out.get()) != 0)
        throw std::runtime_error("Cannot flush browser favorites.");
    // Closing here, before the rename, lets a close failure be reported; the destructor would
    // ignore its result.
    if (!out.close())
        throw std::runtime_error("Cannot flush browser favorites.");
    // When the rename fails the target is untouched and the guard removes the temporary.
    if (platform::renameReplacing(temporaryPath, pathOf(target)) != 0)
        throw std::runtime_error(
            "Cannot replace browser favorites. The previous preferences were preserved.");
    // After the rename the temporary name no longer exists, so the guard must not delete anything.
    cleanup.keep = true;
}

std::set<std::string> loadBrowserFavorites(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    Descriptor in(platform::openRegularFile(pathOf(file), platform::OpenFlag::readOnly, 0));
    if (in.get() < 0)
        throw std::runtime_error("Browser favorites file could not be read.");
    // One byte past the limit tells an oversized file without reading all of it.
    juce::MemoryBlock bytes(browserFavoritesByteLimit + 1);
    // count is the number of bytes read, negative on failure. A file of exactly 65,536 bytes reads
    // 65,536 and passes; one of 70,000 bytes reads 65,537 and is refused.
    const std::int64_t count = platform::readFully(in.get(), bytes.getData(), bytes.getSize());
    if (count < 0)
        throw std::runtime_error("Browser favorites file could not be read.");
    if (static_cast<std::size_t>(count) > browserFavoritesByteLimit)
        throw std::runtime_error(tooLargeText);
    // Shrinks the block to the bytes actually read so the unused tail of the buffer is not parsed.
    bytes.setSize(static_cast<std::size_t>(count));
    return readBrowserFavoritesBytes(bytes);
}

juce::File defaultBrowserFavoritesFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quillvane")
        .getChildFile("BrowserFavorites.json");
}

} // namespace quillvane::desktop

/*
 * Derives two facts about a plug-in module from the file system alone: a change fingerprint and
 * the machine its binary was built for. moduleFingerprint gathers the module path and, for a
 * bundle folder, every entry below it. It sorts them so walk order cannot change the result, then
 * folds each path, write time and size into one FNV-1a value. moduleArchitecture opens the
 * module's binary (inside a bundle, the .so under Contents/x86_64-linux), reads 64 bytes and hands
 * them to elfArchitecture; portableExecutableArchitecture reads Windows images the same way. The
 * cancel flag is polled between entries and yields an empty fingerprint.
 */
#include "plugins/ModuleFingerprint.h"

#include "platform/FileDescriptors.h"
#include "platform/UniqueFileDescriptor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace fs = std::filesystem;

namespace
{

// Cap on entries below a bundle. The walk stops once the list holds the module plus this many, so
// a huge or looping tree still ends.
constexpr std::size_t maximumEntries = 100'000;
// The standard 64-bit FNV offset basis. Stored fingerprints are compared with new ones, so it
// never changes.
constexpr std::uint64_t fingerprintSeed = 14695981039346656037ull;
// The 64-bit FNV prime; with the XOR-then-multiply order in feed, this makes the value FNV-1a.
constexpr std::uint64_t fnvPrime = 1099511628211ull;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
// Bytes read from a module, and the least both header readers accept. It covers the ELF machine
// field at offset 18 and the PE header offset at 60.
constexpr std::size_t headerBytes = 64;

// A null pointer means the caller cannot cancel. The relaxed load only asks the loops to stop and
// orders no other data.
bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

void feed(std::uint64_t& value, std::string_view bytes)
{
    for (const char byte : bytes)
        value = (value ^ static_cast<unsigned char>(byte)) * fnvPrime;
}

// A path whose stat fails, such as one that vanished mid-walk or a broken link, still contributes
// its name. stat follows links, so a link's target times and size are hashed.
void feedEntry(std::uint64_t& value, const fs::path& path)
{
    feed(value, path.native());
    struct stat status
    {
    };
    const bool known = ::stat(path.c_str(), &status) == 0;
    if (known)
    {
        // Converts to 100-ns units since 1601. For example, an mtime of 0 s and 0 ns gives
        // 11644473600 × 10,000,000 = 116444736000000000.
        const std::int64_t fileTime =
            (static_cast<std::int64_t>(status.st_mtim.tv_sec) + secondsFrom1601To1970) * 10'000'000 +
            static_cast<std::int64_t>(status.st_mtim.tv_nsec) / 100;
        feed(value, std::to_string(fileTime));
        // Folders and other non-regular entries hash "0" in place of st_size.
        feed(value, S_ISREG(status.st_mode) ? std::to_string(status.st_size) : std::string("0"));
    }
}

// The caller must ensure that at + 1 lies inside bytes.
std::uint16_t littleEndian16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::string machineName(std::uint32_t machine, std::uint32_t x86_64, std::uint32_t arm64, std::uint32_t x86)
{
    if (machine == x86_64)
        return "x86_64";
    if (machine == arm64)
        return "arm64";
    if (machine == x86)
        return "x86";
    return "unknown";
}

} // namespace

std::string moduleFingerprint(const fs::path& module, const std::atomic<bool>* cancel)
{
    std::vector<fs::path> paths { module };
    std::error_code error;
    // A single-file module is hashed alone; a failed check counts as not a folder.
    if (fs::is_directory(module, error) && !error)
    {
        // error goes to both the constructor and increment, so an unreadable folder ends the walk
        // instead of throwing. The paths collected so far are still hashed.
        fs::recursive_directory_iterator walk(module, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
        {
            if (cancelled(cancel))
                return {};
            paths.push_back(walk->path());
            if (paths.size() > maximumEntries)
                break;
        }
    }
    std::sort(paths.begin(), paths.end());

    std::uint64_t value = fingerprintSeed;
    for (const auto& path : paths)
    {
        if (cancelled(cancel))
            return {};
        feedEntry(value, path);
    }
    char text[17] {};
    // Lowercase hex without leading zeros gives 1 to 16 characters; the 17th byte holds the
    // terminator.
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string elfArchitecture(std::string_view header)
{
    if (header.size() < headerBytes || header.substr(0, 4) != std::string_view("\x7f"
                                                                               "ELF",
                                                                               4))
        return "unknown";
    // Byte 5 is the ELF data encoding: 1 means little-endian, 2 means big-endian. The machine
    // field is read little-endian and byte-swapped for 2.
    const auto byteOrder = static_cast<unsigned char>(header[5]);
    std::uint16_t machine = littleEndian16(header, 18);
    if (byteOrder == 2)
        machine = static_cast<std::uint16_t>((machine >> 8) | (machine << 8));
    else if (byteOrder != 1)
        return "unknown";
    // By machineName's parameter order, 62 is x86_64, 183 is arm64 and 3 is x86.
    return machineName(machine, 62, 183, 3);
}

std::string portableExecutableArchitecture(std::string_view image)
{
    if (image.size() < headerBytes || image[0] != 'M' || image[1] != 'Z')
        return "unknown";
    // Bytes 60 to 63 hold the little-endian 32-bit offset of the PE signature, built from two
    // 16-bit halves.
    const std::uint32_t offset = static_cast<std::uint32_t>(littleEndian16(image, 60)) |
                                 (static_cast<std::uint32_t>(littleEndian16(image, 62)) << 16);
    // The offset is capped at 16 MiB, and the image must reach offset + 6. This keeps the
    // signature and the two-byte machine field after it inside the bytes given.
    if (offset > 16'777'216 || image.size() < static_cast<std::size_t>(offset) + 6 ||
        image.substr(offset, 4) != std::string_view("PE\0\0", 4))
        return "unknown";
    return machineName(littleEndian16(image, offset + 4), 0x8664, 0xAA64, 0x014C);
}

std::string moduleArchitecture(const fs::path& module)
{
    std::error_code error;
    const fs::file_status status = fs::status(module, error);
    // A missing path does not throw here; only other status failures do.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("status", module, error);

    fs::path binary = module;
    // A bundle folder names its Linux binary after the folder's stem: "Synth.vst3" gives
    // Contents/x86_64-linux/Synth.so.
    if (fs::is_directory(status))
        binary = module / "Contents" / "x86_64-linux" / (module.filename().stem().string() + ".so");

    const platform::UniqueFileDescriptor descriptor(
        platform::openRegularFile(binary, platform::OpenFlag::readOnly, 0));
    if (!descriptor.isOpen())
        return "unknown";
    std::string header(headerBytes, '\0');
    // A read returning anything but the full 64 bytes reports "unknown".
    if (platform::readFully(descriptor.get(), header.data(), header.size()) !=
        static_cast<std::int64_t>(headerBytes))
        return "unknown";
    return elfArchitecture(header);
}

} // namespace quillvane

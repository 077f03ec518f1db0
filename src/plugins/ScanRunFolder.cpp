#include "plugins/ScanRunFolder.h"

#include "platform/RemoveTree.h"
#include "platform/SecureRandom.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

namespace quillvane
{
namespace
{

bool randomUuidHex(std::string& hex)
{
    std::array<std::byte, 16> bytes {};
    if (!platform::fillRandomBytes(bytes))
        return false;
    bytes[6] = (bytes[6] & std::byte { 0x0f }) | std::byte { 0x40 }; // version 4
    bytes[8] = (bytes[8] & std::byte { 0x3f }) | std::byte { 0x80 }; // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    hex.clear();
    for (std::byte b : bytes)
    {
        const auto value = std::to_integer<std::uint8_t>(b);
        hex += digits[value >> 4];
        hex += digits[value & 0x0f];
    }
    return true;
}

} // namespace

ScanRunFolder::~ScanRunFolder()
{
    if (!folder.empty())
        platform::removeDirectoryTree(folder);
}

bool ScanRunFolder::create(const std::filesystem::path& parent)
{
    if (!folder.empty() || parent.empty())
        return false;
    std::string hex;
    // A taken name is astronomically unlikely; the bound only stops a broken random source or
    // file system from spinning.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        if (!randomUuidHex(hex))
            return false;
        const auto candidate = parent / ("quillvane-plugin-scan-" + hex);
        if (::mkdir(candidate.c_str(), 0700) == 0)
        {
            folder = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace quillvane

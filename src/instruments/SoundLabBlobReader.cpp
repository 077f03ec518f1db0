/*
 * Parses a little-endian preset blob into a SoundLabPatch, throwing std::invalid_argument on the
 * first problem. Cursor walks the bytes from the front and checks each read against what remains.
 * The blob holds a magic number, version, seed and NUL-terminated name, then a parameter count
 * that must equal soundLabParameterCount, followed by that many id and 32-bit float pairs.
 * Trailing bytes and duplicate ids are refused, and the finished patch must pass
 * validateSoundLabPatch.
 */
#include "instruments/SoundLabBlobReader.h"

#include "instruments/SoundLabPatches.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

constexpr std::uint32_t blobMagic = 0x41495359;
constexpr int minimumSize = 24;
constexpr int maximumSize = 1'048'576;
constexpr const char* incomplete = "Incomplete Vuzuz Odi patch.";

void refuseUnless(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

class Cursor
{
public:
    Cursor(const std::uint8_t* bytes, std::size_t size) noexcept
        : bytes_(bytes)
        , size_(size)
    {
    }

    std::uint64_t little(std::size_t count)
    {
        // Bytes are combined lowest first; for example, 01 02 reads as 0x0201.
        refuseUnless(remaining() >= count, incomplete);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
        at_ += count;
        return value;
    }

    // A NUL-terminated text of any length; its NUL must lie inside the data.
    std::string text()
    {
        const void* nul = std::memchr(bytes_ + at_, 0, remaining());
        // The NUL is searched only within the remaining bytes, so the result never reads past the
        // end.
        refuseUnless(nul != nullptr, incomplete);
        const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (bytes_ + at_));
        std::string result(reinterpret_cast<const char*>(bytes_ + at_), length);
        // Skipping the NUL as well leaves the cursor at the next field.
        at_ += length + 1;
        return result;
    }

    [[nodiscard]] std::size_t remaining() const noexcept { return size_ - at_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    // This offset never exceeds size_, because every advance is checked against remaining() first.
    std::size_t at_ = 0;
};

} // namespace

SoundLabPatch readSoundLabProcessorState(const void* data, int size)
{
    // The size limits apply before any parsing, and the int size is converted to size_t only after
    // it is known to be positive.
    refuseUnless(data != nullptr && size >= minimumSize && size <= maximumSize,
                 "Invalid Vuzuz Odi preset size.");
    Cursor cursor(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
    refuseUnless(cursor.little(4) == blobMagic, "This preset is not a Vuzuz Odi patch.");

    SoundLabPatch patch;
    patch.version = static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor.little(4)));
    patch.seed = static_cast<std::int64_t>(cursor.little(8));
    patch.name = cursor.text();
    // The stored count must equal the built-in parameter count exactly, so patches with a
    // different parameter set are refused.
    refuseUnless(cursor.little(4) == soundLabParameterCount, "Unresolved Vuzuz Odi parameter version.");
    for (std::size_t i = 0; i < soundLabParameterCount; ++i)
    {
        std::string id = cursor.text();
        refuseUnless(cursor.remaining() >= 4, incomplete);
        const auto bits = static_cast<std::uint32_t>(cursor.little(4));
        float value = 0.0f;
        // The four bytes are reinterpreted as an IEEE float bit pattern with memcpy, not converted
        // numerically.
        std::memcpy(&value, &bits, sizeof value);
        refuseUnless(patch.values.emplace(std::move(id), value).second, "Duplicate Vuzuz Odi parameter.");
    }
    // Leftover bytes after the last parameter make the whole blob invalid.
    refuseUnless(cursor.remaining() == 0, "Unexpected Vuzuz Odi patch data.");
    validateSoundLabPatch(patch);
    return patch;
}

} // namespace quillvane

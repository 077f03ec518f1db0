#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillvane
{

// A bounds-checked cursor over bytes of a Standard MIDI File held whole in memory. The file
// gets one cursor; each track chunk gets its own over exactly its data, so no read of an event
// can cross into the next chunk. Every length is checked against what is left before it is
// used, and nothing is copied: readBytes hands out a view into the file's buffer. Each
// operation has one failure, a std::runtime_error whose text the user sees.
class MidiByteReader
{
public:
    explicit MidiByteReader(std::string_view bytes) noexcept
        : data(bytes)
    {
    }

    [[nodiscard]] std::size_t remaining() const noexcept { return data.size() - position; }
    [[nodiscard]] bool atEnd() const noexcept { return position == data.size(); }

    // "Damaged MIDI: unexpected end of chunk." at the end.
    std::uint8_t readByte();
    // Big-endian, byte by byte through readByte.
    std::uint16_t readUint16();
    std::uint32_t readUint32();
    // At most four bytes (largest value 2^28 - 1); the shortest form is not required.
    std::uint32_t readVariableLength();
    // "Damaged MIDI: chunk or event length exceeds file." when fewer than `count` bytes are left.
    std::string_view readBytes(std::size_t count);
    // "Damaged MIDI: event length exceeds chunk." when fewer than `count` bytes are left.
    void skip(std::size_t count);
    // Steps back over the byte just read (running status hands its first data byte back).
    void putBack() noexcept;

private:
    std::string_view data;
    std::size_t position = 0;
};

} // namespace quillvane

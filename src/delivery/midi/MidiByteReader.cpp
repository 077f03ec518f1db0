/*
 * Implements the cursor's reads. Each multi-byte value is assembled from readByte calls, so
 * running out in the middle of a value raises the same end-of-chunk error, and the position never
 * moves past the end of the data.
 */
#include "delivery/midi/MidiByteReader.h"

#include <stdexcept>

namespace quillvane
{

std::uint8_t MidiByteReader::readByte()
{
    if (position == data.size())
        throw std::runtime_error("Damaged MIDI: unexpected end of chunk.");
    return static_cast<std::uint8_t>(data[position++]);
}

std::uint16_t MidiByteReader::readUint16()
{
    // Read in its own statement: inside one expression the two readByte calls could run in either
    // order.
    const auto high = readByte();
    return static_cast<std::uint16_t>((high << 8) | readByte());
}

std::uint32_t MidiByteReader::readUint32()
{
    std::uint32_t value = 0;
    for (int count = 0; count < 4; ++count)
        value = (value << 8) | readByte();
    return value;
}

std::uint32_t MidiByteReader::readVariableLength()
{
    std::uint32_t value = 0;
    for (int count = 0; count < 4; ++count)
    {
        const auto byte = readByte();
        // Seven bits per byte, high group first. Example: 0x81 0x00 gives (1 << 7) | 0 = 128.
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80u) == 0)
            return value;
    }
    throw std::runtime_error("Damaged MIDI: variable-length value exceeds four bytes.");
}

std::string_view MidiByteReader::readBytes(std::size_t count)
{
    if (count > remaining())
        throw std::runtime_error("Damaged MIDI: chunk or event length exceeds file.");
    const auto bytes = data.substr(position, count);
    position += count;
    return bytes;
}

void MidiByteReader::skip(std::size_t count)
{
    if (count > remaining())
        throw std::runtime_error("Damaged MIDI: event length exceeds chunk.");
    position += count;
}

void MidiByteReader::putBack() noexcept
{
    // At position 0 there is nothing to step back over, so the call does nothing.
    if (position > 0)
        --position;
}

} // namespace quillvane

/*
 * Writes and reads the built-in processors' state blob. writeProcessorState streams version 2
 * through a JUCE MemoryOutputStream. readProcessorState reads with BlobReader in two passes: first
 * it checks every field and collects parameter and value pairs, and only after the whole blob has
 * passed does it reset the parameters and apply the pairs. A refused blob therefore changes
 * nothing. The size, count and value limits bound how much work a blob can ask of the reader.
 */
#include "instruments/ProcessorState.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// Four bytes of version, a one-character kind with its 0 byte and four bytes of count add up to 10
// bytes.
constexpr std::size_t smallestBlob = 10;
constexpr std::size_t largestBlob = 1'048'576;
// Counts above this are refused before the reserve call, so a header cannot ask for a huge vector.
constexpr std::int32_t largestCount = 4'096;

// The parameter counts that blobs of the first layout carried for each stock effect.
int legacyCount(std::string_view kind) noexcept
{
    if (kind == "eq" || kind == "reverb" || kind == "filter")
        return 4;
    if (kind == "compressor" || kind == "delay" || kind == "gate")
        return 5;
    if (kind == "saturation" || kind == "chorus" || kind == "bitcrusher")
        return 3;
    if (kind == "limiter")
        return 2;
    return -1;
}

[[noreturn]] void refuse(const std::string& text)
{
    throw std::invalid_argument(text);
}

// Reads the blob front to back; running out of bytes is the caller's decision to report.
class BlobReader
{
public:
    BlobReader(const void* data, std::size_t size) noexcept
        : bytes(static_cast<const unsigned char*>(data))
        , end(size)
    {
    }

    [[nodiscard]] std::size_t remaining() const noexcept { return end - position; }

    // Little-endian on any host: byte 0 fills bits 0-7 and byte 3 fills bits 24-31. This reads
    // four bytes unchecked, so callers test remaining() first.
    [[nodiscard]] std::uint32_t readUInt32() noexcept
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= static_cast<std::uint32_t>(bytes[position++]) << shift;
        return value;
    }

    // The bytes up to a 0 byte (consumed) or the end of the data.
    [[nodiscard]] std::string readString()
    {
        const auto* start = bytes + position;
        // memchr is bounded by remaining(), so a string without a 0 byte ends at the end of the
        // data.
        const auto* terminator = static_cast<const unsigned char*>(std::memchr(start, 0, remaining()));
        const std::size_t length =
            terminator != nullptr ? static_cast<std::size_t>(terminator - start) : remaining();
        position += length + (terminator != nullptr ? 1 : 0);
        return std::string(reinterpret_cast<const char*>(start), length);
    }

private:
    const unsigned char* bytes;
    std::size_t end;
    std::size_t position = 0;
};

// memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
float floatFromBits(std::uint32_t bits) noexcept
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void writeProcessorState(std::string_view kind, std::span<juce::AudioParameterFloat* const> parameters,
                         juce::MemoryBlock& destination)
{
    // With false, the stream writes from the start of the block instead of appending, so the old
    // content is replaced.
    juce::MemoryOutputStream stream(destination, false);
    const auto writeText = [&stream](std::string_view text)
    {
        stream.write(text.data(), text.size());
        stream.writeByte(0);
    };
    // JUCE's writeInt and writeFloat write little-endian, which is the order BlobReader reads.
    stream.writeInt(2);
    writeText(kind);
    stream.writeInt(static_cast<int>(parameters.size()));
    for (auto* parameter : parameters)
    {
        writeText(parameter->paramID.toStdString());
        // getValue through the base class gives the normalised 0-1 value, the range the reader
        // accepts.
        stream.writeFloat(static_cast<const juce::AudioProcessorParameter*>(parameter)->getValue());
    }
    stream.flush();
}

void readProcessorState(std::string_view kind, std::span<juce::AudioParameterFloat* const> parameters,
                        const void* data, std::size_t size, bool acceptVersion1)
{
    // A size of at least 10 also guarantees the four version bytes that are read next without a
    // check.
    if (data == nullptr || size < smallestBlob || size > largestBlob)
        refuse("Invalid Quillvane preset size.");

    BlobReader reader(data, size);
    const auto version = static_cast<std::int32_t>(reader.readUInt32());
    if (version != 2 && !(version == 1 && acceptVersion1))
        refuse("Unresolved Quillvane preset version or instrument.");
    // A kind with no 0 byte reads to the end of the data, which leaves nothing for the count check
    // below.
    if (reader.readString() != kind)
        refuse("Unresolved Quillvane preset version or instrument.");

    // A blob that ends before its count is cut short, not empty.
    if (reader.remaining() < 4)
        refuse("Incomplete Quillvane preset.");
    const auto count = static_cast<std::int32_t>(reader.readUInt32());
    if (count < 0 || count > largestCount)
        refuse("Invalid Quillvane parameter count.");

    const auto parameterCount = static_cast<std::int32_t>(parameters.size());
    // Version 1 holds bare values in list order, so its count must match the current list, the
    // kind's legacy count, or 3 for the delay; a reverb blob that counts 4 passes even if the
    // reverb now has more parameters.
    if (version == 1 && count != parameterCount && !(kind == "delay" && count == 3) &&
        count != legacyCount(kind))
        refuse("Unresolved Quillvane legacy preset parameters.");

    std::vector<std::pair<juce::AudioParameterFloat*, float>> values;
    values.reserve(static_cast<std::size_t>(count));
    // Ids already read, so a second entry for the same id is refused instead of quietly overriding
    // the first.
    std::set<std::string> seen;
    for (std::int32_t entry = 0; entry < count; ++entry)
    {
        juce::AudioParameterFloat* parameter = nullptr;
        if (version == 1)
        {
            // A legacy count may exceed a processor's list only if the list shrank; never read
            // past it.
            if (entry >= parameterCount)
                refuse("Unresolved Quillvane legacy preset parameters.");
            parameter = parameters[static_cast<std::size_t>(entry)];
        }
        else
        {
            std::string id = reader.readString();
            if (!seen.insert(id).second)
                refuse("Duplicate Quillvane preset parameter.");
            // A linear search for each entry, at most 4,096 entries times the length of the list.
            for (auto* candidate : parameters)
            {
                if (candidate->paramID.toStdString() == id)
                {
                    parameter = candidate;
                    break;
                }
            }
            if (parameter == nullptr)
                refuse("Unresolved Quillvane preset parameter: " + id);
        }
        if (reader.remaining() < 4)
            refuse("Incomplete Quillvane preset.");
        const float value = floatFromBits(reader.readUInt32());
        // The range test is negated so that NaN, which fails every comparison, is refused as well.
        if (!(value >= 0.0f && value <= 1.0f))
            refuse("Invalid Quillvane preset value.");
        values.emplace_back(parameter, value);
    }
    // Bytes left after the last value mean the blob does not match its count.
    if (reader.remaining() != 0)
        refuse("Unexpected Quillvane preset data.");

    // Every parameter is reset first, so any parameter the blob does not name ends at its default;
    // character goes to 0 rather than to its default.
    for (juce::AudioProcessorParameter* parameter : parameters)
    {
        const bool character = static_cast<juce::AudioParameterFloat*>(parameter)->paramID == "character";
        parameter->setValueNotifyingHost(character ? 0.0f : parameter->getDefaultValue());
    }
    for (const auto& [parameter, value] : values)
        parameter->setValueNotifyingHost(value);
}

} // namespace quillvane

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The strict JSON reader of the track-folder document. It accepts only what that document
// needs (objects, arrays, strings, non-negative integers and the three literals) within fixed
// limits, so hostile input costs bounded time and memory: 16 levels, 8,192 values, 32 fields
// per object, 256 items per array, 4,096-byte strings, integers up to 2^53 - 1 (the document
// reader also caps the text at 1 MiB). Every refusal throws TrackFolderError with a text that
// names the rule broken.

struct FolderJsonMember;

struct FolderJsonValue
{
    enum class Kind
    {
        null,
        boolean,
        integer,
        string,
        array,
        object,
    };

    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t integer = 0;
    std::string string; // valid UTF-8
    std::vector<FolderJsonValue> array;
    std::vector<FolderJsonMember> object; // ascending by key, keys unique; text order is not kept

    // The member with that key, or null.
    [[nodiscard]] const FolderJsonValue* find(std::string_view key) const noexcept;
};

struct FolderJsonMember
{
    std::string key;
    FolderJsonValue value;
};

inline constexpr std::size_t maxFolderJsonBytes = 1'048'576;

// A single forward pass over text held in memory.
class FolderJsonReader
{
public:
    explicit FolderJsonReader(std::string_view jsonText) noexcept
        : text(jsonText)
    {
    }

    // One value and nothing after it but white space.
    [[nodiscard]] FolderJsonValue parseDocument();

private:
    [[nodiscard]] FolderJsonValue parseValue(int level);
    [[nodiscard]] FolderJsonValue parseObject(int level);
    [[nodiscard]] FolderJsonValue parseArray(int level);
    [[nodiscard]] FolderJsonValue parseInteger();
    [[nodiscard]] std::string parseString();
    [[nodiscard]] std::uint32_t readHexQuad();
    void expect(char punctuation);
    [[nodiscard]] bool consumeIf(char punctuation) noexcept;
    [[nodiscard]] bool consumeLiteral(std::string_view literal) noexcept;
    void skipWhiteSpace() noexcept;

    std::string_view text;
    std::size_t position = 0;
    std::size_t valueCount = 0;
};

} // namespace quillvane

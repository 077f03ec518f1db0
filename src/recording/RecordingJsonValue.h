#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillvane
{

// One value of the recording documents' JSON dialect. The dialect has no negative numbers, no
// fractions and no exponents: every number is an unsigned integer. Object members are kept in
// an ordered map compared byte by byte, which is also the order in which they are written, so
// every object the program writes has sorted keys and no object can hold a key twice.
struct RecordingJsonValue
{
    using Array = std::vector<RecordingJsonValue>;
    using Object = std::map<std::string, RecordingJsonValue, std::less<>>;

    RecordingJsonValue() = default; // null
    RecordingJsonValue(std::nullptr_t) {}
    RecordingJsonValue(bool boolean)
        : value(boolean)
    {
    }
    RecordingJsonValue(std::uint64_t integer)
        : value(integer)
    {
    }
    RecordingJsonValue(std::string text)
        : value(std::move(text))
    {
    }
    RecordingJsonValue(std::string_view text)
        : value(std::string(text))
    {
    }
    RecordingJsonValue(const char* text)
        : value(std::string(text))
    {
    }
    RecordingJsonValue(Array array)
        : value(std::move(array))
    {
    }
    RecordingJsonValue(Object object)
        : value(std::move(object))
    {
    }

    [[nodiscard]] bool isNull() const noexcept { return std::holds_alternative<std::nullptr_t>(value); }
    [[nodiscard]] const bool* boolean() const noexcept { return std::get_if<bool>(&value); }
    [[nodiscard]] const std::uint64_t* integer() const noexcept { return std::get_if<std::uint64_t>(&value); }
    [[nodiscard]] const std::string* text() const noexcept { return std::get_if<std::string>(&value); }
    [[nodiscard]] const Array* array() const noexcept { return std::get_if<Array>(&value); }
    [[nodiscard]] const Object* object() const noexcept { return std::get_if<Object>(&value); }

    bool operator==(const RecordingJsonValue&) const = default;

    std::variant<std::nullptr_t, bool, std::uint64_t, std::string, Array, Object> value;
};

} // namespace quillvane

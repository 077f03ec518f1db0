#pragma once

#include <string>

namespace quillvane
{

// The two one-line helpers through which the project formats state their rules: each rule's
// message is the text of the std::runtime_error the user sees.

[[noreturn]] void throwRuntimeError(const char* message);
[[noreturn]] void throwRuntimeError(const std::string& message);

inline void requireOrThrow(bool condition, const char* message)
{
    if (!condition) [[unlikely]]
        throwRuntimeError(message);
}

inline void requireOrThrow(bool condition, const std::string& message)
{
    if (!condition) [[unlikely]]
        throwRuntimeError(message);
}

} // namespace quillvane

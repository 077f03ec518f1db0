#pragma once

#include <stdexcept>
#include <string>

namespace quillvane_test
{

// The expectation every check states: nothing when `condition` holds, else std::runtime_error
// with `text`, which ends the check (and its mode) with that one line.
inline void expect(bool condition, const std::string& text)
{
    if (!condition)
        throw std::runtime_error(text);
}

} // namespace quillvane_test

#pragma once

#include <cstddef>

namespace quillvane::test
{

// This test program replaces the global operator new to record the largest single allocation
// since the last reset: a reader that sizes a list or buffer from what a text claims, rather
// than from what it holds, shows up here.
void resetLargestAllocation() noexcept;
[[nodiscard]] std::size_t largestAllocation() noexcept;

} // namespace quillvane::test

#pragma once

#include <vector>

namespace quillvane::tests
{

// The left and right samples an instrument rendered.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace quillvane::tests

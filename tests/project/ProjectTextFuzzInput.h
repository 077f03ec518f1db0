#pragma once

#include <string_view>

namespace quillvane::test
{

// Feeds arbitrary bytes to the project text reader. The first byte chooses what is read (the
// header and end, a run of field primitives, plug-in lines, the routing, sampler or frozen-track
// sections); the rest is the text. Refusals (std::runtime_error, std::invalid_argument) are the
// reader doing its job and are swallowed; anything else escapes and is a finding. Shared by the
// libFuzzer target and the corpus test.
void exerciseProjectTextReader(std::string_view bytes);

} // namespace quillvane::test

#pragma once

#include <string_view>

namespace quillvane::test
{

// Feeds arbitrary bytes to the project text reader. The first byte chooses what is read (the
// header and end, a run of field primitives, plug-in lines, the routing, sampler or frozen-track
// sections, audio clip records, the embedded audio asset section, a whole document); the rest is
// the text.
// Refusals (std::runtime_error, std::invalid_argument) are the reader doing its job: they are
// swallowed and false is returned. Anything else escapes and is a finding; so is a section the
// reader accepts but does not read back the same once written (abort). Returns true when the text was
// accepted. Shared by the libFuzzer target and the corpus test.
bool exerciseProjectTextReader(std::string_view bytes);

} // namespace quillvane::test

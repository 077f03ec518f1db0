#pragma once

#include "audio/groove/GrooveTemplate.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvane::test
{

// One fuzz input: the text of a groove file. Returns whether it parsed; a refusal is expected,
// anything else escapes (a crash for the fuzzer, a failure for the corpus test). A template
// that parses also writes and reads back unchanged.
inline bool exerciseGrooveTemplate(std::string_view input)
{
    GrooveTemplate groove;
    try
    {
        groove = parseGrooveTemplate(std::string(input));
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
    if (parseGrooveTemplate(serializeGrooveTemplate(groove)) != groove)
        throw std::logic_error("A groove template did not survive writing and reading.");
    return true;
}

} // namespace quillvane::test

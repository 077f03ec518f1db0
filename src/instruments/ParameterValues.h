#pragma once

#include <map>
#include <string>

namespace quillvane
{

// Plain parameter values (in each parameter's own unit and range, not normalised) by parameter
// id, ordered by byte-wise comparison of the ids. Factory preset values, the initial parameters
// of a built-in description text and the argument of applyParameterValues have this type.
using ParameterValues = std::map<std::string, float>;

} // namespace quillvane

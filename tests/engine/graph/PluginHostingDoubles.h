#pragma once

#include <set>
#include <string>

namespace quillvane::tests
{

// Module paths that the test double of plug-in hosting reports as installed.
std::set<std::string>& installedModules();

} // namespace quillvane::tests

#pragma once

#include "support/ScopedSongRules.h"

#include "engine/InstalledSongRules.h"

#include <memory>

namespace quillvane::tests
{

// The song rules the application installs, for the life of a scope; for the suites of the
// libraries from the engine up.
class InstalledSongRulesScope : public ScopedSongRules
{
public:
    InstalledSongRulesScope()
        : ScopedSongRules(std::make_shared<InstalledSongRules>())
    {
    }
};

} // namespace quillvane::tests

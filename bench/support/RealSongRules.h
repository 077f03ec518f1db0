#pragma once

#include "engine/InstalledSongRules.h"

#include <memory>

namespace quillvane::bench
{

// Installs the rules the application runs with (the real project check, factory sounds and
// samplers), once per benchmark program; for benchmarks that measure what the program does with
// them.
inline void installRealSongRules()
{
    static const bool installed = (installSongRules(std::make_shared<InstalledSongRules>()), true);
    (void)installed;
}

} // namespace quillvane::bench

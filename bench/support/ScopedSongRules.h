#pragma once

#include "document/model/SongRules.h"

#include <memory>
#include <utility>

namespace quillvane::bench
{

// Installs a benchmark's song rules for as long as it runs and gives the previous ones back: the
// benchmarks of a folder share one program, so rules one of them installed would otherwise stay
// in force for the benchmarks after it.
class ScopedSongRules
{
public:
    explicit ScopedSongRules(std::shared_ptr<const SongRules> rules)
        : previous(installSongRules(std::move(rules)))
    {
    }
    ~ScopedSongRules() { installSongRules(std::move(previous)); }
    ScopedSongRules(const ScopedSongRules&) = delete;
    ScopedSongRules& operator=(const ScopedSongRules&) = delete;

private:
    std::shared_ptr<const SongRules> previous;
};

} // namespace quillvane::bench

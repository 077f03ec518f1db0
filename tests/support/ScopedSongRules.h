#pragma once

#include "document/model/SongRules.h"

#include <memory>
#include <utility>

namespace quillvane::tests
{

// Installs song rules (the application's, or a suite's double) for the life of a scope and puts
// back the ones they replaced.
class ScopedSongRules
{
public:
    explicit ScopedSongRules(std::shared_ptr<const SongRules> rules)
        : previous(installSongRules(std::move(rules)))
    {
    }
    ScopedSongRules(const ScopedSongRules&) = delete;
    ScopedSongRules& operator=(const ScopedSongRules&) = delete;
    ~ScopedSongRules() { installSongRules(previous); }

private:
    std::shared_ptr<const SongRules> previous;
};

} // namespace quillvane::tests

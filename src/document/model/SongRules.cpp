/*
 * Keeps the process-wide song rules in an atomic shared pointer; each reader takes an owning copy,
 * so a replaced object outlives its readers' use.
 */
#include "document/model/SongRules.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

std::atomic<std::shared_ptr<const SongRules>>& installedRules()
{
    // A function-local static starts empty and stays so until installSongRules stores an object.
    static std::atomic<std::shared_ptr<const SongRules>> rules;
    return rules;
}

} // namespace

std::shared_ptr<const SongRules> songRules()
{
    auto rules = installedRules().load(std::memory_order_acquire);
    if (rules == nullptr)
        throw std::logic_error("The song rules are not installed.");
    return rules;
}

std::shared_ptr<const SongRules> installSongRules(std::shared_ptr<const SongRules> rules)
{
    return installedRules().exchange(std::move(rules), std::memory_order_acq_rel);
}

} // namespace quillvane

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

// Ids of objects that edits create, made without looking at the document: a kind word, the
// steady clock in nanoseconds and a per-family counter, joined by hyphens
// ("pattern-81234567890123-1"). A family's counter never repeats within a run, so ids stay
// unique also when edits run concurrently on the message thread and a background edit thread.

// Which counter an id advances. Two ids of different families made in one nanosecond may end in
// the same counter value; their words keep them apart.
enum class EditIdFamily
{
    patternsAndClips, // "pattern", "clip", "note", "cc", "kit-controls", "kit-control-clip",
                      // "pattern-audition", "clip-audition"
    busesAndSends,    // "bus-", "send-"
    trackFreeze,      // "freeze-", "frozen-audio-", "frozen-clip-", "frozen-send-", "frozen-automation-"
    automation,       // "automation-", "point-"
};

// The word, a hyphen unless the word already ends in one, the clock and the counter.
[[nodiscard]] std::string makeUniqueId(EditIdFamily family, std::string_view word);

// "kit-", the clock and the drum-kit family's own 32-bit counter, which wraps to 0.
[[nodiscard]] std::string makeUniqueKitId();

// Whole nanoseconds of the steady (monotonic) clock.
[[nodiscard]] std::int64_t steadyClockNanoseconds() noexcept;

[[nodiscard]] std::string composeEditId(std::string_view word, std::int64_t clock, std::uint64_t counter);

// One family's counter, starting after `lastIssued` (0: the first id ends in "-1").
template <typename Counter>
class EditIdGenerator
{
public:
    constexpr EditIdGenerator() noexcept = default;
    constexpr explicit EditIdGenerator(Counter lastIssued) noexcept
        : counter(lastIssued)
    {
    }

    EditIdGenerator(const EditIdGenerator&) = delete;
    EditIdGenerator& operator=(const EditIdGenerator&) = delete;

    [[nodiscard]] std::string make(std::string_view word)
    {
        // The counter is taken before the clock is read.
        const auto n = static_cast<Counter>(counter.fetch_add(1, std::memory_order_seq_cst) + 1u);
        return composeEditId(word, steadyClockNanoseconds(), n);
    }

private:
    std::atomic<Counter> counter { 0 };
};

} // namespace quillvane

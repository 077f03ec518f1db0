#pragma once

#include <atomic>
#include <cstdint>

namespace quillvane
{

// A sequence lock between one writer (the message thread, replacing a whole patch) and one
// reader (the audio thread, taking the parameter values once per block). The writer makes the
// counter odd while it writes and even again afterwards; the reader keeps what it read only
// when the counter was even before and unchanged after. A block that overlaps a write keeps its
// previous values, so a patch never arrives half applied, and neither side ever waits.
//
// The values themselves must be sequentially consistent atomics (JUCE's parameter values are):
// the overlapping reads are then no data races, only discarded, and the one total order of all
// the counter's and the values' accesses makes any value read from a newer write show up as a
// changed counter, with no fence needed.
class SoundLabSequenceLock
{
public:
    // Writer: brackets one whole write. Ends the write on every path, also when a step throws.
    class WriteScope
    {
    public:
        explicit WriteScope(SoundLabSequenceLock& lock) noexcept
            : lock_(lock)
        {
            lock_.counter_.fetch_add(1, std::memory_order_seq_cst);
        }
        ~WriteScope() { lock_.counter_.fetch_add(1, std::memory_order_seq_cst); }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

    private:
        SoundLabSequenceLock& lock_;
    };

    // Reader: runs `read` (which copies into scratch storage) and returns whether the copy is
    // one consistent state. Audio thread: no locks, no allocation.
    template <typename Read>
    bool tryRead(Read&& read) const noexcept
    {
        const std::uint32_t before = counter_.load(std::memory_order_seq_cst);
        if ((before & 1u) != 0)
            return false;
        read();
        return counter_.load(std::memory_order_seq_cst) == before;
    }

    [[nodiscard]] std::uint32_t count() const noexcept { return counter_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> counter_ { 0 };
};

} // namespace quillvane

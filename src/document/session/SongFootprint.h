#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// An estimate of the memory a value holds, in bytes: the object itself plus what it owns on the
// heap. A sequence counts its allocated capacity times the element size, a string its capacity
// plus one (also when the text sits inside the string object), an ordered map or set one node
// per entry, an optional member only when it holds a value, a shared list buffer once per song.
// Shared pointers are not followed, so audio sample data never counts. The sum saturates at the
// largest 64-bit value instead of wrapping, so an absurd estimate still reads as "too large".
class FootprintAccumulator
{
public:
    static constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
    // The bookkeeping of one node of a std::map or std::set besides its value (colour and
    // three links in the usual red-black tree).
    static constexpr std::uint64_t mapNodeOverhead = 4 * sizeof(void*);

    void add(std::uint64_t bytes) noexcept { sum = bytes > saturated - sum ? saturated : sum + bytes; }

    void addProduct(std::uint64_t count, std::uint64_t size) noexcept
    {
        if (size != 0 && count > saturated / size)
            sum = saturated;
        else
            add(count * size);
    }

    void addString(const std::string& text) noexcept
    {
        add(text.capacity());
        add(1);
    }

    [[nodiscard]] std::uint64_t total() const noexcept { return sum; }

private:
    std::uint64_t sum = 0;
};

// Adds one track: its own size and everything it owns, its list buffers included.
void trackFootprint(FootprintAccumulator& accumulator, const Track& track);

// One list buffer that copies of a song may share (SharedVector): its identity and its bytes
// (the buffer, its items and what they own).
struct SharedBufferFootprint
{
    const void* identity = nullptr;
    std::uint64_t bytes = 0;
};

// A song's estimate in two parts, so that several songs that share list buffers can count each
// buffer once: what the song holds apart from those buffers, and each buffer it refers to, once.
struct SongFootprintParts
{
    std::uint64_t own = 0;
    std::vector<SharedBufferFootprint> sharedBuffers; // by identity, each once

    // own plus every buffer.
    [[nodiscard]] std::uint64_t total() const noexcept;
};

// `earlier`, when given, is the estimate of a song that is still alive: a buffer both songs
// hold is the same unchanged buffer (a buffer is never changed while shared), so its bytes are
// taken from there instead of walking it again.
[[nodiscard]] SongFootprintParts songFootprintParts(const Song& song,
                                                    const SongFootprintParts* earlier = nullptr);

// The whole song, each buffer it holds counted once.
[[nodiscard]] std::uint64_t songFootprint(const Song& song);

} // namespace quillvane

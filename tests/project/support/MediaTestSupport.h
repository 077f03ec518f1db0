#pragma once

#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"
#include "support/ScopedTemporaryFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane::tests
{

// Little-endian PCM bytes as the media files hold them.
inline std::string floatPcm(const std::vector<float>& samples)
{
    std::string bytes;
    for (const float sample : samples)
    {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    return bytes;
}

inline std::string int16Pcm(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    for (const std::int16_t sample : samples)
    {
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<char>(bits & 0xFF));
        bytes.push_back(static_cast<char>(bits >> 8));
    }
    return bytes;
}

// A file of `size` zero bytes that takes no disk space.
inline void writeSparseFile(const std::filesystem::path& path, std::uint64_t size)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(size)) != 0)
        throw std::system_error(errno, std::generic_category(), "sparse test file");
    ::close(descriptor);
}

inline AudioPCMSource::Impl& stateOf(const std::shared_ptr<AudioPCMSource>& source)
{
    return requireStoreState(*source);
}

// The slot holding `block` of the source, or null when the block is not in the cache.
inline AudioBlockSlot* cachedSlot(const std::shared_ptr<AudioPCMSource>& source, std::uint64_t block)
{
    AudioPCMSource::Impl& state = stateOf(source);
    AudioBlockSlot* slot = state.blockTable[block].load(std::memory_order_acquire);
    if (slot == nullptr || (slot->state.load() & 1u) == 0 || slot->sourceId != state.sourceId ||
        slot->blockIndex != block)
        return nullptr;
    return slot;
}

inline bool isCached(const std::shared_ptr<AudioPCMSource>& source, std::uint64_t block)
{
    return cachedSlot(source, block) != nullptr;
}

// The pending request of ring entry `entry` (block + 1), 0 for none.
inline std::uint64_t pendingRequest(const std::shared_ptr<AudioPCMSource>& source, std::uint64_t entry)
{
    return stateOf(source).requests[entry % audioRequestRingSize].load();
}

inline void clearRequests(const std::shared_ptr<AudioPCMSource>& source)
{
    for (auto& request : stateOf(source).requests)
        request.store(0);
}

// The text of the exception of type E that `action` throws; fails the test when it throws
// nothing or something else.
template <typename E>
std::string failureOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const E& error)
    {
        return error.what();
    }
    catch (const std::exception& other)
    {
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace quillvane::tests

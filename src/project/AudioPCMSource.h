#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// Read handle on one immutable PCM media file of the media store. The song model and every
// value that holds audio see a source only through the immutable facts below, so they link
// nothing of the store; the store's own source type implements them.
class AudioPCMSource
{
public:
    virtual ~AudioPCMSource() = default;

    AudioPCMSource(const AudioPCMSource&) = delete;
    AudioPCMSource& operator=(const AudioPCMSource&) = delete;

    [[nodiscard]] virtual std::uint64_t frameCount() const noexcept = 0;

    // Frames x channels x 4 for float PCM, x 2 for 16-bit PCM.
    [[nodiscard]] virtual std::uint64_t byteSize() const noexcept = 0;

    [[nodiscard]] virtual bool isFloat() const noexcept = 0;

    // What makes two sources hold the same audio: the lower-case hexadecimal SHA-256 of the
    // PCM bytes when the store knows it, otherwise empty (content unknown).
    [[nodiscard]] virtual std::string_view contentIdentity() const noexcept = 0;

protected:
    AudioPCMSource() = default;
};

} // namespace quillvane

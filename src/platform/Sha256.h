#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace quillvane::platform
{

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256 over OpenSSL's EVP interface. A context starts closed; open() makes
// it ready, update() feeds bytes, finish() yields the digest and closes it again. Every
// call reports failure through its result instead of throwing, so each caller can give
// the failure its own message ("Cannot initialize project media checksum.", ...).
class Sha256Context
{
public:
    Sha256Context() noexcept = default;
    ~Sha256Context();

    Sha256Context(const Sha256Context&) = delete;
    Sha256Context& operator=(const Sha256Context&) = delete;
    Sha256Context(Sha256Context&& other) noexcept;
    Sha256Context& operator=(Sha256Context&& other) noexcept;

    // Starts a new digest, discarding any unfinished one. False when the provider fails.
    [[nodiscard]] bool open() noexcept;
    [[nodiscard]] bool isOpen() const noexcept { return context != nullptr; }

    // False when the context is not open or the provider fails.
    [[nodiscard]] bool update(const void* data, std::size_t size) noexcept;
    [[nodiscard]] bool update(std::span<const std::byte> bytes) noexcept;

    // Writes the digest and closes the context. False when not open or the provider fails.
    [[nodiscard]] bool finish(Sha256Digest& digest) noexcept;

private:
    void close() noexcept;

    ::evp_md_ctx_st* context = nullptr;
};

// 64 lower-case hexadecimal characters, two per byte in byte order.
[[nodiscard]] std::string toLowerHex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string toLowerHex(const Sha256Digest& digest);

// Whole-buffer convenience; throws std::runtime_error when the provider fails.
[[nodiscard]] Sha256Digest sha256(std::span<const std::byte> bytes);
[[nodiscard]] std::string sha256Hex(std::string_view text);

// True for exactly 64 characters of 0-9 and a-f.
[[nodiscard]] bool isLowerHexSha256(std::string_view text) noexcept;

} // namespace quillvane::platform

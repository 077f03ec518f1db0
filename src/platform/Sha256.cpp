/*
 * Each Sha256Context owns at most one OpenSSL EVP_MD_CTX, freed through close() on finish, reopen,
 * move-assignment and destruction. sha256 runs one temporary context through open, update and
 * finish, and turns any false result into std::runtime_error. sha256Hex hashes a string's bytes
 * and renders the 32-byte digest as the 64 lower-case hex characters that isLowerHexSha256
 * accepts.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace quillvane::platform
{

Sha256Context::~Sha256Context()
{
    close();
}

// The moved-from object is left closed, so its destructor frees nothing and its update or finish
// return false.
Sha256Context::Sha256Context(Sha256Context&& other) noexcept
    : context(std::exchange(other.context, nullptr))
{
}

Sha256Context& Sha256Context::operator=(Sha256Context&& other) noexcept
{
    // Without this guard, a self-move would free the context in close() and leave the object
    // closed.
    if (this != &other)
    {
        close();
        context = std::exchange(other.context, nullptr);
    }
    return *this;
}

bool Sha256Context::open() noexcept
{
    // Reopening discards any unfinished digest, so open() can start over at any time.
    close();
    context = EVP_MD_CTX_new();
    if (context == nullptr)
        return false;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
    {
        close();
        return false;
    }
    return true;
}

bool Sha256Context::update(const void* data, std::size_t size) noexcept
{
    if (context == nullptr)
        return false;
    // Empty input never reaches EVP_DigestUpdate, so an empty span with a null data pointer
    // succeeds.
    if (size == 0)
        return true;
    return EVP_DigestUpdate(context, data, size) == 1;
}

bool Sha256Context::update(std::span<const std::byte> bytes) noexcept
{
    return update(bytes.data(), bytes.size());
}

bool Sha256Context::finish(Sha256Digest& digest) noexcept
{
    if (context == nullptr)
        return false;
    unsigned int length = 0;
    // Success also requires the provider to have written exactly 32 bytes.
    const bool ok = EVP_DigestFinal_ex(context, digest.data(), &length) == 1 && length == digest.size();
    // The context is closed whether or not finishing succeeded, so a further update or finish
    // needs a new open().
    close();
    return ok;
}

void Sha256Context::close() noexcept
{
    if (context != nullptr)
        EVP_MD_CTX_free(std::exchange(context, nullptr));
}

std::string toLowerHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Each byte gives two characters, high nibble first: 0x3c becomes "3c".
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string toLowerHex(const Sha256Digest& digest)
{
    return toLowerHex(std::span<const std::uint8_t>(digest));
}

Sha256Digest sha256(std::span<const std::byte> bytes)
{
    Sha256Context context;
    Sha256Digest digest {};
    if (!context.open() || !context.update(bytes) || !context.finish(digest))
        throw std::runtime_error("SHA-256 is not available.");
    return digest;
}

std::string sha256Hex(std::string_view text)
{
    return toLowerHex(sha256(std::as_bytes(std::span(text.data(), text.size()))));
}

bool isLowerHexSha256(std::string_view text) noexcept
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace quillvane::platform

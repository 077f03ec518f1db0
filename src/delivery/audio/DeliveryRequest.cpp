/*
 * Checks a delivery request before anything is staged or rendered. validate first checks the
 * source, then the plan's format, rate, bitrate and length through validateFormat. The remaining
 * rules depend on the kind. A project bounce needs its source song and no file destination. File
 * deliveries need a usable path, a filename-safe identifier, and either a file destination for one
 * stereo mix or an existing directory for stems. The first broken rule throws
 * std::invalid_argument with the text shown to the user.
 */
#include "delivery/audio/DeliveryRequest.h"

#include "delivery/audio/DeliveryDestination.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceTiming.h"

#include <cmath>
#include <stdexcept>
#include <system_error>

namespace quillvane
{

namespace
{

// A delivery's frames must also fit the 32-bit frame counts of the file headers.
constexpr std::uint64_t maximumDeliveryFrames = 2'147'483'648ULL;
// Counted in bytes; since only ASCII letters, digits and hyphens are allowed, bytes and characters
// agree.
constexpr std::size_t maximumDeliveryIdBytes = 128;

void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

bool isIdentifierByte(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

void validateFormat(const MidiBouncePlan& plan)
{
    if (plan.fileFormat > 2)
        refuse("Choose WAV, AIFF or MP3 audio export.");
    // Only 24-bit PCM and 32-bit float are accepted, for every format, before the format-specific
    // rules run.
    if (plan.encoding != WavEncoding::pcm24 && plan.encoding != WavEncoding::float32)
        refuse("Choose a supported audio encoding.");
    if (plan.fileFormat == 1 && plan.encoding != WavEncoding::pcm24)
        refuse("AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom.");
    const double rate = plan.sampleRate;
    if (!std::isfinite(rate) || rate < 8000.0 || rate > 192000.0 || rate != std::floor(rate))
        refuse("Choose an integer bounce sample rate from 8,000 to 192,000 Hz.");
    if (plan.fileFormat == 2)
    {
        const auto kbps = plan.mp3BitrateKbps;
        // For example, 44,100 Hz at 320 kbps passes, while 96,000 Hz or 160 kbps is refused.
        if ((rate != 44100.0 && rate != 48000.0) ||
            (kbps != 128 && kbps != 192 && kbps != 256 && kbps != 320))
            refuse("Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps.");
    }
    // The frame limit comes from the rate and the longest bounce with its tail. The plan must also
    // stay within maximumDeliveryFrames, which at 48 kHz is about 44,739 seconds.
    const auto limit = static_cast<std::uint64_t>(rate * static_cast<double>(maximumBounceSecondsWithTail));
    if (plan.totalFrames == 0 || plan.totalFrames > limit || plan.totalFrames > maximumDeliveryFrames)
        refuse("Choose a nonempty bounce range of at most two hours plus its tail.");
}

void validateMixDestination(const std::filesystem::path& destination, const MidiBouncePlan& plan)
{
    // Needs exactly one stem and a path with a file name; a path ending in a separator has an
    // empty filename() and is refused.
    if (plan.stems.size() != 1 || destination.filename().empty())
        refuse("Choose one stereo mix and an audio file destination.");
    // A missing destination passes the check.
    if (!deliveryPathExists(destination))
        return;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(destination, error);
    if (error && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("symlink_status", destination, error);
    // An existing target must be a regular file or a link; a folder or a device is refused.
    if (status.type() != std::filesystem::file_type::regular &&
        status.type() != std::filesystem::file_type::symlink)
        refuse("Choose a regular audio file destination.");
}

void validateStemDirectory(const std::filesystem::path& destination)
{
    std::error_code error;
    const auto status = std::filesystem::status(destination, error);
    if (error && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("status", destination, error);
    // status follows links, so a link to a directory is accepted, while a missing path or a file
    // is refused.
    if (status.type() != std::filesystem::file_type::directory)
        refuse("Choose an existing export directory.");
}

} // namespace

void DeliveryRequest::validate() const
{
    if (!plan || !plan->song || plan->stems.empty())
        refuse("Choose an existing source to bounce.");
    validateFormat(*plan);

    // A project bounce returns before the destination and identifier checks, so it needs no
    // delivery identifier.
    if (kind == DeliveryKind::projectBounce)
    {
        if (plan->fileFormat == 2)
            refuse("Bounce into project retains lossless float WAV. Choose MP3 only for external delivery.");
        if (!sourceSong)
            refuse("Choose the original document source for an embedded bounce.");
        if (!destination.empty())
            refuse("An embedded bounce does not have a file destination.");
        return;
    }
    if (kind != DeliveryKind::stereoMixFile && kind != DeliveryKind::stemFolder)
        refuse("Choose a supported bounce destination.");
    // A path holding a NUL byte is refused before any file-system call sees it.
    if (destination.empty() || destination.native().find('\0') != std::string::npos)
        refuse("Choose a valid audio destination.");
    if (deliveryId.empty() || deliveryId.size() > maximumDeliveryIdBytes)
        refuse("Choose a unique delivery identifier.");
    for (const char c : deliveryId)
        if (!isIdentifierByte(c))
            refuse("Choose a filename-safe delivery identifier.");

    if (kind == DeliveryKind::stereoMixFile)
        validateMixDestination(destination, *plan);
    else
        validateStemDirectory(destination);
}

} // namespace quillvane

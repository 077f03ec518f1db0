#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillvane
{

// Turns the media field of an audio asset record into the asset's audio: a reference to a
// content-named file in the package's "Media" folder, or the PCM embedded as canonical Base64.
// Media above 8 MiB stays on disk behind an AudioPCMSource (package files in place, embedded
// media staged into a private temporary file in the same pass that decodes and hashes it);
// smaller media becomes resident samples. Float samples that are NaN or infinite are refused
// wherever audio enters memory or a staged file. The asset's channels and sample rate are set
// by the reader beforehand. A loader that throws may leave the asset half-filled (the reader
// discards it), but never a staged file behind.

inline constexpr std::uint64_t residentMediaThreshold = 8'388'608;        // 8 MiB
inline constexpr std::uint64_t largestProjectMediaBytes = 17'179'869'184; // 16 GiB

// True for exactly 64 characters of 0-9 and a-f followed by ".pcm".
[[nodiscard]] bool isProjectMediaReference(std::string_view reference) noexcept;

// The media file a reference names in `package`; checks and builds the path only. Throws
// std::runtime_error "Open the containing .plvp project package instead of its internal
// Project.plv file." for an empty package path, "Invalid project media reference." for a
// malformed reference, "Project media cannot redirect outside the package." when the Media
// folder or the file is a symbolic link. A missing folder or file passes here.
[[nodiscard]] std::filesystem::path packageMediaPath(const std::filesystem::path& package,
                                                     std::string_view reference);

// Sets the asset's checksum to the reference's digest, verifies the file against it and loads
// it. std::runtime_error "Project media is missing, truncated or oversized: <reference>" (no
// file, another size than `byteCount`, or above 16 GiB), "Project media is modified:
// <reference>" (another digest, or the file changed while it was read), "Incomplete project
// media frames."; the errors of packageMediaPath, inspectProjectMedia, openAudioPCMSource
// ("Audio media contains nonfinite PCM." for large float media) and loadResidentPcm.
void loadPackageMedia(AudioAsset& asset, const std::filesystem::path& package, std::string_view reference,
                      std::uint64_t byteCount, bool isFloat);

// Decodes embedded media of `byteCount` bytes into the asset; large media gets a disk source
// and the checksum of its bytes. std::runtime_error "Audio PCM size does not match its declared
// frames and channels.", "Incomplete embedded PCM frames.", "Not enough disk space to open
// embedded project audio.", "Cannot stage embedded project audio.", "Could not write embedded
// project audio. Check free disk space.", "Could not finish embedded project audio.", "Could
// not close embedded project audio.", "Media contains nonfinite audio."; the Base64 checks'
// own texts for text that is not canonical.
void loadEmbeddedMedia(AudioAsset& asset, std::string_view base64, std::uint64_t byteCount, bool isFloat);

// Fills the resident float (isFloat) or 16-bit samples from little-endian bytes.
// std::runtime_error "Incomplete float audio frames." / "Incomplete PCM audio frames." for a
// partial sample, "Media contains nonfinite audio." for a NaN or infinite float.
void loadResidentPcm(AudioAsset& asset, std::string_view bytes, bool isFloat);

} // namespace quillvane

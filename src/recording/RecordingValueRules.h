#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// The value rules shared by the recording document readers and the validation. Each throws
// RecordingStateError with a fixed message when the value breaks it (requireRecordingCapacity
// throws RecordingStateCapacityError).

// The largest integer a JSON reader anywhere can hold exactly in a double: 2^53 - 1.
inline constexpr std::uint64_t maxExactJsonInteger = 9'007'199'254'740'991ULL;
// The last tick of any Song timeline the recordings can refer to.
inline constexpr std::uint64_t recordingTimelineCeilingTicks = 115'200'000ULL;
inline constexpr std::uint32_t minRecordingSampleRate = 8'000;
inline constexpr std::uint32_t maxRecordingSampleRate = 192'000;

[[nodiscard]] bool isValidRecordingUtf8(std::string_view bytes) noexcept;

// The recording model keeps the general UTF-8 test under this name too; the track folders use it.
[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;

// A lower-case hyphenated UUID text that is not all zero. Only the form is checked; the version
// and variant digits are not inspected.
void requireRecordingUuid(std::string_view text);
void requireRecordingSha256(std::string_view text);
// 0-1,024 bytes of UTF-8 without NUL (names shown to the user).
void requireRecordingText(std::string_view text);
// 1-4,096 bytes of UTF-8 without NUL (track and asset identities).
void requireRecordingName(std::string_view text);
void requireRecordingSampleRate(std::uint64_t sampleRate);
void requireRecordingTick(std::uint64_t tick);
void requireExactJsonInteger(std::uint64_t value);
// start <= total and length <= total - start, without overflow.
void requireRecordingSpan(std::uint64_t start, std::uint64_t length, std::uint64_t total,
                          const char* message);
void requireRecordingRule(bool condition, const char* message);
void requireRecordingCapacity(bool condition, const char* message);

} // namespace quillvane

#pragma once

#include "document/recordings/RecordingState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillvane
{

// The document texts of the recording enumerations, indexed by code. The codes are fixed: the
// texts are what the documents store, the codes what the model holds.
template <typename Enum>
struct RecordingEnumTexts;

template <>
struct RecordingEnumTexts<RecordingMediaKind>
{
    static constexpr std::array<std::string_view, 2> texts { "audio", "midi" };
};

template <>
struct RecordingEnumTexts<RecordingTimeUnit>
{
    static constexpr std::array<std::string_view, 2> texts { "frames", "ticks" };
};

template <>
struct RecordingEnumTexts<RecordingSampleFormat>
{
    static constexpr std::array<std::string_view, 2> texts { "s16le", "f32le" };
};

template <>
struct RecordingEnumTexts<RecordingCrossfadeCurve>
{
    static constexpr std::array<std::string_view, 4> texts { "linear", "equal_power", "slow", "fast" };
};

template <>
struct RecordingEnumTexts<RecordingArtifactKind>
{
    static constexpr std::array<std::string_view, 4> texts { "audio_clip", "midi_clip", "pattern",
                                                             "automation_lane" };
};

template <typename Enum>
[[nodiscard]] constexpr bool isKnownRecordingEnum(Enum value) noexcept
{
    const auto code = static_cast<std::int32_t>(value);
    return code >= 0 && static_cast<std::size_t>(code) < RecordingEnumTexts<Enum>::texts.size();
}

// The document text of a code; throws "Unknown recording enum value." for a code without one.
template <typename Enum>
[[nodiscard]] std::string_view recordingEnumText(Enum value);

// The code of a document text; throws "Unknown recording enum string." for any other text.
template <typename Enum>
[[nodiscard]] Enum parseRecordingEnum(std::string_view text);

// Refuses a code without a document text ("Unknown recording enum value.").
template <typename Enum>
void requireKnownRecordingEnum(Enum value)
{
    (void)recordingEnumText(value);
}

} // namespace quillvane

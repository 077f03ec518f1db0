/*
 * Defines the two text conversions for the recording enumerations and instantiates them for the
 * five enums, so the template bodies can stay out of the header. A code indexes its table
 * directly, and a text is found by a linear search whose index is the code.
 */
#include "recording/RecordingEnumText.h"

#include "recording/RecordingStateError.h"

namespace quillvane
{

template <typename Enum>
std::string_view recordingEnumText(Enum value)
{
    // Checked first, so an out-of-range code cast into the enum never indexes past the table.
    if (!isKnownRecordingEnum(value))
        throw RecordingStateError("Unknown recording enum value.");
    return RecordingEnumTexts<Enum>::texts[static_cast<std::size_t>(value)];
}

template <typename Enum>
Enum parseRecordingEnum(std::string_view text)
{
    const auto& texts = RecordingEnumTexts<Enum>::texts;
    // The comparison is exact and case-sensitive: "equal_power" gives code 1, while "Linear" or "
    // linear" is refused.
    for (std::size_t code = 0; code < texts.size(); ++code)
    {
        if (texts[code] == text)
            return static_cast<Enum>(code);
    }
    throw RecordingStateError("Unknown recording enum string.");
}

// Any other enum type used with these functions has no definition to link against.
template std::string_view recordingEnumText<RecordingMediaKind>(RecordingMediaKind);
template std::string_view recordingEnumText<RecordingTimeUnit>(RecordingTimeUnit);
template std::string_view recordingEnumText<RecordingSampleFormat>(RecordingSampleFormat);
template std::string_view recordingEnumText<RecordingCrossfadeCurve>(RecordingCrossfadeCurve);
template std::string_view recordingEnumText<RecordingArtifactKind>(RecordingArtifactKind);

template RecordingMediaKind parseRecordingEnum<RecordingMediaKind>(std::string_view);
template RecordingTimeUnit parseRecordingEnum<RecordingTimeUnit>(std::string_view);
template RecordingSampleFormat parseRecordingEnum<RecordingSampleFormat>(std::string_view);
template RecordingCrossfadeCurve parseRecordingEnum<RecordingCrossfadeCurve>(std::string_view);
template RecordingArtifactKind parseRecordingEnum<RecordingArtifactKind>(std::string_view);

} // namespace quillvane

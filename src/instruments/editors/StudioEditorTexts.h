#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <span>
#include <string_view>

namespace quillvane
{

// The words and small rules of the editor of the built-in instruments and stock effects
// (StudioEditor): help sentences, how a value reads and how typed text is read back, the order,
// captions and visibility of the controls, and when a parameter has no effect. `kind` is the
// processor's short id: "drumsynth", "polysynth", "fmkeys" or a stock effect ("compressor", ...).
// All texts are fixed English. Message thread.

inline constexpr int studioPadCount = 16;
inline constexpr int firstPadNote = 36;

// "drumsynth", "polysynth" or "fmkeys".
[[nodiscard]] bool isStudioInstrument(std::string_view kind) noexcept;

// The name of drum pad 0-15 ("Kick" ... "Ride"); pad n plays MIDI note 36 + n.
[[nodiscard]] juce::String studioPadName(int pad);

// The help sentence of a parameter, also its control's tooltip. A pad parameter's text comes
// from the part of its id after the first "." (pad3.tune reads as tune).
[[nodiscard]] juce::String parameterHelpText(std::string_view kind, std::string_view parameterId);

// The value of `parameter` as its control writes it ("2.50 kHz", "-inf dB", "4.00 : 1",
// "25.0 %"), from its display name's unit and its id.
[[nodiscard]] juce::String formatControlValue(const juce::AudioParameterFloat& parameter, double value);

// Typed text read back as a plain value: the number at its start with the unit words the text
// carries ("2.5k" Hz, "30 ms" in seconds, "-inf" gain, "50 L" pan, percentages of 0-1 ranges).
// Not clamped: the control clamps it to the range.
[[nodiscard]] double parseControlValue(const juce::AudioParameterFloat& parameter, const juce::String& text);

// The value in fixed notation with exactly `decimals` digits after the point.
[[nodiscard]] juce::String decimalText(double value, int decimals);

// A linear gain as the editor writes it ("-inf dB" at or below 0, else dB with one decimal), and
// typed text read back as a linear gain (0 for any "inf", else 10^(n/20) of its leading number).
[[nodiscard]] juce::String gainText(double linearGain);
[[nodiscard]] double gainFromText(const juce::String& text);

// The ids whose controls come first, in this order (empty: parameter order throughout).
[[nodiscard]] std::span<const std::string_view> studioParameterOrder(std::string_view kind) noexcept;

// Whether the parameter gets a control on the selected drum pad or section. `character` and
// `master` never do: the engine box and the output slider edit them.
[[nodiscard]] bool isParameterShown(std::string_view kind, int selectedPad, int selectedSection,
                                    std::string_view parameterId);

// The upper-case caption above a control ("LEVEL", "FILTER ENVELOPE", ...).
[[nodiscard]] juce::String studioParameterGroup(std::string_view kind, std::string_view parameterId);

// Why the parameter has no effect with the current values (empty while it is active): the
// Classic engine ignores the Studio-only parameters, tempo sync ignores the delay time, and so
// on. `valueOf` answers a parameter's plain value by id (0 for an id the processor lacks).
[[nodiscard]] juce::String studioInactiveReason(std::string_view kind, std::string_view parameterId,
                                                const std::function<double(std::string_view)>& valueOf);

// The feature line under the editor's title, and the caption above the parameter grid: for the
// Drum Synth it names the selected pad (`selection`), otherwise it describes the selected
// section or the effect.
[[nodiscard]] juce::String studioSubtitle(std::string_view kind);
[[nodiscard]] juce::String studioSectionCaption(std::string_view kind, int selection);

} // namespace quillvane

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quillvane
{

// Buttons whose on/off state mirrors the document or the engine rather than their own clicks: a
// click only runs the owner's click handler, and the owner sets the toggle state (without
// notification) whenever the model changes. Assistive technology hears the state in words, and
// its press and toggle actions run exactly what a click runs, so the model stays the one source
// of the state. Message thread only.

// The accessibility both buttons share: their help is the tooltip, their state is JUCE's default
// state with the checkable flag always and the checked flag while the toggle state is on, and
// their press and toggle actions run a copy of the click handler while the button is enabled and
// showing (otherwise nothing, and nothing is reported).
class StateButtonAccessibility : public juce::AccessibilityHandler
{
public:
    // Press and toggle, both running what a click runs.
    [[nodiscard]] static juce::AccessibilityActions clickActions(juce::Button& button);

    juce::String getHelp() const override;
    juce::AccessibleState getCurrentState() const override;

protected:
    StateButtonAccessibility(juce::Button& button, juce::AccessibilityRole accessibilityRole,
                             std::unique_ptr<juce::AccessibilityTextValueInterface> value);

private:
    juce::Button& button;
};

// A read-only text value: one text while the button's toggle state is on, another while off.
class StateButtonValue : public juce::AccessibilityTextValueInterface
{
public:
    StateButtonValue(const juce::Button& button, juce::String onText, juce::String offText);

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override;
    void setValueAsString(const juce::String&) override {}

private:
    const juce::Button& button;
    juce::String onText;
    juce::String offText;
};

// A text button mirroring a model state, read out as `onStateText` or `offStateText` (for
// example "Saved" / "Not saved") under the role of a toggle button.
class ModelStateButton : public juce::TextButton
{
public:
    class Handler;
    class Value;

    ModelStateButton(const juce::String& buttonText, juce::String onStateText, juce::String offStateText);
    ~ModelStateButton() override;

    [[nodiscard]] const juce::String& onStateText() const noexcept { return onText; }
    [[nodiscard]] const juce::String& offStateText() const noexcept { return offText; }

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String onText;
    juce::String offText;
};

class ModelStateButton::Value final : public StateButtonValue
{
public:
    explicit Value(const ModelStateButton& owner);
};

class ModelStateButton::Handler final : public StateButtonAccessibility
{
public:
    explicit Handler(ModelStateButton& owner);
};

// The "R" button that arms a track for recording. It carries "quillvane.recordArmIndicator", so
// the desktop theme draws it as an arm indicator (an armed button that cannot be changed now
// still shows that it is armed); its toggle state mirrors the track's arm state. Read out as
// "Armed" / "Not armed" under the role of a plain button.
class RecordArmButton : public juce::TextButton
{
public:
    class ArmAccessibility;
    class ArmValue;

    RecordArmButton();
    ~RecordArmButton() override;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

class RecordArmButton::ArmValue final : public StateButtonValue
{
public:
    explicit ArmValue(const RecordArmButton& owner);
};

class RecordArmButton::ArmAccessibility final : public StateButtonAccessibility
{
public:
    explicit ArmAccessibility(RecordArmButton& owner);

    [[nodiscard]] static juce::AccessibilityActions actions(RecordArmButton& owner);
};

} // namespace quillvane

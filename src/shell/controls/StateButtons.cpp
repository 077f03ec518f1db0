/*
 * Builds the accessibility of the model-mirroring buttons. Each button's
 * createAccessibilityHandler makes a handler that wraps the button together with a text value
 * naming its state. Every handler's press and toggle actions go through runClickHandler.
 * mirrorTheModel runs in each constructor, so clicks never change the state; only the owner's
 * setToggleState does. The handler and the value keep references to their button, so neither may
 * outlive it.
 */
#include "shell/controls/StateButtons.h"

#include "shell/ThemeProperties.h"

#include <functional>
#include <utility>

namespace quillvane
{
namespace
{

// What a click would run, when a click could happen now. The handler is copied first: it may
// replace or destroy the button's own.
void runClickHandler(juce::Button& button)
{
    // Returns quietly when the button is disabled, hidden or has no handler, so an assistive
    // action does nothing where a mouse could not click either.
    if (!button.isEnabled() || !button.isShowing() || !button.onClick)
        return;
    const std::function<void()> handler = button.onClick;
    handler();
}

// Clicking runs the owner's handler only; the owner sets the state from its model.
void mirrorTheModel(juce::Button& button)
{
    // Clicking stops flipping the state, but the button stays toggleable so the toggle state the
    // owner sets still counts as the button's state.
    button.setClickingTogglesState(false);
    button.setToggleable(true);
}

} // namespace

juce::AccessibilityActions StateButtonAccessibility::clickActions(juce::Button& button)
{
    // Both actions run the same code, so a screen reader's press or toggle can never differ from a
    // mouse click.
    return juce::AccessibilityActions()
        .addAction(juce::AccessibilityActionType::press, [&button] { runClickHandler(button); })
        .addAction(juce::AccessibilityActionType::toggle, [&button] { runClickHandler(button); });
}

// clickActions is evaluated while the base is being built, and the value becomes the handler's
// only text-value interface.
StateButtonAccessibility::StateButtonAccessibility(
    juce::Button& buttonToWrap, juce::AccessibilityRole accessibilityRole,
    std::unique_ptr<juce::AccessibilityTextValueInterface> value)
    : juce::AccessibilityHandler(buttonToWrap, accessibilityRole, clickActions(buttonToWrap),
                                 Interfaces { std::move(value) })
    , button(buttonToWrap)
{
}

juce::String StateButtonAccessibility::getHelp() const
{
    // The tooltip is read on every query, so changing the tooltip later also changes the help that
    // is read out.
    return button.getTooltip();
}

juce::AccessibleState StateButtonAccessibility::getCurrentState() const
{
    juce::AccessibleState state = juce::AccessibilityHandler::getCurrentState().withCheckable();
    return button.getToggleState() ? state.withChecked() : state;
}

StateButtonValue::StateButtonValue(const juce::Button& buttonToRead, juce::String on, juce::String off)
    : button(buttonToRead)
    , onText(std::move(on))
    , offText(std::move(off))
{
}

juce::String StateButtonValue::getCurrentValueAsString() const
{
    // Read on each query, so the spoken value follows a setToggleState made without notification;
    // an armed RecordArmButton gives "Armed".
    return button.getToggleState() ? onText : offText;
}

ModelStateButton::ModelStateButton(const juce::String& buttonText, juce::String onStateText,
                                   juce::String offStateText)
    : juce::TextButton(buttonText)
    , onText(std::move(onStateText))
    , offText(std::move(offStateText))
{
    // Done in the constructor, so the button never toggles itself, not even before the owner first
    // sets its state.
    mirrorTheModel(*this);
}

ModelStateButton::~ModelStateButton() = default;

std::unique_ptr<juce::AccessibilityHandler> ModelStateButton::createAccessibilityHandler()
{
    // Value copies the two state texts when the handler is made.
    return std::make_unique<Handler>(*this);
}

ModelStateButton::Value::Value(const ModelStateButton& owner)
    : StateButtonValue(owner, owner.onStateText(), owner.offStateText())
{
}

ModelStateButton::Handler::Handler(ModelStateButton& owner)
    : StateButtonAccessibility(owner, juce::AccessibilityRole::toggleButton, std::make_unique<Value>(owner))
{
}

RecordArmButton::RecordArmButton()
    : juce::TextButton("R")
{
    // Set at construction, so the theme treats the button as an arm indicator from its first
    // paint.
    getProperties().set(theme::recordArmIndicator, true);
    mirrorTheModel(*this);
}

RecordArmButton::~RecordArmButton() = default;

std::unique_ptr<juce::AccessibilityHandler> RecordArmButton::createAccessibilityHandler()
{
    // Uses the plain button role, unlike ModelStateButton's toggleButton role, while still
    // reporting checkable and checked.
    return std::make_unique<ArmAccessibility>(*this);
}

RecordArmButton::ArmValue::ArmValue(const RecordArmButton& owner)
    : StateButtonValue(owner, "Armed", "Not armed")
{
}

RecordArmButton::ArmAccessibility::ArmAccessibility(RecordArmButton& owner)
    : StateButtonAccessibility(owner, juce::AccessibilityRole::button, std::make_unique<ArmValue>(owner))
{
}

juce::AccessibilityActions RecordArmButton::ArmAccessibility::actions(RecordArmButton& owner)
{
    // The same press and toggle pair every state button uses.
    return clickActions(owner);
}

} // namespace quillvane

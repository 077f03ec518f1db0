// The tempo and time-signature commands: the tempo tools menu, the "Tempo and time signature"
// dialog and a tempo at the playhead. Every change runs as a background edit, because a new
// tempo may render the audio clips that follow it again; the playhead and its tempo are read on
// the message thread first, so the job edits a copy with fixed values.

#include "workspace/commands/TempoEdits.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/core/Workspace.h"

#include <memory>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Item ids start at 1 because a popup result of 0 means the menu was dismissed.
enum TempoToolsItem
{
    tempoGraphItem = 1,
    tempoDialogItem,
    doubleTempoItem,
    halfTempoItem,
    constantTempoItem,
    removeTempoPointItem,
    resetTempoMapItem,
};

} // namespace

void Workspace::applyTempoAtPlayhead(double bpm)
{
    // Chooser ids 1 to 3 map to TempoCurve values 0 to 2, and any other id gives step. For
    // example, id 2 gives the curve with value 1.
    const int chosen = tempoCurveChooser.getSelectedId();
    applyTempoAtPlayhead(bpm,
                         chosen >= 1 && chosen <= 3 ? static_cast<TempoCurve>(chosen - 1) : TempoCurve::step);
}

void Workspace::applyTempoAtPlayhead(double bpm, TempoCurve curve)
{
    if (!editingAllowed())
        return;
    const Song& song = documentSession.song();
    // In fixed mode an unchanged tempo starts no background job.
    if (song.tempoMode == TempoMode::fixed && bpm == song.settings.tempo)
        return;
    // The playhead tick is read here on the message thread and captured by value, so the worker
    // edits at a fixed position.
    const std::int64_t tick = song.tickAtSeconds(engine.positionSeconds());
    editOnWorker("Updating tempo",
                 [tick, bpm, curve](Song& edited) { applyTempoAt(edited, tick, bpm, curve); });
}

juce::PopupMenu Workspace::tempoToolsMenu() const
{
    juce::PopupMenu menu;
    // The label follows the graph's current visibility.
    menu.addItem(tempoGraphItem, tempoGraphVisible ? "Hide tempo graph" : "Show tempo graph");
    menu.addItem(tempoDialogItem, "Edit tempo / time signature at playhead");
    menu.addSeparator();
    menu.addItem(doubleTempoItem, "Double tempo");
    menu.addItem(halfTempoItem, "Half tempo");
    menu.addItem(constantTempoItem, "Set constant tempo in loop range");
    menu.addItem(removeTempoPointItem, "Remove tempo point at playhead");
    menu.addItem(resetTempoMapItem, "Reset map to current tempo");
    return menu;
}

void Workspace::showTempoTools(juce::Component* opener)
{
    auto menu = tempoToolsMenu();
    if (headless && !showDialogsWhenHeadless)
        return;
    menu.setLookAndFeel(&theme);
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(popupAt(opener),
                       [self](int result)
                       {
                           if (self != nullptr && result != 0)
                               self->performTempoTool(result);
                       });
}

void Workspace::performTempoTool(int itemId)
{
    // The initial value is overwritten in every case that reaches the edit. Unknown ids return in
    // the default case.
    TempoTool tool = TempoTool::doubleTempo;
    switch (itemId)
    {
        // Toggling the graph only changes the layout, so it runs even when editing is not allowed.
        case tempoGraphItem:
            tempoGraphVisible = !tempoGraphVisible;
            resized();
            return;
        case tempoDialogItem:
            showTempoMenu();
            return;
        case doubleTempoItem:
            tool = TempoTool::doubleTempo;
            break;
        case halfTempoItem:
            tool = TempoTool::halfTempo;
            break;
        case constantTempoItem:
            tool = TempoTool::constantInLoop;
            break;
        case removeTempoPointItem:
            tool = TempoTool::removePointAtPlayhead;
            break;
        case resetTempoMapItem:
            tool = TempoTool::resetMapToPlayhead;
            break;
        default:
            return;
    }
    if (!editingAllowed())
        return;
    const Song& song = documentSession.song();
    const std::int64_t tick = song.tickAtSeconds(engine.positionSeconds());
    // The tempo at the playhead is captured with the tick, for tools that build on the current
    // tempo.
    const double bpm = song.bpmAtTick(tick);
    editOnWorker("Editing tempo map",
                 [tool, tick, bpm](Song& edited) { applyTempoTool(edited, tool, tick, bpm); });
}

void Workspace::showTempoMenu()
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            const Song& song = documentSession.song();
            const std::int64_t tick = song.tickAtSeconds(engine.positionSeconds());
            const auto meter = song.meterMap()->pointAt(tick);
            // The tempo is prefilled with two decimals, and the meter at the playhead fills the
            // other two fields.
            const juce::String bpmText(song.bpmAtTick(tick), 2);
            const juce::String numeratorText(meter.numerator);
            const juce::String denominatorText(meter.denominator);
            const int chosen = tempoCurveChooser.getSelectedId();
            // This uses the same mapping as applyTempoAtPlayhead, but as a zero-based combo box
            // index.
            const int curveIndex = chosen >= 1 && chosen <= 3 ? chosen - 1 : 0;

            // The build step stores the window here. The SafePointer turns null once the window is
            // deleted, which the answer checks.
            auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
            auto build = [this, shown, bpmText, numeratorText, denominatorText, curveIndex]
            {
                auto window = std::make_unique<juce::AlertWindow>(
                    "Tempo and time signature",
                    "Set the project tempo in Fixed mode, or a point at the playhead in Tempo Map mode.",
                    juce::MessageBoxIconType::NoIcon, this);
                window->addTextEditor("bpm", bpmText, "Quarter-note BPM");
                window->addTextEditor("numerator", numeratorText, "Beats per bar");
                window->addTextEditor("denominator", denominatorText, "Beat unit (2, 4, 8 or 16)");
                window->addComboBox("curve", { "Step", "Linear ramp", "Smooth ramp" }, "Tempo curve");
                window->getComboBoxComponent("curve")->setSelectedItemIndex(curveIndex,
                                                                            juce::dontSendNotification);
                window->addButton("Set tempo", 1);
                window->addButton("Set meter", 2);
                window->addButton("Cancel", 0);
                *shown = window.get();
                return window;
            };
            askUser(build,
                    [this, shown, tick, bpmText, numeratorText, denominatorText, curveIndex](int result)
                    {
                        // Without a live window, the answer falls back to the values the fields
                        // were prefilled with.
                        juce::String bpm = bpmText;
                        juce::String numerator = numeratorText;
                        juce::String denominator = denominatorText;
                        int curve = curveIndex;
                        if (auto* window = shown->getComponent())
                        {
                            bpm = window->getTextEditorContents("bpm");
                            numerator = window->getTextEditorContents("numerator");
                            denominator = window->getTextEditorContents("denominator");
                            // A combo box with nothing selected reports -1, so the value is
                            // clamped to the first curve.
                            curve =
                                std::max(0, window->getComboBoxComponent("curve")->getSelectedItemIndex());
                        }
                        if (result == 1)
                        {
                            // Going through applyTempoAtPlayhead repeats the editing check and the
                            // fixed-mode unchanged-tempo check at answer time.
                            applyTempoAtPlayhead(bpm.getDoubleValue(), static_cast<TempoCurve>(curve));
                        }
                        else if (result == 2)
                        {
                            // The meter is applied at the tick read when the dialog opened, not
                            // where the playhead is when the user answers.
                            const int beats = numerator.getIntValue();
                            const int unit = denominator.getIntValue();
                            editOnWorker("Updating time signature", [tick, beats, unit](Song& edited)
                                         { applyMeterAt(edited, tick, beats, unit); });
                        }
                    });
        });
}

} // namespace quillvane::desktop

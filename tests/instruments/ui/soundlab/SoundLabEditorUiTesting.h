#pragma once

// What the Vuzuz Odi editor's window tests share: an editor made by createEditor, as a host
// makes it, shown in a window; lookups of its widgets by component id; and the processor's
// audition requests. The recorder of host notifications and the answering file dialogs are the
// StudioEditor tests' own.

#include "../../AISynthTesting.h"
#include "../StudioEditorUiTesting.h"
#include "instruments/AISynthProcessor.h"
#include "instruments/SoundLabPatches.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace quillvane::tests
{

class OpenSoundLab
{
public:
    explicit OpenSoundLab(bool shown = true)
        : owned(std::make_unique<AISynthProcessor>())
        , synth(owned.get())
    {
        open(shown);
    }

    explicit OpenSoundLab(AISynthProcessor& existing, bool shown = true)
        : synth(&existing)
    {
        open(shown);
    }

    ~OpenSoundLab() { close(); }
    OpenSoundLab(const OpenSoundLab&) = delete;
    OpenSoundLab& operator=(const OpenSoundLab&) = delete;

    // Deletes the window, then the editor.
    void close()
    {
        window.reset();
        editorHolder.reset();
    }

    [[nodiscard]] AISynthProcessor& processor() const { return *synth; }
    [[nodiscard]] juce::AudioProcessorEditor& editor() const { return *editorHolder; }
    [[nodiscard]] bool isOpen() const { return editorHolder != nullptr; }

    template <typename Type>
    Type& widget(const juce::String& id) const
    {
        if (auto* found = ui::findWithId<Type>(*editorHolder, id))
            return *found;
        throw std::logic_error("no widget " + id.toStdString());
    }

    [[nodiscard]] juce::Component& control(const juce::String& parameterId) const
    {
        return widget<juce::Component>("parameter." + parameterId);
    }

    [[nodiscard]] juce::Slider& slider(const juce::String& parameterId) const
    {
        return childOf<juce::Slider>(control(parameterId));
    }

    [[nodiscard]] juce::ComboBox& choice(const juce::String& parameterId) const
    {
        return childOf<juce::ComboBox>(control(parameterId));
    }

    [[nodiscard]] juce::Label& nameLabel(const juce::String& parameterId) const
    {
        return childOf<juce::Label>(control(parameterId));
    }

    // The parameter ids of the grid's controls, in grid order.
    [[nodiscard]] std::vector<juce::String> controlIds() const
    {
        std::vector<juce::String> ids;
        auto& viewport = widget<juce::Viewport>("live-parameters");
        for (juce::Component* cell : viewport.getViewedComponent()->getChildren())
            ids.push_back(cell->getComponentID().fromFirstOccurrenceOf("parameter.", false, false));
        return ids;
    }

    [[nodiscard]] juce::TextButton& pad(int index) const
    {
        return widget<juce::TextButton>("pad." + juce::String(index));
    }

    [[nodiscard]] juce::String text(const juce::String& labelId) const
    {
        return widget<juce::Label>(labelId).getText();
    }

    // One pass of the editor's 10 Hz timer, now.
    void timerPass() const { dynamic_cast<juce::Timer&>(*editorHolder).timerCallback(); }

    // A pick in one of the header's lists, delivered later from the message loop as JUCE delivers
    // the user's pick from the popup.
    void pick(const juce::String& boxId, int itemId) const
    {
        widget<juce::ComboBox>(boxId).setSelectedId(itemId, juce::sendNotificationAsync);
        ui::dispatchPendingMessages();
    }

private:
    template <typename Type>
    static Type& childOf(juce::Component& parent)
    {
        for (juce::Component* child : parent.getChildren())
            if (auto* typed = dynamic_cast<Type*>(child); typed != nullptr && typed->isVisible())
                return *typed;
        throw std::logic_error("no such child in " + parent.getComponentID().toStdString());
    }

    void open(bool shown)
    {
        editorHolder.reset(synth->createEditorIfNeeded());
        if (editorHolder == nullptr)
            throw std::logic_error("the processor made no editor");
        if (shown)
            window = std::make_unique<ui::ShownWindow>(*editorHolder);
        ui::dispatchPendingMessages();
    }

    std::unique_ptr<AISynthProcessor> owned;
    AISynthProcessor* synth;
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder;
    std::unique_ptr<ui::ShownWindow> window;
};

// The notes the editor asks the processor to audition now.
inline std::vector<int> auditionRequests(const AISynthProcessor& processor)
{
    std::vector<int> notes;
    for (int note = 0; note < 128; ++note)
        if (processor.soundEngine().auditionRequests[static_cast<std::size_t>(note)].load() != 0)
            notes.push_back(note);
    return notes;
}

using SoundLabUiTest = StudioEditorUiTest;

} // namespace quillvane::tests

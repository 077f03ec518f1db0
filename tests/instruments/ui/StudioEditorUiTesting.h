#pragma once

// What the editor's window tests share: an editor opened the way a host opens it and shown in a
// window, a listener that records the host notifications of a processor, and file dialogs that
// the test answers itself.

#include "../StudioEditorTesting.h"
#include "instruments/editors/StudioEditor.h"
#include "instruments/editors/StudioParameterControl.h"
#include "shell/AsyncDialogs.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// A processor of a kind with its editor made by createEditor, as a host makes it, shown in a
// window while this lives. Closing deletes the window and then the editor.
class OpenEditor
{
public:
    explicit OpenEditor(std::string_view kind, bool shown = true)
        : processor(makeStudioProcessor(kind))
    {
        open(shown);
    }

    // An editor for a processor that someone else owns.
    OpenEditor(juce::AudioPluginInstance& existing, bool shown = true)
        : external(&existing)
    {
        open(shown);
    }

    ~OpenEditor() { close(); }

    void close()
    {
        window.reset();
        editorHolder.reset();
    }

    [[nodiscard]] juce::AudioPluginInstance& plugin() const
    {
        return external != nullptr ? *external : *processor;
    }
    [[nodiscard]] StudioEditor& editor() const { return *editorHolder; }

    template <typename Type>
    Type& widget(const juce::String& id) const
    {
        if (auto* found = ui::findWithId<Type>(*editorHolder, id))
            return *found;
        throw std::logic_error("no widget " + id.toStdString());
    }

    [[nodiscard]] StudioParameterControl& control(const juce::String& parameterId) const
    {
        return widget<StudioParameterControl>("parameter." + parameterId);
    }

    // The text a control's knob shows in its value box.
    [[nodiscard]] juce::String knobText(const juce::String& parameterId) const
    {
        const juce::Label* box = ui::sliderValueBox(control(parameterId).getSlider());
        return box != nullptr ? box->getText() : juce::String();
    }

private:
    void open(bool shown)
    {
        editorHolder.reset(dynamic_cast<StudioEditor*>(plugin().createEditorIfNeeded()));
        if (editorHolder == nullptr)
            throw std::logic_error("the processor made no StudioEditor");
        if (shown)
            window = std::make_unique<ui::ShownWindow>(*editorHolder);
    }

    std::unique_ptr<juce::AudioPluginInstance> processor;
    juce::AudioPluginInstance* external = nullptr;
    std::unique_ptr<StudioEditor> editorHolder;
    std::unique_ptr<ui::ShownWindow> window;
};

// Records what a processor tells its host: 'B' begin of a change gesture, 'C' a value change,
// 'E' end of a gesture, each with the parameter's index.
class HostRecorder final : public juce::AudioProcessorListener
{
public:
    struct Event
    {
        char type;
        int index;
        float value;
    };

    explicit HostRecorder(juce::AudioProcessor& processorToWatch)
        : watched(processorToWatch)
    {
        watched.addListener(this);
    }
    ~HostRecorder() override { watched.removeListener(this); }
    HostRecorder(const HostRecorder&) = delete;
    HostRecorder& operator=(const HostRecorder&) = delete;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back({ 'C', index, value });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'B', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'E', index, 0.0f });
    }

    // One parameter's events as letters, with each run of changes written once ("BCE" for a drag
    // of many steps).
    [[nodiscard]] std::string trace(int index) const
    {
        std::string letters;
        for (const Event& event : events)
            if (event.index == index && !(event.type == 'C' && !letters.empty() && letters.back() == 'C'))
                letters += event.type;
        return letters;
    }

    // The same without gestures that changed nothing (a click on a knob opens and closes one).
    [[nodiscard]] std::string tracedChanges(int index) const
    {
        std::string letters = trace(index);
        for (std::size_t empty = letters.find("BE"); empty != std::string::npos; empty = letters.find("BE"))
            letters.erase(empty, 2);
        return letters;
    }

    // Every parameter's gestures close, never close before they open, and every change lies inside one.
    [[nodiscard]] bool balanced() const
    {
        std::map<int, int> open;
        for (const Event& event : events)
        {
            int& depth = open[event.index];
            if (event.type == 'B')
                ++depth;
            else if (event.type == 'E' && --depth < 0)
                return false;
            else if (event.type == 'C' && depth <= 0)
                return false;
        }
        for (const auto& [index, depth] : open)
            if (depth != 0)
                return false;
        return true;
    }

    [[nodiscard]] int count(char type, int index) const
    {
        int total = 0;
        for (const Event& event : events)
            total += event.type == type && event.index == index ? 1 : 0;
        return total;
    }

    std::vector<Event> events;

private:
    juce::AudioProcessor& watched;
};

inline int indexOf(juce::AudioProcessor& processor, std::string_view id)
{
    return floatParameterOf(processor, id).getParameterIndex();
}

// File dialogs that a test answers: they remember what was asked, and `answer` delivers a chosen
// file later from the message loop, as the native chooser does. Warning boxes are recorded.
class AnsweringDialogs final : public AsyncDialogs
{
public:
    struct Warning
    {
        juce::String title;
        juce::String message;
    };

    std::unique_ptr<PendingFileDialog> chooseFile(const FileDialogRequest& request,
                                                  std::function<void(const juce::File&)> chosen) override
    {
        requests.push_back(request);
        handler = std::move(chosen);
        return std::make_unique<PendingFileDialog>();
    }

    void showWarning(const juce::String& title, const juce::String& message, juce::Component*) override
    {
        warnings.push_back({ title, message });
    }

    // Posts the user's choice (juce::File() for cancel) and runs the message loop until it has
    // been handled.
    void answer(const juce::File& file)
    {
        bool delivered = false;
        juce::MessageManager::callAsync(
            [this, file, &delivered]
            {
                if (handler)
                    handler(file);
                delivered = true;
            });
        ASSERT_TRUE(ui::dispatchUntil([&delivered] { return delivered; }));
    }

    std::vector<FileDialogRequest> requests;
    std::vector<Warning> warnings;
    std::function<void(const juce::File&)> handler;
    ScopedAsyncDialogs installed { *this };
};

// The value box of a slider, clicked open and typed into as a user does.
inline void typeIntoValueBox(juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = ui::sliderValueBox(slider);
    ASSERT_NE(box, nullptr);
    ui::SyntheticMouse mouse;
    mouse.click(*box);
    ASSERT_TRUE(box->isBeingEdited());
    ui::typeText(*box, text);
    ASSERT_FALSE(box->isBeingEdited());
}

inline juce::File folderOf(const TemporaryDirectory& directory)
{
    return juce::File(juce::String(directory.path().string()));
}

// Places a preset file named `name` cannot be written to: a folder of the kernel's, a missing
// folder in `scratch`, and (permissions do not stop the superuser, so only for others) a
// read-only folder there.
inline std::vector<juce::File> unwritablePresetTargets(const TemporaryDirectory& scratch,
                                                       const juce::String& name)
{
    std::vector<juce::File> targets { juce::File("/proc").getChildFile(name),
                                      folderOf(scratch).getChildFile("missing folder").getChildFile(name) };
    if (::geteuid() != 0)
    {
        const juce::File locked = folderOf(scratch).getChildFile("locked");
        if (locked.createDirectory() && ::chmod(locked.getFullPathName().toRawUTF8(), 0555) == 0)
            targets.push_back(locked.getChildFile(name));
    }
    return targets;
}

class StudioEditorUiTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ui::requireDisplay()); }

    void TearDown() override { ui::dispatchPendingMessages(); }
};

} // namespace quillvane::tests

#pragma once

#include "document/model/PluginState.h"
#include "shell/StudioLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace quillvane::arrangement_detail
{

// A millisecond counter that wraps at 2^32 (the framework's by default). Called from the
// processor listener callbacks on any thread, so it must not lock or allocate.
using LiveEditorClock = std::uint32_t (*)() noexcept;
[[nodiscard]] std::uint32_t frameworkMillisecondCounter() noexcept;

// What the engine lends a live editor window. Each may be empty.
struct LiveEditorActions
{
    std::function<void()> saveMain;                // captures the edited slot and commits it
    std::function<void()> saveLinked;              // the same for a limiter's linked input gain insert
    std::function<void()> onAddInputGain;          // a stock limiter's "add input gain" request
    std::function<bool()> canSave;                 // false while recording or processing
    std::function<void()> closeAction;             // runs at most once when the window closes
    std::function<void(bool, bool)> discardAction; // (main changed, linked changed)
};

// The header with the plug-in's identity above a scrolling view of its editor.
class HostedEditorSurface : public juce::Component, private juce::ComponentListener
{
public:
    HostedEditorSurface(std::unique_ptr<juce::Component> editor, const juce::PluginDescription& description,
                        const std::string& displayName, bool genericControls, bool compatibilityControls);
    ~HostedEditorSurface() override;

    // Called when the hosted editor resizes itself outside this surface's own layout.
    std::function<void()> onEditorResized;

    // The content size that shows the editor whole under the header, above a status bar of
    // this height, within the primary display's user area (1400 x 900 without a display).
    [[nodiscard]] std::pair<int, int> preferredContentSize(int statusBarHeight) const;
    void applyColours();

    [[nodiscard]] juce::Component* hostedEditor() const noexcept { return editor.get(); }
    [[nodiscard]] const juce::Label& titleLabel() const noexcept { return title; }
    [[nodiscard]] const juce::Label& infoLabel() const noexcept { return info; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    StudioLookAndFeel lookAndFeel; // generic controls only; outlives the editor
    std::unique_ptr<juce::Component> editor;
    juce::Viewport viewport;
    juce::Label title;
    juce::Label info;
    bool genericControls = false;
    bool layingOut = false;
};

// The window's content: the surface, a status line, change tracking and the automatic save.
// The processor listener callbacks may arrive on any thread and only store atomics.
class LivePluginEditorContent : public juce::Component,
                                private juce::Timer,
                                private juce::AudioProcessorListener
{
public:
    static constexpr int statusBarHeight = 46;
    static constexpr int timerPeriodMs = 150;
    static constexpr std::uint32_t quietMs = 750;
    static constexpr std::uint32_t minimumSaveIntervalMs = 2000;

    LivePluginEditorContent(juce::AudioPluginInstance& instance, const PluginState& state,
                            std::function<void()> saveMain, juce::AudioPluginInstance* linkedProcessor,
                            std::function<void()> onAddInputGain, std::function<void()> saveLinked,
                            std::function<bool()> canSave,
                            LiveEditorClock clock = &frameworkMillisecondCounter);
    ~LivePluginEditorContent() override;

    // Writes pending changes back. True when nothing was pending or all of it was written;
    // false when saving is not allowed now or failed (the status line says why and the
    // changes stay pending). Never throws. A commit may delete this content.
    bool saveLiveChanges();
    [[nodiscard]] bool hasUnsavedChanges() const noexcept;
    // Stops the timer and the change tracking; returns and clears (main, linked) changed.
    std::pair<bool, bool> stopTracking();

    // The automatic save step, run every 150 ms (public so tests can step it).
    void timerCallback() override;
    void refreshAppearance();

    [[nodiscard]] HostedEditorSurface& surface() const noexcept { return *hostedSurface; }
    [[nodiscard]] juce::String statusText() const { return statusLabel.getText(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* processor, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int index) override;
    void noteChange(const juce::AudioProcessor* processor) noexcept;
    void setStatus(const juce::String& text);
    void stopListening();

    std::int64_t lastAppearanceGeneration = -1;
    double lastSystemSampleMs = 0.0;
    std::function<bool()> canSave;
    std::atomic<bool> suppressNotifications { false };
    std::atomic<bool> saveFailed { false };
    std::atomic<std::uint32_t> lastChangeMs { 0 };
    std::uint32_t lastSaveAttemptMs = 0;
    juce::AudioPluginInstance& instance;
    std::unique_ptr<HostedEditorSurface> hostedSurface;
    juce::Label statusLabel;
    std::function<void()> saveMain;
    std::function<void()> saveLinked;
    std::atomic<bool> mainChanged { false };
    std::atomic<bool> linkedChanged { false };
    std::atomic<std::int32_t> gestureDepth { 0 };
    juce::AudioPluginInstance* linkedProcessor = nullptr;
    LiveEditorClock clock;
    bool listening = false;
};

// A top-level window showing a plug-in instance that plays in the engine's graph.
class LivePluginEditorWindow : public juce::DocumentWindow
{
public:
    LivePluginEditorWindow(std::string nodeId, std::string slotId, juce::AudioPluginInstance& instance,
                           const PluginState& state, juce::AudioPluginInstance* linkedProcessor,
                           LiveEditorActions actions, LiveEditorClock clock = &frameworkMillisecondCounter);
    // Drops the content and runs the close action if it has not run; neither saves nor discards.
    ~LivePluginEditorWindow() override;

    // Saves, then closes; when the save fails or is not allowed, only hides (changes stay pending).
    void closeButtonPressed() override;

    bool saveLiveChanges();
    [[nodiscard]] bool hasUnsavedChanges() const;
    // Drops pending changes, closes, and asks the discard action to restore the saved presets.
    void discardLiveChanges();
    void runCloseAction();

    [[nodiscard]] const std::string& nodeId() const noexcept { return node; }
    [[nodiscard]] const std::string& slotId() const noexcept { return slot; }
    [[nodiscard]] LivePluginEditorContent* content() const;

private:
    std::string node;
    std::string slot;
    std::function<void()> closeAction;
    std::function<void(bool, bool)> discardAction;
};

} // namespace quillvane::arrangement_detail

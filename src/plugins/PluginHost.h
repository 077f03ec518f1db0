#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillvane
{

// The object through which outside plug-ins are created: JUCE's GUI run-time, held for the
// host's lifetime, and a format manager that knows exactly one format, VST3. Every instance
// created through it must be destroyed before the host. Message thread only.
class PluginHost
{
public:
    PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;
    ~PluginHost();

    [[nodiscard]] juce::AudioPluginFormatManager& formats() noexcept { return formatManager; }

private:
    friend std::unique_ptr<PluginHost> makePluginHost();

    // Declared first, destroyed last: the format manager and its formats go before JUCE's
    // run-time does.
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::AudioPluginFormatManager formatManager;
};

// Throws std::logic_error "Plug-in controls must run on the application main thread." unless
// the caller runs on JUCE's message thread.
void requireMainThread();

// A new host with the VST3 format registered. Called off the message thread it throws the
// main-thread refusal, with nothing left behind.
[[nodiscard]] std::unique_ptr<PluginHost> makePluginHost();

} // namespace quillvane

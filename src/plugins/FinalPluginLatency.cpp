/*
 * Reads a plug-in's latency at the moment a render is to be published and refuses values that
 * cannot be right. For VST3, NativeLatency is passed to getExtensions: it queries the component
 * for IAudioProcessor and reads getLatencySamples directly. Other formats use JUCE's reported
 * value. Both paths end in the same range check against int32 and ten seconds of audio.
 */
#include "plugins/FinalPluginLatency.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace plugin_latency_detail
{
namespace
{

const char* const unavailable = "Cannot validate the VST3 processor before publishing the render.";

// Reads the latency straight from the VST3 processor of an instance.
class NativeLatency final : public juce::ExtensionsVisitor
{
public:
    void visitVST3Client(const VST3Client& client) override
    {
        Steinberg::Vst::IComponent* component = client.getIComponentPtr();
        if (component == nullptr)
            throw std::runtime_error(unavailable);
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        const auto result = component->queryInterface(Steinberg::Vst::IAudioProcessor_iid,
                                                      reinterpret_cast<void**>(&processor));
        // The call is refused when the query fails or yields null. Any pointer it did return is
        // released first, so the reference count stays balanced.
        if (result != Steinberg::kResultOk || processor == nullptr)
        {
            if (processor != nullptr)
                processor->release();
            throw std::runtime_error(unavailable);
        }
        latency = processor->getLatencySamples();
        processor->release();
        found = true;
    }

    // Set only when visitVST3Client completes. finalPluginLatency treats a visit that never set it
    // as a refusal.
    bool found = false;
    std::uint32_t latency = 0;
};

} // namespace
} // namespace plugin_latency_detail

std::uint64_t finalPluginLatency(juce::AudioPluginInstance& plugin, double sampleRate)
{
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        throw std::logic_error("Final plug-in latency validation must run on the message thread.");
    // The negated comparison also refuses NaN, so only finite positive rates pass.
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
        throw std::invalid_argument("Invalid sample rate for final plug-in latency validation.");

    std::uint64_t latency = 0;
    if (plugin.getPluginDescription().pluginFormatName == "VST3")
    {
        plugin_latency_detail::NativeLatency visitor;
        plugin.getExtensions(visitor);
        if (!visitor.found)
            throw std::runtime_error(
                "The VST3 processor cannot provide its final latency; the render was not published.");
        latency = visitor.latency;
    }
    else
    {
        const int reported = plugin.getLatencySamples();
        if (reported < 0)
            throw std::runtime_error("A plug-in reports invalid latency.");
        latency = static_cast<std::uint64_t>(reported);
    }
    // At 48000 Hz, 480000 samples pass and 480001 is refused. The int32 bound matters only at
    // rates above about 214748 Hz.
    if (latency > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        static_cast<double>(latency) > sampleRate * 10.0)
        throw std::runtime_error("A plug-in reports invalid latency or exceeds ten seconds.");
    return latency;
}

} // namespace quillvane

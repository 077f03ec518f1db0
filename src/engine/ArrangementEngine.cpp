#include "engine/ArrangementEngine.h"

#include "engine/ArrangementEngineImpl.h"

#include <stdexcept>

namespace quillvane
{

ArrangementEngine::Impl::Impl()
{
    // The GUI initialiser above has made sure a message manager exists; everything else must be
    // built where the controls will run.
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        throw std::logic_error("Arrangement controls must run on the main thread.");
    formatManager.addFormat(new juce::VST3PluginFormat());
}

ArrangementEngine::Impl::~Impl()
{
    // The device must stop calling before the state it reads goes away.
    loaded.store(false);
    deviceManager.removeAudioCallback(this);
    deviceManager.closeAudioDevice();
    clearPreviewSlots();
    // A live editor window shows a node's plug-in: it goes first, without saving.
    editorWindows.clear();
}

void ArrangementEngine::Impl::setFailure(std::int32_t code, std::int32_t node) noexcept
{
    // Always in this order, so a reader that sees the code also sees the node that belongs to it.
    failureNode.exchange(node);
    failureCode.exchange(code);
    playing.exchange(false);
    countInRemaining.exchange(0);
    outputPeakLeftBits.exchange(0);
    outputPeakRightBits.exchange(0);
}

std::string ArrangementEngine::Impl::failureMessage() const
{
    const std::int32_t code = failureCode.load();
    const std::int32_t node = failureNode.load();
    return engineFailureMessage(code, node, nodes.size(),
                                [this](std::size_t index) -> const std::string&
                                { return nodes[index]->track.name; });
}

ArrangementEngine::ArrangementEngine()
    : impl(std::make_unique<Impl>())
{
}

ArrangementEngine::~ArrangementEngine() = default;

void ArrangementEngine::loadSong(const Song& song, bool useDevice, double sampleRate)
{
    impl->openStreaming(song, useDevice, sampleRate, false);
}

void ArrangementEngine::reloadSongKeepingDevice(const Song& song, bool useDevice, double sampleRate)
{
    impl->openStreaming(song, useDevice, sampleRate, true);
}

void ArrangementEngine::unload()
{
    impl->unloadSong(true);
}

bool ArrangementEngine::isLoaded() const
{
    return impl->loaded.load();
}

double ArrangementEngine::sampleRate() const
{
    return impl->sampleRate;
}

double ArrangementEngine::lengthSeconds() const
{
    const std::lock_guard lock(impl->engineMutex);
    const auto& schedule = impl->currentSchedule;
    if (schedule == nullptr || schedule->sampleRate <= 0.0)
        return 0.0;
    return static_cast<double>(schedule->playbackEndSample + impl->routingLatency -
                               schedule->routingLatency) /
           schedule->sampleRate;
}

std::vector<std::string> ArrangementEngine::streamingNotices() const
{
    impl->requireMessageThread();
    std::vector<std::string> notices = impl->streamingNotices;
    const std::lock_guard lock(impl->engineMutex);
    if (impl->currentSchedule != nullptr)
        notices.insert(notices.end(), impl->currentSchedule->notices.begin(),
                       impl->currentSchedule->notices.end());
    return notices;
}

std::string ArrangementEngine::failureMessage() const
{
    return impl->failureMessage();
}

} // namespace quillvane

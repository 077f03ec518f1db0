#include "project/media/AudioMediaStore.h"

#include "project/packages/LiveRecoveryAudio.h"

#include <algorithm>
#include <exception>

namespace quillvane
{
namespace
{

constexpr std::chrono::milliseconds fillPeriod { 3 };
constexpr std::chrono::milliseconds peakPeriod { 30 };

std::atomic<std::uint64_t> mediaIdCounter { 1 };

void fillPass(const AudioPCMSource& source)
{
    source.prefetch(AudioPCMSource::drainRequests, 0);
}

void peakPass(const AudioPCMSource& source)
{
    source.buildPeakLevels();
}

} // namespace

std::uint64_t takeMediaId() noexcept
{
    return mediaIdCounter.fetch_add(1, std::memory_order_relaxed);
}

AudioMediaStore& AudioMediaStore::instance()
{
    // Never destroyed (see the class comment); the pointer itself is initialised once.
    static AudioMediaStore* const store = new AudioMediaStore;
    return *store;
}

AudioMediaStore::AudioMediaStore()
{
    fillWorker = std::jthread([this](std::stop_token stop) { runWorker(stop, &fillPass, fillPeriod); });
    peakWorker = std::jthread([this](std::stop_token stop) { runWorker(stop, &peakPass, peakPeriod); });
}

void AudioMediaStore::shutdown()
{
    const std::scoped_lock lock(shutdownMutex);
    fillWorker.request_stop();
    peakWorker.request_stop();
    if (fillWorker.joinable())
        fillWorker.join();
    if (peakWorker.joinable())
        peakWorker.join();
    // No private copy of live audio may stay in the temporary folder once the program ends.
    drainRetainedPCMFiles();
}

void AudioMediaStore::runWorker(std::stop_token stop, PassOperation pass, std::chrono::milliseconds period)
{
    std::vector<std::weak_ptr<AudioPCMSource>> sources;
    while (!stop.stop_requested())
    {
        // Counted before the pause is checked, so that a pause sees every pass that started.
        passesRunning.fetch_add(1);
        if (pauseRequests.load() == 0)
        {
            {
                const std::scoped_lock lock(registryMutex);
                std::erase_if(registry,
                              [](const std::weak_ptr<AudioPCMSource>& entry) { return entry.expired(); });
                sources = registry;
            }
            for (const auto& entry : sources)
            {
                if (stop.stop_requested())
                    break;
                // A source whose last other owner let go meanwhile ends here, on this thread.
                if (const std::shared_ptr<AudioPCMSource> source = entry.lock())
                {
                    try
                    {
                        pass(*source);
                    }
                    catch (...)
                    {
                        // A broken source keeps missing (silence) and keeps asking; nothing to report.
                    }
                }
            }
            sources.clear();
        }
        passesRunning.fetch_sub(1);
        std::this_thread::sleep_for(period);
    }
}

MediaWorkerPause::MediaWorkerPause()
{
    AudioMediaStore& store = AudioMediaStore::instance();
    store.pauseRequests.fetch_add(1);
    while (store.passesRunning.load() != 0)
        std::this_thread::yield();
}

MediaWorkerPause::~MediaWorkerPause()
{
    AudioMediaStore::instance().pauseRequests.fetch_sub(1);
}

} // namespace quillvane

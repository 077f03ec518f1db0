/*
 * Gives the sampler shared in-memory float copies of sample ranges. A process-wide list holds weak
 * references to each source and window with its range. Under one mutex, a request drops dead
 * entries, returns a live window that matches, or reads a new one and records it. The oldest entry
 * goes first once 512 are kept.
 */
#include "project/media/SampleWindows.h"

#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t largestWindowList = 512;
constexpr std::uint64_t largestWindowBytes = 64ull * 1024 * 1024;

struct WindowEntry
{
    std::weak_ptr<const AudioAsset> source;
    std::weak_ptr<const AudioAsset> window;
    std::uint64_t startFrame = 0;
    std::uint64_t count = 0;
};

// Made on first use and kept to the very end (see the media store).
struct WindowList
{
    std::mutex mutex;                 // held for a whole request, disk read included
    std::vector<WindowEntry> entries; // oldest first
};

WindowList& windowList()
{
    static auto* const list = new WindowList;
    return *list;
}

} // namespace

std::shared_ptr<const AudioAsset> sampleWindowAsset(const std::shared_ptr<const AudioAsset>& source,
                                                    std::uint64_t startFrame, std::uint64_t count)
{
    // The start is checked against the frame count first, so the subtraction that follows cannot
    // wrap. A stereo source allows at most 64 MiB / 8 = 8,388,608 frames.
    const bool valid = source != nullptr && source->channels != 0 && startFrame <= source->frameCount() &&
                       count >= 1 && source->frameCount() - startFrame >= count &&
                       count <= largestWindowBytes / (std::uint64_t { source->channels } * 4);
    if (!valid)
        throw std::invalid_argument("Select a valid sample window no larger than 64 MiB.");

    WindowList& list = windowList();
    const std::scoped_lock lock(list.mutex);
    std::erase_if(list.entries,
                  [](const WindowEntry& entry) { return entry.source.expired() || entry.window.expired(); });
    for (const WindowEntry& entry : list.entries)
    {
        // Sources are compared by pointer, so an equal but separate asset never shares a window.
        if (entry.startFrame != startFrame || entry.count != count || entry.source.lock() != source)
            continue;
        if (auto window = entry.window.lock())
            return window;
    }

    std::shared_ptr<AudioAsset> window = makeAudioAsset();
    window->id = source->id + "-sampler-" + std::to_string(startFrame) + "-" + std::to_string(count);
    window->name = source->name;
    window->sampleRate = source->sampleRate;
    window->channels = source->channels;
    // The budget is reserved before the samples are allocated, so a refusal costs no memory.
    if (!tryReserveResidentAudio(window, std::uint64_t { window->channels } * count * 4))
        throw std::runtime_error(sampleMemoryFullMessage);
    window->floatSamples.resize(static_cast<std::size_t>(std::uint64_t { window->channels } * count));
    reserveResidentAudio(window);
    readAudioAssetFrames(*source, startFrame, count, window->floatSamples.data());

    if (list.entries.size() >= largestWindowList)
        list.entries.erase(list.entries.begin());
    list.entries.push_back({ source, window, startFrame, count });
    return window;
}

} // namespace quillvane

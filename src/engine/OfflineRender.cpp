/*
 * Renders a song offline into an AudioRenderSink. Each entry point validates its rate (and range),
 * picks the song to play, then PrivateRender::prepare builds and starts a private engine on the
 * message thread. Blocks of up to 512 frames are then rendered on the calling thread and written
 * to the sink, and PrivateRender::finish checks final latencies, destroys the engine and finishes
 * the sink. The range render first plays a pre-roll from the song start that is never delivered;
 * the whole-song render drops the first routing-latency frames. The memory and media-asset
 * variants wrap the range render in a MemoryRenderSink or a streaming sink.
 */
#include "engine/ArrangementEngine.h"

#include "engine/AudioRenderSink.h"
#include "engine/MemoryRenderSink.h"
#include "engine/render/MessageThreadStep.h"
#include "engine/render/OfflineRenderAccess.h"

#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/Song.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

// The offline render entry points: a private engine without a device plays the song on the
// caller's thread as fast as it can; its set-up and its destruction run on the message thread.

namespace quillvane
{
namespace
{

// Size of both block buffers and the largest count passed to each render call.
constexpr std::uint64_t blockFrames = 512;
// Progress fires when the block counter is a multiple of this; counters step by 512, so at 0,
// 65,536, 131,072 and so on, once every 128 blocks.
constexpr std::uint64_t progressInterval = 65'536;
constexpr std::size_t maximumCaptures = 64;
constexpr std::uint64_t assetChunkFrames = 65'536; // per media-store append
// Matched with ends_with by refuseNotices, so only notices carrying exactly this suffix are let
// through.
constexpr std::string_view tailCapNotice = ": the combined plug-in tail is capped at 10 seconds.";

// An empty cancel callback means the render can never be cancelled.
void throwIfCancelled(const AudioRenderControl& control)
{
    if (control.cancel && control.cancel())
        throw std::runtime_error("Audio render cancelled.");
}

bool validRate(double sampleRate)
{
    // isfinite rejects NaN and infinities before the bounds are compared.
    return std::isfinite(sampleRate) && sampleRate >= 8000.0 && sampleRate <= 192000.0;
}

void validateRange(double sampleRate, std::uint64_t startFrame, std::uint64_t endFrame,
                   std::uint64_t tailFrames)
{
    // The tail limit is ten seconds rounded to a frame: 480,000 frames at 48 kHz. startFrame >=
    // endFrame rejects an empty or reversed range.
    if (!validRate(sampleRate) || startFrame >= endFrame ||
        tailFrames > static_cast<std::uint64_t>(std::llround(sampleRate * 10.0)))
        throw std::invalid_argument("Choose a nonempty offline range and a tail of at most 10 seconds.");
    // Truncated to whole frames: 345,600,000 at 48 kHz, so an endFrame of 345,600,001 still passes
    // and one more frame fails.
    const auto twoHours = static_cast<std::uint64_t>(sampleRate * 7200.0);
    if (endFrame > twoHours + 1)
        throw std::invalid_argument("This offline range exceeds two hours.");
}

// Only a capped plug-in tail may accompany an offline render; any other notice means the render
// would not sound like the song.
void refuseNotices(const ArrangementEngine& engine)
{
    // The first notice without the cap suffix becomes the thrown message as it stands.
    for (const auto& notice : engine.streamingNotices())
        if (!notice.ends_with(tailCapNotice))
            throw std::runtime_error(notice);
}

// The private engine of one render. The worker uses it between the two message-thread steps;
// whatever happens, it is destroyed by a message-thread task.
class PrivateRender
{
public:
    // The holder is shared so message-thread tasks can keep it alive after this object is gone.
    explicit PrivateRender(const AudioRenderControl& renderControl)
        : control(renderControl)
        , holder(std::make_shared<Holder>())
    {
    }
    PrivateRender(const PrivateRender&) = delete;
    PrivateRender& operator=(const PrivateRender&) = delete;

    // A failed or cancelled render leaves its engine to the message thread.
    ~PrivateRender()
    {
        // Null when prepare never stored an engine, or when finish already moved it out.
        if (holder->engine == nullptr)
            return;
        // The task owns a copy of the holder pointer, so the engine outlives this object until the
        // message thread resets it.
        postToMessageThread([kept = holder] { kept->engine.reset(); });
    }

    template <typename SetUp>
    void prepare(SetUp setUp)
    {
        // Creation, export marking, the private-engine hook and setUp run in one task; if setUp
        // throws, the engine already sits in the holder and the destructor hands it back to the
        // message thread.
        runOnMessageThread(
            [kept = holder, &setUp]
            {
                kept->engine = std::make_unique<ArrangementEngine>();
                OfflineRenderAccess::setExportRender(*kept->engine, true);
                OfflineRenderAccess::runPrivateEngineHook(*kept->engine);
                setUp(*kept->engine);
            },
            control.cancel);
    }

    ArrangementEngine& engine() { return *holder->engine; }

    // One block of the render at engine position `position`; `counter` decides on progress.
    void renderBlock(std::array<float, blockFrames>& left, std::array<float, blockFrames>& right,
                     std::uint64_t position, std::uint64_t frames, std::uint64_t counter,
                     std::uint64_t renderLength)
    {
        // Checked before every block, so a cancel stops the render within one block.
        throwIfCancelled(control);
        // The fraction is the engine position over the full playback length, so pre-roll blocks
        // report progress too.
        if (control.progress && counter % progressInterval == 0)
            control.progress(static_cast<double>(position) / static_cast<double>(renderLength));
        ArrangementEngine& rendering = *holder->engine;
        // Prefetches exactly this block's span before it is rendered.
        OfflineRenderAccess::prefetch(rendering, static_cast<std::int64_t>(position),
                                      static_cast<std::int64_t>(frames));
        // Cleared each block so samples from the previous block never carry into this one.
        left.fill(0.0f);
        right.fill(0.0f);
        // At most 512 frames, so the narrowing to int32 cannot overflow.
        OfflineRenderAccess::render(rendering, left.data(), right.data(), static_cast<std::int32_t>(frames));
        // Checked after each block; the throw leaves the engine in the holder, so the destructor
        // disposes of it on the message thread.
        if (const std::string failure = rendering.failureMessage(); !failure.empty())
            throw std::runtime_error(failure);
    }

    // The success clean-up: the final latencies must still be those the render used. The engine
    // dies on the message thread either way.
    void finish(AudioRenderSink& sink)
    {
        // Moving the engine out first leaves the holder empty, so the destructor posts nothing;
        // the latency check runs before the engine dies and its failure is thrown only after.
        runOnMessageThread(
            [kept = holder]
            {
                std::unique_ptr<ArrangementEngine> done = std::move(kept->engine);
                const std::string failure = OfflineRenderAccess::checkFinalLatencies(*done);
                done.reset();
                if (!failure.empty())
                    throw std::runtime_error(failure);
            },
            control.cancel);
        // A cancel during the final task still stops the render before the sink is finished or
        // progress reaches 1.0.
        throwIfCancelled(control);
        sink.finish();
        if (control.progress)
            control.progress(1.0);
    }

private:
    struct Holder
    {
        std::unique_ptr<ArrangementEngine> engine;
    };

    const AudioRenderControl& control;
    std::shared_ptr<Holder> holder;
};

// The song the engine plays: the caller's, or a private copy whose tempo-following clips were
// rendered again for the current tempo. The caller's song is never changed.
class SongToRender
{
public:
    // The caller's song is used directly unless its tempo-following clips need a refresh; only
    // then is a copy made.
    SongToRender(const Song& song, const AudioRenderControl& control)
    {
        if (!tempoAudioClipsNeedRefresh(song))
        {
            chosen = &song;
            return;
        }
        // chosen points into this optional, so the copy lives exactly as long as this object.
        refreshed.emplace(song);
        refreshTempoAudioClips(*refreshed, control.cancel);
        chosen = &*refreshed;
    }

    [[nodiscard]] const Song& song() const { return *chosen; }

private:
    std::optional<Song> refreshed;
    const Song* chosen = nullptr;
};

void applyRouting(ArrangementEngine& engine, const ArrangementEngine::OfflineRoutingOptions& routing)
{
    const std::string missing = "An offline routing target no longer exists.";
    // Every target is checked before any capture, so a missing target is reported ahead of capture
    // errors.
    for (const auto& name : routing.routingTargets)
        if (!OfflineRenderAccess::hasNode(engine, name))
            throw std::invalid_argument(missing);
    if (!routing.captureNodes.empty())
    {
        if (routing.captureNodes.size() > maximumCaptures)
            throw std::invalid_argument("Capture at most 64 routing nodes at a time.");
        std::set<std::string> seen;
        for (const auto& name : routing.captureNodes)
        {
            // A repeated name fails here before its existence is checked: {"A", "A"} reports the
            // duplicate at the second "A".
            if (!seen.insert(name).second)
                throw std::invalid_argument("A routing output was selected twice.");
            if (!OfflineRenderAccess::hasNode(engine, name))
                throw std::invalid_argument(missing);
        }
    }
    // With nothing to route or capture, the engine keeps the routing it loaded with.
    if (routing.routingTargets.empty() && routing.captureNodes.empty())
        return;
    try
    {
        OfflineRenderAccess::routeOffline(engine, routing.routingTargets, routing.captureNodes);
    }
    catch (const std::invalid_argument& failure)
    {
        // Rethrown as runtime_error, so invalid_argument from routing comes only from the checks
        // above.
        throw std::runtime_error(failure.what());
    }
}

} // namespace

void ArrangementEngine::renderOfflineRangeTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                             std::uint64_t startFrame, std::uint64_t endFrame,
                                             std::uint64_t tailFrames, bool roundedEnd,
                                             const OfflineRoutingOptions& routing,
                                             const AudioRenderControl& control)
{
    // Validated before the song is copied or any engine is built.
    validateRange(sampleRate, startFrame, endFrame, tailFrames);
    const SongToRender toRender(song, control);

    PrivateRender render(control);
    render.prepare(
        [&](ArrangementEngine& engine)
        {
            engine.loadSong(toRender.song(), false, sampleRate);
            const auto songEnd = static_cast<std::uint64_t>(OfflineRenderAccess::songEndFrame(engine));
            // With roundedEnd the range may end one frame past the song: a song end of 1,000
            // accepts an endFrame of 1,001.
            if (endFrame > songEnd + (roundedEnd ? 1 : 0))
                throw std::invalid_argument("The offline range extends beyond the song.");
            refuseNotices(engine);
            OfflineRenderAccess::setHardClip(engine, false);
            applyRouting(engine, routing);
            OfflineRenderAccess::endRangeAt(engine, static_cast<std::int64_t>(endFrame),
                                            static_cast<std::int64_t>(tailFrames),
                                            routing.captureNodes.empty());
            OfflineRenderAccess::play(engine);
        });

    // Read only after prepare has returned, the engine has been built and playing has started.
    ArrangementEngine& engine = render.engine();
    const auto latency = static_cast<std::uint64_t>(OfflineRenderAccess::routingLatency(engine));
    const auto renderLength = static_cast<std::uint64_t>(OfflineRenderAccess::playbackEndSample(engine));
    // The range starts latency frames later in engine time: startFrame 48,000 with latency 256
    // gives a pre-roll of 48,256 frames, 94 full blocks and one of 128.
    const std::uint64_t preRoll = startFrame + latency;
    // Range plus tail: endFrame 96,000, startFrame 48,000 and a 4,800 tail deliver 52,800 frames.
    const std::uint64_t delivered = endFrame - startFrame + tailFrames;

    // Called before any block renders; a MemoryRenderSink refuses more than 8,388,608 frames here.
    sink.begin(sampleRate, delivered);
    std::array<float, blockFrames> left {};
    std::array<float, blockFrames> right {};
    // The song always plays from its start; what comes before the range only fills the
    // instruments, effects and delays.
    for (std::uint64_t p = 0; p < preRoll; p += blockFrames)
        render.renderBlock(left, right, p, std::min(blockFrames, preRoll - p), p, renderLength);
    for (std::uint64_t o = 0; o < delivered; o += blockFrames)
    {
        const std::uint64_t frames = std::min(blockFrames, delivered - o);
        // The engine renders at preRoll + o, but progress is tested on o, so the reporting cadence
        // restarts at the delivered range.
        render.renderBlock(left, right, preRoll + o, frames, o, renderLength);
        sink.write(left.data(), right.data(), frames);
    }
    render.finish(sink);
}

void ArrangementEngine::renderOfflineTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                        const AudioRenderControl& control)
{
    // Only the rate is checked; the whole song plays from its start to its playback end.
    if (!validRate(sampleRate))
        throw std::invalid_argument("Offline sample rate must be between 8,000 and 192,000 Hz.");
    const SongToRender toRender(song, control);

    PrivateRender render(control);
    render.prepare(
        [&](ArrangementEngine& engine)
        {
            engine.loadSong(toRender.song(), false, sampleRate);
            refuseNotices(engine);
            OfflineRenderAccess::setHardClip(engine, false);
            OfflineRenderAccess::play(engine);
        });

    ArrangementEngine& engine = render.engine();
    const auto latency = static_cast<std::uint64_t>(OfflineRenderAccess::routingLatency(engine));
    const auto renderLength = static_cast<std::uint64_t>(OfflineRenderAccess::playbackEndSample(engine));
    // The declared length is the playback length less the latency, clamped at zero when the
    // latency is longer.
    sink.begin(engine.sampleRate(), renderLength - std::min(latency, renderLength));
    std::array<float, blockFrames> left {};
    std::array<float, blockFrames> right {};
    for (std::uint64_t p = 0; p < renderLength; p += blockFrames)
    {
        const std::uint64_t frames = std::min(blockFrames, renderLength - p);
        render.renderBlock(left, right, p, frames, p, renderLength);
        // The latency's first frames are the delays filling up.
        const std::uint64_t skip = latency > p ? std::min(frames, latency - p) : 0;
        if (skip < frames)
            sink.write(left.data() + skip, right.data() + skip, frames - skip);
    }
    render.finish(sink);
}

RenderedAudio ArrangementEngine::renderOfflineRange(const Song& song, double sampleRate,
                                                    std::uint64_t startFrame, std::uint64_t endFrame,
                                                    std::uint64_t tailFrames, bool roundedEnd,
                                                    const OfflineRoutingOptions& routing)
{
    RenderedAudio audio;
    {
        MemoryRenderSink sink;
        // An empty control: no cancel callback and no progress reports.
        renderOfflineRangeTo(song, sink, sampleRate, startFrame, endFrame, tailFrames, roundedEnd, routing,
                             {});
        audio.left = std::move(sink.left);
        audio.right = std::move(sink.right);
        // The rate begin received, which is the requested sampleRate.
        audio.sampleRate = sink.sampleRate;
    } // the sink gives its share of the budget back here
    return audio;
}

RenderedAudio ArrangementEngine::renderOfflineRangeDefault(const Song& song, double sampleRate,
                                                           std::uint64_t startFrame, std::uint64_t endFrame,
                                                           std::uint64_t tailFrames, bool roundedEnd)
{
    // Default routing: no targets and no captures, so the engine keeps its loaded routing.
    return renderOfflineRange(song, sampleRate, startFrame, endFrame, tailFrames, roundedEnd, {});
}

std::shared_ptr<const AudioAsset> ArrangementEngine::renderOfflineRangeAsset(
    const Song& song, const std::string& name, double sampleRate, std::uint64_t startFrame,
    std::uint64_t endFrame, std::uint64_t tailFrames, bool roundedEnd, const OfflineRoutingOptions& routing,
    const AudioRenderControl& control)
{
    // Streams the render into new media of the media store; an unfinished writer removes its
    // media when the sink goes.
    class Sink final : public AudioRenderSink
    {
    public:
        explicit Sink(std::string mediaName)
            : name(std::move(mediaName))
            , interleaved(2 * assetChunkFrames, 0.0f)
        {
        }

        void begin(double rate, std::uint64_t totalFrames) override
        {
            // Any earlier writer is destroyed before the new one is created, so two writers of
            // this name never coexist.
            writer.reset();
            // The media store gets the rate rounded to whole hertz, two channels and the declared
            // frame count.
            writer = std::make_unique<AudioMediaWriter>(name, static_cast<std::uint32_t>(std::lround(rate)),
                                                        2, totalFrames);
        }
        void write(const float* left, const float* right, std::uint64_t frames) override
        {
            for (std::uint64_t done = 0; done < frames;)
            {
                // Render writes hold at most 512 frames, so this loop normally runs once; longer
                // writes are split at 65,536 frames.
                const std::uint64_t chunk = std::min(assetChunkFrames, frames - done);
                for (std::uint64_t i = 0; i < chunk; ++i)
                {
                    // Interleaved left then right: frame i fills slots 2i and 2i + 1.
                    interleaved[2 * i] = left[done + i];
                    interleaved[2 * i + 1] = right[done + i];
                }
                writer->append(interleaved.data(), chunk);
                done += chunk;
            }
        }
        // result is set only here; a render that throws leaves it null and the writer goes with
        // the sink.
        void finish() override { result = writer->finish(); }

        std::shared_ptr<const AudioAsset> result;

    private:
        std::string name;
        std::unique_ptr<AudioMediaWriter> writer;
        std::vector<float> interleaved;
    };

    Sink sink(name);
    renderOfflineRangeTo(song, sink, sampleRate, startFrame, endFrame, tailFrames, roundedEnd, routing,
                         control);
    // Null is never returned: any failure before finish has already thrown.
    return sink.result;
}

} // namespace quillvane

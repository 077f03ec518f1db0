/*
 * Renders an audio comp in two phases. CompPlanner indexes the state's lanes, takes and sources
 * and the comp's transitions. It then turns the start-sorted segments into one list of plain and
 * crossfade pieces per destination, checked to cover exactly [0, group length) and to stay inside
 * each source's frames. Only once every destination has a plan does renderRecordingComp reserve
 * three block buffers and stream each piece, block by block, through readSource and mixCrossfade
 * into an AudioMediaWriter. Every loop polls the cancel query, so a cancel surfaces at the next
 * step.
 */
#include "recording/RecordingCompRender.h"

#include "document/recordings/RecordingStateError.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"
#include "recording/RecordingStateValidation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace quillvane
{
namespace
{

// Two channels times 65,536 frames; blocks are capped in frames, so a mono piece uses only half of
// each buffer.
constexpr std::size_t blockFloats = 131'072;                                 // 65,536 stereo frames
constexpr std::uint64_t blockFrames = 65'536;                                // at most, whatever the channels
// Three buffers (first source, second source, mixed output) of 131,072 four-byte floats: 3 x
// 524,288 = 1,572,864 bytes, all reserved before rendering starts.
constexpr std::uint64_t renderBufferBytes = 3 * blockFloats * sizeof(float); // 1,572,864

[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

// A transition of odd length puts its extra frame after the boundary: length 5 gives 2 frames
// before the boundary and 3 (restOf) from the boundary on.
std::uint64_t halfOf(const RecordingCompTransition& transition)
{
    return transition.lengthFrames / 2;
}

std::uint64_t restOf(const RecordingCompTransition& transition)
{
    return transition.lengthFrames - halfOf(transition);
}

// Every retained property must agree, checksum included, before an asset's PCM stands in for a
// source; the float flag must match f32le exactly, so s16le pairs only with a non-float asset.
bool describes(const AudioAsset& asset, const RecordingAudioSource& source)
{
    return asset.id == source.assetId && asset.sampleRate == source.sampleRate &&
           asset.channels == source.channels && asset.frameCount() == source.frameCount &&
           asset.sampleDataBytes() == source.byteCount &&
           asset.isFloat() == (source.sampleFormat == RecordingSampleFormat::f32le) &&
           asset.checksum == source.sha256;
}

// The (outgoing, incoming) gains at x in [0, 1].
std::pair<double, double> crossfadeGains(RecordingCrossfadeCurve curve, double x)
{
    // Linear gains sum to 1, and the squares of the equal-power gains sum to 1. At x = 0.5, slow
    // gives each side 0.25 and fast gives each side about 0.707.
    switch (curve)
    {
        case RecordingCrossfadeCurve::linear:
            return { 1.0 - x, x };
        case RecordingCrossfadeCurve::equalPower:
            return { std::sin((1.0 - x) * std::numbers::pi / 2.0), std::sin(x * std::numbers::pi / 2.0) };
        case RecordingCrossfadeCurve::slow:
            return { (1.0 - x) * (1.0 - x), x * x };
        case RecordingCrossfadeCurve::fast:
            return { std::sqrt(1.0 - x), std::sqrt(x) };
    }
    // Reached only for a value outside the four enumerators, since every listed case returns.
    refuse("Unknown recording enum value.");
}

// Turns the comp into one plan of pieces per destination, checking everything the render will
// rely on before any audio is read or written.
class CompPlanner
{
public:
    CompPlanner(const RecordingState& state, const RecordingGroup& compGroup, const RecordingComp& comp,
                const RecordingTakeAudio& available, const RecordingCompRenderControl& renderControl)
        : group(compGroup)
        , takeAudio(available)
        , control(renderControl)
        , segments(comp.segments)
    {
        // Pieces are emitted in segment order, and check requires each one to start where the
        // previous ended; stable_sort keeps segments with equal starts in the comp's order.
        std::stable_sort(segments.begin(), segments.end(),
                         [](const RecordingCompSegment& a, const RecordingCompSegment& b)
                         { return a.start < b.start; });
        for (const auto& lane : state.lanes)
        {
            if (lane.groupId != group.id)
                continue;
            throwIfCompRenderCancelled(control);
            // For a repeated (pass, destination) key, try_emplace keeps the first lane; firstLanes
            // keeps each destination's first lane in state order for silentLayout.
            lanes.try_emplace({ lane.passId, lane.destinationTrackId }, &lane);
            firstLanes.try_emplace(lane.destinationTrackId, &lane);
        }
        for (const auto& take : state.takes)
        {
            throwIfCompRenderCancelled(control);
            // Only audio takes are indexed, so a lane that names any other take is refused later
            // as unavailable.
            if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
                takes.try_emplace(audio->id, audio);
        }
        for (const auto& source : state.audioSources)
        {
            throwIfCompRenderCancelled(control);
            sources.try_emplace(source.id, &source);
        }
        for (const auto& transition : comp.transitions)
        {
            throwIfCompRenderCancelled(control);
            // A transition is the fade-in of its right segment and the fade-out of its left one; a
            // segment named by several transitions keeps the first one listed.
            byRightSegment.try_emplace(transition.rightSegmentId, &transition);
            byLeftSegment.try_emplace(transition.leftSegmentId, &transition);
        }
    }

    CompDestinationPlan plan(const std::string& destination)
    {
        throwIfCompRenderCancelled(control);
        CompDestinationPlan plan;
        plan.trackId = destination;
        std::vector<CompTakeSource> chosen;
        chosen.reserve(segments.size());
        // Every segment is resolved before any piece is built. The first audible segment therefore
        // fixes the destination's channel count, and each later one must match it.
        for (const auto& segment : segments)
            chosen.push_back(resolveCompTakeSource(segment, destination, plan.channels));
        if (plan.channels == 0)
            plan.channels = silentLayout(destination);

        for (std::size_t n = 0; n < segments.size(); ++n)
        {
            const auto& segment = segments[n];
            const auto* fadeIn = find(byRightSegment, segment.id);
            const auto* fadeOut = find(byLeftSegment, segment.id);
            // Example: segments [0,100) and [100,200) with a 10-frame transition at 100 give a
            // plain piece [0,95), a crossfade [95,105) and a plain piece [105,200).
            const std::uint64_t plainStart = fadeIn ? fadeIn->boundary + restOf(*fadeIn) : segment.start;
            const std::uint64_t plainEnd = fadeOut ? fadeOut->boundary - halfOf(*fadeOut) : segment.end;
            // A segment consumed entirely by its fades yields no plain piece; check still requires
            // the remaining pieces to meet end to end.
            if (plainStart < plainEnd)
                plan.pieces.push_back(
                    { plainStart, plainEnd, chosen[n], {}, false, RecordingCrossfadeCurve::linear });
            if (fadeOut == nullptr)
                continue;
            // The fade-out mixes into chosen[n + 1], which does not exist for the last segment.
            if (n + 1 == segments.size())
                refuse("A comp crossfade has no right-hand segment.");
            plan.pieces.push_back({ fadeOut->boundary - halfOf(*fadeOut),
                                    fadeOut->boundary + restOf(*fadeOut), chosen[n], chosen[n + 1], true,
                                    fadeOut->curve });
        }
        check(plan);
        return plan;
    }

private:
    // Returns the mapped pointer or nullptr, so each lookup reads as a nullable pointer.
    template <typename Map>
    static auto find(const Map& map, const std::string& key) -> typename Map::mapped_type
    {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : found->second;
    }

    // Follows pass -> lane -> take -> retained source -> available asset, refusing at the first
    // missing link. Example: segment start 1,000, sourceStart 200 and take sourceStartFrame 48,000
    // give offset 47,200, so group frame 1,000 reads asset frame 48,200.
    CompTakeSource resolveCompTakeSource(const RecordingCompSegment& segment, const std::string& destination,
                                         std::uint32_t& channels)
    {
        throwIfCompRenderCancelled(control);
        // A segment without a pass is silence: it returns an empty source and does not count
        // toward the channel layout.
        if (!segment.passId)
            return {};
        const auto lane = lanes.find({ *segment.passId, destination });
        if (lane == lanes.end())
            refuse("The selected pass is incomplete for a linked destination.");
        const auto* take = find(takes, lane->second->takeId);
        if (take == nullptr)
            refuse("The selected audio take is unavailable.");
        const auto* source = find(sources, take->audioSourceId);
        const auto available = takeAudio.find(take->audioSourceId);
        if (source == nullptr || available == takeAudio.end() || available->second == nullptr)
            refuse("An original take source is unavailable. The current comp is unchanged.");
        const auto& asset = available->second;
        if (!describes(*asset, *source))
            refuse("An original take source does not match its verified description.");
        if (channels != 0 && channels != asset->channels)
            refuse("A destination's take channels differ. Choose recordings with the same channel layout.");
        channels = asset->channels;
        // Every term is at most 2^53 - 1 in a valid state, so the signed sum cannot overflow.
        return { asset, static_cast<std::int64_t>(segment.sourceStart) +
                            static_cast<std::int64_t>(take->sourceStartFrame) -
                            static_cast<std::int64_t>(segment.start) };
    }

    // A destination that is silent throughout keeps the layout of its first lane's source.
    std::uint32_t silentLayout(const std::string& destination) const
    {
        // Follows destination -> first lane -> take -> retained source; a broken link or a zero
        // channel count is refused.
        const auto* lane = find(firstLanes, destination);
        const auto* take = lane ? find(takes, lane->takeId) : nullptr;
        const auto* source = take ? find(sources, take->audioSourceId) : nullptr;
        if (source == nullptr || source->channels == 0)
            refuse("A silent comp needs a retained channel layout for each destination.");
        return source->channels;
    }

    // Requires the pieces to run contiguously from frame 0, none of them empty, ending at
    // group.length. Each audible source's frames [start + offset, end + offset) must also lie
    // inside its asset; silent sources need no range.
    void check(const CompDestinationPlan& plan) const
    {
        std::uint64_t expected = 0;
        for (const auto& piece : plan.pieces)
        {
            throwIfCompRenderCancelled(control);
            if (piece.start != expected || piece.end <= piece.start)
                refuse("Comp render pieces do not cover the group exactly.");
            for (const CompTakeSource* source : { &piece.first, &piece.second })
            {
                if (source->asset == nullptr)
                    continue;
                const std::int64_t first = static_cast<std::int64_t>(piece.start) + source->offset;
                const std::int64_t last = static_cast<std::int64_t>(piece.end) + source->offset;
                // Because end > start, last exceeds first, so once first is known to be
                // non-negative, casting last to unsigned is exact.
                if (first < 0 || static_cast<std::uint64_t>(last) > source->asset->frameCount())
                    refuse("A comp transition extends beyond the original take source.");
            }
            expected = piece.end;
        }
        if (expected != group.length)
            refuse("Comp render does not end at the group boundary.");
    }

    // These are references into the caller's objects, so the planner must not outlive the state,
    // group, take audio or control it was built from.
    const RecordingGroup& group;
    const RecordingTakeAudio& takeAudio;
    const RecordingCompRenderControl& control;
    // A sorted copy, so the comp passed in is left unchanged.
    std::vector<RecordingCompSegment> segments;
    std::map<std::pair<std::string, std::string>, const RecordingLane*> lanes;
    std::map<std::string, const RecordingLane*> firstLanes;
    std::map<std::string, const RecordingAudioTake*> takes;
    std::map<std::string, const RecordingAudioSource*> sources;
    std::map<std::string, const RecordingCompTransition*> byRightSegment;
    std::map<std::string, const RecordingCompTransition*> byLeftSegment;
};

void readSource(const CompTakeSource& source, std::uint64_t groupFrame, std::uint64_t frames,
                std::uint32_t channels, float* destination)
{
    // A silent source fills the block with zeros for every channel.
    if (source.asset == nullptr)
    {
        std::fill_n(destination, frames * channels, 0.0f);
        return;
    }
    // check has already proved this sum is non-negative and inside the asset.
    readAudioAssetFrames(*source.asset,
                         static_cast<std::uint64_t>(static_cast<std::int64_t>(groupFrame) + source.offset),
                         frames, destination);
}

void mixCrossfade(const CompRenderPiece& piece, std::uint64_t blockStart, std::uint64_t frames,
                  std::uint32_t channels, const float* outgoing, const float* incoming, float* output)
{
    // Dividing by length - 1 puts x at exactly 0 on the piece's first frame and at 1 on its last:
    // a fade over [95,105) has x = 0 at 95 and x = 1 at 104.
    const auto span = static_cast<double>(piece.end - piece.start - 1);
    for (std::uint64_t k = 0; k < frames; ++k)
    {
        // x is measured from the piece start, not the block start, so a fade split across blocks
        // stays continuous.
        const double x = static_cast<double>(blockStart + k - piece.start) / span;
        const auto [gainOut, gainIn] = crossfadeGains(piece.curve, x);
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            // Samples are interleaved: frame k, channel c sits at k * channels + c. The mix is
            // computed in double and narrowed once.
            const std::uint64_t i = k * channels + c;
            output[i] = static_cast<float>(static_cast<double>(outgoing[i]) * gainOut +
                                           static_cast<double>(incoming[i]) * gainIn);
        }
    }
}

} // namespace

void throwIfCompRenderCancelled(const RecordingCompRenderControl& control)
{
    // An empty cancel query never cancels.
    if (control.cancelQuery && control.cancelQuery())
        throw RecordingCompRenderCancelled();
}

const RecordingComp& findRecordingComp(const RecordingState& state, std::string_view compId)
{
    const auto found = std::find_if(state.comps.begin(), state.comps.end(),
                                    [&](const RecordingComp& comp) { return comp.id == compId; });
    if (found == state.comps.end())
        refuse("The take comp references a missing entity.");
    return *found;
}

const RecordingGroup& findRecordingGroupOfComp(const RecordingState& state, const RecordingComp& comp)
{
    const auto found = std::find_if(state.groups.begin(), state.groups.end(),
                                    [&](const RecordingGroup& group) { return group.id == comp.groupId; });
    if (found == state.groups.end())
        refuse("The take comp references a missing entity.");
    return *found;
}

std::vector<RenderedCompAudio> renderRecordingComp(const RecordingState& state,
                                                   const RecordingComp& requested,
                                                   const RecordingTakeAudio& takeAudio,
                                                   const RecordingCompRenderControl& control)
{
    throwIfCompRenderCancelled(control);
    // The whole state is validated first. The comp rendered is the state's own record with the
    // requested id, not the object passed in.
    validateRecordingState(state);
    const RecordingComp& comp = findRecordingComp(state, requested.id);
    const RecordingGroup& group = findRecordingGroupOfComp(state, comp);
    if (group.kind != RecordingMediaKind::audio)
        refuse("Choose an audio comp for audio rendering.");

    // All plans are built, so every planning refusal is raised, before any buffer is reserved or
    // any writer is opened.
    CompPlanner planner(state, group, comp, takeAudio, control);
    std::vector<CompDestinationPlan> plans;
    plans.reserve(group.destinationTrackIds.size());
    for (const auto& destination : group.destinationTrackIds)
        plans.push_back(planner.plan(destination));

    // The reservation is held for the whole render; the three buffers are the only audio memory,
    // whatever the comp's length.
    const auto reservation = reserveMemoryRender(renderBufferBytes);
    const auto first = std::make_unique<float[]>(blockFloats);
    const auto second = std::make_unique<float[]>(blockFloats);
    const auto output = std::make_unique<float[]>(blockFloats);
    // Example: two destinations of a 480,000-frame group report progress against 960,000, and done
    // keeps counting across destinations.
    const std::uint64_t total = plans.size() * group.length;
    std::uint64_t done = 0;
    // An unnamed comp's media is named "Audio comp".
    const std::string name = comp.name.empty() ? std::string("Audio comp") : comp.name;

    std::vector<RenderedCompAudio> rendered;
    rendered.reserve(plans.size());
    for (const auto& plan : plans)
    {
        throwIfCompRenderCancelled(control);
        // Each destination gets its own writer sized to group.length, which the pieces fill
        // exactly, as check proved.
        AudioMediaWriter writer(name, group.sampleRate, plan.channels, group.length);
        for (const auto& piece : plan.pieces)
        {
            for (std::uint64_t blockStart = piece.start; blockStart < piece.end;)
            {
                throwIfCompRenderCancelled(control);
                const std::uint64_t frames = std::min(blockFrames, piece.end - blockStart);
                readSource(piece.first, blockStart, frames, plan.channels, first.get());
                // A plain piece is written straight from the first buffer; only crossfades go
                // through the output buffer.
                const float* block = first.get();
                if (piece.crossfade)
                {
                    readSource(piece.second, blockStart, frames, plan.channels, second.get());
                    mixCrossfade(piece, blockStart, frames, plan.channels, first.get(), second.get(),
                                 output.get());
                    block = output.get();
                }
                // Polled again after reading, before the block is committed to the writer.
                throwIfCompRenderCancelled(control);
                writer.append(block, frames);
                blockStart += frames;
                done += frames;
                if (control.progress)
                    control.progress(done, total);
            }
        }
        throwIfCompRenderCancelled(control);
        // finish turns the written frames into the destination's asset; results follow the group's
        // destination order.
        rendered.push_back({ plan.trackId, writer.finish() });
    }
    throwIfCompRenderCancelled(control);
    return rendered;
}

} // namespace quillvane

/*
 * Lets live MIDI input and note auditions play the graph's instrument nodes, addressed by node
 * index. Each entry point first resolves the index through find, so an index out of range or an
 * empty slot makes the call do nothing or return a neutral answer. Built-in voices are driven at
 * once through voicesOf. Raw messages for a hosted instrument go into the MIDI buffer handed over
 * by beginNodeMidi when that node's stage is the one running. Otherwise they go into the node's
 * waiting buffer, which the node's next beginNodeMidi drains. Sustain-resend and tail requests are
 * latched per node until the matching take call reads and clears them.
 */
#include "engine/render/GraphLiveInstruments.h"

#include "engine/monitor/MidiMonitorPlayer.h"
#include "engine/monitor/NoteAuditionMixer.h"

#include <algorithm>

namespace quillvane
{

// The waiting buffers sit in one heap array, and each reserves room here, off the audio thread, so
// later addEvent calls need not allocate while that reserve lasts.
GraphLiveInstruments::GraphLiveInstruments(std::vector<std::unique_ptr<GraphNode>>& graphNodes)
    : nodes(graphNodes)
    , waiting(std::make_unique<std::array<juce::MidiBuffer, nodeCount>>())
{
    for (auto& buffer : *waiting)
        buffer.ensureSize(4096);
}

GraphNode* GraphLiveInstruments::find(std::int32_t node) const noexcept
{
    // An index must fit both the fixed per-node arrays and the graph's vector. For example, with
    // 70 nodes, node 65 is rejected because waiting, sustainResend and tails have only 64 slots.
    if (node < 0 || static_cast<std::size_t>(node) >= nodeCount ||
        static_cast<std::size_t>(node) >= nodes.size())
        return nullptr;
    return nodes[static_cast<std::size_t>(node)].get();
}

NodeVoices GraphLiveInstruments::voicesOf(std::int32_t node) const noexcept
{
    NodeVoices voices;
    GraphNode* graphNode = find(node);
    // For a frozen or bus-like node, or one whose chain starts with an instrument, the NodeVoices
    // stays default-constructed, with neither sampler nor roles set.
    if (graphNode == nullptr || graphNode->frozen || graphNode->busLike ||
        (!graphNode->chain.empty() && graphNode->chain.front().instrument))
        return voices;
    // A node with a sampler plays through it; only otherwise are its role voices used, never both.
    if (graphNode->sampler != nullptr)
        voices.sampler = graphNode->sampler.get();
    else
        voices.roles = &graphNode->voices;
    return voices;
}

void GraphLiveInstruments::beginNodeMidi(std::int32_t node, juce::MidiBuffer& midi) noexcept
{
    // Recorded before the validity check, so until endNodeMidi any sendMessage for this node is
    // added straight into midi.
    stageNode = node;
    stageMidi = &midi;
    if (find(node) == nullptr)
        return;
    auto& pending = (*waiting)[static_cast<std::size_t>(node)];
    if (!pending.isEmpty())
    {
        for (const auto metadata : pending)
            midi.addEvent(metadata.getMessage(), 0);
        // Cleared so each waiting message is delivered once.
        pending.clear();
    }
}

void GraphLiveInstruments::endNodeMidi() noexcept
{
    // From here on, sendMessage for every node goes to that node's waiting buffer.
    stageNode = -1;
    stageMidi = nullptr;
}

bool GraphLiveInstruments::takeSustainResend(std::int32_t node) noexcept
{
    if (find(node) == nullptr)
        return false;
    // std::exchange returns the latched flag and resets it, so each request is reported once.
    return std::exchange(sustainResend[static_cast<std::size_t>(node)], false);
}

std::int64_t GraphLiveInstruments::takeTail(std::int32_t node) noexcept
{
    if (find(node) == nullptr)
        return 0;
    // Returns the largest tail asked since the last take and resets it to 0.
    return std::exchange(tails[static_cast<std::size_t>(node)], 0);
}

bool GraphLiveInstruments::monitorTrackUsable(std::int32_t trackIndex,
                                              std::int32_t instrumentNode) const noexcept
{
    const GraphNode* track = find(trackIndex);
    const GraphNode* instrument = find(instrumentNode);
    return track != nullptr && instrument != nullptr && !track->frozen && !track->busLike &&
           track->track.trackKind == 0 && !instrument->frozen && !instrument->busLike &&
           instrument->track.trackKind == 0;
}

std::int32_t GraphLiveInstruments::instrumentChannel(std::int32_t node) const noexcept
{
    const GraphNode* graphNode = find(node);
    // A missing node gives channel 1, and a stored channel is forced into 1..16; for example, 0
    // becomes 1 and 20 becomes 16.
    return graphNode != nullptr ? std::clamp(graphNode->midiChannel, 1, 16) : 1;
}

bool GraphLiveInstruments::builtinInstrument(std::int32_t node) const noexcept
{
    const GraphNode* graphNode = find(node);
    return graphNode != nullptr && graphNode->instrumentBuiltin;
}

void GraphLiveInstruments::startVoice(std::int32_t node, std::int32_t note, std::int32_t velocity,
                                      std::uint32_t serial, std::uint32_t tag) noexcept
{
    // The tag is reinterpreted as a signed value, and hosted, frozen or bus-like nodes get the
    // empty NodeVoices from voicesOf.
    voicesOf(node).start(note, velocity, static_cast<std::int32_t>(tag), serial);
}

void GraphLiveInstruments::stopVoice(std::int32_t node, std::int32_t note, std::uint32_t tag) noexcept
{
    voicesOf(node).releaseExactly(note, static_cast<std::int32_t>(tag));
}

void GraphLiveInstruments::applyController(std::int32_t node, std::int32_t number,
                                           std::int32_t value) noexcept
{
    voicesOf(node).controller(number, value);
}

void GraphLiveInstruments::applyPitchBend(std::int32_t node, std::int32_t value) noexcept
{
    voicesOf(node).bend(value);
}

void GraphLiveInstruments::sendMessage(std::int32_t node, const LiveMidiEvent& message) noexcept
{
    if (find(node) == nullptr)
        return;
    // Each field is clamped into its MIDI range before the message is built; pitch bend alone
    // reads the raw value, clamped to 14 bits (0..16383).
    const int channel = std::clamp(message.channel, 1, 16);
    const int number = std::clamp(message.number, 0, 127);
    const int value = std::clamp(message.value, 0, 127);
    juce::MidiMessage midi;
    switch (message.kind)
    {
        case LiveMidiEventKind::noteOn:
            // Velocity is raised to at least 1, since a note-on with velocity 0 is read as a
            // note-off in MIDI.
            midi = juce::MidiMessage::noteOn(channel, number, static_cast<juce::uint8>(std::max(1, value)));
            break;
        case LiveMidiEventKind::noteOff:
            midi = juce::MidiMessage::noteOff(channel, number, static_cast<juce::uint8>(value));
            break;
        case LiveMidiEventKind::controller:
            midi = juce::MidiMessage::controllerEvent(channel, number, value);
            break;
        case LiveMidiEventKind::pitchBend:
            midi = juce::MidiMessage::pitchWheel(channel, std::clamp(message.value, 0, 16383));
            break;
        case LiveMidiEventKind::polyphonicAftertouch:
            midi = juce::MidiMessage::aftertouchChange(channel, number, value);
            break;
        case LiveMidiEventKind::channelPressure:
            midi = juce::MidiMessage::channelPressureChange(channel, value);
            break;
        case LiveMidiEventKind::programChange:
            midi = juce::MidiMessage::programChange(channel, number);
            break;
    }
    // Only the node whose stage is running takes the message at once. For example, a note for node
    // 3 sent during node 5's stage goes to waiting[3].
    juce::MidiBuffer& target =
        node == stageNode && stageMidi != nullptr ? *stageMidi : (*waiting)[static_cast<std::size_t>(node)];
    target.addEvent(midi, 0);
}

bool GraphLiveInstruments::playbackHoldsNote(std::int32_t node, std::int32_t note) const noexcept
{
    const GraphNode* graphNode = find(node);
    // pitchHeld is indexed by note number, so the 0..127 check must come first.
    return graphNode != nullptr && note >= 0 && note < 128 &&
           graphNode->currentState.pitchHeld[static_cast<std::size_t>(note)] != 0;
}

bool GraphLiveInstruments::playbackSustainDown(std::int32_t node) const noexcept
{
    const GraphNode* graphNode = find(node);
    // Controller 64 is the sustain pedal; values of 64 and above count as pressed.
    return graphNode != nullptr && graphNode->currentState.controllers[64] >= 64;
}

std::int32_t GraphLiveInstruments::playbackPitchBend(std::int32_t node) const noexcept
{
    const GraphNode* graphNode = find(node);
    // An unknown node reports the centre bend.
    return graphNode != nullptr ? graphNode->currentState.pitchBend : MidiChaseState::centreBend;
}

void GraphLiveInstruments::requestSustainResend(std::int32_t node) noexcept
{
    if (find(node) != nullptr)
        sustainResend[static_cast<std::size_t>(node)] = true;
}

bool GraphLiveInstruments::auditionHoldsNote(std::int32_t node, std::int32_t note) const noexcept
{
    // The null and range checks come before the mixer query, so nothing is asked before attach has
    // run.
    return mixer != nullptr && note >= 0 && note < 128 && find(node) != nullptr && mixer->holds(node, note);
}

bool GraphLiveInstruments::liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept
{
    return player != nullptr && note >= 0 && note < 128 && find(node) != nullptr &&
           player->liveHoldsNote(node, note);
}

bool GraphLiveInstruments::automates(std::int32_t node, std::int32_t controller) const noexcept
{
    const GraphNode* graphNode = find(node);
    if (graphNode == nullptr || graphNode->scheduleTrack == nullptr)
        return false;
    for (const auto& scheduled : graphNode->scheduleTrack->lanes)
    {
        const AutomationLane& lane = scheduled.lane;
        if (lane.points.empty())
            continue;
        // A negative controller asks about pitch-bend automation; otherwise only a MIDI-controller
        // lane with that number matches. Lanes without points have already been skipped.
        if (controller < 0
                ? lane.target == AutomationTarget::pitchBend
                : lane.target == AutomationTarget::midiController && lane.controllerNumber == controller)
            return true;
    }
    return false;
}

void GraphLiveInstruments::keepTail(std::int32_t node, std::int64_t frames) noexcept
{
    if (find(node) != nullptr)
        tails[static_cast<std::size_t>(node)] = std::max(tails[static_cast<std::size_t>(node)], frames);
}

} // namespace quillvane

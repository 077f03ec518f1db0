#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "engine/LoudnessMeter.h"
#include "engine/capture/EngineTakeState.h"
#include "engine/device/AudioDeviceSettings.h"
#include "engine/graph/EngineSong.h"
#include "engine/graph/GraphNode.h"
#include "engine/graph/GraphRoute.h"
#include "engine/input/InputRouteMailbox.h"
#include "engine/monitor/MidiMonitorPlayer.h"
#include "engine/monitor/MidiMonitorState.h"
#include "engine/preview/OutputPreviewSlots.h"
#include "engine/realtime/EngineCapacities.h"
#include "engine/realtime/EngineFailure.h"
#include "engine/realtime/MidiChaseState.h"
#include "engine/realtime/ThreeSlotMailbox.h"
#include "engine/realtime/TransportState.h"
#include "engine/render/GraphLiveInstruments.h"
#include "engine/render/PlayheadPublisher.h"
#include "engine/schedule/PluginStateMap.h"
#include "engine/schedule/PreparedSchedule.h"
#include "engine/schedule/ScheduleTrackPart.h"

#include "document/mixer/RoutingGraph.h"
#include "document/model/Song.h"
#include "platform/ZeroedArray.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillvane
{

// Everything the message thread and the engine's audio thread share. It is all allocated when
// the engine is built and sized by the capacities of EngineCapacities.h; while a song streams,
// nothing the audio thread touches is allocated, resized or freed. Changes cross between the
// threads through atomics and three-slot mailboxes only.
//
// Members marked "audio" run on the audio thread: no locks, no allocation, no I/O.
struct ArrangementEngine::Impl : juce::AudioIODeviceCallback, juce::AudioPlayHead
{
    using ScheduleData = PreparedSchedule::Data;
    using NodeStates = std::array<MidiChaseState, maxGraphNodes>;
    // Makes the processor of one plug-in slot (instrument slot flag second). The engine's own
    // makes built-ins with createBuiltinProcessor and outside plug-ins with its format manager.
    using ProcessorFactory =
        std::function<std::unique_ptr<juce::AudioPluginInstance>(const PluginState&, bool)>;

    // 32 MiB of 32-bit samples reserved: every delay line of a compensation plan is a stretch of
    // it, and only the stretch a plan uses is ever mapped.
    static constexpr std::int64_t delayPoolSamples = 8'388'608;

    // What a load learns about a song before it touches the engine: the engine song, its graph
    // records, and which tracks are soloed, frozen, silenced or have their outside plug-ins.
    struct GraphPlan
    {
        Song engineSong;
        std::vector<GraphTrack> graphTracks;
        bool anySolo = false;
        std::vector<bool> frozen;
        std::vector<bool> silenced;
        std::set<const PluginState*> present; // slots of graphTracks, which a move keeps in place
    };

    Impl();
    ~Impl() override;

    // msg: the staging record for an operation; stop, seek and stop-and-rewind also start a new
    // run without a count-in.
    TransportState& editTransportState(TransportOperation operation) noexcept;
    // msg: stamps the staging record with the current schedule and publishes it; all slots busy
    // raises failure 5.
    void postTransportState();
    // msg: the state of every node of the current schedule at a sample position.
    void evaluateNodeStates(NodeStates& states, std::int64_t samplePosition) const;
    // msg: a schedule for an edited song against the graph that plays, or null when the song needs
    // a reload (ScheduleUpdate.cpp); ScheduleReuse::none prepares every node again.
    [[nodiscard]] std::shared_ptr<const ScheduleData> prepareScheduleInPlace(const Song& song,
                                                                             ScheduleReuse reuse);
    // msg: makes a schedule current and hands it to the audio thread; false when the mailbox is
    // busy.
    bool postSchedule(std::shared_ptr<const ScheduleData> schedule);

    // audio: once per block, the schedule first.
    void applyPendingSchedule() noexcept;
    void applyTransportState() noexcept;
    // audio: moves the transport to a position with the given node states.
    void relocate(std::int64_t position, const NodeStates& states, bool resetDelays) noexcept;
    // audio: raises a failure; it stays until the next load or unload.
    void setFailure(std::int32_t code, std::int32_t node) noexcept;

    [[nodiscard]] std::string failureMessage() const;

    // msg, with the device callback removed: turns a song into the playback graph (engine song,
    // nodes with their plug-in chains, routes, processing order, tails, delay compensation).
    // Throws std::invalid_argument with the user's text when the song cannot stream.
    void buildGraph(const Song& song);
    // The same in two halves: the plan changes nothing in the engine (a load that fails there
    // keeps the song that plays), the build replaces the graph.
    [[nodiscard]] GraphPlan planGraph(const Song& song);
    // With the load's first schedule, each node points at its schedule track and a frozen
    // instrument's release lengthens its tail.
    void buildGraph(GraphPlan plan, const ScheduleData* schedule = nullptr);
    // msg: the loaded plug-ins' automatable parameters, in node, chain and parameter order, at
    // the latency at which each plug-in receives its audio.
    [[nodiscard]] std::vector<AutomatableParameter> automatableParameters() const;
    // The OR over the active plug-in lanes of bit (position latency of the lane's plug-in mod 32);
    // 0 without a schedule. Allocates nothing.
    void recomputePhaseMask() noexcept;

    // msg: the load and unload of a song (bodies in SongLoading.cpp). A load may take the
    // material of unchanged tracks from the schedule it replaces; a reconnect loads in full.
    void openStreaming(const Song& song, bool useDevice, double rate, bool keepDevice,
                       ScheduleReuse reuse = ScheduleReuse::unchangedTracks);
    void unloadSong(bool closeDevice);
    void requireMessageThread() const;

    // The device callback. While a song is loaded the audio thread takes pending schedules and
    // transport states and renders the block; it allocates nothing, takes no lock, does no I/O.
    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels,
                                          int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    // Aligns every path through the graph. Initial mode at load; update mode on the audio thread
    // when a plug-in reports a new latency (it allocates nothing). False after raising failure 3,
    // 7 or 8.
    bool planDelayCompensation(bool updateMode) noexcept;

    // JUCE GUI initialiser, device manager, plug-in format manager.
    juce::ScopedJuceInitialiser_GUI guiInitialiser;
    juce::AudioDeviceManager deviceManager;
    juce::AudioPluginFormatManager formatManager;

    // Graph: owned nodes in node order (node index = position).
    std::vector<std::unique_ptr<GraphNode>> nodes;
    std::vector<GraphRoute> routes;
    std::vector<std::int32_t> processingOrder;
    ProcessorFactory processorFactory;
    Song engineSong;
    RoutingGraph routingGraph;               // kept for solo audition
    std::vector<std::string> routingNodeIds; // likewise
    platform::ZeroedArray<float> delayPool;  // empty when no node has a plug-in
    std::int64_t delayPoolInUse = 0;
    std::int64_t deviceLatency = 0; // of the latest path into the device output, samples
    double masterTailSeconds = 0.0;
    double largestNodeTailSeconds = 1.5;
    double songTailSeconds = 1.5;
    // Set by an update-mode plan that changed latencies: the render core fades over this many
    // samples and the larger of the old and new latency.
    std::int64_t latencyFadeSamples = 0;
    std::int64_t latencyFadeLatency = 0;

    // Graph state made by the graph build for the render, the mixer and offline renders.
    // The nodes an offline stem render hears in place of the master (at most 64), aligned by the
    // delay-compensation plan; empty otherwise.
    std::vector<OutputCapture> outputCaptures;
    // Solo audition as the audio thread applies it: per node 1 audible, 2 audible until its
    // routes have faded out, 0 silent; per route 1 audible. All 1 and inactive after a load.
    bool soloAuditionActive = false;
    std::vector<std::uint8_t> soloNodeBytes;
    std::vector<std::uint8_t> soloRouteMask;
    // Plug-in instances made by loads, for the diagnostics.
    std::atomic<std::uint64_t> pluginInstanceCount { 0 };
    // What loading the plug-in slots of one node needs and gathers.
    struct SlotLoad
    {
        GraphNode& node;
        const std::set<const PluginState*>& present;
        double tailSum = 0.0;
    };
    // msg, during the graph build: makes, prepares and appends the processor of one slot; false
    // (with a notice when the slot should have played) when none was made. Throws
    // std::runtime_error "Invalid arrangement plug-in slot: <name>" when the slot's instrument
    // flag does not match where it sits.
    bool loadPluginSlot(SlotLoad& load, const PluginState& state, bool instrumentSlot);
    // msg: the made processor suits its slot, holds the slot's saved settings, has a mono or
    // stereo channel-strip layout and a latency of at most 10 seconds once prepared at the
    // engine's rate; std::runtime_error with the user's text otherwise.
    void fitProcessorToSlot(juce::AudioPluginInstance& processor, const PluginState& state,
                            bool instrumentSlot, bool sidechainDestination);
    // msg: every node and route audible, no solo audition in force.
    void resetSoloAudition();

    // Schedule in use by the audio thread; kept alive by its taken mailbox slot.
    const ScheduleData* scheduleInUse = nullptr;

    // Guards the current schedule on the message thread; the audio thread never takes it.
    mutable std::mutex engineMutex;
    std::shared_ptr<const ScheduleData> currentSchedule;

    ThreeSlotMailbox<std::shared_ptr<const ScheduleData>> scheduleMailbox;
    int scheduleSlotInUse = -1;
    std::uint64_t scheduleGenerationCounter = 0; // last generation handed out; the first is 1
    std::atomic<std::uint64_t> appliedScheduleGeneration { 0 };

    ThreeSlotMailbox<TransportState> transportMailbox;
    TransportState stagingTransport;
    std::uint64_t transportPublishCounter = 0;

    // Applied transport.
    std::uint64_t appliedTransportSequence = 0;
    std::uint64_t appliedSeekGeneration = 0;
    NodeStates loopStartStates;

    // Published atomics.
    std::atomic<bool> loaded { false };
    std::atomic<bool> playing { false };
    std::atomic<std::int64_t> publishedPosition { 0 };
    std::atomic<std::int32_t> failureCode { 0 };
    std::atomic<std::int32_t> failureNode { -1 };
    std::atomic<std::uint32_t> outputPeakLeftBits { 0 };
    std::atomic<std::uint32_t> outputPeakRightBits { 0 };
    std::atomic<std::int64_t> countInRemaining { 0 };
    std::atomic<double> playbackStartTime { 0.0 };

    // Audio transport.
    double sampleRate = 44100.0;
    std::int64_t musicalEndSample = 0;
    std::int64_t playbackEndSample = 0;
    std::int64_t position = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    std::int64_t preRollMuteRemaining = 0;
    std::int64_t countInTotal = 0;
    std::int64_t countInElapsed = 0;
    std::uint64_t appliedRunGeneration = 0;

    // Count-in clicks.
    std::int32_t clickCount = 0;
    std::int32_t nextClick = 0;
    std::array<std::int64_t, maxCountInClicks> clickOffsets {};
    std::array<std::uint8_t, maxCountInClicks> downbeats {};

    // Node states parked while a count-in runs.
    NodeStates playStartStates;

    // Load bookkeeping (message thread; the counters only grow).
    std::atomic<std::int32_t> noteIdentityCounter { 1 };
    std::uint64_t graphIdentity = 0; // advanced by every unload, under the engine mutex
    bool deviceBacked = false;
    std::atomic<std::uint64_t> loadCount { 0 };
    std::atomic<std::uint64_t> deviceKeptLoads { 0 };
    std::atomic<std::uint64_t> deviceStartCount { 0 };
    std::atomic<std::uint64_t> preparedScheduleGeneration { 0 };
    std::atomic<std::uint64_t> publishedScheduleGeneration { 0 };
    std::vector<int> openInputChannels;
    std::int64_t deviceInputLatency = 0;  // samples
    std::int64_t deviceOutputLatency = 0; // samples
    double deviceLatencySeconds = 0.0;
    bool outputHardClip = true;
    std::unique_ptr<LoudnessMeter> outputMeter = LoudnessMeter::create();
    // The live automation phase mask the render core splits its blocks by.
    std::uint32_t livePhaseMask = 0;

    // Notices gathered while loading, in node order.
    std::vector<std::string> streamingNotices;

    // Transport flags.
    std::int32_t routingLatency = 0;
    bool transportRunning = false;
    bool loopEnabled = false;
    bool exportRender = false;
    // The device-clock time at which the next sample is due (the render core advances it).
    double clockCursor = 0.0;

    // Metronome click state.
    std::int64_t lastClickedBeat = -1;
    std::int64_t clickFramesRemaining = 0;
    // Live MIDI notes sounding on any node, and audible input monitoring: while either plays, a
    // relocation keeps the delay lines so that live sound is not cut.
    bool monitoredNoteSounding = false;
    bool inputMonitoringAudible = false;

    // Live MIDI monitoring and note auditions.
    std::unique_ptr<MidiMonitorState> midiMonitor = std::make_unique<MidiMonitorState>();
    // The graph's instruments as live input and auditions play them, and the device thread's
    // player of the monitor sessions; both made at load for the loaded graph.
    std::unique_ptr<GraphLiveInstruments> liveInstruments;
    std::unique_ptr<MidiMonitorPlayer> midiMonitorPlayer;
    // msg, before the device renders a new graph: a fresh player over its nodes.
    void prepareLiveMidi();
    // audio, once per block before the sub-blocks: sessions, auditions and the nodes they play.
    void beginLiveMidiBlock() noexcept;
    // audio, before each sub-block: plays the live events due and gives the frames until the next.
    [[nodiscard]] std::int64_t serviceLiveMidi(std::int64_t frames, std::int32_t done) noexcept;

    // The realtime MIDI history: what the monitor sessions receive, grouped into sections, for
    // the live engine to recover unrecorded playing from. It lives as long as the engine, so
    // section ids keep counting up across loads.
    std::unique_ptr<MidiHistoryWriter> midiHistory = std::make_unique<MidiHistoryWriter>(44100.0);
    // audio, at the start of each sub-block and again once its live input was played: closes the
    // section when the transport or routing situation changed and opens the next one, seeded.
    void updateMidiHistorySection(bool countInActive) noexcept;
    // audio, once the sub-block advanced: the position the next sub-block compares against.
    void finishMidiHistorySubBlock() noexcept;
    // audio, at the end of each block: a clock record, once any section has been opened.
    void appendMidiHistoryClock() noexcept;
    // audio on a device clock discontinuity; msg on unload (the audio thread is out then).
    void closeMidiHistorySection() noexcept;
    // The take whose destination sessions' events belong to the recording, 0 when none.
    [[nodiscard]] std::uint64_t midiHistoryTakeId() const noexcept;

    // ---- Recording takes (capture/EngineTake*.cpp).
    std::unique_ptr<EngineTakeState> takes = std::make_unique<EngineTakeState>();
    EngineTakeCommands takeCommands { *this };
    // msg: a take is open or the device thread still holds its audio capture.
    [[nodiscard]] bool captureInProgress() const noexcept;
    // audio, after the monitor sessions were brought up to date: cancels, latency changes and
    // destinations that went away.
    void beginTakeBlock() noexcept;
    // audio: the window step with nothing to render (before the loop wrap, after a sub-block).
    void stepTakeWindow() noexcept;
    // audio: narrows a sub-block by the capture length limit, the MIDI input queue (which starts
    // and stops takes) and the capture window, so that every boundary starts a sub-block.
    [[nodiscard]] std::int64_t limitTakeSubBlock(std::int64_t frames, std::int32_t done) noexcept;
    // audio, before the graph renders a sub-block: its input frames go to the audio capture.
    void appendTakeInput(std::int32_t frames, std::int32_t offset) noexcept;
    // audio, at the end of a sub-block.
    void endTakeSubBlock(bool countInEnded) noexcept;
    // audio: the start and stop commands of the MIDI input queue, and the parked start.
    void serviceParkedTake() noexcept;
    void checkTakeStopRequest() noexcept;
    void takeStartCommand(const MidiInputEntry& entry) noexcept;
    // audio: ends the active take; `audioReason` (0 for none) fails its audio capture first.
    void endTake(bool failed, std::int32_t audioReason) noexcept;
    // msg, with no audio thread rendering: ends every take as an unload does.
    void endTakesForUnload() noexcept;
    // ---- Block rendering (render/). Audio thread unless marked otherwise.

    // The render core: one block of the loaded song into two channels. blockTime > 0 is the
    // device-clock time of the first frame; 0 continues the core's own clock.
    void renderBlock(float* left, float* right, std::int32_t frames, double blockTime,
                     const float* const* inputs, std::int32_t inputCount) noexcept;
    // Steps 4 to 16 of a loaded, healthy block; false when it failed. May throw (a plug-in).
    bool renderLoadedBlock(float* left, float* right, std::int32_t frames, double blockTime,
                           const float* const* inputs, std::int32_t inputCount);
    void processGraph(std::int32_t frames, float* outLeft, float* outRight, std::int32_t offset);
    void processNode(GraphNode& node, std::int32_t frames, bool audible, std::int32_t nodeIndex);
    // audio: the node's MIDI for the sub-block (resets, chases, stopped lanes, scheduled
    // events) and, without an instrument plug-in, its sampler or role voices; an audio track's
    // regions.
    void playNodeSources(GraphNode& node, std::int32_t frames, std::int32_t nodeIndex) noexcept;
    // audio: the node's automated plug-in parameters at the sub-block's position.
    void automatePlugIns(GraphNode& node) noexcept;
    // The level of a send route for one frame; `flags` receives its automated and previewing flags.
    [[nodiscard]] float sendLevel(GraphNode& node, const GraphRoute& route, std::int64_t tick,
                                  std::uint32_t& flags) noexcept;
    // The mute and solo rule (solo audition joins it later).
    [[nodiscard]] bool isAudible(std::size_t nodeIndex, bool anySolo) const noexcept;
    // A position as the loop plays it: before the loop start it wraps into the loop, then it is
    // clamped to the arrangement.
    [[nodiscard]] std::int64_t wrapPosition(std::int64_t p) const noexcept;
    [[nodiscard]] std::int64_t tickAt(std::int64_t p) const noexcept;
    void mixClicks(float* left, float* right, std::int32_t frames, bool countIn) noexcept;
    void publishPlayhead() noexcept;
    void countCallback(double startSeconds, std::int32_t frames) noexcept;
    void abandonCaptures(std::int32_t reason) noexcept;
    void interruptCaptures() noexcept;
    // Message thread, after a load: sizes the per-node render state and sets the gains,
    // meters and snapshots a song starts with.
    void prepareRenderState();
    // Node gains restart at their targets when the transport starts.
    void restartGains() noexcept;

    void audioDeviceError(const juce::String& errorMessage) override;
    [[nodiscard]] juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override;

    // Diagnostics counters.
    std::atomic<std::uint64_t> renderCallbacks { 0 };
    std::atomic<std::uint64_t> overruns { 0 };
    std::atomic<double> longestProcessingTime { 0.0 };
    std::atomic<std::uint64_t> heldNotes { 0 };
    std::atomic<std::uint64_t> presetCaptureRequest { 0 };
    std::atomic<std::uint64_t> presetCaptureAcknowledged { 0 };

    // Block scratch.
    std::int64_t silenceCountdown = 0;
    std::int64_t fadeInCountdown = 0;
    bool latencyChangedInBlock = false;
    std::array<std::int64_t, maxSubBlockFrames> tickTable {};
    const float* const* blockInputs = nullptr;
    std::int32_t blockInputCount = 0;
    float runningPeakLeft = 0.0f;
    float runningPeakRight = 0.0f;

    // Device clock.
    enum class ClockSource : std::uint8_t
    {
        hostTime,
        counter,
    };
    // Seconds of the high-resolution counter; tests may stand in their own.
    std::function<double()> counterSeconds = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
    std::atomic<std::uint64_t> framesRendered { 0 };
    std::atomic<double> performanceClock { 0.0 };
    double blockStartTime = 0.0;
    double lastBlockDuration = 0.0;
    ClockSource clockSource = ClockSource::counter;
    double storedQuarterPosition = 0.0;

    // Metronome and count-in click.
    std::atomic<bool> metronomeEnabled { false };
    double clickPhase = 0.0;
    double clickFrequency = 1200.0;

    PlayheadPublisher playhead;
    // Attached to a parent engine as its output preview.
    bool sharedPreview = false;

    // ---- Controls: transport, in-place updates, mixer and solo audition (control/).

    // msg: the graph node that carries a track (and plug-in slot); the track id itself without a
    // schedule, the master for an empty id, a split kit's part track through its mix channel.
    [[nodiscard]] std::string resolveNodeId(const std::string& trackId, const std::string& slotId) const;
    // msg: the index of the first node with the resolved id, -1 when none.
    [[nodiscard]] std::int32_t findNode(const std::string& trackId) const;
    // The node of a track on a loaded, healthy engine; null otherwise.
    [[nodiscard]] GraphNode* healthyNode(const std::string& trackId) const;
    // msg: the current schedule, read under the engine mutex.
    [[nodiscard]] std::shared_ptr<const ScheduleData> scheduleNow() const;
    // msg: the end of playback in samples on the current schedule, latency included.
    [[nodiscard]] std::int64_t playbackEndOf(const ScheduleData& schedule) const noexcept;
    void prefetchFrom(const std::shared_ptr<const ScheduleData>& schedule, std::int64_t sample) const;

    // Successful delay-compensation plans, for the diagnostics.
    std::atomic<std::uint64_t> delayPlans { 0 };
    // Captured plug-in states and their revision, both under the engine mutex.
    PluginStateMap capturedPluginStates;
    std::uint64_t pluginStateRevision = 0;

    // The live plug-in editor windows (message thread), in opening order.
    struct EditorWindow
    {
        virtual ~EditorWindow() = default;
        [[nodiscard]] virtual bool hasUnsavedChanges() const = 0;
        virtual bool saveLiveChanges() = 0;
        virtual void discardLiveChanges() = 0;
        [[nodiscard]] virtual bool contentExists() const = 0;
    };
    std::vector<std::shared_ptr<EditorWindow>> editorWindows;
    // The millisecond counter the windows time their automatic saves with; null is the
    // framework's. Tests inject their own.
    std::uint32_t (*liveEditorClock)() noexcept = nullptr;

    // Solo audition. One mailbox slot: whether an audition is in force and the audible nodes and
    // routes (one byte each, sized on the message thread before publishing).
    struct SoloAuditionSlot
    {
        bool active = false;
        std::vector<std::uint8_t> channelMask;
        std::vector<std::uint8_t> routeMask;
    };
    ThreeSlotMailbox<SoloAuditionSlot> soloMailbox;
    std::uint64_t soloPublishCounter = 0;
    std::uint64_t soloAppliedSequence = 0;        // audio
    std::vector<std::string> currentSoloAudition; // msg, sorted
    // msg: resolves and publishes an audition of the given sorted ids (with the soloed tracks).
    void publishSoloAudition(const std::vector<std::string>& sortedIds);
    // msg: forgets the audition and its mailbox; the audio thread must not be rendering.
    void clearSoloAuditionControl() noexcept;
    // audio: takes the newest published audition, once per block before the sub-blocks.
    void applyPendingSoloAudition() noexcept;
    // ---- Audio device choice (device/). Message thread.

    // What the next load opens; `deviceChosen` once set explicitly (until then a load takes the
    // device's own rate and buffer size).
    AudioDeviceSettings retainedSettings;
    bool deviceChosen = false;
    std::string openInputEndpointId;
    // Reported in place of the device's by a render-only engine with synthetic inputs.
    std::optional<AudioDeviceSettings> syntheticSettings;
    // Lists the system's audio inputs unfinished; tests inject their own lists.
    AudioInputEndpointProvider inputEndpointProvider = listAlsaInputEndpoints;
    // The device type that opens inputs: ALSA, or the synthetic type a self-check installed.
    std::string inputDeviceTypeName = "ALSA";

    // The input endpoints as the user sees them (renamed, without those lacking an id).
    [[nodiscard]] std::vector<AudioInputEndpoint> listInputEndpoints() const;
    // The setup a load opens; makes the type it found the manager's current one. Throws with
    // the user's text when the output or input cannot be found.
    [[nodiscard]] juce::AudioDeviceManager::AudioDeviceSetup
    buildDeviceSetup(juce::AudioDeviceManager& manager, const AudioDeviceSettings& settings,
                     bool useRateAndBuffer);
    [[nodiscard]] juce::AudioDeviceManager::AudioDeviceSetup
    buildOutputDeviceSetup(juce::AudioDeviceManager& manager, const AudioDeviceSettings& settings,
                           bool useRateAndBuffer);
    // Opens the device for a load from the retained settings and reads back what it opened.
    void openDeviceForLoad();
    // The song a reconnect reloads: the current schedule's song with its song tracks.
    [[nodiscard]] Song songFromCurrentSchedule() const;

    // ---- Audio input monitoring (input/).

    InputRouteMailbox inputRouteMailbox;
    std::vector<AudioInputRoute> currentInputRoutes; // msg, in the caller's order
    // Every enabled input channel is active on the running device (set at each device start).
    std::atomic<bool> inputsMatch { true };
    // The message thread as processSyntheticInput last confirmed it.
    std::atomic<juce::Thread::ThreadID> checkedSyntheticThread { nullptr };

    // ---- Output preview (preview/).

    OutputPreviewSlots previews;
    // In a preview engine: the engine whose output it plays through (message thread).
    Impl* previewParent = nullptr;

    // msg: releases what the audio thread let go of (slots in state 0).
    void collectRetiredPreviews();
    // msg, with no audio thread rendering: empties all three slots and resets the counters.
    void clearPreviewSlots();
    // msg: a detached preview engine stops at its start and forgets its parent.
    static void detachPreview(ArrangementEngine& preview);
    // msg: whether any slot still holds a preview engine or a loop.
    [[nodiscard]] bool holdsPreview() const noexcept;
    // msg: a free or published-but-untaken slot, now being written and emptied of what it held;
    // throws when all three are busy.
    OutputPreviewSlots::Slot& claimPreviewSlot();
    // msg: hands a claimed slot to the audio thread.
    void publishPreviewSlot(OutputPreviewSlots::Slot& slot) noexcept;
    // audio, once per sub-block after the song's own output: adds the current preview.
    void mixOutputPreview(float* left, float* right, std::int32_t frames, double time) noexcept;
    // audio: the current loop over the sub-block, in time with the transport.
    void mixLoopPreview(BrowserLoopPreview& loop, float* left, float* right, std::int32_t frames) noexcept;

    // ---- Live plug-in preset capture (capture/). Message thread.

    // Lets a render-only test engine wait for blocks a test thread renders.
    bool syntheticPresetCapture = false;

    // Waits (polling every millisecond, holding no lock) until the audio thread rendered a whole
    // block after this call began; throws with the user's text when it cannot confirm that.
    void confirmAudioApplied();
    // Puts a live slot back to its last saved state; a notice when it cannot.
    void restoreSavedPluginPreset(const std::string& nodeId, const std::string& slotId);

    // msg, on unload and before a synthetic topology: no routes, no inputs, no latencies.
    void resetInputState();
    // audio: the newest published route table, at the start of a block.
    void takeInputRoutes() noexcept;
    // audio, once per sub-block after the node inputs were cleared: copies the monitored inputs
    // (from `offset` on in the block's input channels) into their nodes and reports each route.
    void feedInputRoutes(std::int32_t frames, std::int32_t offset) noexcept;

private:
    void clearDelayLine(DelayLine& line) noexcept;
    void carryTransportOver(const ScheduleData& from, const ScheduleData& to) noexcept;
    void evaluateOnScheduleInUse(NodeStates& states, std::int64_t samplePosition) const noexcept;
};

// The engine's own processor factory (built-ins from their registry, outside plug-ins through the
// engine's format manager); the load installs it when no other was set.
[[nodiscard]] ArrangementEngine::Impl::ProcessorFactory
makeEngineProcessorFactory(ArrangementEngine::Impl& impl);

} // namespace quillvane

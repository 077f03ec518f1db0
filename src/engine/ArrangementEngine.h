#pragma once

#include "engine/PlayheadSnapshot.h"
#include "engine/capture/PreparedAudioCapture.h"
#include "engine/control/EngineControlTypes.h"
#include "engine/device/AudioDeviceSettings.h"
#include "engine/input/AudioInputRoute.h"
#include "recording/capture/RecordedAudioPass.h"

#include "document/model/PluginState.h"
#include "engine/monitor/MidiCaptureBuffer.h"
#include "engine/realtime/LiveMidiEvent.h"
#include "engine/realtime/MidiHistoryRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
class AudioIODeviceType;
class AudioPluginInstance;
} // namespace juce

namespace quillvane
{
struct AudioAsset;
struct AudioRenderControl;
class BrowserLoopPreview;
class AudioRenderSink;
struct RenderedAudio;
struct Song;
} // namespace quillvane

namespace quillvane
{

// Plays a song on an audio device of its own and serves as the block render core of offline
// renders. Its control operations run on the message thread; the state it shares with its audio
// thread lives in ArrangementEngine::Impl, allocated once when the engine is built.
class ArrangementEngine
{
public:
    struct PreparedSchedule;
    struct Impl;
    struct PreparedScheduleData;

    // How an offline render routes a stem. The outputs of `captureNodes` (summed and aligned for
    // latency) replace the master mix; each `routingTargets` node passes its audio only through
    // sidechain connections and into other marked nodes or sidechain-only tracks, so a detector
    // bus keeps working without being heard.
    struct OfflineRoutingOptions
    {
        std::vector<std::string> captureNodes;
        std::vector<std::string> routingTargets;

        bool operator==(const OfflineRoutingOptions&) const = default;
    };

    // Throws std::logic_error "Arrangement controls must run on the main thread." when called
    // off the message thread.
    ArrangementEngine();
    ~ArrangementEngine();
    ArrangementEngine(const ArrangementEngine&) = delete;
    ArrangementEngine& operator=(const ArrangementEngine&) = delete;

    // Loads a song for streaming: its first schedule and graph, and with useDevice an audio
    // device opened for it (whose rate then wins over sampleRate). A failure before the engine
    // is touched leaves the current song playing; any later one leaves the engine empty with the
    // device closed. Message thread only.
    void loadSong(const Song& song, bool useDevice, double sampleRate);
    // The same, but a healthy device this engine streams on stays open.
    void reloadSongKeepingDevice(const Song& song, bool useDevice, double sampleRate);
    // Takes the song out and closes the device; harmless when nothing is loaded.
    void unload();

    [[nodiscard]] bool isLoaded() const;
    [[nodiscard]] double sampleRate() const;
    // Until the end of playback, tail and latency included; 0 without a song.
    [[nodiscard]] double lengthSeconds() const;
    // The notices of the last load, then those of the current schedule. Message thread only.
    [[nodiscard]] std::vector<std::string> streamingNotices() const;

    // The text of the engine's failure, "<track>: " first when it names a node; empty when none.
    [[nodiscard]] std::string failureMessage() const;

    // MIDI monitor sessions: live input played on a MIDI track's instrument. Opening runs on the
    // message thread; it throws std::runtime_error "Load a working arrangement before enabling
    // MIDI monitoring." without a healthy song, std::invalid_argument "The MIDI destination is
    // unavailable." for an unknown track and "Select an unfrozen MIDI instrument track for
    // monitoring." when the track's instrument cannot take live input.
    std::uint64_t openMidiMonitor(const std::string& trackId, bool ownsInput);
    // Any thread; 0 and stale ids do nothing.
    void closeMidiMonitor(std::uint64_t sessionId);
    [[nodiscard]] bool isMidiMonitorOpen(std::uint64_t sessionId) const;
    [[nodiscard]] bool sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const;
    bool setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput);
    // MIDI input threads and the message thread; never blocks, never throws.
    bool postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event);
    // Message thread: the captured records, oldest first; empties the buffer.
    [[nodiscard]] std::vector<MidiCaptureRecord> drainMidiCapture();
    [[nodiscard]] MidiTakeState midiTakeState() const;

    // The realtime MIDI history the live engine recovers unrecorded playing from. The owner id
    // (0 detaches) names who wants sections; the audio thread acts on it at its next sub-block.
    // Any thread, no checks.
    void setMidiHistoryQueue(std::uint64_t ownerId);
    // Message thread: every unread record, oldest first; later records stay for the next call.
    [[nodiscard]] std::vector<MidiHistoryRecord> takeMidiHistoryRecords();
    // Message thread: the same records handed to `reader` where the ring holds them, without a
    // copy; returns how many.
    std::size_t drainMidiHistoryRecords(const MidiHistoryReader& reader);
    // Message thread: the graph identity and schedule generation of the current schedule, the
    // pair the history's records carry; two zeros when nothing is loaded.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> scheduleIdentity() const;

    // Recording takes. A take records armed audio tracks (through a PreparedAudioCapture made
    // from prepareAudioRecording's request) and MIDI monitor sessions from exactly the sample its
    // bounds give, pass after pass; it ends only by a stop, a cancel, a fault or its limits, and
    // no partial take is ever published. prepare, begin and start run on the message thread
    // (std::logic_error "Arrangement controls must run on the main thread." elsewhere) and throw
    // the user's text for a refused request.
    [[nodiscard]] PreparedAudioRecording
    prepareAudioRecording(const std::vector<AudioRecordingDestination>& destinations, std::int64_t startTick,
                          std::uint64_t maximumFrames, std::int32_t extraLatency,
                          const RecordingBounds& bounds);
    // Installs the capture (moved in; let go when replaced, collected, or the engine goes) and
    // starts its take together with the given MIDI sessions; returns the take id.
    std::uint64_t beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                      PreparedAudioCapture&& capture);
    // A take of 1-64 MIDI sessions without audio; returns the take id.
    std::uint64_t startMidiRecording(const std::vector<std::uint64_t>& sessionIds, std::int64_t startTick,
                                     const RecordingBounds& bounds);
    // Asks the device thread to end the current take normally once every MIDI event queued before
    // this call has been played; false for 0 or an id that is not the current take.
    bool requestCaptureStop(std::uint64_t takeId);
    // Ends the current take as failed; other ids and 0 are ignored.
    void cancelCapture(std::uint64_t takeId);
    // The installed audio capture; empty values when there is none. Message thread.
    [[nodiscard]] AudioTakeStatus audioRecordingStatus() const;
    [[nodiscard]] AudioCaptureProgress audioCaptureProgress() const;
    // The recorded passes of a finished take, after which the engine lets the capture go.
    // std::runtime_error "Audio recording is finishing its input tail and media files." until the
    // tail and the media are done, or the status message for a failed take.
    [[nodiscard]] std::vector<RecordedAudioPass> collectAudioRecording();

    // Note auditions: single notes on a track's instrument, started and stopped by the editors.
    // Message thread only.
    std::uint64_t startNoteAudition(const std::string& trackId, int pitch, int velocity);
    void stopNoteAudition(std::uint64_t sessionId);
    void stopAllNoteAuditions();

    // Offline renders on the caller's thread through a private device-less engine. The range
    // [startFrame, endFrame) plus tailFrames, counted at sampleRate from the song's start, goes to
    // `sink` (begin, blocks, finish only on success); `roundedEnd` lets an end rounded from seconds
    // lie one frame past the song. Every failure, cancellation included ("Audio render
    // cancelled."), is an exception; the song is only read.
    static void renderOfflineRangeTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                     std::uint64_t startFrame, std::uint64_t endFrame,
                                     std::uint64_t tailFrames, bool roundedEnd,
                                     const OfflineRoutingOptions& routing, const AudioRenderControl& control);
    // The whole song, tail and latency included, from its first frame; a rate outside 8,000 to
    // 192,000 Hz is refused.
    static void renderOfflineTo(const Song& song, AudioRenderSink& sink, double sampleRate,
                                const AudioRenderControl& control);
    // The range into memory (at most 8,388,608 frames, held in the memory-render budget while
    // it renders), without a cancel query.
    [[nodiscard]] static RenderedAudio renderOfflineRange(const Song& song, double sampleRate,
                                                          std::uint64_t startFrame, std::uint64_t endFrame,
                                                          std::uint64_t tailFrames, bool roundedEnd,
                                                          const OfflineRoutingOptions& routing);
    // The same with the master mix.
    [[nodiscard]] static RenderedAudio
    renderOfflineRangeDefault(const Song& song, double sampleRate, std::uint64_t startFrame,
                              std::uint64_t endFrame, std::uint64_t tailFrames = 0, bool roundedEnd = false);
    // The same range into new disk-backed media of the media store; a failed render leaves none.
    [[nodiscard]] static std::shared_ptr<const AudioAsset>
    renderOfflineRangeAsset(const Song& song, const std::string& name, double sampleRate,
                            std::uint64_t startFrame, std::uint64_t endFrame, std::uint64_t tailFrames,
                            bool roundedEnd, const OfflineRoutingOptions& routing,
                            const AudioRenderControl& control);
    // Self-checks without a device: one block of the loaded song into two buffers of `frames`
    // samples each, continuing the engine's own clock. Message thread; refused on an engine
    // that plays on a device or as a shared preview (std::logic_error) and for null, equal
    // buffers or no frames (std::invalid_argument).
    void processDeterministic(float* left, float* right, int frames);
    // The same with the device-clock time (seconds, above 0) of the block's first sample.
    void processDeterministicAt(float* left, float* right, int frames, double time);
    // The same as processDeterministic for a test thread that stands in for a device; no thread
    // check.
    void processTestAudioBlock(float* left, float* right, int frames);

    // The metronome switch; the device thread reads it at every sub-block. Any thread.
    void setMetronomeEnabled(bool enabled);
    // Where the device thread is; any thread, never blocks.
    [[nodiscard]] PlayheadSnapshot playheadSnapshot() const;

    // ---- Transport, in-place song updates, mixer and solo audition. Controls run on the message
    // thread (std::logic_error "Arrangement controls must run on the main thread." elsewhere);
    // the plain queries may be called from any thread. A control never waits for the audio
    // thread: it checks everything first, then hands its change over through the mailboxes and
    // atomics.

    void play();
    // With a count-in of 0, 1 or 2 bars.
    void playWithCountIn(unsigned int bars);
    void stop();
    // Also stops every note audition.
    void stopAndRewind();
    void seek(double seconds);
    void setLoop(bool enabled, double startSeconds, double endSeconds);
    [[nodiscard]] double positionSeconds() const;
    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] bool isCountingIn() const;
    [[nodiscard]] double countInRemainingSeconds() const;
    // Device-clock seconds at which playback proper began; 0 until a count-in has ended.
    [[nodiscard]] double playbackStartTime() const;
    [[nodiscard]] double outputLatencySeconds() const;
    [[nodiscard]] std::pair<float, float> outputPeaks() const;
    [[nodiscard]] std::pair<float, float> nodePeaks(std::size_t nodeIndex) const;

    // A schedule for the song against the graph that plays, or empty when the song needs a
    // reload. Applying refuses a schedule that has gone stale (another one applied first, an
    // unload, a changed plug-in state). updateSong does both; false means "reload instead".
    [[nodiscard]] std::shared_ptr<const PreparedScheduleData> prepareSchedule(const Song& song);
    bool applySchedule(std::shared_ptr<const PreparedScheduleData> schedule);
    bool updateSong(const Song& song);

    [[nodiscard]] EngineDiagnostics diagnostics() const;
    // True while the engine streams on its hardware device at its own rate. Message thread.
    [[nodiscard]] bool isDeviceStreaming() const;
    [[nodiscard]] std::vector<LivePluginParameter> pluginParameters(const std::string& trackId,
                                                                    const std::string& slotId) const;
    [[nodiscard]] std::optional<float> pluginParameterBaseline(const std::string& trackId,
                                                               const std::string& slotId,
                                                               const std::string& parameterId) const;

    // The live plug-in editor windows the engine owns.
    [[nodiscard]] bool hasUnsavedPluginEditorChanges() const;
    bool savePluginEditorChanges();
    void closePluginEditors();
    std::size_t discardPluginEditorChanges();
    // Shows the editor of a live plug-in slot (an empty owner is the master) in a window of its
    // own, or brings that slot's open window to the front; false when the graph holds no such
    // live slot (missing, bypassed or not loaded). The window hands each captured change to
    // `onCommit`; `onAddInputGain` is offered by a stock limiter without an input gain insert;
    // while `canSave` answers false, changes stay live and pending. Message thread only.
    bool showPluginEditor(const std::string& ownerId, const std::string& slotId,
                          std::function<void(const PluginState&)> onCommit,
                          std::function<void()> onAddInputGain, std::function<bool()> canSave);
    // The live instance of a slot, for self-checks on a render-only engine: std::logic_error on a
    // hardware graph, std::invalid_argument when the slot has no live instance.
    [[nodiscard]] juce::AudioPluginInstance& testPluginInstance(const std::string& ownerId,
                                                                const std::string& slotId);

    // Mixer: tracks by id (an empty id is the master; a split kit's part track is controlled
    // through its kit-mix channel).
    bool setTrackMix(const std::string& trackId, float gain, float pan, bool mute, bool solo);
    [[nodiscard]] TrackMixState trackMixState(const std::string& trackId) const;
    bool setSendGain(const std::string& trackId, const std::string& sendId, float gain);
    bool previewSendGain(const std::string& trackId, const std::string& sendId, std::optional<float> preview);
    [[nodiscard]] SendControlState sendState(const std::string& trackId, const std::string& sendId) const;
    [[nodiscard]] TrackMeter trackMeter(const std::string& trackId) const;

    // Listening to buses and returns alone, with what feeds them; temporary, the song is not
    // changed. An empty list ends it.
    void setSoloAudition(const std::vector<std::string>& routingNodeIds);
    [[nodiscard]] std::vector<std::string> soloAudition() const;
    // Audio device choice. Message thread only (std::logic_error otherwise).
    // While a device runs, the settings describe it rather than the request.
    [[nodiscard]] AudioDeviceSettings audioDeviceSettings() const;
    [[nodiscard]] std::vector<AudioOutputEndpoint> audioEndpoints();
    [[nodiscard]] std::vector<AudioInputEndpoint> audioInputEndpoints() const;
    // Validates and retains new settings; on an engine streaming on its device it reconnects at
    // once, and a failure there leaves the previous settings retained. Throws with the user's text.
    void setAudioDeviceSettings(const AudioDeviceSettings& settings);
    // Reopens the device of a playing arrangement with the retained settings; false when there is
    // nothing to reconnect. A new device that fails gives way to the previous one, and the new
    // device's error is rethrown.
    bool reconnect();
    // For self-checks that want a load to open a particular device; only on an unloaded engine.
    void setRetainedDeviceSettings(const AudioDeviceSettings& settings);
    // Replaces every device type of an empty engine by the given one.
    void installSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type);

    // Audio input monitoring. Message thread only. Routes need a loaded song; the same list again
    // publishes nothing. Throws with the user's text for a bad route.
    void setAudioInputRoutes(const std::vector<AudioInputRoute>& routes);
    [[nodiscard]] std::vector<AudioInputRouteStatus> audioInputRouteStatus() const;
    // Input plus output latency of the device plus the graph's routing latency, in seconds.
    [[nodiscard]] double recordingLatencySeconds() const;
    // Self-checks: enabled inputs and latencies for a render-only engine, which then takes its
    // input blocks through processSyntheticInput.
    void setSyntheticInputTopology(const std::vector<std::int32_t>& inputChannels, std::int32_t inputLatency,
                                   std::int32_t outputLatency, const std::string& inputDeviceName,
                                   const std::string& inputEndpointId);
    void processSyntheticInput(const float* const* inputs, int inputCount, float* left, float* right,
                               int frames, double blockTime);

    // Output previews: another loaded, device-less engine at this engine's rate, played through
    // this engine's output. An empty pointer detaches. Message thread; refusals are
    // std::logic_error with the user's text.
    void attachOutputPreview(const std::shared_ptr<ArrangementEngine>& preview);
    void detachOutputPreview();
    // Releases previews the audio thread has let go of.
    void collectRetiredPreviews();
    // Detaches and collects; false while the audio thread still holds a preview (poll again).
    bool retireOutputPreviews();
    // A browser loop played in time with this engine's transport, in place of any other preview;
    // an empty pointer detaches. The loop must be prepared at this engine's rate.
    void setLoopPreview(const std::shared_ptr<BrowserLoopPreview>& loop);

    // The live state of a playing plug-in slot, once the audio thread has applied every change
    // made before the call (outside plug-ins only). Message thread; throws with the user's text.
    PluginState capturePluginPreset(const std::string& trackId, const std::string& slotId);
    // Lets a loaded render-only test engine confirm captures through blocks a test thread renders.
    void setSyntheticPresetCapture(bool on);

private:
    friend struct ArrangementEngineTestAccess;
    friend struct OfflineRenderAccess;

    std::unique_ptr<Impl> impl;
};

} // namespace quillvane

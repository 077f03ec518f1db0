#pragma once

#include "engine/capture/AudioCaptureResults.h"
#include "engine/capture/PreparedAudioCapture.h"
#include "engine/capture/RecordingRequest.h"
#include "engine/live/LiveCaptureSnapshot.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "engine/live/RecentMidiHistory.h"
#include "engine/live/RecentMidiRecovery.h"
#include "recording/capture/CapturedMidiPass.h"
#include "recording/capture/RecordedAudioPass.h"

#include <memory>
#include <string>
#include <vector>

namespace juce
{
class MidiInput;
class MidiMessage;
} // namespace juce

namespace quillvane
{

class ArrangementEngine;
struct Song;

// The message thread's control of live MIDI: attaches to the arrangement engine, opens the
// hardware inputs the tracks' input settings name, and sends what they and Live Keys (computer
// keys, the on-screen keyboard) play to the arrangement's monitor sessions, so that the armed
// track's instrument sounds. It renders nothing itself.
//
// Every operation runs on the message thread and otherwise throws std::logic_error "Live audio
// controls must run on the application main thread.", except the Live Keys calls, isLiveActive,
// failureMessage and the input callback, which any thread may make.
class LiveEngine
{
public:
    struct Impl;

    LiveEngine();
    // Leaves live mode; a failure of that is swallowed, and the inputs are stopped and destroyed
    // all the same.
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // Attaches to the arrangement and makes the routes the live routes (at most 64, distinct
    // non-empty track ids, channel 0 = all or 1-16). Unchanged routes keep their sessions and
    // held notes; the same list again does nothing.
    void setMidiInputRoutes(ArrangementEngine& arrangement, const std::vector<LiveMidiInputRoute>& routes);
    [[nodiscard]] std::vector<LiveMidiInputRoute> midiInputRoutes() const;
    [[nodiscard]] std::vector<MidiInputActivity> midiInputActivity() const;
    // The system's inputs; none during a synthetic session.
    [[nodiscard]] std::vector<MidiInputDevice> availableMidiInputs() const;
    // Opens and closes inputs to follow the routes (attached) or the device choice (detached);
    // the device list is read again on each call. Returns that list.
    std::vector<MidiInputDevice> refreshMidiInputs();

    void setMidiInputDevice(const std::string& identifier);
    [[nodiscard]] std::string midiInputDeviceId() const;
    // Puts back a saved device choice without opening anything; only before live monitoring.
    void restoreMidiInputDevice(const std::string& identifier);

    // Self-checks: a session without MIDI hardware, for good.
    void beginSyntheticSession();
    // The inputs a synthetic session lists (none at first). Choosing one of them only records
    // it: no hardware opens, so routes to it report their input as not open. Any other
    // identifier is refused as hardware.
    void setSyntheticMidiInputs(std::vector<MidiInputDevice> devices);
    // Feeds one channel message as if the input with that identifier had sent it; invalid
    // arguments are ignored.
    void injectMidiMessage(const std::string& deviceId, int status, int data1, int data2, double timestamp);

    [[nodiscard]] std::string liveTrackId() const;
    [[nodiscard]] bool hasArrangement() const;
    [[nodiscard]] bool isLiveActive() const;
    [[nodiscard]] std::string failureMessage() const;
    // Why live MIDI input stopped reaching its tracks, empty while it works: the routing's own
    // fault, else a monitored destination that disappeared, else the arrangement's failure.
    // Message thread.
    [[nodiscard]] std::string midiRoutingFault() const;
    void disable();

    // Live Keys, any thread.
    void noteOn(int note, int velocity);
    void noteOff(int note);
    void allNotesOff();
    // Message thread: silences what Live Keys holds, leaving hardware notes sounding.
    void releaseLiveNotes();

    // ---- MIDI takes. The recording workflow drives them from its timer; every call first
    // applies what the arrangement has captured since the last one.

    // Starts a take into the routes of these MIDI tracks, with the audio capture when the handle
    // holds one (empty = MIDI only). The capture is moved into the arrangement only once the
    // take starts; a refused start leaves it with the caller.
    void startRecording(const Song& song, std::int64_t startTick,
                        const std::vector<std::string>& midiTrackIds, PreparedAudioCapture&& audio,
                        const RecordingBounds& bounds);
    void pollMidiCapture();
    // Asks the arrangement to end the take after the events already queued.
    void requestMidiCaptureStop();
    // Any thread.
    [[nodiscard]] bool isMidiTakeActive() const;
    [[nodiscard]] bool isRecordingFinished();
    // Every closed pass of every destination, pass by pass in destination order.
    [[nodiscard]] std::vector<CapturedMidiPass> finishRecordedTakes();
    // The one pass of a one-track take; std::logic_error "Collect a multi-track take with
    // finishRecordedTakes." for several tracks or passes, handing nothing over.
    [[nodiscard]] CapturedMidi finishRecordedTake();
    void cancelMidiTake();
    [[nodiscard]] std::vector<CapturedMidiPass> recoverFailedAudioGroupMidi();
    [[nodiscard]] AudioTakeStatus audioTakeStatus();
    [[nodiscard]] std::vector<RecordedAudioPass> collectAudioRecording();
    [[nodiscard]] LiveCaptureSnapshot captureSnapshot(std::uint64_t maxNotes);
    [[nodiscard]] std::vector<std::string> midiCaptureNotices();

    // ---- Recent MIDI: what was played without recording, kept for two minutes.
    void drainMidiHistory();
    // Registers the song being played against as the context of the sections to come.
    void retainSongContext(const Song& song, const void* documentIdentity, const void* sourceToken);
    [[nodiscard]] std::vector<RetrospectiveMidiSegment> retrospectiveSegments();
    [[nodiscard]] RetrospectiveMidiRecovery recoverRecentMidi(std::uint64_t sectionId, double duration);

    // What an open input delivers, on its own thread. A null source is treated as Live Keys on
    // the message's channel.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message);

private:
    std::unique_ptr<Impl> impl;
};

} // namespace quillvane

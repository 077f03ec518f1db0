// Record: the start of a recording of every armed track (the checks in the order the musician
// meets them, and what is captured when it begins), the storage preparation that runs before the
// capture, and the poll that the Workspace timer runs on every tick to carry the recording from
// one phase to the next until its passes go to publication or it is abandoned. Everything here
// runs on the message thread; the engines capture on their own threads and the storage
// preparation runs as the Workspace's job.

#include "workspace/recording/TrackRecordingState.h"

#include "workspace/recording/RecordingPlanBounds.h"
#include "workspace/recording/RecordingStorageJobs.h"

#include "document/model/Song.h"
#include "document/session/StaleEdit.h"
#include "recording/inputs/AudioInputEligibility.h"
#include "recording/plan/RecordingFrameCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using Phase = TrackRecordingPhase;

// The most events of the running capture that one snapshot for the timeline carries.
constexpr std::uint64_t snapshotEventLimit = 16'384;

constexpr const char* selectOrArmText = "Select or arm a track before recording.";
constexpr const char* chooseInterfaceText =
    "Choose an interface and mono or stereo input on the audio track before recording.";
constexpr const char* staleStartText = "The project or input settings changed before recording began.";
constexpr const char* emptyTakeText = "The take contained no recordable events or audio frames.";

bool isAudioTrack(const Track& track)
{
    return track.trackKind == 1;
}

bool containsId(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool isEmptyTake(const CapturedMidiPass& pass)
{
    return pass.midi.notes.empty() && pass.midi.controllers.empty() && pass.midi.pitchBends.empty();
}

// "2026-03-05 14:07:09.042": the local time with its milliseconds.
std::string localStartTime()
{
    const juce::Time now = juce::Time::getCurrentTime();
    return (now.formatted("%Y-%m-%d %H:%M:%S") + "." + juce::String(now.getMilliseconds()).paddedLeft('0', 3))
        .toStdString();
}

// Whether every armed MIDI destination whose route names a device has that device open.
bool midiDevicesOpen(const LiveEngine& live, const std::vector<std::string>& destinations)
{
    const std::vector<MidiInputActivity> activity = live.midiInputActivity();
    for (const LiveMidiInputRoute& route : live.midiInputRoutes())
    {
        if (route.deviceId.empty() || !containsId(destinations, route.trackId))
            continue;
        const auto entry =
            std::find_if(activity.begin(), activity.end(),
                         [&](const MidiInputActivity& a) { return a.trackId == route.trackId; });
        if (entry == activity.end() || !entry->deviceOpen)
            return false;
    }
    return true;
}

// The status line with the same text as its tooltip (an input failure's reason may be longer
// than the line shows), and the screen reader's announcement when a window is shown.
void announce(Workspace& ws, const std::string& text)
{
    ws.statusLine.setText(juce::String(text), juce::dontSendNotification);
    ws.statusLine.setTooltip(juce::String(text));
    if (!ws.headless)
        juce::AccessibilityHandler::postAnnouncement(juce::String(text),
                                                     juce::AccessibilityHandler::AnnouncementPriority::high);
}

// Starting: once the engines hold no capture, the transport is placed for the plan, the audio
// request is prepared, and the storage job starts the writers off the message thread.
void pollStarting(Workspace& ws, const std::shared_ptr<Workspace::TrackRecording>& recording)
{
    Workspace::TrackRecording& r = *recording;
    // A job of another command finishing first would drop this one's start: wait for it.
    if (!ws.liveEngine.isRecordingFinished() || ws.jobRunning.load())
        return;
    const std::uint64_t identity = ws.documentSession.identity();
    if (!ws.documentSession.isCurrent(r.editContext) || identity == 0 ||
        ws.trackAudioInputs.documentIdentity() != identity ||
        ws.trackAudioInputs.revision() != r.inputRevision)
    {
        (void)ws.endTrackRecording();
        throw StaleEdit(staleStartText);
    }
    try
    {
        const Song& song = *r.editContext.snapshot;
        ws.engine.stop();
        ws.engine.setLoop(r.plan.loop, secondsAtTick(song, r.plan.loopStart),
                          secondsAtTick(song, r.plan.loopEnd));
        ws.engine.seek(secondsAtTick(song, r.plan.start));
        if (!r.audioDestinations.empty())
            r.preparedAudio = ws.engine.prepareAudioRecording(
                r.audioDestinations, r.plan.start, recordingFrameCount(song, r.plan, ws.engine.sampleRate()),
                0, recordingBounds(r.plan));
    }
    catch (...)
    {
        (void)ws.endTrackRecording();
        throw;
    }

    r.phase = Phase::PreparingStorage;
    auto result = std::make_shared<RecordingStoragePreparation>();
    const auto work = [recording, result]
    {
        try
        {
            *result = prepareRecordingStorage(recording->cancelRequested, recording->preparedAudio);
        }
        catch (const std::exception& error)
        {
            result->errorText = error.what();
        }
    };
    const auto done = [&ws, recording, result]
    {
        recording->audioStorage = std::move(result->capture);
        recording->jobError = std::move(result->errorText);
        ws.startCaptureAfterPreparation(recording);
    };
    try
    {
        ws.runJob("Preparing recording storage", work, done);
    }
    catch (...)
    {
        (void)ws.endTrackRecording();
        throw;
    }
    // Not started (the Workspace is closing): nothing was handed over, so a later poll may retry.
    if (!ws.jobRunning.load())
        r.phase = Phase::Starting;
}

// Capturing and Stopping: keeps the timeline's view of the capture, stops a capture whose input
// went or whose latency moved, and collects what the engines captured once they are done.
void pollCapturing(Workspace& ws, const std::shared_ptr<Workspace::TrackRecording>& recording)
{
    Workspace::TrackRecording& r = *recording;
    LiveEngine& live = ws.liveEngine;
    live.pollMidiCapture();
    if (!r.captureFinished)
    {
        LiveCaptureSnapshot snapshot = live.captureSnapshot(snapshotEventLimit);
        if (snapshot.takeId != 0)
        {
            r.takeId = snapshot.takeId;
            r.captureSnapshot = std::move(snapshot);
        }
    }

    if (r.phase == Phase::Capturing && !midiDevicesOpen(live, r.midiDestinations))
    {
        r.outcomeMessage = "An armed MIDI input disconnected. The captured group requires explicit recovery.";
        r.interrupted = true;
        r.phase = Phase::Stopping;
        live.requestMidiCaptureStop();
    }
    if (r.phase == Phase::Capturing && ws.engine.diagnostics().latencyIdentity != r.latencyIdentity)
    {
        r.outcomeMessage =
            "A plug-in changed latency during recording. The original MIDI events require explicit "
            "recovery; the mixed take was not added.";
        r.interrupted = true;
        r.phase = Phase::Stopping;
        live.requestMidiCaptureStop();
        ws.engine.stop();
    }

    if (!live.isRecordingFinished())
        return;
    const AudioTakeStatus audio = live.audioTakeStatus();
    if (!r.audioDestinations.empty() && audio.reason != 0)
    {
        // The failed audio's files are the engine's; the MIDI played alongside is kept.
        r.outcomeMessage = (audio.message.empty() ? std::string("Audio capture failed.") : audio.message) +
                           " Incomplete audio is unavailable for recovery and was not added to the project.";
        if (!r.midiCollected)
        {
            r.midiTakes = live.recoverFailedAudioGroupMidi();
            r.midiCollected = true;
        }
    }
    else
    {
        if (!r.midiCollected)
        {
            r.midiTakes = live.finishRecordedTakes();
            r.midiCollected = true;
        }
        if (!r.audioDestinations.empty() && !r.audioCollected)
        {
            r.audioPasses = live.collectAudioRecording();
            r.audioCollected = true;
        }
    }

    std::erase_if(r.midiTakes, isEmptyTake);
    r.captureNotices = live.midiCaptureNotices();
    for (const std::string& notice : r.captureNotices)
        if (notice.find("limit") != std::string::npos || notice.find("MIDI capture") != std::string::npos)
            r.outcomeMessage += (r.outcomeMessage.empty() ? "" : " ") + notice;

    r.captureFinished = true;
    r.phase = Phase::Captured;
    // A punch that reached its end by itself leaves the song playing on, as the musician hears it.
    if (!(r.plan.punch && !r.plan.loop && !r.interrupted))
        ws.engine.stop();
    live.releaseLiveNotes();

    if (r.audioPasses.empty() && r.midiTakes.empty())
    {
        std::string text = r.outcomeMessage.empty() ? std::string(emptyTakeText) : r.outcomeMessage;
        text += ws.endTrackRecording();
        announce(ws, text);
        return;
    }
    if (r.outcomeMessage.empty())
    {
        ws.publishTrackRecording(false);
        return;
    }
    ws.statusLine.setText(juce::String(r.outcomeMessage + " Saving the retained originals for recovery..."),
                          juce::dontSendNotification);
    ws.publishTrackRecording(true);
}

} // namespace

void Workspace::startTrackRecording()
{
    // 1-3: a second press finishes; nothing while editing is held; a take preview gives way.
    if (trackRecording != nullptr)
    {
        stopTrackRecording();
        return;
    }
    if (!editingAllowed())
        return;
    stopTakePreview(true);

    // 4-6: the plug-in windows' changes are in the song, the transport is the song's, and the
    // inputs belong to this project.
    if (!engine.savePluginEditorChanges())
        throw std::runtime_error(
            "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work "
            "with the plug-in's last saved settings, or reconnect audio and try again.");
    setPatternPlayback(false);
    prepareTransport();
    if (const std::string failure = engine.failureMessage(); !failure.empty())
        throw std::runtime_error(failure);
    const std::uint64_t identity = documentSession.identity();
    if (trackMidiInputs.documentIdentity() != identity || trackAudioInputs.documentIdentity() != identity)
        resetTrackInputs();

    // 7
    auto recording = std::make_shared<TrackRecording>();
    const Song& song = documentSession.song();

    // 8-9: with nothing armed, the selected track is armed for this and later recordings.
    const bool anyArmed = std::any_of(song.tracks.begin(), song.tracks.end(),
                                      [&](const Track& track)
                                      {
                                          return isAudioTrack(track)
                                                     ? trackAudioInputs.inputFor(track.id).armed
                                                     : trackMidiInputs.inputFor(track.id).armed;
                                      });
    if (!anyArmed)
    {
        const Track* selected = selectedTrack();
        if (selected == nullptr)
            throw std::runtime_error(selectOrArmText);
        if (isAudioTrack(*selected))
        {
            TrackAudioInput input = trackAudioInputs.inputFor(selected->id);
            if (input.interfaceId.empty())
                throw std::runtime_error(chooseInterfaceText);
            input.armed = true;
            trackAudioInputs.set(song, identity, selected->id, input);
        }
        else
        {
            TrackMidiInput input = trackMidiInputs.inputFor(selected->id);
            input.armed = true;
            trackMidiInputs.set(song, identity, selected->id, input);
        }
    }

    // 10-11: the destinations, in track order.
    for (const Track& track : song.tracks)
    {
        if (isAudioTrack(track))
        {
            const TrackAudioInput input = trackAudioInputs.inputFor(track.id);
            if (!input.armed)
                continue;
            if (const std::string refusal = audioInputEligibility(song, track); !refusal.empty())
                throw std::runtime_error(refusal);
            if (input.interfaceId.empty())
                throw std::runtime_error(
                    "Choose an interface and physical input channels for every armed audio track.");
            recording->audioDestinations.push_back(
                { track.id, track.name, input.firstChannel, input.secondChannel });
        }
        else if (trackMidiInputs.inputFor(track.id).armed)
        {
            if (const std::string refusal = midiArmRefusal(song, track); !refusal.empty())
                throw std::runtime_error(refusal);
            recording->midiDestinations.push_back(track.id);
        }
    }
    if (recording->midiDestinations.empty() && recording->audioDestinations.empty())
        throw std::runtime_error("Arm an editable MIDI or audio track before recording.");

    // 12: an armed track's chosen device must be connected.
    refreshMidiInputChoices(false);
    std::vector<std::string> devices;
    devices.reserve(midiInputs.size());
    for (const auto& input : midiInputs)
        devices.push_back(input.second);
    const Track* selected = selectedTrack();
    for (const MidiInputRequest& request :
         trackMidiInputs.requests(song, identity, selected == nullptr ? std::string {} : selected->id,
                                  liveEngine.midiInputDeviceId(), devices))
        if (containsId(recording->midiDestinations, request.trackId) &&
            request.effectiveSource == static_cast<std::int32_t>(MidiInputSource::device) &&
            !request.deviceAvailable)
            throw std::runtime_error("An armed MIDI track's chosen device is disconnected. Reconnect it or "
                                     "explicitly choose computer keys before recording.");

    // 13-14: the transport stops where the playhead is, and every armed input is open.
    const std::int64_t playheadTick = song.tickAtSeconds(engine.positionSeconds());
    engine.stop();
    applyTrackInputs(true, true);
    if (!midiDevicesOpen(liveEngine, recording->midiDestinations))
        throw std::runtime_error(
            "An armed MIDI input could not be opened. Release it in the other application "
            "or explicitly choose another input.");

    // 15-17: what the recording is made against, and its plan.
    recording->editContext = documentSession.captureEditContext(recording->midiDestinations, true);
    for (const AudioRecordingDestination& destination : recording->audioDestinations)
        recording->editContext.targetIds.push_back(destination.trackId);
    recording->startedAt = localStartTime();
    recording->inputRevision = trackAudioInputs.revision();
    recordingSettings.adoptProject(song, identity);
    recordingSettings.loop = loopEnabled;
    const TimelineLoopRange loopRange =
        song.loopRange.has_value() ? *song.loopRange : TimelineLoopRange { 0, arrangementEndTick(song) };
    recording->plan = resolveRecordingPlan(song, recordingSettings, identity, playheadTick, loopRange);
    recording->plan.unbounded =
        recording->audioDestinations.empty() && !recording->plan.punch && !recording->plan.loop;

    // 18-19
    (void)recordingFrameCount(song, recording->plan, engine.sampleRate());
    recording->countInBars = std::clamp(countInChooser.getSelectedId() - 1, 0, 2);
    recording->latencyIdentity = engine.diagnostics().latencyIdentity;

    // 20
    trackRecording = std::move(recording);
    statusLine.setText("Preparing all armed recording tracks...", juce::dontSendNotification);
    pollTrackRecording();
}

void Workspace::pollTrackRecording()
{
    const std::shared_ptr<TrackRecording> recording = trackRecording;
    if (recording == nullptr)
        return;
    TrackRecording& r = *recording;
    switch (r.phase)
    {
        case Phase::PreparingStorage:
        case Phase::Publishing:
        case Phase::SavingRecovery:
            if (jobCancelRequested.load())
                r.cancelRequested.exchange(true);
            return;
        case Phase::Captured:
            return;
        case Phase::Starting:
            pollStarting(*this, recording);
            return;
        case Phase::Cancelling:
            if (!liveEngine.isRecordingFinished())
                return;
            {
                const std::string note = endTrackRecording();
                statusLine.setText(juce::String("Recording cancelled before capture.") + juce::String(note),
                                   juce::dontSendNotification);
            }
            return;
        case Phase::Capturing:
        case Phase::Stopping:
            pollCapturing(*this, recording);
            return;
    }
}

std::string Workspace::endTrackRecording()
{
    trackRecording.reset();
    syncTransport();
    std::string note;
    try
    {
        applyTrackInputs(true, false);
    }
    catch (const std::exception& error)
    {
        note = std::string(" Input setup still needs attention: ") + error.what();
    }
    refresh();
    return note;
}

void Workspace::startCaptureAfterPreparation(const std::shared_ptr<TrackRecording>& recording)
{
    if (recording == nullptr || recording != trackRecording)
        return;
    TrackRecording& r = *recording;
    const auto cancelBeforeCapture = [this, &r](const std::string& error)
    {
        r.audioStorage.reset();
        r.cancelRequested.exchange(true);
        r.phase = Phase::Cancelling;
        liveEngine.cancelMidiTake();
        engine.stop();
        pollTrackRecording();
        if (!error.empty())
            throw std::runtime_error(error);
    };

    if (!r.jobError.empty())
    {
        cancelBeforeCapture(r.jobError);
        return;
    }
    const std::uint64_t identity = documentSession.identity();
    if (r.cancelRequested.load() || !documentSession.isCurrent(r.editContext) || identity == 0 ||
        trackAudioInputs.documentIdentity() != identity || trackAudioInputs.revision() != r.inputRevision)
    {
        cancelBeforeCapture({});
        return;
    }

    try
    {
        applyTrackInputs(true, true);
        // A refused start leaves the capture in `audio`, which lets it go.
        PreparedAudioCapture audio;
        if (r.audioStorage != nullptr)
            audio = std::move(*r.audioStorage);
        r.audioStorage.reset();
        liveEngine.startRecording(*r.editContext.snapshot, r.plan.start, r.midiDestinations, std::move(audio),
                                  recordingBounds(r.plan));
    }
    catch (const std::exception& error)
    {
        // A recording that could not begin waits for the engines and ends, its reason reported.
        cancelBeforeCapture(error.what());
        return;
    }

    r.phase = Phase::Capturing;
    engine.playWithCountIn(static_cast<unsigned int>(r.countInBars));
    std::string text = "Recording " + std::to_string(r.midiDestinations.size()) + " MIDI + " +
                       std::to_string(r.audioDestinations.size()) + " audio tracks";
    text += r.plan.loop ? " | loop, up to " + std::to_string(r.plan.passes) + " passes" : " | single take";
    text += " - Stop to finish";
    statusLine.setText(juce::String(text), juce::dontSendNotification);
}

void Workspace::saveRetainedRecordingRecovery()
{
    if (trackRecording == nullptr || jobRunning.load())
        return;
    if (trackRecording->phase == Phase::Captured)
    {
        publishTrackRecording(true);
        return;
    }
    stopTrackRecording();
    statusLine.setText("Wait for recording to finish, then save retained recording recovery.",
                       juce::dontSendNotification);
}

} // namespace quillvane::desktop

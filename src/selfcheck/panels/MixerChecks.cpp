// The Mixer's own check, on a Workspace shown in a window of its own (assistive technology sees
// only controls on screen): every primary control and meter stays reachable in compact sizes,
// the Sends toggle says what it shows, and a send drag previews in the engine and commits once,
// on release, unless the document moved on or Read automation owns the send; a bus or return
// Solo is a disclosed, temporary audition that never reaches the project.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/panels/PanelCheckSupport.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/edits/DrumKitParts.h"
#include "document/edits/PartEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/mixer/AutomationEdits.h"
#include "document/mixer/MixerValues.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/AutomationLane.h"
#include "document/model/ProjectSettings.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/StarterSamplers.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Passed to every loadSong in these checks, so each reload builds the graph the same way.
constexpr double renderRate = 8000.0;

// Fixed six decimals, e.g. 0.25 gives "0.250000". snprintf truncates rather than overruns the
// buffer.
std::string sixDecimals(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The window the checked Workspace lives in while the check runs (never owns it).
class MixerCheckWindow : public juce::DocumentWindow
{
public:
    // Non-owned content, as in the Browser check. MixerCheck's destructor closes this window
    // before `owner` deletes the Workspace.
    explicit MixerCheckWindow(Workspace& workspace)
        : juce::DocumentWindow("Quillvane Mixer checks", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar(false);
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        setVisible(true);
    }
};

// Owns the Workspace and window for one runMixerChecks call. `trackId` and `sendId` are filled in
// by makeGestureSong. The two 512-sample buffers are where renderBlock writes.
struct MixerCheck
{
    std::unique_ptr<Workspace> owner = std::make_unique<Workspace>(true);
    Workspace& workspace = *owner;
    Workspace::Mixer& mixer = *workspace.mixer;
    std::unique_ptr<MixerCheckWindow> window;
    std::string trackId;
    std::string sendId;
    std::vector<float> left = std::vector<float>(512);
    std::vector<float> right = std::vector<float>(512);

    MixerCheck()
    {
        // With the Workspace timer stopped, refreshes and renders happen only when a check asks
        // for them.
        workspace.stopTimer();
        window = std::make_unique<MixerCheckWindow>(workspace);
        workspace.showStartPage(false);
        workspace.setEditorPanel(3);
    }

    // Members are destroyed in reverse declaration order, so the Workspace outlives everything
    // this body does.
    ~MixerCheck()
    {
        // Nothing queued may refresh a Workspace that is about to go.
        mixer.cancelPendingRefresh();
        // Unloaded before the window goes; `owner` then deletes the Workspace.
        workspace.engine.unload();
        window.reset();
    }

    MixerCheck(const MixerCheck&) = delete;
    MixerCheck& operator=(const MixerCheck&) = delete;

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::size_t undoCount() const { return workspace.documentSession.undoStepCount(); }

    // Renders one deterministic 512-frame block. The checks read engine send and mix state after
    // it, not the samples.
    void renderBlock() { workspace.engine.processDeterministic(left.data(), right.data(), 512); }

    // Searches the current song each time it is called. A returned pointer is valid only until the
    // next edit replaces the song, so checks call this again after each edit. Returns null when
    // the track or send is gone.
    [[nodiscard]] const Send* documentSend() const
    {
        for (const auto& track : song().tracks)
            if (track.id == trackId)
                for (const auto& send : track.sends)
                    if (send.id == sendId)
                        return &send;
        return nullptr;
    }

    // Returns the first send control in the Mixer, the one every send gesture check drives.
    [[nodiscard]] Workspace::Mixer::SendControl& sendControl() const
    {
        expect(!mixer.sendList().empty() && mixer.sendList().front() != nullptr,
               "The mixer send fixture is not editable.");
        return *mixer.sendList().front();
    }

    // What the engine and the send control hold, appended to the two preview failures.
    [[nodiscard]] std::string diagnostics() const
    {
        const SendControlState state = workspace.engine.sendState(trackId, sendId);
        const auto flag = [](bool value) { return value ? std::string("1") : std::string("0"); };
        const auto* control = mixer.sendList().empty() ? nullptr : mixer.sendList().front().get();
        return " present=" + flag(state.present) + " preview=" + flag(state.preview) +
               " rendered=" + flag(state.rendered) + " read=" + flag(state.read) +
               " baseline=" + sixDecimals(state.baseline) + " gain=" + sixDecimals(state.gain) +
               " slider=" + sixDecimals(control == nullptr ? 0.0 : control->slider.getValue()) +
               " currentGesture=" + flag(control != nullptr && control->isHeld()) +
               " engineError=" + workspace.engine.failureMessage();
    }

    void setSendsExpanded(bool expanded)
    {
        // Clicked as the pointer would, so the toggle flips its own state before it acts.
        if (mixer.areSendsExpanded() != expanded)
            clickComponentCentre(mixer.sendsToggle(), false);
        // Lays the Mixer out again so the viewport checks read the new arrangement.
        mixer.resized();
    }
};

// Adds a return node and one send from the first track to it at level 0.25. checkSendGestures
// expects that level in the document until a drag is released.
Song makeGestureSong(std::string& trackId, std::string& sendId)
{
    Song song = makeDefaultSong("Mixer gesture checks", ProjectSettings {});
    const std::string returnId = addRoutingNode(song, 1, "Test return");
    trackId = song.tracks.at(0).id;
    sendId = addSend(song, trackId, returnId, 0.25f, false, false);
    return song;
}

// Whether `control` lies vertically inside what its nearest viewport shows.
bool insideItsViewport(juce::Component& control)
{
    auto* viewport = control.findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr)
        return false;
    // Converts the control's bounds into viewport coordinates, then tests only the vertical span.
    // Example: a control at y 210, 30 high, in a viewport showing 230 pixels ends at 240 and
    // fails.
    const auto bounds = viewport->getLocalArea(&control, control.getLocalBounds());
    return bounds.getY() >= 0 && bounds.getBottom() <= viewport->getMaximumVisibleHeight();
}

// The same vertical test for the meter, which is an area of the strip rather than a component of
// its own.
bool meterInsideItsViewport(Workspace::Mixer::Strip& strip)
{
    auto* viewport = strip.findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr)
        return false;
    // The meter area is given in strip coordinates, so it is converted from `strip`, not from a
    // child component.
    const auto bounds = viewport->getLocalArea(&strip, strip.meter());
    return bounds.getY() >= 0 && bounds.getBottom() <= viewport->getMaximumVisibleHeight();
}

// Three sizes, each with Sends collapsed and then expanded, for the first channel strip and the
// master.
void checkCompactLayouts(MixerCheck& check)
{
    auto& mixer = check.mixer;
    for (const auto& [width, height] :
         { std::pair { 480, 230 }, std::pair { 600, 230 }, std::pair { 1344, 294 } })
    {
        for (const bool expanded : { false, true })
        {
            mixer.setSize(width, height);
            check.setSendsExpanded(expanded);
            expect(!mixer.stripList().empty() && mixer.master() != nullptr,
                   "A compact Mixer hid a primary mix control below its viewport.");
            for (auto* strip : { mixer.stripList().front().get(), mixer.master() })
            {
                for (juce::Component* control :
                     std::initializer_list<juce::Component*> { &strip->levelLabel, &strip->fader, &strip->pan,
                                                               &strip->muteButton, &strip->soloButton })
                    expect(insideItsViewport(*control),
                           "A compact Mixer hid a primary mix control below its viewport.");
                expect(meterInsideItsViewport(*strip), "A compact Mixer hid its channel meters.");
            }
            auto& strips = mixer.stripViewport();
            // Scrolling is required only when the channel row is wider than the visible area.
            if (strips.getViewedComponent() != nullptr &&
                strips.getViewedComponent()->getWidth() > strips.getMaximumVisibleWidth())
                expect(strips.getHorizontalScrollBar().isVisible(),
                       "Compact Mixer channels lost horizontal scrolling.");
            expect(mixer.sendsViewport().isVisible() == expanded,
                   "The Mixer Sends toggle did not control send visibility.");
            auto& toggle = mixer.sendsToggle();
            // Visible toggle state, accessible state and name must all agree with whether Sends
            // are shown.
            expect(toggle.getToggleState() == expanded && accessibleToggleStateIs(toggle, expanded) &&
                       toggle.getName().contains(expanded ? "Expanded" : "Collapsed"),
                   "Mixer Sends accessible state disagrees with its visible layout.");
        }
    }
    // Leaves Sends collapsed for the checks that follow.
    check.setSendsExpanded(false);
}

// Drag start, a value set without notification, the value-change handler, and (unless held) the
// drag end: a slider drag as the slider itself would report it.
void dragSend(Workspace::Mixer::SendControl& control, double value, bool release)
{
    control.slider.onDragStart();
    control.slider.setValue(value, juce::dontSendNotification);
    control.slider.onValueChange();
    if (release)
        control.slider.onDragEnd();
}

void checkSendGestures(MixerCheck& check)
{
    auto& workspace = check.workspace;
    const std::size_t undoBefore = check.undoCount();
    auto& control = check.sendControl();
    expect(control.canEdit(), "The mixer send fixture is not editable.");
    // These steps follow dragSend one at a time, so the preview can be inspected while the drag is
    // still held.
    control.slider.onDragStart();
    expect(control.isHeld(), "The mixer send fixture did not begin its gesture.");

    control.slider.setValue(0.7, juce::dontSendNotification);
    control.slider.onValueChange();
    expect(workspace.engine.sendState(check.trackId, check.sendId).preview,
           "Mixer send drag did not publish its preview." + check.diagnostics());
    // Rendering a block lets the engine report that the previewed gain actually went through the
    // graph.
    check.renderBlock();
    const SendControlState heard = workspace.engine.sendState(check.trackId, check.sendId);
    // The slider value 0.7 must reach the engine within 0.002.
    expect(heard.present && heard.rendered && heard.preview && std::abs(heard.gain - 0.7f) <= 0.002f,
           "Mixer send drag did not preview through the live graph." + check.diagnostics());
    // While the drag is held, the document keeps 0.25 and no Undo step exists.
    expect(check.undoCount() == undoBefore && check.documentSend() != nullptr &&
               check.documentSend()->level == 0.25f,
           "Mixer send preview changed the document before release.");

    // A rebuild during the drag must keep this very control object, not a replacement.
    check.mixer.rebuild();
    expect(&check.sendControl() == &control, "Mixer refresh replaced the control during its drag.");
    // The release commits once: one more Undo step, level 0.7 in the document, and the preview
    // cleared.
    control.slider.onDragEnd();
    check.renderBlock();
    expect(check.undoCount() == undoBefore + 1 && check.documentSend() != nullptr &&
               std::abs(check.documentSend()->level - 0.7f) <= 0.002f &&
               !workspace.engine.sendState(check.trackId, check.sendId).preview,
           "Mixer send release did not commit exactly once or clear its preview.");

    // A gesture whose document moved on writes nothing when it ends.
    dragSend(control, 0.2, false);
    // The drag is held at 0.2 when an unrelated project edit commits.
    commitProjectEdit(workspace, [](Song& song) { song.title = "Changed during send drag"; });
    const std::size_t undoAfterEdit = check.undoCount();
    // The rebuild must cancel the preview and still keep the held control.
    check.mixer.rebuild();
    expect(&check.sendControl() == &control &&
               !workspace.engine.sendState(check.trackId, check.sendId).preview,
           "A stale send gesture was not cancelled without destroying its control.");
    // Ending the stale gesture writes nothing. The undo count stays at the post-edit value, and
    // the level is still the 0.7 from the earlier commit, not 0.2.
    control.slider.onDragEnd();
    expect(check.undoCount() == undoAfterEdit && check.documentSend() != nullptr &&
               std::abs(check.documentSend()->level - 0.7f) <= 0.002f,
           "A stale send gesture overwrote a newer document.");
}

// One point at tick 0 with value 0.4, so the lane holds a value from the song's start.
AutomationPoint readPoint()
{
    AutomationPoint point;
    point.tick = 0;
    point.value = 0.4;
    return point;
}

void checkReadAutomation(MixerCheck& check)
{
    auto& workspace = check.workspace;
    std::string laneId;
    // Creates a send-level lane for the fixture send and fills it in the same committed edit.
    commitProjectEdit(workspace,
                      [&](Song& song)
                      {
                          laneId = addAutomationLane(song, check.trackId, AutomationTarget::sendLevel,
                                                     check.sendId, "", 1);
                          replaceAutomationPoints(song, laneId, 0, { readPoint() });
                      });
    check.mixer.rebuild();
    auto& control = check.sendControl();
    // Under Read, the slider must be disabled and its label must say Read.
    expect(!control.slider.isEnabled() && control.label.getText().contains("Read"),
           "A Read-automated send remained manually editable or unlabelled.");
    const std::size_t undoBefore = check.undoCount();
    // A full drag with release, even on a disabled slider, must add no Undo step.
    dragSend(control, 0.9, true);
    expect(check.undoCount() == undoBefore, "A send gesture changed a baseline behind Read automation.");

    // Turning the lane's read mode off must hand the send back to its slider.
    commitProjectEdit(workspace,
                      [&](Song& song) { setAutomationReadMode(song, laneId, AutomationReadMode::off); });
    check.mixer.rebuild();
    expect(check.sendControl().slider.isEnabled(), "Turning send Read off did not restore its control.");
}

// An empty id means the master. Returns null when no strip carries the id.
Workspace::Mixer::Strip* stripFor(Workspace::Mixer& mixer, const std::string& channelId)
{
    if (channelId.empty())
        return mixer.master();
    for (const auto& strip : mixer.stripList())
        if (strip->id() == channelId)
            return strip.get();
    return nullptr;
}

// A fader held on every strip while the document moves on: the release writes nothing, and the
// engine goes back to what the document holds.
void checkStaleFaders(MixerCheck& check)
{
    auto& workspace = check.workspace;
    auto& mixer = check.mixer;
    // The engine is reloaded and set playing, so faders act on a running graph.
    workspace.engine.unload();
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    workspace.engine.play();
    mixer.rebuild();
    std::vector<std::string> channels;
    for (const auto& strip : mixer.stripList())
        channels.push_back(strip->id());
    channels.emplace_back(); // the master, last

    constexpr const char* restored =
        "A stale track, return or master fader failed to restore its actual baseline.";
    for (const auto& channel : channels)
    {
        // The gain the document holds before the gesture, which both the document and the engine
        // must return to.
        const MixerChannelState baseline = mixerChannelState(check.song(), channel);
        // A SafePointer becomes null if the rebuild deletes the strip, so the release below runs
        // only on a strip that still exists.
        juce::Component::SafePointer<Workspace::Mixer::Strip> strip(stripFor(mixer, channel));
        expect(strip != nullptr, restored);
        strip->beginGesture(MixParameter::gain);
        strip->fader.setValue(0.3, juce::dontSendNotification);
        strip->preview(MixParameter::gain, 0.3);
        // The edit lands between the preview and the release, which makes the gesture stale.
        commitProjectEdit(workspace, [](Song& song) { song.title += "!"; });
        mixer.rebuild();
        if (strip != nullptr)
            strip->finishGesture();
        check.renderBlock();
        // The document gain is unchanged, and the engine's gain is back at the baseline within
        // 0.002.
        expect(mixerChannelState(check.song(), channel).gain == baseline.gain &&
                   std::abs(workspace.engine.trackMixState(channel).gain - baseline.gain) <= 0.002f,
               restored);
    }
}

// Send controls destroyed while one previews take the preview with them. A rebuild never does
// it (it waits for the hand to let go, and a document replacement only cancels the preview), so
// the path is the one a closing project window takes: the Mixer itself goes, and with it every
// send control. A second Mixer over the same Workspace is built, dragged and destroyed, so the
// checked one and its window stay for the checks after this one.
void checkSendControlsDestroyedDuringPreview(MixerCheck& check)
{
    auto& workspace = check.workspace;
    workspace.engine.unload();
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    // A second Mixer over the same Workspace. Destroying it leaves the checked Mixer and window in
    // place.
    auto doomed = std::make_unique<Workspace::Mixer>(workspace);
    doomed->rebuild();
    // The new Mixer's first send must be the fixture send, so the preview it starts is the one
    // checked.
    expect(!doomed->sendList().empty() && doomed->sendList().front()->sendId == check.sendId,
           "Destructor preview fixture did not start.");
    dragSend(*doomed->sendList().front(), 0.6, false);
    expect(workspace.engine.sendState(check.trackId, check.sendId).preview,
           "Destructor preview fixture did not start.");
    // Destroying the Mixer destroys its send controls, and the preview must end with them.
    doomed.reset();
    expect(!workspace.engine.sendState(check.trackId, check.sendId).preview,
           "Destroying a send control left a live preview behind.");
}

// A channel removed while its fader is held: locked at once, gone once the hand lets go.
void checkRemovedChannelDuringGesture(MixerCheck& check)
{
    auto& workspace = check.workspace;
    auto& mixer = check.mixer;
    workspace.engine.unload();
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    mixer.rebuild();
    expect(!mixer.stripList().empty(),
           "A removed channel stayed editable while its slider awaited mouse-up.");
    // A SafePointer again, so a rebuild that deleted the strip would show up as null instead of a
    // dangling pointer.
    juce::Component::SafePointer<Workspace::Mixer::Strip> last(mixer.stripList().back().get());
    const std::string nodeId = last->id();
    last->beginGesture(MixParameter::gain);
    last->fader.setValue(0.2, juce::dontSendNotification);
    last->preview(MixParameter::gain, 0.2);
    // The held strip's node is removed in a committed edit while its fader is still held.
    commitProjectEdit(workspace, [&nodeId](Song& song) { removeRoutingNode(song, nodeId); });
    mixer.rebuild();
    // The rebuild must not delete a strip whose gesture is still held.
    expect(last != nullptr, "A removed channel stayed editable while its slider awaited mouse-up.");
    // After sync, the held strip of a removed channel is locked.
    last->sync();
    expect(!last->fader.isEnabled(), "A removed channel stayed editable while its slider awaited mouse-up.");
    // Once released, the next rebuild drops it. The strip count must then equal the track count.
    last->finishGesture();
    mixer.rebuild();
    expect(mixer.stripList().size() == check.song().tracks.size(),
           "A removed channel remained after its gesture ended.");
}

// Makes the Mixer the docked editor and presses the channel's "Instrument" button.
void openMixerChannelSound(Workspace& workspace, Workspace::Mixer& mixer, const std::string& channelId)
{
    workspace.setEditorPanel(3);
    Workspace::Mixer::Strip* strip = stripFor(mixer, channelId);
    // An empty id would be the master, which has no sound to open here.
    expect(strip != nullptr && !channelId.empty(), "The Mixer sound navigation fixture lost its channel.");
    strip->instrumentButton.onClick();
}

// `parts` lists the drum part track ids split from the first track's kit. `independentId` is a
// track with its own sampler, and `audioId` is an audio track.
struct SoundNavigationSong
{
    Song song;
    std::vector<std::string> parts;
    std::string independentId;
    std::string audioId;
};

SoundNavigationSong makeSoundNavigationSong()
{
    SoundNavigationSong fixture;
    Song& song = fixture.song;
    song = makeDefaultSong("Mixer sound navigation", ProjectSettings {});
    // Two notes of different pitch. The expect below requires the split to yield exactly two
    // parts.
    Note kick;
    kick.start = 0;
    kick.length = 240;
    kick.pitch = 36;
    kick.velocity = 100;
    Note hat = kick;
    hat.start = 960;
    hat.pitch = 42;
    hat.velocity = 80;
    auto& pattern = song.patterns.at(0);
    // Replaces the first pattern's notes, passing its current revision.
    replacePatternContent(song, pattern.id, pattern.revision, { kick, hat }, {}, -1);
    fixture.parts = splitDrumKitParts(song, song.tracks.at(0).id, DrumKitSplitOptions {});
    expect(fixture.parts.size() == 2, "The Mixer sound navigation fixture did not create two drum parts.");
    addPart(song, 3, "Independent sampler");
    // The instrument is cleared and a starter sampler set, so this track's sound comes from its
    // own sampler and not from a shared kit.
    song.tracks.back().instrument.reset();
    song.tracks.back().sampler = starter808Sampler();
    fixture.independentId = song.tracks.back().id;
    const int audio = addAudioTrack(song, "Audio clips");
    fixture.audioId = song.tracks.at(static_cast<std::size_t>(audio)).id;
    return fixture;
}

// Returns -1 when no track has the id.
int trackIndexOf(const Song& song, const std::string& id)
{
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Each channel's sound button opens the editor of what makes its sound, and never the document.
void checkSoundNavigation(MixerCheck& check)
{
    auto& workspace = check.workspace;
    auto& mixer = check.mixer;
    workspace.engine.stopAndRewind();
    const SoundNavigationSong fixture = makeSoundNavigationSong();
    workspace.engine.unload();
    workspace.documentSession.open(fixture.song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    workspace.refresh();
    // Leftover held gestures from earlier checks would make this check's results depend on them,
    // so none may remain.
    bool held = false;
    for (const auto& strip : mixer.stripList())
        held = held || strip->holdsGesture();
    expect(!held && !mixer.isInteracting(), "The preceding Mixer checks left an active gesture.");
    mixer.rebuild();
    // Snapshots of song, undo count and unsaved state. Every button press below must leave them
    // unchanged.
    const Song before = check.song();
    const std::size_t undoBefore = check.undoCount();
    const bool unsavedBefore = workspace.documentSession.hasUnsavedChanges();

    for (const auto& partId : fixture.parts)
    {
        const int part = trackIndexOf(check.song(), partId);
        expect(part >= 0, "The Mixer sound navigation fixture lost its drum part.");
        const Track& partTrack = check.song().tracks[static_cast<std::size_t>(part)];
        // The part's kit owner is found by id, and its pad by note. If several pads shared a note,
        // the last one would win, since the loop does not stop early.
        const int owner = trackIndexOf(check.song(), partTrack.sharedKitOwnerID);
        const Track* kit = owner < 0 ? nullptr : &check.song().tracks[static_cast<std::size_t>(owner)];
        const SamplerPad* pad = nullptr;
        if (kit != nullptr && kit->sampler.has_value())
            for (const auto& candidate : kit->sampler->pads)
                if (candidate.note == partTrack.padNote)
                    pad = &candidate;
        expect(pad != nullptr, "The Mixer sound navigation fixture lost its sampler pad.");
        // The pad's index comes from its offset in the pads vector; the chooser must show that
        // index.
        const int padIndex = static_cast<int>(pad - kit->sampler->pads.data());
        // The chooser text is the pad name followed by the note in brackets, e.g. "Kick [36]".
        const juce::String padText =
            juce::String::fromUTF8(pad->name.c_str()) + " [" + juce::String(pad->note) + "]";
        openMixerChannelSound(workspace, mixer, partId);
        // A drum part's button must select the shared kit's owner track, not the part itself.
        expect(workspace.selectedTrackIndex == owner && workspace.editorMode == 2,
               "The Mixer drum part sound button did not open its shared kit's Sound editor.");
        const auto& chooser = workspace.soundEditor->padChooser;
        expect(chooser.getSelectedItemIndex() == padIndex && chooser.getText() == padText,
               "The Mixer drum part sound button opened the wrong sampler pad.");
    }
    // The independent sampler track and the audio track must each select themselves and open their
    // own editor.
    for (const auto& [id, panel] :
         { std::pair { fixture.independentId, 2 }, std::pair { fixture.audioId, 4 } })
    {
        openMixerChannelSound(workspace, mixer, id);
        expect(workspace.selectedTrackIndex == trackIndexOf(check.song(), id) &&
                   workspace.editorMode == panel,
               "The Mixer source button did not open the appropriate sampler or audio editor.");
    }
    expect(check.song() == before && check.undoCount() == undoBefore &&
               workspace.documentSession.hasUnsavedChanges() == unsavedBefore,
           "Opening a Mixer sound changed the project content or created an Undo step.");
}

const char* const longEqualizerName = "Long retained equalizer name for accessible mixer controls";

// Appends the long-named equalizer to a track's, a bus's or return's, or (empty id) the master's
// inserts.
void addLongNamedEqualizer(Song& song, const std::string& channelId)
{
    PluginState equalizer = makeStockEffectState("eq");
    equalizer.name = longEqualizerName;
    if (channelId.empty())
    {
        song.masterEffects.push_back(equalizer);
        return;
    }
    // The id is matched against tracks and routing nodes alike. The master chain is used only for
    // the empty id.
    for (auto& track : song.tracks)
        if (track.id == channelId)
            track.effects.push_back(equalizer);
    for (auto& node : song.routingNodes)
        if (node.id == channelId)
            node.effects.push_back(equalizer);
}

// Defaults to the master chain. A matching track replaces that, and a matching node after it
// replaces that again. Returns null for an empty chain.
const PluginState* firstInsert(const Song& song, const std::string& channelId)
{
    const std::vector<PluginState>* effects = &song.masterEffects;
    for (const auto& track : song.tracks)
        if (track.id == channelId)
            effects = &track.effects;
    for (const auto& node : song.routingNodes)
        if (node.id == channelId)
            effects = &node.effects;
    return effects->empty() ? nullptr : &effects->front();
}

// Insert and instrument power buttons are real model edits whose accessible checked state follows.
void checkInsertsAndInstrumentPower(MixerCheck& check)
{
    auto& workspace = check.workspace;
    auto& mixer = check.mixer;
    Song song = makeDefaultSong("Mixer accessible inserts", ProjectSettings {});
    // The sampler is replaced by a builtin instrument, so the first track's strip shows an
    // instrument switch.
    song.tracks.at(0).sampler.reset();
    song.tracks.at(0).instrument = makeBuiltinInstrumentState("fmkeys", "");
    const std::string bus = addRoutingNode(song, 0, "Bus effects");
    const std::string ret = addRoutingNode(song, 1, "Return effects");
    // One long-named equalizer goes on the track, the bus, the return and (empty id) the master.
    for (const std::string& channel : { song.tracks.at(0).id, bus, ret, std::string() })
        addLongNamedEqualizer(song, channel);
    workspace.engine.unload();
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    workspace.refresh();
    mixer.rebuild();

    std::vector<std::string> channels { song.tracks.at(0).id, bus, ret, std::string() };
    for (const auto& channel : channels)
    {
        Workspace::Mixer::Strip* strip = stripFor(mixer, channel);
        // Each strip must show exactly one insert, with its full long name and the editor hint in
        // the tooltip.
        expect(strip != nullptr && strip->insertButtons.size() == 1 && strip->insertSwitches.size() == 1 &&
                   !strip->emptyInsertsLabel.isVisible() &&
                   strip->insertButtons[0]->getTooltip().contains(longEqualizerName) &&
                   strip->insertButtons[0]->getTooltip().contains("Open editor"),
               "A track, bus, return or Master insert lost its full name or real interaction help.");
        ModelStateButton& power = *strip->insertSwitches[0];
        expect(power.getToggleState() && accessibleToggleStateIs(power, true),
               "An enabled insert was not exposed as checked.");
        const std::size_t undoBefore = check.undoCount();
        // Bypassing must be one model edit, read back through firstInsert, with the switch
        // unchecked both visibly and to accessibility.
        power.onClick();
        const PluginState* insert = firstInsert(check.song(), channel);
        expect(!power.getToggleState() && accessibleToggleStateIs(power, false) && insert != nullptr &&
                   insert->bypassed && check.undoCount() == undoBefore + 1,
               "The actual insert bypass control did not publish one model edit and unchecked state.");
        // A second click must re-enable the same insert.
        power.onClick();
        insert = firstInsert(check.song(), channel);
        expect(power.getToggleState() && insert != nullptr && !insert->bypassed,
               "The actual insert power control did not enable its owning plug-in.");
    }

    Workspace::Mixer::Strip* first = stripFor(mixer, channels.front());
    expect(first != nullptr && first->instrumentSwitch.isVisible() &&
               first->instrumentSwitch.getToggleState(),
           "An instrument lacks its enabled control.");
    first->instrumentSwitch.onClick();
    // The strip is looked up again after the click, not reused from before it.
    first = stripFor(mixer, channels.front());
    const Track& track = check.song().tracks.at(0);
    expect(first != nullptr && track.instrument.has_value() && track.instrument->bypassed &&
               accessibleToggleStateIs(first->instrumentSwitch, false),
           "Instrument bypass disagrees with accessible checked state.");
}

// Listening to a bus or return through its Solo button is a temporary audition: the button and
// both panels say so while it lasts, the project and its Undo stay as they were, and a Solo
// handler held past a replacement document does nothing to it.
void checkRoutingSoloAudition(MixerCheck& check)
{
    auto& workspace = check.workspace;
    auto& mixer = check.mixer;
    auto& routing = *workspace.routingEditor;
    Song song = makeDefaultSong("Mixer solo audition", ProjectSettings {});
    const std::string bus = addRoutingNode(song, 0, "Audition bus");
    const std::string ret = addRoutingNode(song, 1, "Audition return");
    workspace.engine.unload();
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    workspace.refresh();
    // Rebuilds the Mixer and syncs Routing, so both panels show the current Solo state.
    const auto rebuildBoth = [&]
    {
        mixer.rebuild();
        routing.sync();
    };
    rebuildBoth();

    const Song before = check.song();
    const std::size_t undoBefore = check.undoCount();
    const bool unsavedBefore = workspace.documentSession.hasUnsavedChanges();
    // Holds a copy of a Solo button's click handler. After the loop it is the return's, and it is
    // called once the document has been replaced.
    std::function<void()> heldHandler;
    for (const std::string& node : { bus, ret })
    {
        Workspace::Mixer::Strip* strip = stripFor(mixer, node);
        expect(strip != nullptr, "A routing node has no Mixer strip.");
        juce::ToggleButton& solo = strip->soloButton;
        expect(solo.getButtonText() == "Solo" && solo.getName().startsWith("Solo audition:") &&
                   solo.getTooltip().contains("not saved") && accessibleToggleStateIs(solo, false),
               "Bus/return Solo lacks its explicit audition name, disclosure or unchecked state.");
        heldHandler = solo.onClick;
        // Clicked at the button's centre, as a pointer would click it.
        clickComponentCentre(solo, false);
        rebuildBoth();

        strip = stripFor(mixer, node);
        expect(workspace.isRoutingSoloed(node) && strip != nullptr &&
                   accessibleToggleStateIs(strip->soloButton, true),
               "Bus/return Solo did not expose the actual active audition as checked.");
        Workspace::Mixer::Strip* master = mixer.master();
        // The master strip's label must be visible, carry the disclosure text, and lie inside the
        // strip's bounds.
        expect(master != nullptr && master->soloStatusLabel.isVisible() &&
                   master->soloStatusLabel.getText().contains("Not saved or exported") &&
                   master->getLocalBounds().contains(master->soloStatusLabel.getBounds()),
               "The active Master strip lacks its persistent, visible audition disclosure.");
        // At 480 pixels wide, Routing's banner must still be visible and inside the editor.
        routing.setSize(480, 230);
        juce::Label& banner = routing.soloBanner();
        expect(banner.isVisible() && banner.getText().contains("Not saved") &&
                   routing.getLocalBounds().contains(banner.getBounds()),
               "Routing lacks a visible temporary-Solo disclosure at compact width.");
        // Auditioning changes nothing in the song, Undo or unsaved state.
        expect(check.song() == before && check.undoCount() == undoBefore &&
                   workspace.documentSession.hasUnsavedChanges() == unsavedBefore,
               "Bus/return audition changed the saved project or Undo state.");

        // A second click clears the Solo. Afterwards every disclosure must be gone.
        clickComponentCentre(strip->soloButton, false);
        rebuildBoth();
        strip = stripFor(mixer, node);
        master = mixer.master();
        expect(!workspace.isRoutingSoloed(node) && strip != nullptr &&
                   accessibleToggleStateIs(strip->soloButton, false) && master != nullptr &&
                   !master->soloStatusLabel.isVisible() && !routing.soloBanner().isVisible(),
               "Clearing the last bus/return Solo retained a checked button or active disclosure.");
    }

    // Same content with another title, opened as a new document before the old handler runs.
    Song replacement = before;
    replacement.title = "Replacement audition session";
    workspace.engine.unload();
    workspace.documentSession.open(replacement, std::nullopt, false, nullptr, nullptr);
    workspace.engine.loadSong(workspace.engineSong(), false, renderRate);
    workspace.refresh();
    // The old handler runs against the replacement document. It must leave no audition and no
    // change to the song.
    if (heldHandler)
        heldHandler();
    expect(workspace.engine.soloAudition().empty() && check.song() == replacement,
           "An old Solo callback affected a replacement document.");
}

} // namespace

void runMixerChecks()
{
    MixerCheck check;
    // The fixture ids are written straight into the check, where the send helpers read them.
    const Song gestureSong = makeGestureSong(check.trackId, check.sendId);
    check.workspace.documentSession.open(gestureSong, std::nullopt, false, nullptr, nullptr);
    check.workspace.selectedTrackIndex = 0;
    check.workspace.refresh();
    check.workspace.engine.loadSong(check.workspace.engineSong(), false, renderRate);
    check.workspace.engine.play();
    check.mixer.rebuild();

    // Order matters. The gesture checks use the gesture song as opened here. The later fixtures
    // each open their own song, and the engine reloads between them.
    checkCompactLayouts(check);
    checkSendGestures(check);
    checkReadAutomation(check);
    checkStaleFaders(check);
    checkSendControlsDestroyedDuringPreview(check);
    checkRemovedChannelDuringGesture(check);
    // Each new fixture starts without a refresh the previous one asked for.
    check.mixer.cancelPendingRefresh();
    checkSoundNavigation(check);
    check.mixer.cancelPendingRefresh();
    checkInsertsAndInstrumentPower(check);
    check.mixer.cancelPendingRefresh();
    checkRoutingSoloAudition(check);
}

} // namespace quillvane::desktop

#include "workspace/recording/TrackInputs.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/TrackInputMenu.h"

#include "document/session/StaleEdit.h"
#include "support/Refusal.h"
#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The refusal for heard or armed audio tracks spread over more than one interface; the menu test
// and the strict apply test both expect it.
constexpr const char* twoInterfacesText = "Armed and monitored audio tracks must use one input interface. "
                                          "Turn off the other interface's inputs first.";

// Stands in for the engines: records each call in order, with what it was given, and refuses
// the call whose number (from 0) is `refuseAt`.
class RecordedEngines final : public TrackInputEngines
{
public:
    void setAudioDeviceSettings(const AudioDeviceSettings& settings) override
    {
        call("device");
        device = settings;
    }
    void setAudioInputRoutes(const std::vector<AudioInputRoute>& routes) override
    {
        call("audio");
        audio = routes;
    }
    void setMidiInputRoutes(const std::vector<LiveMidiInputRoute>& routes) override
    {
        call("midi");
        midi = routes;
    }
    void publishRecentMidiSource() override { call("publish"); }

    std::vector<std::string> calls;
    std::vector<int> refuseAt;
    AudioDeviceSettings device;
    std::vector<AudioInputRoute> audio;
    std::vector<LiveMidiInputRoute> midi;

private:
    void call(const char* name)
    {
        // A call's number is its position before it is logged, so the first call is 0.
        const int index = static_cast<int>(calls.size());
        // The name is logged before any refusal, so a refused call still shows in calls, and the
        // rollback calls that follow take the next numbers.
        calls.emplace_back(name);
        // For example, refuseAt {2} with device, audio, midi makes the midi call throw "Refused
        // midi 2.".
        if (std::find(refuseAt.begin(), refuseAt.end(), index) != refuseAt.end())
            throw std::runtime_error(std::string("Refused ") + name + " " + std::to_string(index) + ".");
    }
};

// Builds an interface whose channel names come from inputChannelNames; the menu shows them as
// "Input 1", "Input 2" and so on.
AudioInputEndpoint endpoint(const char* name, const char* id, int channels)
{
    AudioInputEndpoint e;
    e.name = name;
    e.id = id;
    e.channelNames = inputChannelNames(channels);
    return e;
}

// A headless Workspace on "keys" and "bass" (MIDI) and "vocal" and "guitar" (audio), with the
// interfaces "Desk" (4 inputs) and "USB" (2), its engines stood in for by `engines`.
class TrackInputsTest : public tests::WorkspaceTest
{
protected:
    TrackInputsTest()
    {
        Song song = workspace.documentSession.song();
        // The four tracks are appended after whatever the base song holds, so their indices start
        // here.
        firstOwnTrack = static_cast<int>(song.tracks.size());
        const std::vector<std::pair<const char*, int>> own {
            { "keys", 0 }, { "bass", 0 }, { "vocal", 1 }, { "guitar", 1 }
        };
        for (const auto& [id, kind] : own)
        {
            Track track;
            track.id = id;
            track.name = id;
            // Kind 0 makes a MIDI track and kind 1 an audio track, matching the split in the class
            // comment.
            track.trackKind = kind;
            song.tracks.push_back(track);
        }
        // The song with the four tracks is opened and refreshed before anything is selected or
        // set, so input settings are checked against it.
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        select("keys");
        workspace.inputEndpoints = { endpoint("Desk", "alsa:desk", 4), endpoint("USB", "alsa:usb", 2) };
        workspace.prepareTransport();
        // The engines are attached last, so whatever the setup's prepareTransport applies never
        // reaches the recorder, and each test starts with an empty call log.
        workspace.trackInputEngines = &engines;
    }

    // Selects one of the tracks this fixture added.
    void select(const std::string& id)
    {
        const std::vector<std::string> own { "keys", "bass", "vocal", "guitar" };
        // The index is the id's position in the own list added after firstOwnTrack; an id not in
        // that list points past the four added tracks.
        workspace.selectedTrackIndex =
            firstOwnTrack + static_cast<int>(std::find(own.begin(), own.end(), id) - own.begin());
    }

    // Members are destroyed in reverse order, so the recorder goes before the workspace; clearing
    // the pointer here keeps the workspace from holding it once it is gone.
    ~TrackInputsTest() override { workspace.trackInputEngines = nullptr; }

    void setAudio(const char* trackId, TrackAudioInput input)
    {
        // set checks the change against the current song and document identity; the ASSERT fails
        // the test if the setting is refused.
        ASSERT_TRUE(
            workspace.trackAudioInputs.set(workspace.documentSession.song(), identity(), trackId, input));
    }
    // The document identity that each set call is checked against.
    [[nodiscard]] std::uint64_t identity() const { return workspace.documentSession.identity(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }

    Workspace workspace { true };
    RecordedEngines engines;
    int firstOwnTrack = 0;
};

TEST_F(TrackInputsTest, NothingReachesAnUnloadedEngine)
{
    // A separate workspace with no song loaded, apart from the fixture's.
    Workspace fresh(true);
    RecordedEngines seam;
    fresh.trackInputEngines = &seam;
    ASSERT_FALSE(fresh.engine.isLoaded());
    // Even with both flags set, an engine with nothing loaded receives no call at all.
    fresh.applyTrackInputs(true, true);
    EXPECT_TRUE(seam.calls.empty());
    fresh.trackInputEngines = nullptr;
}

// The selected eligible track always plays the keyboard, first; arming another quiets it.
TEST_F(TrackInputsTest, TheSelectedTrackTakesTheKeyboardFirst)
{
    workspace.applyTrackInputs(false, false);
    // Without the first flag no device call is made; the order is audio routes, then MIDI routes,
    // then publishing the recent MIDI source.
    EXPECT_EQ(engines.calls, (std::vector<std::string> { "audio", "midi", "publish" }));
    // The selected MIDI track gets the only route, and both of its flags are set.
    EXPECT_EQ(engines.midi, (std::vector<LiveMidiInputRoute> { { "keys", "", 0, true, true } }));

    workspace.toggleTrackArm("bass");
    EXPECT_TRUE(workspace.isTrackArmed("bass"));
    EXPECT_EQ(engines.midi, (std::vector<LiveMidiInputRoute> { { "keys", "", 0, true, true },
                                                               { "bass", "", 0, true, false } }))
        << "the selected unarmed track keeps the keyboard, first, no longer listening to its device";

    // Gives keys new stored settings; once bass is selected, keys no longer gets a route at all.
    ASSERT_TRUE(workspace.trackMidiInputs.set(workspace.documentSession.song(), identity(), "keys",
                                              { false, 2, 0, "", 0 }));
    select("bass");
    workspace.applyTrackInputs(false, false);
    EXPECT_EQ(engines.midi, (std::vector<LiveMidiInputRoute> { { "bass", "", 0, true, true } }))
        << "an armed selected track is moved to the front and plays the keyboard";
    select("keys");
    workspace.applyTrackInputs(false, false);
    // Selecting keys again puts its route back in front; with its stored settings it keeps the
    // keyboard but is not heard.
    EXPECT_EQ(engines.midi.front(), (LiveMidiInputRoute { "keys", "", 0, false, true }))
        << "Off: keyboard, silent";
}

// Overlapping pairs on one interface open each channel once, ascending, on the device.
TEST_F(TrackInputsTest, OverlappingPairsOpenEachChannelOnce)
{
    // vocal uses channels 0 and 1 and guitar uses 2 and 1, so channel 1 is shared.
    setAudio("vocal", { false, 1, "alsa:desk", 0, 1 });
    setAudio("guitar", { false, 1, "alsa:desk", 2, 1 });
    workspace.applyTrackInputs(true, false);
    // The first flag adds the device call ahead of the routes.
    EXPECT_EQ(engines.calls, (std::vector<std::string> { "device", "audio", "midi", "publish" }));
    EXPECT_EQ(engines.device.inputEndpointId, "alsa:desk");
    EXPECT_EQ(engines.device.inputDeviceName, "Desk");
    // The union of both pairs, with duplicates dropped and sorted: {0,1} and {2,1} give {0,1,2}.
    EXPECT_EQ(engines.device.inputChannels, (std::vector<std::int32_t> { 0, 1, 2 }));
    EXPECT_EQ(engines.audio,
              (std::vector<AudioInputRoute> { { "vocal", 0, 1, true }, { "guitar", 2, 1, true } }));
}

// Heard tracks on two interfaces are refused through the menu, and nothing is stored.
TEST_F(TrackInputsTest, TwoInterfacesAreRefusedAndTheSettingsStay)
{
    setAudio("vocal", { false, 1, "alsa:desk", 0, -1 });
    setAudio("guitar", { false, 1, "alsa:desk", 1, -1 });
    // A copy that shows the refused choice stored nothing.
    const TrackAudioInputs before = workspace.trackAudioInputs;
    auto menu = buildTrackInputMenu(workspace, "guitar");
    ASSERT_TRUE(menu.has_value());
    const auto entries = tests::menuEntries(menu->menu);
    const tests::MenuEntry* usb = nullptr;
    // Finds the USB interface's first mono item; choosing it would move guitar onto a second
    // interface while vocal stays on Desk.
    for (const auto& entry : entries)
        if (entry.path == "USB" && entry.text == "Mono: Input 1")
            usb = &entry;
    ASSERT_NE(usb, nullptr);
    // Cleared so that only the calls made by choosing are checked.
    engines.calls.clear();
    menu->choose(usb->id);
    EXPECT_EQ(status(), twoInterfacesText);
    EXPECT_EQ(workspace.trackAudioInputs, before);
    EXPECT_EQ(engines.calls, (std::vector<std::string> { "audio", "midi", "publish" }))
        << "only the transport's apply of the settings as they were; the change was refused before any "
           "engine call";
}

// Armed but Off: no route while playing (the input closes), a silent route while recording.
TEST_F(TrackInputsTest, AnArmedTrackMonitoredOffRoutesOnlyWhileRecording)
{
    // Armed, on Desk channel 3, with no second channel.
    setAudio("guitar", { true, 0, "alsa:desk", 3, -1 });
    // When not recording, an armed track with monitoring Off gets no route; with no other audio
    // track in use, no interface or channel is opened.
    workspace.applyTrackInputs(true, false);
    EXPECT_TRUE(engines.audio.empty());
    EXPECT_TRUE(engines.device.inputEndpointId.empty());
    EXPECT_TRUE(engines.device.inputChannels.empty());

    workspace.applyTrackInputs(true, true);
    EXPECT_EQ(engines.device.inputChannels, (std::vector<std::int32_t> { 3 }));
    // When recording, the track is routed with its last flag false, so it is captured but not
    // heard, and its channel is opened.
    EXPECT_EQ(engines.audio, (std::vector<AudioInputRoute> { { "guitar", 3, -1, false } }));

    // In strict mode an armed track on another interface is refused.
    setAudio("vocal", { true, 0, "alsa:usb", 0, -1 });
    // Without the second flag, two armed Off tracks on different interfaces pass, since neither
    // gets a route.
    EXPECT_NO_THROW(workspace.applyTrackInputs(true, false));
    // tests::failure yields the thrown text, compared here with the shared refusal.
    EXPECT_EQ(tests::failure([&] { workspace.applyTrackInputs(true, true); }), twoInterfacesText);
}

// A refused engine call puts back the device, then the audio routes, then the MIDI routes, and
// the first refusal is what the caller hears; a refused restore says the routing is lost.
TEST_F(TrackInputsTest, ARefusedCallRollsBackInOrder)
{
    setAudio("vocal", { false, 1, "alsa:desk", 0, -1 });
    // Trace: device 0, audio 1, midi 2 is refused; the rollback then calls device 3, audio 4 and
    // midi 5 with the old values, and the first refusal is what is thrown.
    engines.refuseAt = { 2 };
    EXPECT_EQ(tests::failure([&] { workspace.applyTrackInputs(true, false); }), "Refused midi 2.");
    EXPECT_EQ(engines.calls,
              (std::vector<std::string> { "device", "audio", "midi", "device", "audio", "midi" }));
    // The recorder's last device and MIDI values equal what the engines report, so the rollback
    // put them back.
    EXPECT_EQ(engines.device, workspace.engine.audioDeviceSettings()) << "the device settings came back";
    EXPECT_EQ(engines.midi, workspace.liveEngine.midiInputRoutes());

    engines.calls.clear();
    // Trace: device 0, audio 1 is refused; the rollback calls device 2, then audio 3 is refused,
    // so the lost-routing message wraps that second refusal.
    engines.refuseAt = { 1, 3 };
    EXPECT_EQ(tests::failure([&] { workspace.applyTrackInputs(true, false); }),
              "The input change failed, and the prior routing could not be restored: Refused audio 3.");

    // A refused arm leaves the settings as they were. The arm first prepares the transport,
    // which applies the inputs as they are (calls 0-2); the arm's own apply follows.
    engines.calls.clear();
    // The prepare step uses calls 0 to 2 (audio, midi, publish); the arm's apply for the MIDI
    // track bass runs audio 3, then midi 4 is refused.
    engines.refuseAt = { 4 };
    const TrackMidiInputs midiBefore = workspace.trackMidiInputs;
    EXPECT_EQ(tests::failure([&] { workspace.toggleTrackArm("bass"); }), "Refused midi 4.");
    EXPECT_EQ(workspace.trackMidiInputs, midiBefore);
    EXPECT_FALSE(workspace.isTrackArmed("bass"));
    engines.calls.clear();
    const TrackAudioInputs audioBefore = workspace.trackAudioInputs;
    // Arming an audio track also sends device settings, so its apply runs device 3 and audio 4 is
    // the call refused.
    EXPECT_EQ(tests::failure([&] { workspace.toggleTrackArm("vocal"); }), "Refused audio 4.");
    EXPECT_EQ(engines.calls[3], "device");
    EXPECT_EQ(workspace.trackAudioInputs, audioBefore);
    EXPECT_FALSE(workspace.isTrackArmed("vocal"));
}

TEST_F(TrackInputsTest, ArmingAnAudioTrackNeedsItsInterface)
{
    // Labels before anything is set: a MIDI track shows "Auto", an audio track without an
    // interface "No input", and an unknown id "Input".
    EXPECT_EQ(workspace.trackMonitorLabel("keys"), "Auto");
    EXPECT_EQ(workspace.trackMonitorLabel("vocal"), "No input");
    EXPECT_EQ(workspace.trackMonitorLabel("gone"), "Input");
    EXPECT_EQ(
        tests::failure([&] { workspace.toggleTrackArm("vocal"); }),
        "Choose this track's input interface and mono or stereo channels in its Monitor menu, then arm it.");
    EXPECT_FALSE(workspace.isTrackArmed("vocal"));

    // Gives vocal the Desk interface with its first field false; its label then reads "Off".
    setAudio("vocal", { false, 0, "alsa:desk", 0, -1 });
    EXPECT_EQ(workspace.trackMonitorLabel("vocal"), "Off");
    // Desk is unplugged before arming, so the arm throws StaleEdit instead of arming.
    workspace.inputEndpoints = { endpoint("USB", "alsa:usb", 2) };
    bool stale = false;
    try
    {
        workspace.toggleTrackArm("vocal");
    }
    catch (const StaleEdit& error)
    {
        stale = true;
        EXPECT_STREQ(error.what(), "The selected input interface is disconnected. Reconnect it or explicitly "
                                   "choose another interface.");
    }
    EXPECT_TRUE(stale);
    EXPECT_FALSE(workspace.isTrackArmed("vocal"));

    // With Desk back, the same arm succeeds.
    workspace.inputEndpoints = { endpoint("Desk", "alsa:desk", 4) };
    workspace.toggleTrackArm("vocal");
    EXPECT_TRUE(workspace.isTrackArmed("vocal"));
    EXPECT_EQ(tests::failure([&] { workspace.toggleTrackArm("gone"); }), "This track no longer exists.");

    // A new project: nothing armed, defaults, and the generation moved on.
    const std::uint64_t generation = workspace.trackAudioInputs.revision();
    Song song = workspace.documentSession.song();
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    // Reopening the document resets the audio settings and raises revision by exactly one.
    EXPECT_EQ(workspace.trackAudioInputs.revision(), generation + 1);
    EXPECT_FALSE(workspace.isTrackArmed("vocal"));
    EXPECT_EQ(workspace.trackMonitorLabel("vocal"), "No input");
    EXPECT_EQ(workspace.trackMonitorLabel("keys"), "Auto");

    // An exhausted generation refuses the reset after the MIDI side was already cleared.
    ASSERT_TRUE(workspace.trackMidiInputs.set(workspace.documentSession.song(), identity(), "keys",
                                              { false, 1, 0, "", 0 }));
    // A store whose revision is already the largest uint64 cannot move on, so the audio reset
    // fails.
    workspace.trackAudioInputs = TrackAudioInputs(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(tests::failure([&] { workspace.resetTrackInputs(); }),
              "Reopen the workspace before changing audio input again.");
    EXPECT_EQ(workspace.trackMonitorLabel("keys"), "Auto");
}

// The audio menu numbers its channel items in order across interfaces, up to 128 channels.
TEST_F(TrackInputsTest, TheAudioMenuNumbersChannelsInOrder)
{
    // Interfaces of 3 and 128 channels; a 129th name is added next to check the cap.
    workspace.inputEndpoints = { endpoint("Three", "alsa:three", 3), endpoint("Wide", "alsa:wide", 128) };
    workspace.inputEndpoints[1].channelNames.push_back("Input 129");
    auto menu = buildTrackInputMenu(workspace, "vocal");
    ASSERT_TRUE(menu.has_value());
    const auto entries = tests::menuEntries(menu->menu);
    std::vector<std::pair<int, std::string>> three;
    int wideMono = 0;
    int wideStereo = 0;
    int lastWideId = 0;
    for (const auto& entry : entries)
    {
        // Entries are grouped by their submenu path, one submenu per interface.
        if (entry.path == "Three")
            three.emplace_back(entry.id, entry.text);
        // Wide's items are counted as mono or stereo by their text prefix, and the last id seen is
        // kept.
        if (entry.path == "Wide")
        {
            (entry.text.rfind("Mono: ", 0) == 0 ? wideMono : wideStereo) += 1;
            lastWideId = entry.id;
        }
    }
    // Ids start at 100 and alternate a mono item with the stereo pair that begins on that channel:
    // 3 channels give 3 mono and 2 stereo items, ids 100 to 104.
    EXPECT_EQ(three, (std::vector<std::pair<int, std::string>> { { 100, "Mono: Input 1" },
                                                                 { 101, "Stereo: Input 1 / Input 2" },
                                                                 { 102, "Mono: Input 2" },
                                                                 { 103, "Stereo: Input 2 / Input 3" },
                                                                 { 104, "Mono: Input 3" } }));
    // The 129th name adds no item: 128 mono items and 127 adjacent-pair stereo items.
    EXPECT_EQ(wideMono, 128);
    EXPECT_EQ(wideStereo, 127);
    // Wide's ids follow on from 105, and its 128 + 127 = 255 items end at 105 + 254.
    EXPECT_EQ(lastWideId, 105 + 254);
    ASSERT_NE(tests::menuItem(entries, 4), nullptr);
    // vocal has no input yet, so item 4 is the ticked one.
    EXPECT_TRUE(tests::menuItem(entries, 4)->ticked) << "No input";
    EXPECT_EQ(tests::menuItem(entries, 54)->text,
              "Use interface direct monitoring OR software monitoring to avoid doubling");
    // Seconds become milliseconds with one decimal: 0.0123 s shows as 12.3 ms.
    EXPECT_EQ(monitoringLatencyText(0.0123), "Estimated monitoring latency: 12.3 ms");

    // With no interfaces, and vocal's stored one gone, the menu reports both.
    workspace.inputEndpoints.clear();
    setAudio("vocal", { false, 0, "alsa:desk", 0, -1 });
    menu = buildTrackInputMenu(workspace, "vocal");
    const auto empty = tests::menuEntries(menu->menu);
    EXPECT_EQ(tests::menuItem(empty, 50)->text, "No supported input interface found");
    EXPECT_EQ(tests::menuItem(empty, 51)->text, "Selected audio interface is disconnected");
}

// A choice made after the settings or devices changed is refused, and "No input" disarms.
TEST_F(TrackInputsTest, AStaleMenuChoiceIsRefused)
{
    // Two MIDI devices; their items take ids from 1000 in list order.
    workspace.midiInputs = { { "Keys 61", "usb:keys" }, { "Pads", "usb:pads" } };
    auto midi = buildTrackInputMenu(workspace, "keys");
    ASSERT_TRUE(midi.has_value());
    const auto midiEntries = tests::menuEntries(midi->menu);
    // Id 1001 is the second device, Pads.
    EXPECT_EQ(tests::menuItem(midiEntries, 1001)->text, "Pads");
    EXPECT_EQ(tests::menuItem(midiEntries, 216)->path, "Hardware channel");
    // keys' settings change after the menu was built, so that menu's choices are now stale.
    ASSERT_TRUE(workspace.trackMidiInputs.set(workspace.documentSession.song(), identity(), "keys",
                                              { true, 0, 0, "", 0 }));
    // The choice is refused on the status line, and keys keeps its label.
    midi->choose(2);
    EXPECT_EQ(status(), "The input settings changed. Open this menu again.");
    EXPECT_EQ(workspace.trackMonitorLabel("keys"), "Auto");

    midi = buildTrackInputMenu(workspace, "keys");
    // Pads goes away while the rebuilt menu is open.
    workspace.midiInputs.pop_back();
    midi->choose(1001);
    EXPECT_EQ(status(),
              "This MIDI device disconnected while the menu was open. Reconnect it or choose another input.");
    // The first device is still present, so choosing it is stored and pushed to the engines at
    // once.
    midi->choose(1000);
    EXPECT_EQ(workspace.trackMidiInputs.inputFor("keys").device, "usb:keys");
    EXPECT_EQ(engines.midi.front().deviceId, "usb:keys");

    setAudio("vocal", { true, 2, "alsa:desk", 0, -1 });
    auto audio = buildTrackInputMenu(workspace, "vocal");
    // A change to another track's settings also makes vocal's open menu stale.
    setAudio("guitar", { false, 1, "alsa:desk", 1, -1 });
    audio->choose(2);
    EXPECT_EQ(status(), "The audio input settings changed. Open this menu again.");

    audio = buildTrackInputMenu(workspace, "vocal");
    engines.calls.clear();
    // "No input" clears vocal's interface and its arm, and only guitar keeps an audio route.
    audio->choose(4);
    EXPECT_FALSE(workspace.isTrackArmed("vocal"));
    EXPECT_EQ(workspace.trackMonitorLabel("vocal"), "No input");
    EXPECT_EQ(engines.audio, (std::vector<AudioInputRoute> { { "guitar", 1, -1, true } }));

    // Monitoring On without an interface is refused; Off is accepted.
    audio = buildTrackInputMenu(workspace, "vocal");
    // Item 2 is refused while vocal has no interface; item 3 stores monitoring Off, which needs no
    // interface.
    audio->choose(2);
    EXPECT_EQ(status(), "Choose this track's input interface and mono or stereo channels first.");
    audio = buildTrackInputMenu(workspace, "vocal");
    audio->choose(3);
    EXPECT_EQ(audioMonitorMode(workspace.trackAudioInputs.inputFor("vocal").monitoring), MonitorMode::off);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

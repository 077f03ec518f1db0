// The "Audio / MIDI" menu as a user reads it, what its choices ask for, the live keyboard's input
// chooser and the MIDI status texts.

#include "workspace/core/AudioMidiSettings.h"

#include "workspace/support/MenuEntries.h"

#include "document/model/Song.h"
#include "document/model/Track.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The selected MIDI input is Pads, the recording input is JACK "system" with two channels, and the
// device runs Headphones at 48000 Hz with a 512-sample buffer. Every tick in the expected menu
// follows from these values.
AudioMidiMenuState shownState()
{
    AudioMidiMenuState state;
    state.midiInputs = { { "Keys", "keys-id" }, { "Pads", "pads-id" } };
    state.selectedMidiInput = "pads-id";
    state.recordingInputs = { { "ALSA", "USB Mic" }, { "JACK", "system" } };
    state.recordingInput = { "JACK", "system", 2 };
    state.outputs = { { "Speakers", { 44100.0, 48000.0 }, { 256 } }, { "Headphones", { 48000.0 }, { 512 } } };
    state.device.outputDeviceName = "Headphones";
    state.device.sampleRate = 48000.0;
    state.device.bufferSize = 512;
    return state;
}

// (path, id, text, ticked) of every item, in order.
struct Item
{
    std::string path;
    int id;
    std::string text;
    bool ticked;
};

TEST(AudioMidiSettings, TheMenuListsEveryChoiceWithTheCurrentOnesTicked)
{
    // menuEntries flattens the menu. Each entry's path is the submenu holding it, empty for
    // top-level entries.
    const auto entries = tests::menuEntries(audioMidiMenu(shownState()));
    // Ids come in blocks per submenu: 100s for MIDI, 1000s for outputs, 2000s for buffers, 3000s
    // for recording inputs, 4001–4002 for channel counts, 5000s for sample rates, and 1–5 for
    // top-level actions. The buffer and rate lists have fixed lengths. For example, they show
    // 128–2048 and three rates even though Headphones lists only 512 and 48000.
    const std::vector<Item> expected {
        { "MIDI input", 100, "Computer keyboard only", false },
        { "MIDI input", 101, "Keys", false },
        { "MIDI input", 102, "Pads", true },
        { "Recording input", 3000, "System default input", false },
        { "Recording input", 3001, "USB Mic (ALSA)", false },
        { "Recording input", 3002, "system (JACK)", true },
        { "Recording channels", 4001, "Mono \xE2\x80\x94 first input channel", false },
        { "Recording channels", 4002, "Stereo \xE2\x80\x94 first two input channels", true },
        { "Audio output", 1000, "Speakers", false },
        { "Audio output", 1001, "Headphones", true },
        { "Playback buffer", 2000, "128 samples", false },
        { "Playback buffer", 2001, "256 samples", false },
        { "Playback buffer", 2002, "512 samples", true },
        { "Playback buffer", 2003, "1024 samples", false },
        { "Playback buffer", 2004, "2048 samples", false },
        { "Playback sample rate", 5000, "Device default", false },
        { "Playback sample rate", 5001, "44100 Hz", false },
        { "Playback sample rate", 5002, "48000 Hz", true },
        { "Playback sample rate", 5003, "96000 Hz", false },
        { "", 1, "Scan VST3 plug-ins", false },
        { "", 2, "Add VST3 folder", false },
        { "", 3, "Cancel scan", false },
        { "", 4, "Reconnect audio", false },
        { "", 5, "Windows user guide", false },
    };
    std::vector<Item> items;
    std::vector<std::string> topLevel;
    for (const auto& entry : entries)
    {
        // Top-level names are collected before submenus and separators are skipped, so the
        // top-level list includes both.
        if (entry.path.empty())
            topLevel.push_back(entry.text);
        if (entry.submenu || entry.text == "-")
            continue;
        // Every leaf item is enabled for this state.
        EXPECT_TRUE(entry.enabled) << entry.text;
        items.push_back({ entry.path, entry.id, entry.text, entry.ticked });
    }
    EXPECT_EQ(topLevel, (std::vector<std::string> {
                            "MIDI input", "Recording input", "Recording channels", "Audio output",
                            "Playback buffer", "Playback sample rate", "-", "Scan VST3 plug-ins",
                            "Add VST3 folder", "Cancel scan", "Reconnect audio", "Windows user guide" }));
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].path, expected[i].path) << i;
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
        // A tick mismatch is reported with the expected text rather than the index, to say which
        // choice is wrong.
        EXPECT_EQ(items[i].ticked, expected[i].ticked) << expected[i].text;
    }

    // Nothing chosen: the computer keyboard, the system input, the device's own rate; a buffer
    // size the device reports that is not on the list ticks nothing.
    AudioMidiMenuState idle;
    // 441 matches no fixed buffer size, so the whole buffer block stays unticked.
    idle.device.bufferSize = 441;
    const auto idleEntries = tests::menuEntries(audioMidiMenu(idle));
    for (const int id : { 100, 3000, 4001, 5000 })
        EXPECT_TRUE(tests::menuItem(idleEntries, id)->ticked) << id;
    for (int id = 2000; id <= 2004; ++id)
        EXPECT_FALSE(tests::menuItem(idleEntries, id)->ticked) << id;
}

TEST(AudioMidiSettings, EachDeviceChoiceChangesOneSettingAndANewOutputGoesBackToItsOwnRate)
{
    const AudioMidiMenuState state = shownState();
    struct Case
    {
        int id;
        std::string output;
        double rate;
        int buffer;
    };
    // Choosing an output, even the current one, resets the rate to 0.0 (device default) and keeps
    // the 512 buffer. Choosing a buffer keeps 48000. Choosing 5000 also gives 0.0.
    const Case cases[] = {
        { 1000, "Speakers", 0.0, 512 },       { 1001, "Headphones", 0.0, 512 },
        { 2000, "Headphones", 48000.0, 128 }, { 2004, "Headphones", 48000.0, 2048 },
        { 5000, "Headphones", 0.0, 512 },     { 5001, "Headphones", 44100.0, 512 },
        { 5003, "Headphones", 96000.0, 512 },
    };
    for (const Case& c : cases)
    {
        const auto settings = chosenDeviceSettings(c.id, state);
        ASSERT_TRUE(settings.has_value()) << c.id;
        EXPECT_EQ(settings->outputDeviceName, c.output) << c.id;
        EXPECT_EQ(settings->sampleRate, c.rate) << c.id;
        EXPECT_EQ(settings->bufferSize, c.buffer) << c.id;
    }
    // Before the first playback the engine has no buffer size: the output's first one is taken.
    AudioMidiMenuState fresh = state;
    // With no buffer size, 5002 takes Headphones' first listed size (512), and 1000 takes
    // Speakers' first (256).
    fresh.device.bufferSize = 0;
    EXPECT_EQ(chosenDeviceSettings(5002, fresh)->bufferSize, 512);
    EXPECT_EQ(chosenDeviceSettings(1000, fresh)->bufferSize, 256);
    fresh.outputs.clear();
    // With no outputs listed at all, the result is still 512.
    EXPECT_EQ(chosenDeviceSettings(5001, fresh)->bufferSize, 512);
    // Ids past the shown lists, and ids of other items, ask for nothing.
    for (const int id : { 999, 1002, 1999, 2005, 4999, 5004, 100, 3000, 1 })
        EXPECT_FALSE(chosenDeviceSettings(id, state).has_value()) << id;
}

TEST(AudioMidiSettings, RecordingAndMidiChoicesNameWhatTheMenuShowed)
{
    const AudioMidiMenuState state = shownState();
    // System default gives empty system and device names but keeps the current two channels. 3001
    // changes the device and also keeps two channels. 4001 and 4002 keep JACK "system" and change
    // only the channel count.
    EXPECT_EQ(chosenRecordingInput(3000, state), (AudioRecorderInput { "", "", 2 }));
    EXPECT_EQ(chosenRecordingInput(3001, state), (AudioRecorderInput { "ALSA", "USB Mic", 2 }));
    EXPECT_EQ(chosenRecordingInput(4001, state), (AudioRecorderInput { "JACK", "system", 1 }));
    EXPECT_EQ(chosenRecordingInput(4002, state), (AudioRecorderInput { "JACK", "system", 2 }));
    // 3003 is past the two inputs. 4000 and 4003 lie outside 4001–4002. 101 is a MIDI id.
    for (const int id : { 3003, 2999, 4000, 4003, 101 })
        EXPECT_FALSE(chosenRecordingInput(id, state).has_value()) << id;

    // Item 100 yields an empty device, meaning the computer keyboard only.
    EXPECT_EQ(chosenMidiInput(100, state), MidiInputDevice {});
    EXPECT_EQ(chosenMidiInput(101, state), (MidiInputDevice { "Keys", "keys-id" }));
    EXPECT_EQ(chosenMidiInput(102, state), (MidiInputDevice { "Pads", "pads-id" }));
    for (const int id : { 99, 103, 3000 })
        EXPECT_FALSE(chosenMidiInput(id, state).has_value()) << id;
}

TEST(AudioMidiSettings, TheInputChooserKeepsADisconnectedChoiceSelected)
{
    const std::vector<MidiInputDevice> inputs { { "Keys", "keys-id" }, { "Pads", "pads-id" } };
    using Items = std::vector<std::pair<int, std::string>>;

    // Ids start at 1 for the computer keyboard, then each input in order. With nothing selected,
    // id 1 is chosen and the stored name "Old" is not used.
    const auto none = midiInputChoices(inputs, "", "Old");
    EXPECT_EQ(none.items, (Items { { 1, "Computer keyboard only" }, { 2, "Keys" }, { 3, "Pads" } }));
    EXPECT_EQ(none.selectedId, 1);
    EXPECT_FALSE(none.connectedName.has_value());

    const auto pads = midiInputChoices(inputs, "pads-id", "Old name");
    EXPECT_EQ(pads.selectedId, 3);
    EXPECT_EQ(pads.connectedName, "Pads");
    EXPECT_EQ(pads.items.size(), 3u);

    // A selected id missing from the inputs gets an extra last item built from the stored name.
    // That item is selected, and no connected name is returned.
    const auto gone = midiInputChoices({ inputs[1] }, "keys-id", "Keys");
    EXPECT_EQ(gone.items,
              (Items { { 1, "Computer keyboard only" }, { 2, "Pads" }, { 3, "Disconnected: Keys" } }));
    EXPECT_EQ(gone.selectedId, 3);
    EXPECT_FALSE(gone.connectedName.has_value());

    // With no stored name the label falls back to the device id. With no inputs, that item takes
    // id 2.
    EXPECT_EQ(midiInputChoices({}, "keys-id", "").items.back(),
              (std::pair<int, std::string> { 2, "Disconnected: keys-id" }));
}

MidiInputActivity live(const std::string& trackId, bool open, std::uint64_t events)
{
    MidiInputActivity record;
    record.trackId = trackId;
    record.deviceOpen = open;
    record.eventCount = events;
    return record;
}

// ownsInput is set on every route these tests build.
LiveMidiInputRoute routeTo(const std::string& trackId, const std::string& deviceId)
{
    LiveMidiInputRoute route;
    route.trackId = trackId;
    route.deviceId = deviceId;
    route.ownsInput = true;
    return route;
}

// Status texts name tracks by these names: a is Keys, b is Bass, c is Lead.
Song statusSong()
{
    Song song;
    for (const auto& [id, name] :
         { std::pair { "a", "Keys" }, std::pair { "b", "Bass" }, std::pair { "c", "Lead" } })
    {
        Track track;
        track.id = id;
        track.name = name;
        song.tracks.push_back(track);
    }
    return song;
}

TEST(AudioMidiSettings, StatusTextsNameTheTracksThatReceiveListenOrMissTheirInput)
{
    const Song song = statusSong();
    const std::vector<std::pair<std::string, std::string>> connected { { "Keys", "keys-id" },
                                                                       { "Pads", "pads-id" } };
    const std::string hint =
        "Choose MIDI inputs on the track Monitor menus; computer keys play the selected instrument.";
    const std::string busy = ". MIDI input could not open for: ";
    const std::string advice = ". Close other apps using that input, then use Refresh MIDI.";
    struct Case
    {
        const char* what;
        std::vector<MidiInputActivity> activity;
        std::vector<LiveMidiInputRoute> routes;
        std::string status;
    };
    // In the third case, a and b have open devices routed to connected keys-id, giving "Keys,
    // Bass". b's second, empty-device route adds nothing. c's device is not open while pads-id is
    // connected, so Lead is listed as busy. The route to track x and the activity for zz name no
    // song track and are passed over. In the fourth case, "gone" is not connected, so Keys is
    // disconnected. c has no activity record yet routes to connected pads-id, so it counts as
    // busy.
    const std::vector<Case> cases {
        { "nothing live", {}, {}, hint },
        { "one open input",
          { live("a", true, 0) },
          { routeTo("a", "keys-id") },
          "Hardware MIDI destinations: Keys" },
        { "two open, one unplugged, one busy, a gone track passed over",
          { live("a", true, 0), live("b", true, 0), live("c", false, 0), live("zz", true, 0) },
          { routeTo("a", "keys-id"), routeTo("b", "keys-id"), routeTo("c", "pads-id"), routeTo("x", "gone"),
            routeTo("b", "") },
          "Hardware MIDI destinations: Keys, Bass" + busy + "Lead" + advice },
        { "unplugged and busy",
          { live("a", false, 0) },
          { routeTo("a", "gone"), routeTo("c", "pads-id") },
          hint + " Disconnected input: Keys" + busy + "Lead" + advice },
    };
    for (const Case& c : cases)
    {
        std::map<std::string, MidiActivity> seen;
        // Every event count here is 0, so no case reports receiving, whatever the time.
        const MidiStatusTexts texts = midiStatusTexts(song, c.activity, c.routes, connected, seen, 5'000.0);
        EXPECT_EQ(texts.status, c.status) << c.what;
        EXPECT_TRUE(texts.receiving.empty()) << c.what;
        // Activity for a track not in the song leaves no entry in the map.
        EXPECT_EQ(seen.count("zz"), 0u) << c.what;
    }
}

TEST(AudioMidiSettings, ATrackReceivesFor800MillisecondsAfterItsLastEvent)
{
    const Song song = statusSong();
    const std::vector<LiveMidiInputRoute> routes { routeTo("a", "keys-id") };
    const std::vector<std::pair<std::string, std::string>> connected { { "Keys", "keys-id" } };
    std::map<std::string, MidiActivity> seen;
    // The lambda shares one map across calls, so each call sees the event count and change time
    // the previous one stored.
    const auto at = [&](double now, std::uint64_t events)
    { return midiStatusTexts(song, { live("a", true, events) }, routes, connected, seen, now); };

    // The first count seen is new: it started now.
    EXPECT_EQ(at(1'000.0, 4).status, "Receiving MIDI: Keys. Hardware MIDI destinations: Keys");
    EXPECT_EQ(at(1'700.0, 4).receiving, std::vector<std::string> { "Keys" });
    EXPECT_EQ(at(1'800.0, 4).status, "Hardware MIDI destinations: Keys");
    // A new event starts the window again.
    EXPECT_EQ(at(1'900.0, 5).receiving, std::vector<std::string> { "Keys" });
    EXPECT_EQ(seen.at("a").events, 5u);
    EXPECT_EQ(seen.at("a").changedAt, 1'900.0);
    // A count of nought never receives.
    std::map<std::string, MidiActivity> fresh;
    EXPECT_TRUE(
        midiStatusTexts(song, { live("a", true, 0) }, routes, connected, fresh, 0.0).receiving.empty());

    // With track names the hint lists them after an arrow. With none it falls back to the shortcut
    // line.
    EXPECT_EQ(midiKeyHintText({ "Keys", "Bass" }), "MIDI input \xE2\x86\x92 Keys, Bass");
    EXPECT_EQ(midiKeyHintText({}), "F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

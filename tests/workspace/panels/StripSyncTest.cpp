// What the mixer's strips and send controls show after a sync on a headless Workspace: level
// texts and fader ranges, the controls a locked section disables, kind texts, send labels, the
// record arm of a split kit and its parts, and the listening solo of buses and returns.

#include "workspace/panels/mixer/Mixer.h"

#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/DrumKitParts.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using StripSyncTest = tests::WorkspaceTest;
using Strip = Workspace::Mixer::Strip;

// Builds each test's starting song. Automation, routing nodes, sends and output targets are
// cleared, so the mixer starts with only the tracks, a bus named "Drums" and a return named
// "Hall". Track 0 is then selected and the mixer rebuilt. The tests call rebuild again after every
// edit before reading any strip.
struct StripFixture
{
    StripFixture()
    {
        workspace.ensureAudioOutput();
        workspace.edit(
            [this](Song& song)
            {
                song.automationLanes.clear();
                song.routingNodes.clear();
                for (Track& track : song.tracks)
                {
                    track.sends.clear();
                    track.outputTarget.clear();
                }
                // The second argument picks the node kind: 0 gives the strip whose kind text is
                // checked as "BUS", and 1 gives the one checked as "RETURN".
                busId = addRoutingNode(song, 0, "Drums");
                returnId = addRoutingNode(song, 1, "Hall");
            });
        workspace.selectTrack(0);
        mixer().rebuild();
    }

    Workspace::Mixer& mixer() { return *workspace.mixer; }
    const Song& song() const { return workspace.documentSession.song(); }
    // Looks up a strip by its channelId in the mixer's strip list. It throws rather than returning
    // a dangling reference, so a missing strip fails the test loudly. The master is reached only
    // through master() and has an empty channelId.
    Strip& strip(const std::string& id)
    {
        for (const auto& strip : mixer().stripList())
            if (strip->channelId == id)
                return *strip;
        throw std::logic_error("no strip " + id);
    }
    // Uses at(), so an index past the song's tracks throws std::out_of_range instead of reading
    // past the vector.
    Strip& track(std::size_t index) { return strip(song().tracks.at(index).id); }

    Workspace workspace { true };
    std::string busId;
    std::string returnId;
};

// Builds a lane that the tests treat as a Read lane. Its id joins the target id and the enum's
// integer value, so two lanes for the same target and kind would share an id. With withPoint it
// holds one point at 0.5. Without points it holds none, and such a lane drives nothing.
AutomationLane readLane(const std::string& target, AutomationTarget kind, bool withPoint)
{
    AutomationLane lane;
    lane.id = "lane-" + target + "-" + std::to_string(static_cast<int>(kind));
    lane.targetId = target;
    lane.target = kind;
    if (withPoint)
    {
        AutomationPoint point;
        point.value = 0.5;
        lane.points = { point };
    }
    return lane;
}

TEST_F(StripSyncTest, LevelTextsAndFaderRangesFollowTheChannelAndItsReadLanes)
{
    StripFixture f;
    const std::string first = f.song().tracks[0].id;
    const std::string second = f.song().tracks[1].id;
    f.workspace.edit(
        [&](Song& song)
        {
            // A gain of 0 is shown as the floor text "-100.0 dB" rather than minus infinity.
            song.tracks[0].gain = 0.0f;
            song.tracks[1].gain = 1.0f;
            // A linear gain of 2.0 is 20·log10(2) ≈ 6.02 dB, shown as "6.0 dB". The bus fader tops
            // out at 2.0 while the track faders top out at 1.0.
            song.findRoutingNode(f.busId)->gain = 2.0f;
            // A Read lane without points drives nothing.
            song.automationLanes.push_back(readLane(first, AutomationTarget::volume, false));
        });
    f.mixer().rebuild();

    struct Case
    {
        std::string id;
        const char* level;
        double top;
        bool faderEnabled;
    };
    // Every case expects an enabled fader: the point-less lane on the first track must not lock
    // it.
    for (const Case& c : { Case { first, "-100.0 dB", 1.0, true }, Case { second, "0.0 dB", 1.0, true },
                           Case { f.busId, "6.0 dB", 2.0, true } })
    {
        Strip& strip = f.strip(c.id);
        EXPECT_EQ(strip.levelLabel.getText(), c.level) << c.id;
        EXPECT_EQ(strip.fader.getMaximum(), c.top) << c.id;
        EXPECT_EQ(strip.fader.isEnabled(), c.faderEnabled) << c.id;
    }

    // A Read volume lane with a point widens the track's fader to 0-2 and locks it.
    f.workspace.edit([&](Song& song)
                     { song.automationLanes.push_back(readLane(second, AutomationTarget::volume, true)); });
    f.mixer().rebuild();
    // The lane now has a point, so the second track's volume is driven. The fader top becomes 2.0
    // and the fader is disabled, while pan stays editable because only volume is automated.
    EXPECT_EQ(f.strip(second).fader.getMaximum(), 2.0);
    EXPECT_FALSE(f.strip(second).fader.isEnabled());
    EXPECT_TRUE(f.strip(second).pan.isEnabled());
    // The first track still has only its empty lane, so its range stays 0-1.
    EXPECT_EQ(f.strip(first).fader.getMaximum(), 1.0);
}

TEST_F(StripSyncTest, ALockedSectionDisablesEveryStripsMixAndInsertControls)
{
    StripFixture f;
    f.workspace.edit(
        [&](Song& song)
        {
            // One plugin state is pushed twice under different slot ids, giving the first track
            // and the bus one insert each.
            PluginState effect = stockEffectPluginState("eq", {});
            effect.id = "slot-eq";
            effect.name = "Warm EQ";
            song.tracks[0].effects.push_back(effect);
            effect.id = "slot-bus-eq";
            song.findRoutingNode(f.busId)->effects.push_back(effect);
        });
    f.mixer().rebuild();
    // Checked before the lock, so the later disabled state can only come from the locked section
    // and not from a missing or inert button.
    ASSERT_EQ(f.track(0).insertButtons.size(), 1u);
    EXPECT_TRUE(f.track(0).insertButtons[0]->isEnabled());

    f.workspace.edit(
        [](Song& song)
        {
            // The locked section covers bars 0-4. The checks below expect it to disable
            // song-changing controls on every strip, not only on the tracks.
            Section section;
            section.id = "verse";
            section.startBar = 0;
            section.bars = 4;
            section.locked = true;
            song.sections.push_back(section);
        });
    f.mixer().rebuild();
    std::vector<Strip*> strips;
    for (const auto& strip : f.mixer().stripList())
        strips.push_back(strip.get());
    // The master is not in stripList, so it is appended to be checked as well.
    strips.push_back(f.mixer().master());
    for (Strip* strip : strips)
    {
        const std::string id = strip->channelId.empty() ? "master" : strip->channelId;
        EXPECT_FALSE(strip->fader.isEnabled()) << id;
        EXPECT_FALSE(strip->pan.isEnabled()) << id;
        EXPECT_FALSE(strip->muteButton.isEnabled()) << id;
        // The check passes if the instrument switch is either disabled or hidden.
        EXPECT_FALSE(strip->instrumentSwitch.isEnabled() && strip->instrumentSwitch.isVisible()) << id;
        for (const auto& button : strip->insertButtons)
            EXPECT_FALSE(button->isEnabled()) << id;
        for (const auto& toggle : strip->insertSwitches)
            EXPECT_FALSE(toggle->isEnabled()) << id;
        // Only the bus and the return keep an enabled solo. Track solos and the master's solo are
        // disabled here.
        const bool listening = id == f.busId || id == f.returnId;
        // A listening solo is not part of the song, so a lock leaves it alone.
        EXPECT_EQ(strip->soloButton.isEnabled(), listening) << id;
    }
}

TEST_F(StripSyncTest, KindTextsAndSendLabelsNameTheChannelAndTheSendsState)
{
    StripFixture f;
    const std::string source = f.song().tracks[0].id;
    f.workspace.edit(
        [&](Song& song)
        {
            song.tracks[0].trackKind = 0;
            // The zero-based MIDI channel 9 is shown one-based as "MIDI CHANNEL 10".
            song.tracks[0].midiChannel = 9;
            // An empty target is labelled "Master", and false/false gives the "Post" form with no
            // "SC" prefix. The next send, with true/true, is labelled "SC: Drums" and "Pre".
            addSend(song, source, "", 0.5f, false, false);
            const std::string sidechain = addSend(song, source, f.busId, 0.5f, true, true);
            // Disabling the sidechain send adds "Off" to its label.
            for (Send& send : song.tracks[0].sends)
                if (send.id == sidechain)
                    send.enabled = false;
            AutomationLane lane = readLane(source, AutomationTarget::sendLevel, true);
            // Pointing the lane's parameterId at the sidechain send adds "Read" to that send's
            // label and disables its slider.
            lane.parameterId = sidechain;
            song.automationLanes.push_back(lane);
        });
    f.mixer().rebuild();
    EXPECT_EQ(f.track(0).kindLabel.getText(), "MIDI CHANNEL 10");
    EXPECT_EQ(f.strip(f.busId).kindLabel.getText(), "BUS");
    EXPECT_EQ(f.strip(f.returnId).kindLabel.getText(), "RETURN");
    EXPECT_EQ(f.mixer().master()->kindLabel.getText(), "STEREO OUTPUT");

    std::vector<juce::String> labels;
    for (const auto& control : f.mixer().sendList())
        labels.push_back(control->label.getText());
    // Labels follow the send order, and their fields are joined by the same two-byte UTF-8
    // separator.
    EXPECT_EQ(labels, (std::vector<juce::String> { juce::String::fromUTF8("Master \xc2\xb7 Post"),
                                                   juce::String::fromUTF8("SC: Drums \xc2\xb7 Pre \xc2\xb7 "
                                                                          "Off \xc2\xb7 Read") }));
    EXPECT_FALSE(f.mixer().sendList()[1]->slider.isEnabled()) << "Read automation drives the send";
    EXPECT_TRUE(f.mixer().sendList()[0]->slider.isEnabled());
}

TEST_F(StripSyncTest, ASplitKitsOwnTrackCannotBeArmedButItsDrumPartsCan)
{
    StripFixture f;
    const std::string kitId = f.song().tracks[0].id;
    std::vector<std::string> parts;
    f.workspace.edit(
        [&](Song& song)
        {
            // Turns track 0 into a sample kit before it is split. splitDrumKitParts returns the
            // ids of the new part tracks, one per chosen pad note (36 and 38).
            tests::makeSampleKitTrack(song.tracks[0]);
            DrumKitSplitOptions options;
            options.padNotes = { 36, 38 };
            parts = splitDrumKitParts(song, kitId, options);
        });
    f.mixer().rebuild();
    // Checked before parts.front() is used below, so an empty split fails here instead of reading
    // an empty vector.
    ASSERT_FALSE(parts.empty());

    Strip& kit = f.strip(kitId);
    EXPECT_TRUE(kit.recordArm.isVisible());
    EXPECT_FALSE(kit.recordArm.isEnabled());
    EXPECT_EQ(kit.recordArm.getTooltip(),
              "Record on a named drum part or an editable instrument/audio track.");
    // The accessible name is built from the strip's own name text, so renaming a track changes it
    // too.
    EXPECT_EQ(kit.recordArm.getName(), "Record arm: " + kit.nameLabel.getText());
    EXPECT_EQ(kit.recordArm.getDescription(), "Not armed");

    Strip& part = f.strip(parts.front());
    EXPECT_TRUE(part.recordArm.isEnabled());
    EXPECT_EQ(part.recordArm.getTooltip(),
              "Arm this track for the main Record button. Other armed tracks remain armed.");
    // The monitor button shows the same text the workspace reports for that track's monitoring.
    EXPECT_EQ(part.monitorButton.getButtonText(), f.workspace.trackMonitorLabel(parts.front()));
    EXPECT_EQ(part.monitorButton.getTooltip(),
              "Choose a MIDI input device, incoming channel and Auto / On / Off monitoring. Hardware routes "
              "work with the Live keyboard closed.");

    // Buses, returns and the master neither arm nor choose an input.
    for (Strip* other : { &f.strip(f.busId), f.mixer().master() })
    {
        EXPECT_FALSE(other->recordArm.isVisible());
        EXPECT_FALSE(other->monitorButton.isVisible());
    }
    // A locked track says so.
    f.workspace.edit([&](Song& song) { song.findTrack(parts.front())->locked = true; });
    f.mixer().rebuild();
    EXPECT_EQ(f.strip(parts.front()).recordArm.getTooltip(), "Unlock this track before recording.");
}

TEST_F(StripSyncTest, BusAndReturnStripsSoloForListeningWhileTheMasterCannotSolo)
{
    StripFixture f;
    Strip& bus = f.strip(f.busId);
    // Buses and returns spell out "Solo", while track strips show "S".
    EXPECT_EQ(bus.soloButton.getButtonText(), "Solo");
    EXPECT_EQ(bus.soloButton.getName(), "Solo audition: Drums");
    EXPECT_EQ(bus.soloButton.getTooltip(),
              "Solo this bus or return for listening. Temporary: not saved or included in exports.");
    EXPECT_EQ(bus.soloButton.getDescription(), bus.soloButton.getTooltip());
    EXPECT_TRUE(bus.soloButton.isEnabled());
    EXPECT_EQ(f.track(0).soloButton.getButtonText(), "S");
    EXPECT_EQ(f.track(0).soloButton.getTooltip(), "Solo track");
    EXPECT_FALSE(f.mixer().master()->soloButton.isEnabled());

    // A click solos the bus in the engine only; the master then says a solo audition is on.
    const std::uint64_t revision = f.workspace.documentSession.revision();
    bus.soloButton.triggerClick();
    // Runs the message loop for up to 20 ms so that work posted by the click reaches the mixer
    // before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Looked up again rather than reusing bus, so the checks read the strip that is shown after
    // the refresh.
    Strip& shown = f.strip(f.busId);
    EXPECT_TRUE(shown.soloButton.getToggleState());
    EXPECT_TRUE(f.workspace.isRoutingSoloed(f.busId));
    EXPECT_TRUE(f.mixer().master()->soloStatusLabel.isVisible());
    // While a solo audition is on, the master shows the solo status label in place of its
    // instrument button.
    EXPECT_FALSE(f.mixer().master()->instrumentButton.isVisible());
    EXPECT_EQ(f.workspace.documentSession.revision(), revision);

    // Nothing can be toggled while a job runs.
    f.workspace.jobRunning = true;
    f.mixer().rebuild();
    EXPECT_FALSE(f.strip(f.busId).soloButton.isEnabled());
    f.workspace.jobRunning = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

#pragma once

// A headless Workspace showing Steps on a drum pattern, for the tests of the Steps controls,
// commands, menus and drops: the songs they start from and the small edits they make outside
// Steps, as another editor would.

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

// One "Drums" track playing the Drum Synth with an empty four-bar pattern "Drums 1" placed at 0
// by the clip "clip-drums", and an audio track after it.
inline Song stepsDrumSong()
{
    Song song = makeDefaultSong("Untitled project", ProjectSettings {});
    Track& drums = song.tracks.front();
    drums.name = "Drums";
    drums.sampler.reset();
    drums.instrument = makeBuiltinInstrumentState("drumsynth", "");
    song.explicitEndTick = 15'360;
    Track audio;
    audio.id = "audio-1";
    audio.name = "Audio 1";
    audio.trackKind = 1;
    song.tracks.push_back(std::move(audio));
    return song;
}

// The same with a sample drum kit (pads 36 "Kick", 38 "Snare", 42 "Hat") instead of the synth.
inline Song stepsSampleKitSong()
{
    Song song = stepsDrumSong();
    Track& kit = song.tracks.front();
    kit.instrument.reset();
    SamplerState sampler;
    sampler.type = 1;
    for (const auto& [note, name] :
         { std::pair { 36, "Kick" }, std::pair { 38, "Snare" }, std::pair { 42, "Hat" } })
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = name;
        sampler.pads.push_back(pad);
    }
    kit.sampler = std::move(sampler);
    return song;
}

class StepsFixture : public WorkspaceTest
{
protected:
    void SetUp() override { open(stepsDrumSong()); }

    void open(Song song)
    {
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.selectedTrackIndex = 0;
        workspace.selectedClipId.clear();
        workspace.refresh();
        rack().setSize(1'000, 520);
        rack().rebuild();
    }

    [[nodiscard]] desktop::Workspace::ChannelRack& rack() { return *workspace.channelRack; }
    [[nodiscard]] const MidiPattern& pattern() { return *workspace.pianoRoll->focusedPattern(); }
    [[nodiscard]] std::vector<Note> notes() { return { pattern().notes.begin(), pattern().notes.end() }; }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    [[nodiscard]] std::string hint() { return rack().hintLabel.getText().toStdString(); }
    [[nodiscard]] std::size_t undoSteps() const { return workspace.documentSession.undoStepCount(); }
    [[nodiscard]] const Track& track(std::size_t index)
    {
        return workspace.documentSession.song().tracks[index];
    }

    // Replaces the focused pattern's notes (and length) outside Steps, as another editor would.
    void setNotes(std::vector<Note> content, std::int64_t length = -1)
    {
        Song song = workspace.documentSession.song();
        replacePatternContent(song, pattern().id, pattern().revision, std::move(content), {}, length);
        expandPatternPlacements(song);
        commit(std::move(song));
    }

    void changeSong(const std::function<void(Song&)>& change)
    {
        Song song = workspace.documentSession.song();
        change(song);
        commit(std::move(song));
    }

    void commit(Song song)
    {
        workspace.documentSession.commitEdit(std::move(song),
                                             workspace.documentSession.captureEditContext({}, false), "");
        workspace.refresh();
        rack().rebuild();
    }

    static Note hit(std::int64_t start, std::int32_t pitch, std::int32_t velocity, bool locked = false)
    {
        Note made;
        made.start = start;
        made.length = 240;
        made.pitch = pitch;
        made.velocity = velocity;
        made.locked = locked;
        return made;
    }

    // Runs the posted answers of prompts and menus.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(10); }

    desktop::Workspace workspace { true };
};

} // namespace quillvane::tests

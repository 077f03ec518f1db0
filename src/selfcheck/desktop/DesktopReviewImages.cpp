/*
 * Renders a fixed series of review screenshots of the Workspace into the folder that
 * reviewImageFolder returns, and writes none when that folder is empty. A review song built here
 * is opened first. Images are then taken at three window sizes, choosing a panel and a selected
 * track for each, followed by the Steps focus view, a 64-bar copy of the song and the Home page.
 * Size, layout preset, selection and Steps view carry over from one shot to the next, so the order
 * of the calls decides what each image shows. Each shot waits for the Workspace job before
 * writing.
 */
#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/steps/ChannelRack.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/generators/ProjectTemplates.h"
#include "document/mixer/AutomationEdits.h"
#include "document/patterns/PatternExpansion.h"
#include "instruments/StarterSamplers.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// There are 3840 ticks per bar, so sixty-four bars are 245,760 ticks.
constexpr std::int64_t barTicks = 3840;
constexpr std::int64_t sixtyFourBars = 64 * barTicks;
constexpr const char* imageFailure = "Could not write a UI review image.";
constexpr const char* compactImageFailure = "Could not write compact workspace review image.";

// Panel indices of the Workspace's editor dock.
constexpr int reviewPianoPanel = 1;
// Only the sound and audio panels open with the editor expanded (see writeWorkspaceReviewImage).
constexpr int soundPanel = 2;
constexpr int mixerPanel = 3;
constexpr int audioPanel = 4;
constexpr int stepsPanel = 5;
constexpr int automationPanel = 6;

// A mono percussive loop: two seconds at 48 kHz, a decaying tone every quarter second.
std::shared_ptr<AudioAsset> shakerLoop()
{
    // 96,000 samples are two seconds at 48,000 Hz. The phase restarts every 12,000 samples, so the
    // envelope exp(-16 * phase) falls from 1 to about 1.1e-7 in each period. The peak stays under
    // 18,000, inside the int16 range, and trunc rounds toward zero.
    std::vector<std::int16_t> samples(96'000);
    for (std::size_t n = 0; n < samples.size(); ++n)
    {
        const double phase = static_cast<double>(n % 12'000) / 12'000.0;
        const double value = std::exp(-16.0 * phase) * std::sin(0.173 * static_cast<double>(n)) * 18'000.0;
        samples[n] = static_cast<std::int16_t>(std::trunc(value));
    }
    return makeAudioAssetFromPcm16("Shaker loop", 48'000, 1, std::move(samples));
}

// The "house" demo with two sections, two markers, every track's first clip repeated at bar 5,
// an audio loop track, a volume lane on track 2 and the starter 808 kit on track 1.
Song reviewSong(int& audioTrackIndex)
{
    // The sections are replaced outright. The marker colours are given as packed hexadecimal
    // literals.
    Song song = songFromTemplate("house", true, "");
    song.sections = { Section { "groove", "Groove", 1, 0, 4, 0.6f, false, -1, 0 },
                      Section { "lift", "Lift", 3, 4, 4, 0.6f, false, -1, 0 } };
    song.markers = { Marker { "intro", "Intro", 0, 0xD8A164 },
                     Marker { "lift-marker", "Lift", 4 * barTicks, 0x72BAA9 } };
    // Copies each track's first MIDI clip to 4 * 3840 = 15,360 ticks. Tracks without a MIDI clip
    // are skipped. The audio track is added after this loop, so it gets no copy.
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
        if (!song.tracks[t].midiClips.empty())
            (void)moveOrCopyMidiClip(song, { song.tracks[t].id, song.tracks[t].midiClips[0].id },
                                     4 * barTicks, true, -1);
    // The new track's index goes back to the caller through the reference, so the audio panel shot
    // can select it.
    audioTrackIndex = addAudioTrack(song, "Shaker loop · stereo");
    (void)addAudioClip(song, audioTrackIndex, shakerLoop(), 0, 0, 0);
    // Guards tracks[2] for the lane below, and tracks[1] for the sampler.
    expect(song.tracks.size() > 2, "The review song has too few tracks.");
    const std::string lane = addAutomationLane(song, song.tracks[2].id, AutomationTarget::volume, "", "", 0);
    // The volume points sit at bars 0, 2, 4 and 7: ticks 0, 7,680, 15,360 and 26,880.
    replaceAutomationPoints(song, lane, 0,
                            { AutomationPoint { 0, 0.3, AutomationCurve::linear, {} },
                              AutomationPoint { 2 * barTicks, 0.8, AutomationCurve::smooth, {} },
                              AutomationPoint { 4 * barTicks, 0.5, AutomationCurve::linear, {} },
                              AutomationPoint { 7 * barTicks, 1.0, AutomationCurve::linear, {} } });
    // Resetting the instrument leaves the starter 808 sampler as track 1's sound.
    song.tracks[1].instrument.reset();
    song.tracks[1].sampler = starter808Sampler();
    return song;
}

// The current song stretched to 64 bars: its first pattern's notes repeated every pattern
// length up to bar 64, the pattern, the arrangement and track 0's first clip 64 bars long.
Song sixtyFourBarSong(const Song& current)
{
    Song song = current;
    expect(!song.patterns.empty(), "The review song has no pattern.");
    MidiPattern& pattern = song.patterns[0];
    const std::vector<Note> original(pattern.notes.begin(), pattern.notes.end());
    // Copies of the original notes are laid at each multiple of the pattern length. With length
    // 3840, the last offset is 241,920. A note at 3000 lasting 960 would then end at 245,880, past
    // 245,760, so it is dropped. A zero length skips the loop rather than spinning forever.
    for (std::int64_t offset = pattern.length; pattern.length > 0 && offset < sixtyFourBars;
         offset += pattern.length)
        for (Note note : original)
        {
            note.start += offset;
            // Clearing the id keeps each copy from sharing its source note's id.
            note.id.clear();
            if (note.start + note.length <= sixtyFourBars)
                pattern.notes.push_back(note);
        }
    // The length is set only after the loop, because the loop steps by the old length.
    pattern.length = sixtyFourBars;
    song.arrangementBars = 64;
    song.explicitEndTick = sixtyFourBars;
    if (!song.tracks.empty() && !song.tracks[0].midiClips.empty())
        song.tracks[0].midiClips[0].length = sixtyFourBars;
    // Pattern placements are re-expanded after the pattern and clip lengths change.
    expandPatternPlacements(song);
    return song;
}

void writeWorkspaceReviewImage(Workspace& workspace, const std::filesystem::path& folder, int panel,
                               int track, const std::string& file)
{
    // The editor is expanded only for the sound and audio panels, and the button text is kept in
    // step with that state.
    workspace.editorExpanded = panel == soundPanel || panel == audioPanel;
    workspace.focusEditorButton.setButtonText(workspace.editorExpanded ? "Collapse" : "Expand");
    workspace.selectTrack(track);
    workspace.setEditorPanel(panel);
    // Waits for any job that selecting the track or panel started, so the image shows the finished
    // state.
    waitForWorkspaceJob(workspace);
    writeReviewImage(workspace, folder / file, imageFailure);
}

void writeCompactReviewImage(Workspace& workspace, const std::filesystem::path& folder,
                             const std::string& file)
{
    waitForWorkspaceJob(workspace);
    writeReviewImage(workspace, folder / file, compactImageFailure);
}

// Does nothing when there is no Channel Rack. The synchronous notification applies the bar count
// before returning.
void chooseStepsView(Workspace& workspace, int bars)
{
    if (workspace.channelRack != nullptr)
        workspace.channelRack->viewChooser.setSelectedId(bars, juce::sendNotificationSync);
}

juce::Component* childNamed(juce::Component& parent, const juce::String& name)
{
    // Searches depth-first and returns the first component whose name matches, or null if none
    // does.
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = childNamed(*child, name))
            return found;
    }
    return nullptr;
}

void openReviewSong(Workspace& workspace, Song song)
{
    // Opens with no file path. The refresh and the wait make the new song visible before any shot.
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    waitForWorkspaceJob(workspace);
}

} // namespace

void writeDesktopReviewImages(Workspace& workspace)
{
    const std::filesystem::path folder =
        reviewImageFolder("Cannot create the requested UI review directory.");
    // An empty folder means no review images were requested, so nothing is opened or resized.
    if (folder.empty())
        return;
    int audioTrack = 0;
    openReviewSong(workspace, reviewSong(audioTrack));
    workspace.resetView();
    workspace.editorExpanded = false;
    workspace.selectedClipId.clear();
    workspace.setSize(1600, 928);

    // The first pass runs at 1600x928. Every later shot inherits the selection and Steps view left
    // here.
    writeWorkspaceReviewImage(workspace, folder, reviewPianoPanel, 2, "windows-piano.png");
    writeWorkspaceReviewImage(workspace, folder, mixerPanel, 2, "windows-mixer.png");
    chooseStepsView(workspace, 4);
    writeWorkspaceReviewImage(workspace, folder, stepsPanel, 0, "windows-steps.png");
    writeWorkspaceReviewImage(workspace, folder, audioPanel, audioTrack, "windows-audio.png");
    writeWorkspaceReviewImage(workspace, folder, automationPanel, 2, "windows-automation.png");
    writeWorkspaceReviewImage(workspace, folder, soundPanel, 1, "windows-sampler.png");

    workspace.setSize(1280, 680);
    writeWorkspaceReviewImage(workspace, folder, stepsPanel, 0, "windows-steps-compact.png");
    writeWorkspaceReviewImage(workspace, folder, reviewPianoPanel, 2, "windows-piano-compact.png");

    // Layout presets 3 and 1 are passed unchanged. The timeline shot after preset 1 keeps the
    // track and panel from the previous shot.
    workspace.setSize(960, 600);
    workspace.applyLayoutPreset(3);
    writeWorkspaceReviewImage(workspace, folder, stepsPanel, 0, "windows-steps-small.png");
    writeWorkspaceReviewImage(workspace, folder, reviewPianoPanel, 2, "windows-piano-small.png");
    workspace.applyLayoutPreset(1);
    writeCompactReviewImage(workspace, folder, "windows-timeline-small.png");

    workspace.selectTrack(0);
    workspace.setEditorPanel(stepsPanel);
    // The button is found by its component name, and the click is skipped when the rack or the
    // button is missing.
    if (workspace.channelRack != nullptr)
        if (auto* focus = dynamic_cast<juce::Button*>(childNamed(*workspace.channelRack, "Focus Steps")))
            focus->triggerClick();
    writeCompactReviewImage(workspace, folder, "windows-steps-focus.png");

    // The 64-bar copy is built from the song that is open now, which is the review song.
    openReviewSong(workspace, sixtyFourBarSong(workspace.documentSession.song()));
    const Track& first = workspace.documentSession.song().tracks.at(0);
    // Selects track 0's first clip, if it has one, before the 64-bar Steps view is chosen.
    if (!first.midiClips.empty())
        workspace.selectTimelineClip(0, first.midiClips[0].id, false);
    chooseStepsView(workspace, 64);
    writeCompactReviewImage(workspace, folder, "windows-steps-64-bars.png");

    // Home is shown last and stays visible once the function returns.
    workspace.showStartPage(true);
    writeCompactReviewImage(workspace, folder, "windows-home.png");
}

} // namespace quillvane::desktop

/*
 * Draws the whole arrangement squeezed into the component's width, with one horizontal row per
 * track and a filled bar for each MIDI or audio clip. It also turns a click into a transport seek
 * and a timeline scroll. Both paint and mouseDown scale ticks against arrangementEndTick of the
 * current song.
 */
#include "workspace/timeline/ArrangementOverview.h"

#include "workspace/timeline/TempoGraphRules.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <array>

namespace quillvane::desktop
{
namespace
{

// The colours repeat by track index, so the track at index 8 gets the same colour as the track at
// index 0.
constexpr std::array<juce::uint32, 8> trackColours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                     0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

} // namespace

Workspace::ArrangementOverview::ArrangementOverview(Workspace& owner)
    : workspace(owner)
{
}

void Workspace::ArrangementOverview::mouseDown(const juce::MouseEvent& event)
{
    // A zero-width component has no x to map a click to. A click while editing is not allowed
    // leaves both the playhead and the view unchanged.
    if (!workspace.editingAllowed() || getWidth() <= 0)
        return;
    const std::int64_t tick =
        overviewTickAt(static_cast<double>(event.position.x), static_cast<double>(getWidth()),
                       arrangementEndTick(workspace.documentSession.song()));
    workspace.attempt(
        [this, tick]
        {
            // Pattern playback is switched off and the transport is prepared before the seek, in
            // that order, inside the same attempt.
            workspace.setPatternPlayback(false);
            workspace.prepareTransport();
            workspace.engine.seek(secondsAtTick(workspace.documentSession.song(), tick));
        });
    // Centres the clicked tick in the timeline viewport at the timeline's current zoom and keeps
    // the vertical scroll position.
    auto& viewport = workspace.timelineViewport;
    viewport.setViewPosition(
        centredScrollX(tick, static_cast<double>(workspace.timeline->pixelsPerTick), viewport.getWidth()),
        viewport.getViewPositionY());
}

void Workspace::ArrangementOverview::paint(juce::Graphics& g)
{
    g.fillAll(desktopWindowBackground);
    const Song& song = workspace.documentSession.song();
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    // With no tracks the divisor is 1, so the full height is one empty row. For example, 4 tracks
    // on 60 px give 15 px rows and 14 px bars, which leaves a 1 px gap between rows.
    const float rowHeight = height / static_cast<float>(std::max<std::size_t>(song.tracks.size(), 1));
    const float barHeight = std::max(rowHeight - 1.0f, 1.0f);
    // Pixels per tick. The arrangement end is floored at 1 so that an empty arrangement never
    // divides by zero.
    const double scale =
        static_cast<double>(width) / static_cast<double>(std::max<std::int64_t>(arrangementEndTick(song), 1));
    const auto bar = [&](std::int64_t start, std::int64_t end, float top)
    {
        const auto x = static_cast<float>(static_cast<double>(start) * scale);
        const auto w = static_cast<float>(static_cast<double>(end - start) * scale);
        // Every bar is at least one pixel wide. At a scale of 0.01, a 40-tick clip would be 0.4 px
        // wide and is drawn as 1 px instead.
        g.fillRect(x, top, std::max(w, 1.0f), barHeight);
    };
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        const Track& track = song.tracks[i];
        const float top = static_cast<float>(i) * rowHeight;
        g.setColour(juce::Colour(trackColours[i % trackColours.size()]));
        for (const MidiClip& clip : track.midiClips)
            bar(clip.start, clip.start + clip.length, top);
        // An audio clip's end comes from audioClipEndTick on the song and the clip, not from a
        // stored length.
        for (const AudioClip& clip : track.audioClips)
            bar(clip.start, audioClipEndTick(song, clip), top);
    }
    // The border is drawn after the bars so that it lies on top of them.
    g.setColour(desktopTextColour.withAlpha(0.6f));
    g.drawRect(getLocalBounds(), 1);
}

} // namespace quillvane::desktop

// What the timeline shows while the pointer moves over it without a button held: the cursor
// and the hover help, and the hit tests behind them (clip edges, clips, fade handles) that the
// gestures use too.

#include "workspace/core/Workspace.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/ClipGestureRules.h"
#include "workspace/timeline/EditingCursors.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/workflow/FadeEdits.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quillvane::desktop
{
namespace
{

// Handles the pointer moving over the timeline, plus the hit tests that hover and the gestures
// share. mouseMove records hoverX and hoverY, resets the tooltip and cursor, then tries a clip
// edge first unless the height handle or the automation overlay is under the pointer. It then
// tries the height handle, the overlay, the area past the song's end, fade handles and the clip
// body, each able to set the cursor and tooltip. clipEdgeAt and clipAt map pixels to ticks by
// pixelsPerTick and scan each clip list from the back, audio before MIDI. previewAudioClip applies
// a fade drag in progress to a clip, so the status line can show the result before it is
// committed.
const Track* trackOf(const Song& song, int trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(trackIndex)];
}

} // namespace

// Keyboard focus lets Esc and the tool keys reach keyPressed.
Workspace::Timeline::Timeline(Workspace& workspace)
    : owner(workspace)
{
    setWantsKeyboardFocus(true);
    resetHoverHelp();
    initializeTakeControls();
}

// Restores the name and tooltip that the hover branches override.
void Workspace::Timeline::resetHoverHelp()
{
    setName("Arrangement");
    setTooltip(
        toJuceString("Shift/Ctrl-click adds clips across tracks; drag empty space to select. Right-click to "
                     "bounce or export. Ctrl-drag copies. Use 1\xe2\x80\x93"
                     "0 for tools. Click the ruler to seek."));
}

// Edges are offered only for tools 1, 2 and 6, below the ruler, and on unlocked tracks outside the
// automation overlay.
std::optional<Workspace::Timeline::ClipEdgeHit> Workspace::Timeline::clipEdgeAt(float x, float y) const
{
    const int tool = owner.timelineTool;
    if (!owner.editingAllowed() || (tool != 1 && tool != 2 && tool != 6) || !(y >= timelineRulerBand) ||
        !(pixelsPerTick > 0.0f))
        return std::nullopt;
    const Song& song = owner.documentSession.song();
    const int trackIndex = rowLayout.trackIndexAt(static_cast<int>(y), true);
    const Track* track = trackOf(song, trackIndex);
    if (track == nullptr || track->locked || automationOverlayBounds().toFloat().contains(x, y))
        return std::nullopt;
    const int rowY = trackRowY(trackIndex);
    const auto scale = static_cast<double>(pixelsPerTick);
    // examine has three outcomes: an outer nullopt means the point is not near this clip, so
    // scanning goes on. An empty inner value means the point is inside the clip body, away from an
    // edge, so scanning stops with no edge. A hit means the point is within 6 px of an edge of an
    // unlocked clip. Example: for a clip spanning 100–400 px, x 103 hits the start edge, x 250
    // stops the scan and x 410 goes on scanning.
    const auto examine = [&](const std::string& id, std::int64_t start, std::int64_t end, bool locked,
                             bool audio) -> std::optional<std::optional<ClipEdgeHit>>
    {
        const double s = static_cast<double>(start) * scale;
        const double e = static_cast<double>(end) * scale;
        // Clips with zero or negative width are skipped.
        if (!(s < e) || x < s - 6.0 || x > e + 6.0)
            return std::nullopt;
        const double toStart = std::abs(x - s);
        const double toEnd = std::abs(x - e);
        if (std::min(toStart, toEnd) <= 6.0 && !locked)
            return ClipEdgeHit { id, start, end - start, toEnd >= toStart, audio };
        if (s <= x && x <= e)
            return std::optional<ClipEdgeHit> {};
        return std::nullopt;
    };
    for (auto it = track->audioClips.rbegin(); it != track->audioClips.rend(); ++it)
    {
        // With the Select tool, a fade handle under the pointer blocks any edge, so the press goes
        // to the handle instead.
        if (tool == 1 && audioClipFadeHandles(song, *it, pixelsPerTick, rowY + 2, rowLayout.rowHeight - 5)
                             .hitTest(x, y)
                             .hit)
            return std::nullopt;
        if (auto found = examine(it->id, it->start, audioClipEndTick(song, *it), it->locked, true))
            return *found;
    }
    // MIDI clips are examined only when no audio clip claimed the point.
    for (auto it = track->midiClips.rbegin(); it != track->midiClips.rend(); ++it)
        if (auto found = examine(it->id, it->start, it->start + it->length, it->locked, false))
            return *found;
    return std::nullopt;
}

std::optional<Workspace::Timeline::ClipHit> Workspace::Timeline::clipAt(float x, float y) const
{
    if (!(pixelsPerTick > 0.0f))
        return std::nullopt;
    const Song& song = owner.documentSession.song();
    const Track* track = trackOf(song, rowLayout.trackIndexAt(static_cast<int>(y), true));
    if (track == nullptr || automationOverlayBounds().toFloat().contains(x, y))
        return std::nullopt;
    const double tick = static_cast<double>(x) / static_cast<double>(pixelsPerTick);
    for (auto it = track->audioClips.rbegin(); it != track->audioClips.rend(); ++it)
        if (static_cast<double>(it->start) <= tick && tick < static_cast<double>(audioClipEndTick(song, *it)))
            return ClipHit { true, it->locked || track->locked };
    for (auto it = track->midiClips.rbegin(); it != track->midiClips.rend(); ++it)
        if (static_cast<double>(it->start) <= tick && tick < static_cast<double>(it->start + it->length))
            return ClipHit { false, it->locked || track->locked };
    return std::nullopt;
}

AudioClip Workspace::Timeline::previewAudioClip(const AudioClip& clip) const
{
    // Returns the clip unchanged unless it is the one being faded in a current gesture. The length
    // is computed from the snapshot taken at the press, the same way the fade commit computes it.
    if (gestureKind != 3 || gestureClipId != clip.id || !gestureClip || !gestureCurrent() ||
        !(pixelsPerTick > 0.0f))
        return clip;
    AudioClip preview = clip;
    const auto scale = static_cast<double>(pixelsPerTick);
    const double length = audioClipFadeAfterDrag(owner.documentSession.song(), *gestureClip, gestureStartEdge,
                                                 static_cast<double>(pressPoint.x) / scale,
                                                 (static_cast<double>(pressPoint.x) + dragX) / scale);
    (gestureStartEdge ? preview.fadeInSeconds : preview.fadeOutSeconds) = length;
    return preview;
}

juce::MouseCursor Workspace::Timeline::cursorForClip(ClipHit clip) const
{
    // The cursor stays normal when editing is off or the clip is locked.
    if (!owner.editingAllowed() || clip.locked)
        return juce::MouseCursor::NormalCursor;
    switch (owner.timelineTool)
    {
        case 1:
        case 6:
            return juce::MouseCursor::DraggingHandCursor;
        case 2:
            return juce::MouseCursor::LeftRightResizeCursor;
        case 3:
            return clip.audio ? cachedEditingCursor(3) : juce::MouseCursor(juce::MouseCursor::NormalCursor);
        case 4:
            return cachedEditingCursor(2);
        case 5:
            return cachedEditingCursor(1);
        case 8:
            return clip.audio ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor;
        case 7:
        case 9:
        case 10:
            return clip.audio ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}

void Workspace::Timeline::mouseMove(const juce::MouseEvent& event)
{
    const float x = event.position.x;
    const float y = event.position.y;
    hoverX = static_cast<int>(x);
    hoverY = static_cast<int>(y);
    resetHoverHelp();
    setMouseCursor(juce::MouseCursor::NormalCursor);
    const Song& song = owner.documentSession.song();
    const bool editing = owner.editingAllowed();

    // The branches after the edge check live here; each return stops the rest.
    const auto hover = [&]
    {
        if (editing && trackResizeRowAt(x, y) >= 0)
        {
            setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
            setTooltip("Drag to change track height. Double-click to reset.");
            return;
        }
        if (automationOverlayBounds().toFloat().contains(x, y))
        {
            setTooltip("Track automation. Drag points to edit; right-click a point to remove it. Click the "
                       "heading for lane controls. A returns to clips.");
            return;
        }
        // This tooltip does not return, so a fade branch below can still replace it.
        if (pixelsPerTick > 0.0f && static_cast<double>(x) / static_cast<double>(pixelsPerTick) >=
                                        static_cast<double>(arrangementEndTick(song)))
            setTooltip("Empty workspace after the song. Use +8 bars to extend the arrangement before adding "
                       "clips or a loop here.");

        const int tool = owner.timelineTool;
        const int trackIndex =
            y >= timelineRulerBand ? rowLayout.trackIndexAt(static_cast<int>(y), true) : -1;
        const Track* track = trackOf(song, trackIndex);
        // Fade hover applies only to tools 1 and 3, on a track that has audio clips.
        if (track != nullptr && !track->audioClips.empty() && (tool == 1 || tool == 3) &&
            pixelsPerTick > 0.0f)
        {
            const int rowY = trackRowY(trackIndex);
            const double tick = static_cast<double>(x) / static_cast<double>(pixelsPerTick);
            for (const auto& clip : track->audioClips)
            {
                auto hit = audioClipFadeHandles(song, clip, pixelsPerTick, rowY + 2, rowLayout.rowHeight - 5)
                               .hitTest(x, y);
                const auto end = static_cast<double>(audioClipEndTick(song, clip));
                const auto start = static_cast<double>(clip.start);
                // With tool 3 the whole clip acts as a handle, split at its middle. Example: on a
                // clip spanning ticks 0–960, tick 300 means fade in.
                if (!hit.hit && tool == 3 && start <= tick && tick < end)
                    hit = { tick < (start + end) / 2.0, true };
                if (!hit.hit)
                    continue;
                // The fade cursor appears only on editable clips, but the tooltip is shown either
                // way.
                if (editing && !clip.locked)
                    setMouseCursor(cachedEditingCursor(3));
                const double seconds = hit.fadeIn ? clip.fadeInSeconds : clip.fadeOutSeconds;
                const int curve = hit.fadeIn ? clip.fadeInCurve : clip.fadeOutCurve;
                setTooltip(juce::String(hit.fadeIn ? "Fade in: " : "Fade out: ") +
                           juce::String(seconds * 1000.0, 3) + toJuceString(" ms \xc2\xb7 ") +
                           fadeCurveName(curve) +
                           (hit.fadeIn ? ". Drag right to lengthen." : ". Drag left to lengthen.") +
                           " Hold Alt for fine adjustment.");
                return;
            }
        }
        if (const auto clip = clipAt(x, y))
            setMouseCursor(cursorForClip(*clip));
    };

    // The edge test runs first, but skips points where the height handle or the overlay takes
    // priority.
    if (!(editing && trackResizeRowAt(x, y) >= 0) && !automationOverlayBounds().toFloat().contains(x, y))
        if (const auto edge = clipEdgeAt(x, y))
        {
            setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
            setTooltip(juce::String(edge->startEdge ? "Resize clip start. " : "Resize clip end. ") +
                       (edge->audio
                            ? "Drag to shorten or reveal more recorded audio. Alt-drag stretches audio. "
                              "The embedded source limits extension."
                            : "Drag to shorten or lengthen this MIDI clip. The source notes stay intact.") +
                       " Esc cancels.");
            repaint();
            return;
        }
    hover();
    repaint();
}

void Workspace::Timeline::mouseExit(const juce::MouseEvent&)
{
    // -1 marks the pointer as outside the timeline.
    hoverX = -1;
    hoverY = -1;
    resetHoverHelp();
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

} // namespace quillvane::desktop

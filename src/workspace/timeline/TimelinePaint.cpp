// How the arrangement draws: bar lines, sections, the track rows with their clips (note
// miniatures, waveforms, fade envelopes and handles), folder and recording rows, the hover and
// gesture previews, the loop, markers, the song's end and the playhead. Everything outside the
// graphics context's clip region is skipped.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/SidePanelLayout.h"
#include "workspace/timeline/ClipGestureRules.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/LoopRulerRules.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/MidiEvents.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "project/media/AudioAssetReads.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

const juce::Colour timelineBackground { 0xFF191919 };
const juce::Colour trackRowBackground { 0xFF242426 };
const juce::Colour barLineColour { 0xFF3D3B3E };
const juce::Colour lightColour { 0xFFE5E3DF };
const juce::Colour markerColour { 0xFFD9AC67 };
const juce::Colour playheadColour { 0xFFFFBA66 };

// Eight track colours; a track's colour is taken from this list by its index, cycling, so tracks 0
// and 8 share a colour.
constexpr std::array<std::uint32_t, 8> trackColours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                      0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

// A negative index is raised to 0 before the modulo, so it takes the first colour; index 9 takes
// the same entry as index 1.
juce::Colour trackColour(int trackIndex)
{
    return juce::Colour(
        trackColours[static_cast<std::size_t>(std::max(trackIndex, 0)) % trackColours.size()]);
}

// Each channel moves towards white: 255 − (255 − c) / (1 + amount).
juce::Colour brightened(juce::Colour colour, float amount)
{
    // Worked example: a channel of 100 with amount 0.3 gives 255 − 155 / 1.3 ≈ 135.8, rounded to
    // 136. An amount of 0 leaves the channel unchanged, and 255 stays 255. Alpha is passed through
    // untouched.
    const auto channel = [amount](juce::uint8 c)
    {
        return static_cast<juce::uint8>(
            std::lround(255.0f - (255.0f - static_cast<float>(c)) / (1.0f + amount)));
    };
    return juce::Colour(channel(colour.getRed()), channel(colour.getGreen()), channel(colour.getBlue()),
                        colour.getAlpha());
}

// What one paint needs, gathered once at its start. `clip` is the graphics context's clip bounds,
// and `tool` is the workspace's timeline tool number, compared below against 1, 3 and 4.
struct PaintView
{
    const Song& song;
    juce::Rectangle<int> clip;
    float pixelsPerTick = 0.0f;
    int rowHeight = 48;
    int width = 0;
    int height = 0;
    int tool = 1;

    // Ticks map to component x from tick 0, with no scroll offset, because the component itself
    // scrolls inside the viewport. For example, 960 ticks at 0.1 pixels per tick is x = 96.
    [[nodiscard]] float xAt(double tick) const
    {
        return static_cast<float>(tick * static_cast<double>(pixelsPerTick));
    }
    // These edges of the region being repainted are used throughout to skip drawing that cannot
    // show.
    [[nodiscard]] float left() const { return static_cast<float>(clip.getX()); }
    [[nodiscard]] float right() const { return static_cast<float>(clip.getRight()); }
};

// Each line is one pixel wide, floored to a whole pixel so it lands on a single column. It is
// called once at full height and full alpha, then again over each track row at 0.6, because the
// row background covers the first pass.
void drawBarLines(juce::Graphics& g, const PaintView& view, const std::vector<BarGridLine>& lines, float top,
                  float bottom, float alpha)
{
    g.setColour(barLineColour.withAlpha(alpha));
    for (const auto& line : lines)
        g.fillRect(juce::Rectangle<float>(std::floor(view.xAt(static_cast<double>(line.startTick))), top,
                                          1.0f, bottom - top));
}

void drawSections(juce::Graphics& g, const PaintView& view)
{
    // The saved state restores the font and colour changed here for the callers that draw after
    // it.
    juce::Graphics::ScopedSaveState saved(g);
    g.setFont(juce::Font(10.0f));
    for (const auto& section : view.song.sections)
    {
        const float from = view.xAt(static_cast<double>(view.song.sectionStartTick(section)));
        const float to = view.xAt(static_cast<double>(view.song.sectionEndTick(section)));
        // The 14-pixel band at the top is cut to the clip region, so the name is placed in the
        // part that is visible. A section whose end lies before its start gets zero width, is
        // empty and is skipped.
        const auto span = juce::Rectangle<float>(from, 0.0f, std::max(to - from, 0.0f), 14.0f)
                              .getIntersection(view.clip.toFloat());
        if (span.isEmpty())
            continue;
        g.setColour(lightColour.withAlpha(0.08f));
        g.fillRect(span);
        g.setColour(lightColour.withAlpha(0.8f));
        g.drawText(toJuceString(section.name), span.reduced(5.0f, 0.0f), juce::Justification::centredLeft,
                   true);
    }
}

// The box of a clip on a row; empty when it would not show in the clip region.
juce::Rectangle<float> clipBox(const PaintView& view, std::int64_t start, std::int64_t length, int rowY)
{
    // The box is inset by 1 pixel on the left and 2 at the top, is rowHeight − 5 tall, and is at
    // least 8 pixels wide. At 0.1 pixels per tick, a clip from tick 480 lasting 960 ticks gets x =
    // 49 and width 94, while a 20-tick clip gets width 8.
    const juce::Rectangle<float> box(
        view.xAt(static_cast<double>(start)) + 1.0f, static_cast<float>(rowY + 2),
        std::max(view.xAt(static_cast<double>(length)) - 2.0f, 8.0f), static_cast<float>(view.rowHeight - 5));
    if (box.isEmpty() || !box.intersects(view.clip.toFloat()))
        return {};
    return box;
}

// Where a clip's name goes in its title band: the box less a small inset, and with the fade
// handles shown, the first stretch between them wide enough for a few letters (else the widest),
// so a handle never sits on the name.
juce::Range<float> clipLabelSpan(juce::Rectangle<float> box, const AudioClipFadeHandles* handles)
{
    // With handles present the inset grows from 6 to 18 pixels. The range's end is kept no lower
    // than its start, so a narrow box gives an empty range rather than a reversed one.
    const float inset = handles != nullptr ? 18.0f : 6.0f;
    const juce::Range<float> whole(box.getX() + inset, std::max(box.getX() + inset, box.getRight() - inset));
    if (handles == nullptr)
        return whole;
    // This is the same title band height that drawClipBox uses: a third of the box height, capped
    // at 16 pixels.
    const float band = std::clamp(box.getHeight() / 3.0f, 0.0f, 16.0f);
    std::vector<juce::Range<float>> taken;
    // Only handles whose top lies inside the title band can cover the name. Each one blocks its
    // own width plus 4 pixels on either side.
    for (const auto* handle : { &handles->fadeIn, &handles->fadeOut })
        if (handle->size > 0.0 && handle->top < box.getY() + band)
            taken.emplace_back(static_cast<float>(handle->left) - 4.0f,
                               static_cast<float>(handle->left + handle->size) + 4.0f);
    // Sorting by start lets the gaps be collected in one left-to-right walk. Taking the max of
    // `from` below merges overlapping handles.
    std::sort(taken.begin(), taken.end(),
              [](juce::Range<float> a, juce::Range<float> b) { return a.getStart() < b.getStart(); });
    std::vector<juce::Range<float>> gaps;
    // Example: a box at x 100 that is 200 wide, with handles at 110 and 270 each 10 wide. The
    // blocked spans are 106–124 and 266–284, so the gaps are 124–266 and 284–294. The first gap,
    // 142 wide, is chosen.
    float from = box.getX() + 6.0f;
    for (const auto& range : taken)
    {
        if (range.getStart() > from)
            gaps.emplace_back(from, range.getStart());
        from = std::max(from, range.getEnd());
    }
    if (box.getRight() - 6.0f > from)
        gaps.emplace_back(from, box.getRight() - 6.0f);
    // An empty range here makes drawClipBox leave the name out.
    if (gaps.empty())
        return {};
    for (const auto& gap : gaps)
        if (gap.getLength() >= 40.0f)
            return gap;
    return *std::max_element(gaps.begin(), gaps.end(),
                             [](juce::Range<float> a, juce::Range<float> b)
                             { return a.getLength() < b.getLength(); });
}

void drawClipBox(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, bool muted,
                 bool selected, const juce::String& label, juce::Range<float> labelSpan)
{
    // A muted track's clips are drawn at 35% of the normal alpha. The label is dimmed separately
    // below.
    const float t = muted ? 0.35f : 1.0f;
    g.setColour(colour.withAlpha(0.16f * t));
    g.fillRoundedRectangle(box, 4.0f);
    const float band = std::clamp(box.getHeight() / 3.0f, 0.0f, 16.0f);
    {
        // The same rounded box is filled again at higher alpha, clipped to the top band. This
        // gives the title band the box's rounded top corners without drawing a second shape.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(
            juce::Rectangle<float>(box.getX(), box.getY(), box.getWidth(), band).toNearestInt());
        g.setColour(colour.withAlpha(0.42f * t));
        g.fillRoundedRectangle(box, 4.0f);
    }
    g.setColour(colour.withAlpha(0.85f * t));
    // The half-pixel offset puts the 1-pixel outline on pixel centres. Width and height are kept
    // from going negative for tiny boxes.
    g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, std::max(box.getWidth() - 1.0f, 0.0f),
                           std::max(box.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);
    if (selected)
    {
        // Selection draws a 2-pixel focus ring just outside the outline.
        g.setColour(opaquePaletteColour(palette::focus));
        g.drawRoundedRectangle(box.expanded(0.5f), 4.5f, 2.0f);
    }
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.setColour(lightColour.withAlpha(muted ? 0.6f : 1.0f));
    // The name is clipped to the span that clipLabelSpan chose, at the title band's height.
    if (!labelSpan.isEmpty())
        g.drawText(label,
                   juce::Rectangle<float>(labelSpan.getStart(), box.getY(), labelSpan.getLength(), band),
                   juce::Justification::centredLeft, true);
}

// The pitch span of a pattern's notes and whether they lie in start order, found once a paint.
struct NoteSpan
{
    // The starting values lie outside any real span, so the first note replaces both. An empty
    // pattern keeps lo above hi, which drawNoteMiniature never reaches because it returns on empty
    // patterns first.
    int lo = 127;
    int hi = 0;
    bool sorted = true;
};

NoteSpan noteSpanOf(const MidiPattern& pattern)
{
    NoteSpan span;
    // Starting at the lowest int64 lets the first note always count as in order. Notes with equal
    // starts also count as sorted.
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const auto& note : pattern.notes)
    {
        span.lo = std::min(span.lo, note.pitch);
        span.hi = std::max(span.hi, note.pitch);
        span.sorted = span.sorted && note.start >= previous;
        previous = note.start;
    }
    return span;
}

void drawNoteMiniature(juce::Graphics& g, const PaintView& view, const MidiClip& clip,
                       const MidiPattern& pattern, const NoteSpan& pitches, int rowY, int trackIndex,
                       bool muted)
{
    // Layout: notes fill the band from rowY + 22 to rowY + rowHeight − 6. The band is scaled over
    // at least 12 pitches, so a narrow span is not stretched.
    if (pattern.notes.empty())
        return;
    const int lo = pitches.lo;
    const int hi = pitches.hi;
    const float bottom = static_cast<float>(rowY + view.rowHeight - 6);
    const float top = static_cast<float>(rowY + 22);
    const float span = bottom - top;
    // Worked example, with rowHeight 48 and pitches 60–64. The band is 20 pixels. The range is
    // raised to 12, the note height 20/12 is clamped up to 1.7, the step is 18.3/11 ≈ 1.66, and
    // the centring is (12 − 5)/2 = 3.5 slots. Pitch 60 then sits about 5.8 pixels above the lowest
    // position.
    const int range = std::max(hi - lo + 1, 12);
    const float noteHeight = std::clamp(span / static_cast<float>(range), 1.7f, 4.0f);
    const float step = (span - noteHeight) / static_cast<float>(std::max(range - 1, 1));
    const float centring = static_cast<float>(range - (hi - lo + 1)) * 0.5f;
    g.setColour(brightened(trackColour(trackIndex), 0.3f).withAlpha(muted ? 0.35f : 0.9f));
    const std::int64_t end = clip.start + clip.length;
    // Only the notes whose tick lies in the clip region (with one note's length of slack) draw.
    const double firstTick = view.left() / static_cast<double>(view.pixelsPerTick);
    const double lastTick = view.right() / static_cast<double>(view.pixelsPerTick);
    auto first = pattern.notes.begin();
    auto last = pattern.notes.end();
    // Binary search on the notes is only valid when they lie in start order. Otherwise every note
    // is walked and filtered by the checks in the loop.
    if (pitches.sorted)
    {
        // Notes in start order: only those that start inside the clip and before the region's end.
        const std::int64_t from = clip.sourceOffset;
        // Pattern positions from sourceOffset up to the clip's length, or up to one tick past the
        // region's right edge if that comes sooner, are what can show. For example, a clip at 1920
        // with sourceOffset 480 and length 960 searches pattern starts 480 to 1440 when the region
        // reaches far enough.
        const std::int64_t to =
            clip.sourceOffset +
            std::min<std::int64_t>(clip.length, static_cast<std::int64_t>(lastTick) - clip.start + 1);
        first = std::partition_point(first, last, [&](const Note& note) { return note.start < from; });
        last = std::partition_point(first, last, [&](const Note& note) { return note.start < to; });
    }
    for (auto it = first; it != last; ++it)
    {
        const Note& note = *it;
        // A note's pattern position is moved onto the timeline. With a clip start of 1920, a
        // sourceOffset of 480 and a note start of 600, the note lands at tick 2040.
        const std::int64_t tick = clip.start + note.start - clip.sourceOffset;
        if (tick < clip.start || tick >= end)
            continue;
        // A note is skipped if it starts after the region's right edge, or if it ends more than 2
        // ticks before the region's left edge.
        if (static_cast<double>(tick) > lastTick || static_cast<double>(tick + note.length) < firstTick - 2.0)
            continue;
        const float x = view.xAt(static_cast<double>(tick));
        // The lowest pitch sits at the bottom, shifted up by the centring slots, and each semitone
        // rises by one step.
        const float y = (bottom - noteHeight) - (static_cast<float>(note.pitch - lo) + centring) * step;
        // A note that runs past the clip's end is cut at that end, and every note is drawn at
        // least 2 pixels wide.
        const float w = std::max(view.xAt(static_cast<double>(std::min(end - tick, note.length))), 2.0f);
        g.fillRect(x, y, w, noteHeight);
    }
}

void drawWaveform(juce::Graphics& g, const PaintView& view, const AudioClip& clip, juce::Rectangle<float> box,
                  int trackIndex, float t)
{
    // A clip with no asset or no frames draws no waveform.
    if (clip.asset == nullptr || clip.frameCount == 0)
        return;
    const float x = box.getX();
    const float y = box.getY();
    const float w = box.getWidth();
    const float h = box.getHeight();
    // `band` is the y where the waveform area starts, below a title band of a third of the box,
    // capped at 18 pixels. `half` is half the remaining height after a 6-pixel margin, and the
    // centre line sits 3 pixels below the band plus `half`.
    const float band = std::min(h / 3.0f, 18.0f) + y;
    const float half = std::max(std::max(h + y - band, 0.0f) - 6.0f, 0.0f) * 0.5f;
    const float centre = band + 3.0f + half;
    const float scale = std::max(half, 2.0f);
    const auto frames = static_cast<double>(clip.frameCount);
    // `perColumn` is how many frames each pixel covers, at least 1. For example, 48,000 frames in
    // a 200-pixel box gives 240 frames for each peak read.
    const auto perColumn =
        static_cast<std::uint64_t>(std::max(frames / std::max(static_cast<double>(w), 1.0), 1.0));
    g.setColour(brightened(trackColour(trackIndex), 0.35f).withAlpha(0.85f * t));
    // Columns on multiples of 3 so that a partial repaint samples the same columns.
    const int first = static_cast<int>(std::ceil(std::max(x, view.left())));
    const int last = static_cast<int>(std::floor(std::min(x + w, view.right())));
    // The start is rounded up to a multiple of 3. A first pixel of 100 starts at 102, and a first
    // pixel of 99 starts at 99.
    for (int px = first + ((3 - first % 3) % 3); px <= last; px += 3)
    {
        // The column's fraction across the box picks a frame within the clip. That frame is offset
        // by the clip's source start, then read as a peak from channel 0 and clamped to 1.
        const double f = std::clamp((static_cast<double>(px) - x) / static_cast<double>(w), 0.0, 1.0);
        const auto frame = static_cast<std::uint64_t>(f * (frames - 1.0)) + clip.sourceStartFrame;
        const float peak = audioAssetPeak(*clip.asset, frame, perColumn, 0);
        const float a = std::min(peak, 1.0f) * scale;
        g.drawVerticalLine(px, centre - a, centre + a);
    }
}

// Recorded notes as a row's miniature: under the row's 27-pixel label band, scaled to the
// notes' pitch range (at least an octave), only those that meet the clip region.
// Notes under a take lane's label band, scaled to their pitch span. `forEach` calls its visitor
// with each note's placed start, length and the note itself.
template <typename ForEach>
void drawPlacedNotes(juce::Graphics& g, const PaintView& view, const ForEach& forEach, int rowY)
{
    // The first pass finds the pitch span and the second pass draws. `forEach` must therefore
    // yield the same notes on both calls. If it yields no notes, nothing is drawn.
    int lo = 127;
    int hi = 0;
    bool any = false;
    forEach(
        [&](std::int64_t, std::int64_t, const Note& note)
        {
            lo = std::min(lo, note.pitch);
            hi = std::max(hi, note.pitch);
            any = true;
        });
    if (!any)
        return;
    // The notes area is rowHeight − 30 pixels tall, at least 14, split over at least 12 pitches.
    // With rowHeight 48 and five pitches, each pitch gets 1.5 pixels, and the lowest sits at rowY
    // + 43.5.
    const float notesHeight = static_cast<float>(std::max(view.rowHeight - 30, 14));
    const float noteHeight = notesHeight / static_cast<float>(std::max(hi - lo + 1, 12));
    forEach(
        [&](std::int64_t start, std::int64_t length, const Note& note)
        {
            const float x = view.xAt(static_cast<double>(start));
            const float w = std::max(view.xAt(static_cast<double>(length)), 2.0f);
            // Notes that lie fully outside the clip region horizontally are skipped. The caller
            // has already set the colour.
            if (x > view.right() || x + w < view.left())
                return;
            g.fillRect(x,
                       static_cast<float>(rowY + 27) + notesHeight -
                           static_cast<float>(note.pitch - lo + 1) * noteHeight,
                       w, std::max(noteHeight * 0.8f, 1.5f));
        });
}

void drawTakeNotes(juce::Graphics& g, const PaintView& view, const TakeLaneNotes& notes, int rowY)
{
    // This forwards the take lane's own iteration, which supplies each note's placed start and
    // length.
    drawPlacedNotes(
        g, view, [&](const auto& visit) { notes.forEach(visit); }, rowY);
}

void drawTakeNotes(juce::Graphics& g, const PaintView& view, const std::vector<Note>& notes, int rowY)
{
    // This overload passes each note's own start and length unchanged as its placed start and
    // length.
    drawPlacedNotes(
        g, view,
        [&](const auto& visit)
        {
            for (const Note& note : notes)
                visit(note.start, note.length, note);
        },
        rowY);
}

// The lane's frame at a timeline x: the rate times the seconds since the lane's start, to the
// nearest frame, inside the lane.
std::uint64_t laneFrameAtX(const PaintView& view, const TimelineTrackState& lane, float x)
{
    // Example: 0.5 seconds after the lane's start, at 48,000 Hz, gives frame 24,000. A sample rate
    // of 0 is treated as 1.
    const double seconds =
        view.song.secondsAtFractionalTick(static_cast<double>(x) / static_cast<double>(view.pixelsPerTick)) -
        lane.startSeconds;
    const double frames =
        std::round(static_cast<double>(std::max<std::uint32_t>(lane.sampleRate, 1)) * seconds);
    // The negated test returns 0 for negative and zero results and for NaN.
    if (!(frames > 0.0))
        return 0;
    // Capping at 1.8e19 keeps the conversion below the largest uint64 value before the result is
    // clamped to the lane's length.
    return std::min(lane.length, static_cast<std::uint64_t>(std::min(frames, 1.8e19)));
}

// A retained take lane: its row (highlighted while selected), the take's span in the track's
// colour, its name, what it holds, the stretches of it the active comp plays, and the phrase a
// drag chose on it.
void drawTakeRow(juce::Graphics& g, const PaintView& view, const Workspace::Timeline& timeline,
                 const RecordingTimelineRow& row, int rowY, int viewportLeft)
{
    // A row whose lane id is not in takeLanes draws nothing, not even its background.
    const auto found = timeline.takeLanes.find(row.laneId);
    if (found == timeline.takeLanes.end())
        return;
    const TimelineTrackState& lane = found->second;
    const bool selected = row.laneId == timeline.selectedLaneId;
    g.setColour(opaquePaletteColour(selected ? palette::selection : palette::panel));
    g.fillRect(0, rowY, view.width, view.rowHeight - 1);

    const float startX = view.xAt(static_cast<double>(lane.startTick));
    // The take's span is always at least 2 pixels wide, so even a very short take stays visible.
    const float endX = std::max(view.xAt(static_cast<double>(lane.endTick)), startX + 2.0f);
    g.setColour(trackColour(row.trackIndex).withAlpha(0.3f));
    g.fillRect(startX, static_cast<float>(rowY + 1), endX - startX, static_cast<float>(view.rowHeight - 2));

    g.setColour(opaquePaletteColour(palette::text));
    // The label is pinned to the viewport's left edge, so it stays in view when the lane's start
    // is scrolled off.
    g.drawText(toJuceString(row.label), viewportLeft + 6, rowY + 2, 260, 22, juce::Justification::centredLeft,
               true);
    if (lane.audio && lane.media != nullptr && lane.length > 0)
    {
        const float centre = static_cast<float>(rowY) + static_cast<float>(view.rowHeight) * 0.7f;
        const int first = static_cast<int>(std::max(std::ceil(startX), view.left()));
        const int last = static_cast<int>(std::min(endX, view.right()));
        for (int px = first; px <= last; px += 3)
        {
            // Each drawn column summarises the frames from its own x up to the next drawn column,
            // 3 pixels on. The count is at least 1 frame, and the first frame is kept inside the
            // lane.
            const std::uint64_t m =
                std::min(laneFrameAtX(view, lane, static_cast<float>(px)), lane.length - 1);
            const std::uint64_t n = laneFrameAtX(view, lane, static_cast<float>(px + 3));
            const float peak = std::min(audioAssetPeak(*lane.media, lane.sourceStart + m,
                                                       std::max<std::uint64_t>(n > m ? n - m : 0, 1), 0),
                                        1.0f);
            // The extra pixel keeps a silent column visible as a 1-pixel mark.
            g.drawVerticalLine(px, centre - peak * 12.0f, centre + peak * 12.0f + 1.0f);
        }
    }
    else
        drawTakeNotes(g, view, lane.notes, rowY);

    g.setColour(opaquePaletteColour(palette::focus));
    // Only comp segments that belong to this row's pass are marked. Their lane positions are
    // converted to ticks by laneTickAt and drawn as a 2-pixel bar near the row's bottom, at least
    // 1 pixel wide.
    for (const RecordingCompSegment& segment : lane.segments)
    {
        if (!segment.passId || *segment.passId != row.passId)
            continue;
        const float from = view.xAt(static_cast<double>(timeline.laneTickAt(lane, segment.start)));
        const float to = view.xAt(static_cast<double>(timeline.laneTickAt(lane, segment.end)));
        g.fillRect(from, static_cast<float>(rowY + view.rowHeight - 3), std::max(to - from, 1.0f), 2.0f);
    }
    if (selected)
    {
        g.setColour(opaquePaletteColour(palette::accent));
        // The selection stripe goes at the left edge of the region being repainted.
        g.fillRect(view.clip.getX(), rowY, 3, view.rowHeight - 1);
    }
    // The phrase highlight needs a phrase context on this very lane, and takeChoicesCurrent must
    // hold. The drag's two ends may come in either order, so min and max put them in order.
    if (timeline.phraseContext.has_value() && timeline.phraseLaneId == row.laneId &&
        timeline.takeChoicesCurrent())
    {
        const float left = std::min(timeline.phraseStartX, timeline.phraseEndX);
        const float right = std::max(timeline.phraseStartX, timeline.phraseEndX);
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.25f));
        g.fillRect(left, static_cast<float>(rowY + 26), right - left,
                   static_cast<float>(view.rowHeight - 27));
    }
}

} // namespace

void Workspace::Timeline::paint(juce::Graphics& g)
{
    const Song& song = owner.documentSession.song();
    // The view reads the clip bounds once, so every helper culls against the same region.
    const PaintView view { song,       g.getClipBounds(), pixelsPerTick,     rowLayout.rowHeight,
                           getWidth(), getHeight(),       owner.timelineTool };
    const auto fullHeight = static_cast<float>(view.height);
    // The scroll position pins labels to the visible left edge.
    const int viewportLeft = owner.timelineViewport.getViewPositionX();

    // 1-3: background, bar lines, sections.
    g.fillAll(timelineBackground);
    // Everything below divides by pixelsPerTick. A zero, negative, NaN or infinite value therefore
    // leaves only the background. The negated comparison is what catches NaN.
    if (!(pixelsPerTick > 0.0f) || !std::isfinite(pixelsPerTick))
        return;
    // Bar lines for the visible span are found once and reused for the full-height pass and for
    // every track row.
    const auto barLines = barGridLines(song, view.left(), view.right(), pixelsPerTick);
    drawBarLines(g, view, barLines, 0.0f, fullHeight, 1.0f);
    drawSections(g, view);

    // 4: the track rows and their clips.
    std::set<std::pair<std::string, std::string>> selected;
    for (const auto& ref : owner.selectedTimelineClips())
        selected.emplace(ref.trackId, ref.clipId);
    // Fade handles appear only with tools 1 and 3. The fade envelope is also shown with these
    // tools when a clip has no fade.
    const bool handleTool = view.tool == 1 || view.tool == 3;
    // Spans are cached by pattern address, so a pattern used by several clips is scanned only once
    // per paint.
    std::map<const MidiPattern*, NoteSpan> noteSpans;
    // A negative hoverX means no hover, which gives no edge.
    const std::optional<ClipEdgeHit> hoverEdge =
        hoverX >= 0 ? clipEdgeAt(static_cast<float>(hoverX), static_cast<float>(hoverY)) : std::nullopt;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
    {
        const int trackIndex = static_cast<int>(i);
        const int rowY = trackRowY(trackIndex);
        // Rows with a negative position, or lying fully above or below the clip region, are
        // skipped.
        if (rowY < 0 || rowY > view.clip.getBottom() || rowY + view.rowHeight < view.clip.getY())
            continue;
        const Track& track = song.tracks[i];
        const bool muted = track.mute;
        // The selected track's row is brightened slightly, and rows are drawn 2 pixels short to
        // leave a gap between them.
        g.setColour(trackIndex == owner.selectedTrackIndex ? brightened(trackRowBackground, 0.1f)
                                                           : trackRowBackground);
        g.fillRect(0, rowY, view.width, view.rowHeight - 2);
        drawBarLines(g, view, barLines, static_cast<float>(rowY),
                     static_cast<float>(rowY + view.rowHeight - 2), 0.6f);
        const juce::Colour colour = trackColour(trackIndex);

        for (const auto& clip : track.midiClips)
        {
            const auto box = clipBox(view, clip.start, clip.length, rowY);
            if (box.isEmpty())
                continue;
            // A clip whose pattern cannot be found still draws its box, labelled "Pattern", but
            // shows no notes.
            const MidiPattern* pattern = song.findPattern(clip.patternId);
            drawClipBox(g, box, colour, muted, selected.contains({ track.id, clip.id }),
                        pattern != nullptr ? toJuceString(pattern->name) : juce::String("Pattern"),
                        clipLabelSpan(box, nullptr));
            if (pattern == nullptr)
                continue;
            auto found = noteSpans.find(pattern);
            if (found == noteSpans.end())
                found = noteSpans.emplace(pattern, noteSpanOf(*pattern)).first;
            drawNoteMiniature(g, view, clip, *pattern, found->second, rowY, trackIndex, muted);
        }

        for (const auto& stored : track.audioClips)
        {
            // An audio clip's end is worked out through the song, so its box width follows the
            // tempo rather than only the stored start.
            const std::int64_t end = audioClipEndTick(song, stored);
            const auto box = clipBox(view, stored.start, end - stored.start, rowY);
            if (box.isEmpty())
                continue;
            // The stored clip gives the box, name and waveform. The clip returned by
            // previewAudioClip drives the fade handles, the envelope and the gesture match.
            const AudioClip clip = previewAudioClip(stored);
            const auto handles = audioClipFadeHandles(song, clip, pixelsPerTick, box.getY(), box.getHeight());
            drawClipBox(g, box, colour, muted, selected.contains({ track.id, stored.id }),
                        toJuceString(stored.name),
                        clipLabelSpan(box, handleTool && box.getWidth() >= 24.0f ? &handles : nullptr));
            if (stored.asset == nullptr)
                continue;
            drawWaveform(g, view, stored, box, trackIndex, muted ? 0.35f : 1.0f);
            // The envelope is drawn when either fade is positive, or when the handle tool is
            // active. The negated tests treat NaN as no fade.
            if (!handleTool && !(clip.fadeInSeconds > 0.0) && !(clip.fadeOutSeconds > 0.0))
                continue;

            // The fade envelope over the whole clip, drawn column by column.
            const float c = std::max(box.getHeight() - 2.0f, 0.0f);
            const float d = std::min(c, 14.0f);
            const float envelopeHeight = c > 28.0f ? c - d : c;
            const float envelopeTop = c > 28.0f ? box.getY() + 1.0f + d : box.getY() + 1.0f;
            const float envelopeBottom = envelopeTop + envelopeHeight;
            juce::Path envelope;
            bool started = false;
            const int from = static_cast<int>(std::max(box.getX() + 1.0f, view.left()));
            const int to = static_cast<int>(
                std::min(view.right(), std::ceil(box.getX() + 1.0f + std::max(box.getWidth() - 2.0f, 0.0f))));
            for (int px = from; px <= to; ++px)
            {
                // Each column's x becomes a fractional tick, then a time in the clip's source. The
                // gain at that time sets the height, with a gain of 1 at the envelope's top and 0
                // at its bottom.
                const double seconds = audioClipSourceSecondsAt(
                    song, clip, static_cast<double>(px) / static_cast<double>(pixelsPerTick));
                const float gain = audioClipFadeGain(clip, seconds);
                const juce::Point<float> point(static_cast<float>(px),
                                               envelopeBottom - gain * envelopeHeight);
                // The first column starts the path, and the rest extend it. An envelope with no
                // columns in the region stays an empty path.
                if (started)
                    envelope.lineTo(point);
                else
                    envelope.startNewSubPath(point);
                started = true;
            }
            // A 3-pixel dark stroke goes under the thin focus stroke so the line stands out
            // against the waveform.
            g.setColour(opaquePaletteColour(palette::windowBackground));
            g.strokePath(envelope, juce::PathStrokeType(3.0f));
            g.setColour(opaquePaletteColour(palette::focus));
            g.strokePath(envelope, juce::PathStrokeType(1.3f));

            if (!handleTool)
                continue;
            // While a gesture of kind 3 runs on this clip, the lit handle is the one at
            // gestureStartEdge, whatever the hover. Otherwise, the handle the pointer is over is
            // lit.
            const bool fadeRuns = gestureKind == 3 && gestureClipId == clip.id && gestureCurrent();
            const auto hovered = handles.hitTest(hoverX, hoverY);
            for (const bool fadeIn : { true, false })
            {
                const auto& handle = fadeIn ? handles.fadeIn : handles.fadeOut;
                // A handle of zero size is not drawn.
                if (!(handle.size > 0.0))
                    continue;
                const bool active = fadeRuns ? gestureStartEdge == fadeIn
                                             : hoverX >= 0 && hovered.hit && hovered.fadeIn == fadeIn;
                const juce::Rectangle<float> square(
                    static_cast<float>(handle.left), static_cast<float>(handle.top),
                    static_cast<float>(handle.size), static_cast<float>(handle.size));
                // An active handle swaps its fill and outline colours.
                g.setColour(opaquePaletteColour(active ? palette::focus : palette::windowBackground));
                g.fillRoundedRectangle(square, 2.0f);
                g.setColour(opaquePaletteColour(active ? palette::windowBackground : palette::focus));
                g.drawRoundedRectangle(square.reduced(0.5f), 2.0f, 1.0f);
                // The fade-in glyph rises from left to right, and the fade-out glyph falls.
                if (fadeIn)
                    g.drawLine(square.getX() + 3.0f, square.getBottom() - 3.0f, square.getRight() - 3.0f,
                               square.getY() + 3.0f, 1.5f);
                else
                    g.drawLine(square.getX() + 3.0f, square.getY() + 3.0f, square.getRight() - 3.0f,
                               square.getBottom() - 3.0f, 1.5f);
            }
        }
    }

    // 5: folder titles, retained take lanes and the rows of a running recording.
    for (std::size_t r = 0; r < rowLayout.rows.size(); ++r)
    {
        const auto& row = rowLayout.rows[r];
        // Layout rows are placed by their index below the ruler band, not through trackRowY.
        const int rowY = static_cast<int>(r) * view.rowHeight + timelineRulerBand;
        if (rowY + view.rowHeight < view.clip.getY() || rowY > view.clip.getBottom())
            continue;
        // A folder title is indented 10 pixels for each level of depth and pinned to the visible
        // left edge.
        if (row.isFolderRow())
        {
            g.setColour(opaquePaletteColour(palette::raisedSurface));
            g.fillRect(0, rowY, view.width, view.rowHeight - 1);
            g.setColour(opaquePaletteColour(palette::secondaryText));
            g.drawText(toJuceString(row.label), viewportLeft + row.depth * 10 + 8, rowY + 2, 340,
                       view.rowHeight - 4, juce::Justification::centredLeft, true);
            continue;
        }
        // Retained takes draw through drawTakeRow. Live passes and track rows continue below.
        if (row.isTakeRow() && !row.livePass)
        {
            drawTakeRow(g, view, *this, row, rowY, viewportLeft);
            continue;
        }
        // A track row gets recording content only while the capture is valid and includes that
        // track.
        const bool liveOnTrack = row.isTrackRow() && liveCaptureValid(liveCapture) &&
                                 std::any_of(liveCapture.tracks.begin(), liveCapture.tracks.end(),
                                             [&](const auto& entry) { return entry.trackId == row.trackId; });
        if (!row.livePass && !liveOnTrack)
            continue;
        // A pass of the recording: its span and the notes captured so far.
        const int pass = row.livePass ? row.passIndex : liveCapture.passIndex;
        const TrackCaptureSnapshot* entry = nullptr;
        // If several entries match, the last one wins.
        for (const auto& candidate : liveCapture.tracks)
            if (candidate.trackId == row.trackId && candidate.passIndex == pass)
                entry = &candidate;
        if (entry == nullptr)
            continue;
        // The captured span is at least 3 pixels wide so a pass that has just started still shows.
        const float startX = view.xAt(static_cast<double>(entry->startTick));
        const juce::Rectangle<float> span(
            startX, static_cast<float>(rowY + 1),
            std::max(view.xAt(static_cast<double>(entry->endTick)) - startX, 3.0f),
            static_cast<float>(view.rowHeight - 2));
        g.setColour(opaquePaletteColour(palette::accent).withAlpha(0.2f));
        g.fillRoundedRectangle(span, 3.0f);
        g.setColour(opaquePaletteColour(palette::accent));
        g.drawRoundedRectangle(span, 3.0f, 1.0f);
        g.setColour(opaquePaletteColour(palette::text));
        // The label's x is pinned to the viewport's left edge, so it stays visible once the pass's
        // start scrolls off.
        g.drawText(row.livePass ? toJuceString(row.label) : juce::String("Recording"),
                   juce::Rectangle<float>(std::max(startX, static_cast<float>(viewportLeft)) + 5.0f,
                                          static_cast<float>(rowY + 2), 230.0f, 20.0f),
                   juce::Justification::centredLeft, true);
        g.setColour(opaquePaletteColour(palette::focus));
        // drawTakeNotes draws in the current colour, so the focus colour set above applies to the
        // notes.
        drawTakeNotes(g, view, entry->notes, rowY);
    }

    // 6: the automation overlay.
    if (const auto overlay = automationOverlayBounds();
        !overlay.isEmpty() && overlay.intersects(view.clip.toFloat()))
        paintAutomationOverlay(g, view.clip);

    // 7: the rectangle of a running selection.
    if (marqueeActive && marqueeCurrent())
    {
        // A rectangle made from two corner points covers both, so a drag in any direction gives
        // the same area.
        const juce::Rectangle<float> area(marqueeStart, marqueeEnd);
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.13f));
        g.fillRect(area);
        g.setColour(opaquePaletteColour(palette::focus));
        g.drawRect(area, 1.0f);
    }

    const auto overlayArea = automationOverlayBounds().toFloat();
    // This maps a y to a track index, and a negative result means no track.
    const auto rowOfPoint = [&](int y) { return rowLayout.trackIndexAt(y, true); };

    // 8: where Scissors would cut.
    if (view.tool == 4 && hoverY >= timelineRulerBand && hoverX >= 0 &&
        !overlayArea.contains(static_cast<float>(hoverX), static_cast<float>(hoverY)))
        if (const int trackIndex = rowOfPoint(hoverY);
            trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < song.tracks.size())
        {
            const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
            // The cut tick is snapped to the grid. A clip counts only if the tick lies strictly
            // inside it. For a clip at 960 lasting 960 ticks, tick 960 shows no line and tick 1440
            // does.
            const std::int64_t tick =
                snapToGrid(hoverX / static_cast<double>(pixelsPerTick), owner.snapTicks);
            bool inside = false;
            for (const auto& clip : track.midiClips)
                inside = inside || (clip.start < tick && tick < clip.start + clip.length);
            for (const auto& clip : track.audioClips)
                inside = inside || (clip.start < tick && tick < audioClipEndTick(song, clip));
            if (inside)
            {
                const int rowY = trackRowY(trackIndex);
                g.setColour(lightColour);
                g.drawVerticalLine(static_cast<int>(view.xAt(static_cast<double>(tick))),
                                   static_cast<float>(rowY), static_cast<float>(rowY + view.rowHeight));
            }
        }

    // 9: the handle of the hovered clip edge.
    if (hoverEdge)
    {
        // When the pointer is over no track row, the handle falls back to y 19.
        const int trackIndex = rowOfPoint(hoverY);
        const int rowY = trackIndex >= 0 ? trackRowY(trackIndex) : -1;
        // The handle is 6 pixels wide and centred on the clip's start or end tick, at least 12
        // pixels tall.
        const double edge = static_cast<double>(hoverEdge->startEdge ? hoverEdge->start
                                                                     : hoverEdge->start + hoverEdge->length);
        g.setColour(opaquePaletteColour(palette::focus));
        g.fillRoundedRectangle(view.xAt(edge) - 3.0f, rowY >= 0 ? static_cast<float>(rowY + 20) : 19.0f, 6.0f,
                               static_cast<float>(std::max(view.rowHeight - 26, 12)), 2.0f);
    }

    // 10: where a resize would put the clip.
    if (gestureKind == 2 && !gestureClipId.empty() && gestureCurrent() &&
        gesturePixelsPerTick == pixelsPerTick)
    {
        // The preview box spans the computed start to end. If gestureTrackIndex has no row, the
        // box is placed at y 1.
        const auto [start, end] = resizePreview();
        const int rowY = trackRowY(gestureTrackIndex);
        const juce::Rectangle<float> box(
            view.xAt(static_cast<double>(start)), rowY >= 0 ? static_cast<float>(rowY + 2) : 1.0f,
            view.xAt(static_cast<double>(end - start)), static_cast<float>(view.rowHeight - 5));
        g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.15f));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(opaquePaletteColour(palette::focus));
        g.drawRoundedRectangle(box, 3.0f, 1.5f);
    }

    // 11: the loop's ends, while looping or while the loop ruler is being dragged.
    {
        const auto& ruler = *owner.loopRuler;
        std::optional<TimelineLoopRange> range = song.loopRange;
        // A current ruler drag shows its previewed range in place of the song's stored loop.
        if (ruler.preview.valid && ruler.isGestureCurrent())
            range = TimelineLoopRange { ruler.preview.start, ruler.preview.end };
        // The loop lines are drawn only while looping is enabled or a ruler gesture context
        // exists, and only when there is a range.
        if (range && (owner.loopEnabled || ruler.gestureContext.has_value()))
        {
            g.setColour(opaquePaletteColour(palette::focus).withAlpha(0.45f));
            for (const std::int64_t tick : { range->start, range->end })
                g.drawVerticalLine(static_cast<int>(view.xAt(static_cast<double>(tick))), 0.0f, fullHeight);
        }
    }

    // 12: markers.
    g.setFont(juce::Font(10.0f));
    for (const auto& marker : song.markers)
    {
        const float x = view.xAt(static_cast<double>(marker.tick));
        g.setColour(markerColour);
        // Each marker is a 2-pixel flag 28 pixels tall, with its name in a 110-pixel box starting
        // 5 pixels to its right.
        g.fillRect(x, 0.0f, 2.0f, 28.0f);
        g.drawText(toJuceString(marker.name), juce::Rectangle<float>(x + 5.0f, 14.0f, 110.0f, 14.0f),
                   juce::Justification::centredLeft, true);
    }

    // 13: the song's end, and how to go past it unless a marker's name would collide.
    const float endX = view.xAt(static_cast<double>(arrangementEndTick(song)));
    // The test reaches 190 pixels left of the region, so the label that runs right of the line is
    // redrawn even when only the label lies in the region.
    if (view.left() - 190.0f <= endX && endX <= view.right())
    {
        g.setColour(lightColour.withAlpha(0.35f));
        g.drawVerticalLine(static_cast<int>(endX), 0.0f, fullHeight);
        // The window matches where a marker's name, 5 to 115 pixels right of its flag, would
        // overlap the end label, 5 to 190 pixels right of the line. For example, a marker 50
        // pixels before the end line hides the label.
        const bool crowded = std::any_of(song.markers.begin(), song.markers.end(),
                                         [&](const Marker& marker)
                                         {
                                             const float x = view.xAt(static_cast<double>(marker.tick));
                                             return x > endX - 110.0f && x < endX + 190.0f;
                                         });
        if (!crowded)
            g.drawText("Song end | +8 bars to extend",
                       juce::Rectangle<float>(endX + 5.0f, 14.0f, 185.0f, 14.0f),
                       juce::Justification::centredLeft, true);
    }

    // 14: the playhead.
    const double playTick = static_cast<double>(song.tickAtSeconds(owner.engine.positionSeconds()));
    g.setColour(playheadColour);
    g.drawVerticalLine(static_cast<int>(view.xAt(playTick)), 0.0f, fullHeight);
}

} // namespace quillvane::desktop

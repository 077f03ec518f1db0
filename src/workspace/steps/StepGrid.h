#pragma once

// The Steps editor's grid without a window: the bars and sixteenth-step columns of one view page,
// the index that puts each note of the shown pattern into its cell, and where each cell lies on
// screen. Pure functions over values; the editor keeps the results and draws from them.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
struct MidiPattern;
struct Note;
struct PatternBar;
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

// Steps always works on sixteenth notes, whatever the meter.
inline constexpr std::int64_t stepGridTicks = 240;
// More bars than this would make the bar chooser and the page arithmetic unwieldy: Piano edits
// such patterns instead.
inline constexpr std::size_t maxStepsBars = 4'096;

// One step column of the shown page: its pattern tick and the 0-based bar it belongs to.
struct StepColumn
{
    std::int64_t tick = 0;
    std::int32_t bar = 0;

    bool operator==(const StepColumn&) const = default;
};

// One bar of the pattern. `end` is cut short by the pattern length; `nominalEnd` is where the
// meter would end it.
struct BarSpan
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t nominalEnd = 0;
    std::int64_t meterTick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::vector<std::int32_t> beatGroups;

    bool operator==(const BarSpan&) const = default;

    [[nodiscard]] std::int64_t beatTicks() const noexcept { return 3'840 / std::max(denominator, 1); }
};

[[nodiscard]] BarSpan barSpanOf(const PatternBar& bar);

// The pattern's bars; nothing when they cannot be built or there are more than maxStepsBars.
[[nodiscard]] std::optional<std::vector<BarSpan>> stepBars(const MidiPattern& pattern);

// The first bar of the page that holds `focusedBar`.
[[nodiscard]] int pageStartBar(int focusedBar, int barsPerView) noexcept;

// The columns of the page from `pageStart`: every 240 ticks of each of its bars, the last column
// of a bar whose length is no multiple of 240 shorter.
[[nodiscard]] std::vector<StepColumn> pageColumns(const std::vector<BarSpan>& bars, int pageStart,
                                                  int barsPerView);

// The index of the bar that holds `tick` (the last one starting at or before it), or -1.
[[nodiscard]] int barIndexAt(const std::vector<BarSpan>& bars, std::int64_t tick) noexcept;

// Which notes each cell of the page shows. The cell of row index r and step index s is element
// r * steps + s. `cellNote` holds the index of the latest note in pattern order that falls in the
// cell (-1: none), `cellCount` how many do, `cellVelocity` the highest velocity among them and
// `cellAudibleVelocity` the highest among those that can sound (chance above 0).
struct StepHitIndex
{
    std::vector<int> cellNote;
    std::vector<int> cellCount;
    std::vector<std::uint8_t> cellVelocity;
    std::vector<std::uint8_t> cellAudibleVelocity;
    // Notes of the page's bars that sit on no step of the grid (edited in Piano).
    int offGridCount = 0;
};

// Fills `index` (reusing its storage) for the pattern's notes over `rows` (pitches, top first)
// and `steps`. A note counts in the cell of its unswung start snapped to the nearest step of its
// bar, when it lies less than half a step from it.
void indexStepHits(const MidiPattern* pattern, const std::vector<int>& rows, const std::vector<BarSpan>& bars,
                   const std::vector<StepColumn>& steps, StepHitIndex& index);

// Where the grid lies and how it is scrolled.
struct StepGridView
{
    juce::Rectangle<int> gridArea;
    int rowHeight = 32;
    float stepWidth = 24.0f;
    int firstVisibleRow = 0;
    int firstVisibleStep = 0;
};

// The x of step column `step`.
[[nodiscard]] float stepColumnX(const StepGridView& view, int step) noexcept;

// The cell of visible row `visibleRow` (0: the top one shown) and step `step`, inset by the gaps
// that separate cells: 3 px above, 4 below, up to 2 px at each side.
[[nodiscard]] juce::Rectangle<float> stepCellBounds(const StepGridView& view, int visibleRow,
                                                    int step) noexcept;

// The row index (into the rows) and the step a point hits; nothing between cells or outside.
struct StepCell
{
    int rowIndex = 0;
    int step = 0;

    bool operator==(const StepCell&) const = default;
};
[[nodiscard]] std::optional<StepCell> stepCellAt(const StepGridView& view, juce::Point<float> point,
                                                 std::size_t rowCount, std::size_t stepCount) noexcept;

// A new hit in `column` of `bar`: one step long, or up to the bar's end when less is left.
[[nodiscard]] Note newStepHit(const StepColumn& column, const BarSpan& bar, int pitch, int velocity);

// The row to select after the rows changed: `previous` when `keep` and it is still a row; else
// the pitch of the pattern's first note when it is a row; else the row nearest pitch 36 (the
// first of equals). -1 without rows.
[[nodiscard]] int chooseStepRow(const std::vector<int>& rows, const MidiPattern* pattern, bool keep,
                                int previous);

// The pattern tick that plays at song tick `songTick` through the track's unmuted placements
// of the pattern (a looping one wraps), or -1. The selected clip decides when it places the
// pattern there; otherwise the last placement under the playhead.
[[nodiscard]] std::int64_t playingPatternTick(const Track& track, const MidiPattern& pattern,
                                              const std::string& selectedClipId, std::int64_t songTick);

// The column playing at pattern tick `tick`: the last one starting at or before it, while the
// tick lies before the end of the last column's bar; -1 otherwise.
[[nodiscard]] int playingColumn(const std::vector<StepColumn>& steps, const std::vector<BarSpan>& bars,
                                std::int64_t tick) noexcept;

// The mark drawn on a hit of this fill: #161A20 or #FFFCF7, whichever contrasts more with it.
[[nodiscard]] juce::Colour stepMarkColour(juce::Colour fill);

// The label under a column that does not start a beat, with one bar per view: "e", "&" and "a"
// for the second to fourth sixteenths of a quarter-note beat, "&" inside any other beat; null on
// the beat.
[[nodiscard]] const char* stepSubBeatLabel(std::int64_t beatTicks, std::int64_t offsetInBeat) noexcept;

// The velocity slots one overview cell of `columns` columns and `cellWidth` pixels is divided into.
[[nodiscard]] int overviewSlotCount(int columns, float cellWidth) noexcept;

// The velocity a press at `y` in a lane from `laneTop`, `laneHeight` high, stands for: 0 at the
// bottom, 127 at the top, rounded to the nearest.
[[nodiscard]] int laneVelocityAt(float y, int laneTop, int laneHeight) noexcept;

} // namespace quillvane::desktop

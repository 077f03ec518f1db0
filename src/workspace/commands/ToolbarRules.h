#pragma once

// The arithmetic behind the toolbar's controls, apart from the controls: reading a typed tempo,
// tap tempo, the transport's bar steps, the dividers' limits, the grid and bar choices, the
// timeline tools' tooltips and what a choice in the new-project menu means. Plain functions of
// their arguments, so each rule is tested without a Workspace.

#include "document/model/TempoPoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{
struct Song;
struct TimelineToolInfo;
} // namespace quillvane

namespace quillvane::desktop
{

inline constexpr std::int64_t toolbarTicksPerBar = 3'840;

// The tempo box's text, white space trimmed at both ends, as BPM, read independently of the
// locale. Anything but one finite number from 4 to 1000 (no number, words after it, a number no
// double holds) throws std::invalid_argument "Enter a tempo from 4 to 1000 BPM.".
[[nodiscard]] double parseTypedTempo(std::string_view text);

// The taps of tap tempo, in seconds. A tap more than 3.0 s after the last one starts a new
// series; only the last eight taps count.
inline constexpr double tapSeriesGapSeconds = 3.0;
inline constexpr std::size_t tapsCounted = 8;

// Adds the tap at `seconds` to `taps`; from the second tap on, the tempo the series gives:
// (taps - 1) x 60 / (last - first), clamped to 4-1000 BPM.
[[nodiscard]] std::optional<double> addTempoTap(std::vector<double>& taps, double seconds);

// The transport's bar steps, 3840 ticks whatever the meter: back never before tick 0, forward
// never past the arrangement's end.
[[nodiscard]] std::int64_t barBackTick(std::int64_t tick) noexcept;
[[nodiscard]] std::int64_t barForwardTick(std::int64_t tick, std::int64_t endTick) noexcept;

// The browser's width for its divider dragged to Workspace x `x`: at most the smaller of 380 and
// a third of the Workspace's width (tested first), else at least 200.
[[nodiscard]] int browserWidthForDrag(int x, int workspaceWidth) noexcept;
// The timeline's share of the split area (top `areaTop`, `areaHeight` high) for the editor
// divider dragged to Workspace y `y`, within 0.15-0.85; nothing when the area has no height.
[[nodiscard]] std::optional<float> timelineFractionForDrag(int y, int areaTop, int areaHeight) noexcept;

// The grid of snap choice 1-4 ("1/4 snap" ... "1/32 snap"): 960 halved (id - 1) times; 0 for any
// other id.
[[nodiscard]] std::int64_t snapTicksForChoice(int id) noexcept;
// The bars of choice 1-4 ("4 bars" ... "32 bars"): 2 to the power (id + 1); 0 for any other id.
[[nodiscard]] int barsForChoice(int id) noexcept;
// The curve of the tempo curve chooser's id (1 Step, 2 Linear, 3 Smooth); Step for no selection.
[[nodiscard]] TempoCurve tempoCurveForChoice(int id) noexcept;

// A timeline tool button's tooltip: "Move (2 / V) — " and the row's help, the platform's drag
// modifier named ("Option-drag" becomes "Ctrl-drag"); the Fade row adds the fine-adjust hint.
[[nodiscard]] std::string timelineToolTooltip(const TimelineToolInfo& tool);

// "+ 8 bars": eight playable bars more, as the bar count and as the explicit end.
void addEightBarsTask(Song& song);

// The new-project menu's ids: 1 "Blank studio", 100 + k template k, 200 + k template k's demo.
inline constexpr int blankStudioItem = 1;
inline constexpr int firstTemplateItem = 100;
inline constexpr int firstDemoItem = 200;

struct NewProjectChoice
{
    enum class Kind
    {
        none,
        blankStudio,
        projectTemplate,
    };
    Kind kind = Kind::none;
    std::size_t templateIndex = 0;
    bool demo = false;

    bool operator==(const NewProjectChoice&) const = default;
};
// What menu id `id` asks for when there are `templateCount` templates; none for a dismissed menu
// or an id that names no template.
[[nodiscard]] NewProjectChoice newProjectChoice(int id, std::size_t templateCount) noexcept;

} // namespace quillvane::desktop

/*
 * Implements the toolbar rules as functions of their arguments, except that addTempoTap keeps its
 * series in the caller's vector and addEightBarsTask edits the song. Input out of range comes out
 * clamped, or as 0 or nothing, rather than refused. The exception is parseTypedTempo, which
 * throws.
 */
#include "workspace/commands/ToolbarRules.h"

#include "document/model/Song.h"
#include "document/time/MusicalTime.h"
#include "shell/ToolTables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

constexpr const char* typedTempoRefusal = "Enter a tempo from 4 to 1000 BPM.";

bool isSpace(char c) noexcept
{
    // These are the characters isspace accepts in the C locale, tested directly so that the system
    // locale has no say.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

double parseTypedTempo(std::string_view text)
{
    // from_chars skips no white space and takes no leading '+', so the trimming has to come first.
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    // One plain number, read the same way whatever the system's locale; anything else (no
    // number, trailing words, one too large for a double) gets the one sentence that says what
    // to type.
    double bpm = 0.0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, bpm);
    // from_chars also reads "inf" and "nan", which the isfinite test turns away; "1e3" reads as
    // 1000 and passes.
    if (text.empty() || error != std::errc {} || stop != end || !std::isfinite(bpm) || bpm < minTempoBpm ||
        bpm > maxTempoBpm)
        throw std::invalid_argument(typedTempoRefusal);
    return bpm;
}

std::optional<double> addTempoTap(std::vector<double>& taps, double seconds)
{
    // The gap is measured before the new tap is added: taps at 0 s and then 3.5 s leave only the
    // tap at 3.5.
    if (!taps.empty() && seconds - taps.back() > tapSeriesGapSeconds)
        taps.clear();
    taps.push_back(seconds);
    if (taps.size() > tapsCounted)
        taps.erase(taps.begin(), taps.end() - static_cast<std::ptrdiff_t>(tapsCounted));
    if (taps.size() < 2)
        return std::nullopt;
    const double span = taps.back() - taps.front();
    // Intervals over elapsed time: taps at 0, 0.5 and 1.0 s give 2 x 60 / 1.0 = 120 BPM.
    const double bpm = static_cast<double>(taps.size() - 1) * 60.0 / span;
    // Taps at one instant (or a clock that went back) give no finite tempo: the fastest there is.
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return maxTempoBpm;
    return std::clamp(bpm, minTempoBpm, maxTempoBpm);
}

std::int64_t barBackTick(std::int64_t tick) noexcept
{
    // Tick 5000 steps back to 1160; 3840 and below go to 0.
    return tick > toolbarTicksPerBar ? tick - toolbarTicksPerBar : 0;
}

std::int64_t barForwardTick(std::int64_t tick, std::int64_t endTick) noexcept
{
    // With the end at 7680, tick 3840 steps to 7680 and tick 4000 is held at 7680; a negative end
    // gives 0.
    if (tick > endTick - toolbarTicksPerBar)
        return std::max<std::int64_t>(endTick, 0);
    return tick + toolbarTicksPerBar;
}

int browserWidthForDrag(int x, int workspaceWidth) noexcept
{
    const int highest = std::min(380, workspaceWidth / 3);
    // A Workspace 900 wide has a limit of 300, so x 350 gives 300 and x 150 gives 200. Because the
    // limit is tested first, below a width of 600 a drag left of the limit still gives 200.
    if (x > highest)
        return highest;
    return std::max(x, 200);
}

std::optional<float> timelineFractionForDrag(int y, int areaTop, int areaHeight) noexcept
{
    if (areaHeight <= 0)
        return std::nullopt;
    const float fraction = static_cast<float>(y - areaTop) / static_cast<float>(areaHeight);
    // y 300 over an area starting at 100 and 400 high gives 0.5.
    return std::clamp(fraction, 0.15f, 0.85f);
}

std::int64_t snapTicksForChoice(int id) noexcept
{
    // Ids 1 to 4 give 960, 480, 240 and 120.
    return id >= 1 && id <= 4 ? std::int64_t { 960 } >> (id - 1) : 0;
}

int barsForChoice(int id) noexcept
{
    // Ids 1 to 4 give 4, 8, 16 and 32.
    return id >= 1 && id <= 4 ? 1 << (id + 1) : 0;
}

TempoCurve tempoCurveForChoice(int id) noexcept
{
    switch (id)
    {
        case 2:
            return TempoCurve::linear;
        case 3:
            return TempoCurve::smooth;
        default:
            return TempoCurve::step;
    }
}

std::string timelineToolTooltip(const TimelineToolInfo& tool)
{
    std::string help = tool.help;
    static constexpr std::string_view option = "Option-drag";
    for (auto at = help.find(option); at != std::string::npos; at = help.find(option, at))
    {
        help.replace(at, option.size(), "Ctrl-drag");
        // Skips the 9 characters of "Ctrl-drag", so the search resumes after the inserted text.
        at += 9;
    }
    std::string text = std::string(tool.name) + " (" + timelineToolKeyText(tool) + ") \xe2\x80\x94 " + help;
    // Tool number 3 is the Fade row.
    if (timelineToolNumber(tool.code) == 3)
        text += " Hold Alt for fine fade adjustment.";
    return text;
}

void addEightBarsTask(Song& song)
{
    const std::int32_t bars = song.arrangementBarCount() + 8;
    song.arrangementBars = bars;
    song.explicitEndTick = song.tickAtBar(bars);
}

NewProjectChoice newProjectChoice(int id, std::size_t templateCount) noexcept
{
    if (id == blankStudioItem)
        return { NewProjectChoice::Kind::blankStudio, 0, false };
    if (id < firstTemplateItem)
        return {};
    // The last two digits pick the template, so 215 is template 15's demo. Ids of 300 and up, or
    // an index at or past templateCount, ask for nothing.
    const auto index = static_cast<std::size_t>(id % 100);
    if (index >= templateCount || id >= firstDemoItem + 100)
        return {};
    return { NewProjectChoice::Kind::projectTemplate, index, id >= firstDemoItem };
}

} // namespace quillvane::desktop

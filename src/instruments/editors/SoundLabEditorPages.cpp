// Which parameters the Vuzuz Odi editor shows on each page, and how large it opens.

#include "instruments/editors/SoundLabEditor.h"

#include <algorithm>
#include <array>

namespace quillvane
{
namespace
{

// Group id of the last page, which lists every parameter whatever its key.
constexpr int allParameters = 7;

template <std::size_t Size>
bool listed(const std::array<std::string_view, Size>& keys, std::string_view key)
{
    // Exact match only, so "decay" does not match "filterDecay".
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A pad row's id is "pad" + number + "." + key; the number, or -1 for any other id.
int padOf(std::string_view id)
{
    if (!id.starts_with("pad"))
        return -1;
    const std::size_t dot = id.find('.');
    // The dot must follow at least one character after "pad" and at most two, so the number has
    // one or two digits: "pad12.tone" gives 12, while "pad.tone" and "pad123.tone" give -1.
    if (dot == std::string_view::npos || dot == 3 || dot > 5)
        return -1;
    int pad = 0;
    for (const char digit : id.substr(3, dot - 3))
    {
        // A non-digit in the number, as in "padA.tone", makes the id count as no pad row.
        if (digit < '0' || digit > '9')
            return -1;
        pad = pad * 10 + (digit - '0');
    }
    return pad;
}

// The key is the parameter id without any pad prefix. A key may sit on several pages: "tone" is on
// the quick page and on page 2 (melodic) or page 4 (drums).
bool onPage(std::string_view key, bool drums, int group)
{
    static constexpr std::array<std::string_view, 14> quick { "root",      "fine",   "output", "cutoff",
                                                              "drive",     "attack", "decay",  "sustain",
                                                              "release",   "glide",  "tone",   "type",
                                                              "transient", "gain" };
    static constexpr std::array<std::string_view, 6> source { "type",  "wave1",  "wave2",
                                                              "blend", "detune", "sub" };
    static constexpr std::array<std::string_view, 2> melodicSource { "noise", "tone" };
    static constexpr std::array<std::string_view, 6> pitch { "root",       "fine", "pitchDrop",
                                                             "pitchDecay", "mono", "glide" };
    static constexpr std::array<std::string_view, 3> drumTone { "tone", "noise", "drive" };
    static constexpr std::array<std::string_view, 5> filter { "cutoff", "resonance", "filterEnv",
                                                              "filterDecay", "drive" };
    static constexpr std::array<std::string_view, 5> envelopes { "attack", "decay", "sustain", "release",
                                                                 "transient" };
    static constexpr std::array<std::string_view, 7> mix { "output", "width", "lfoRate", "lfoDepth",
                                                           "gain",   "pan",   "choke" };
    // Group 6 and any id outside 1 to 7 fall to the default and show the mix keys.
    switch (group)
    {
        case allParameters:
            return true;
        case 1:
            return listed(quick, key);
        case 2:
            // Melodic modes add "noise" and "tone" to the source page; in Drums mode those keys
            // appear on page 4 instead.
            return listed(source, key) || (!drums && listed(melodicSource, key));
        case 3:
            return listed(pitch, key);
        case 4:
            // Page 4 holds drum tone shaping in Drums mode and the filter in melodic modes.
            return drums ? listed(drumTone, key) : listed(filter, key);
        case 5:
            return listed(envelopes, key);
        default:
            return listed(mix, key);
    }
}

} // namespace

// Example: "pad3.decay" with drums true, pad 3 and group 5 strips to "decay" and shows, because
// decay is an envelope key. With pad 2 it is hidden, and in a melodic mode every "pad" id is
// hidden.
bool soundLabShowsParameter(std::string_view id, bool drums, int pad, int group)
{
    if (id == "mode")
        return false;
    const int rowPad = padOf(id);
    if (!drums)
        return !id.starts_with("pad") && onPage(id, false, group);
    // In Drums mode "output" is the one id without a pad prefix that can show.
    if (id == "output")
        return onPage(id, true, group);
    if (rowPad < 0 || rowPad != pad)
        return false;
    // rowPad is at least 0 here, so the id has a dot and the key is the text after it.
    return onPage(id.substr(id.find('.') + 1), true, group);
}

// Example: a 1920 x 1080 user area gives 1100 x 760 with minimum height 680. A 1024 x 600 area
// gives 944 x 600 with minimum height 600. No display gives 1100 x 720.
SoundLabEditorSize soundLabEditorSize(std::optional<juce::Rectangle<int>> userArea)
{
    const int width = userArea ? std::max(userArea->getWidth() - 80, 920) : 1100;
    const int height = userArea ? std::max(userArea->getHeight() - 80, 600) : 720;
    // The unclamped width is at least 920, so the 920 minimum width never exceeds the initial
    // width. The minimum height is min(height, 680), so it never exceeds the initial min(height,
    // 760).
    return { std::min(width, 1100), std::min(height, 760), 920, std::min(height, 680), 1440, 1200 };
}

} // namespace quillvane

/*
 * Builds a fixed 1280 by 800 component of sample controls and paints rounded panels behind them.
 * The constructor sets the look-and-feel first and then runs five build steps in order; each step
 * pushes one Panel (area and optional title) into panels_ and creates its controls through add,
 * which owns them in controls_ and shows them. Buttons are tagged with theme property keys such as
 * icon, primary, selected, flat and onRole. The sampler and sound panel keep pointers to the
 * hovered, pressed and name-editor controls for the accessors. paint draws the background and
 * panels; the children draw on top.
 */
#include "ThemeGallery.h"

#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"
#include "shell/ToolTables.h"

namespace quillvane::tests
{
namespace
{
// Every colour the gallery paints itself, and the caption colour, goes through this helper.
// Readout and Meter call it on each paint; captions call it only when they are created.
juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// A readout panel of the kind the transport bar shows: caption above a large value.
class Readout : public juce::Component
{
public:
    Readout(juce::String captionText, juce::String valueText)
        : caption_(std::move(captionText))
        , value_(std::move(valueText))
    {
    }

    // The 0.5 inset puts the one-pixel outline on pixel centres. For a 150 by 56 readout, bounds
    // run from y 0.5 to 55.5, and the field runs from 19.5 (0.5 + 5 + 14) to 50.5. That leaves a
    // 14-pixel strip above the field, where the 12-high caption is drawn 4 pixels below the top.
    void paint(juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat().reduced(0.5f);
        g.setColour(role(palette::displayBackground));
        g.fillRoundedRectangle(bounds, 6.0f);
        g.setColour(role(palette::displayOutline));
        g.drawRoundedRectangle(bounds, 6.0f, 1.0f);
        const auto field = bounds.reduced(5.0f).withTrimmedTop(14.0f);
        g.setColour(role(palette::displayField));
        g.fillRoundedRectangle(field, 4.0f);
        g.setColour(role(palette::displayCaption));
        g.setFont(juce::Font(10.0f, juce::Font::bold).withExtraKerningFactor(0.12f));
        g.drawText(caption_, bounds.reduced(9.0f, 4.0f).withHeight(12.0f), juce::Justification::centredLeft);
        g.setColour(role(palette::displayText));
        g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 19.0f, juce::Font::bold));
        g.drawText(value_, field.reduced(6.0f, 0.0f), juce::Justification::centredLeft);
    }

private:
    juce::String caption_;
    juce::String value_;
};

// A channel meter: good up to 0.85, warning above, a danger peak mark.
class Meter : public juce::Component
{
public:
    Meter(float level, float peak)
        : level_(level)
        , peak_(peak)
    {
    }

    // The lane is the bounds minus 2 on every side, so height equals the lane height. Level and
    // peak are fractions of it, measured up from the lane bottom.
    void paint(juce::Graphics& g) override
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour(role(palette::displayField));
        g.fillRoundedRectangle(bounds, 2.0f);
        const float height = bounds.getHeight() - 4.0f;
        const auto lane = bounds.reduced(2.0f);
        // Clamping at 0.85 keeps the good colour below that mark. For a 12 by 348 meter at level
        // 0.9, the lane bottom is 346 and height is 344. goodTop is 346 - 292.4 = 53.6, and the
        // warning part fills from 36.4 down to 53.6.
        const float goodTop = lane.getBottom() - height * std::min(level_, 0.85f);
        g.setColour(role(palette::good));
        g.fillRect(lane.withTop(goodTop));
        if (level_ > 0.85f)
        {
            g.setColour(role(palette::warning));
            g.fillRect(lane.withTop(lane.getBottom() - height * level_).withBottom(goodTop));
        }
        g.setColour(role(palette::danger));
        // The peak is a 2-pixel bar whose top sits at the peak height. At peak 0.98 its top is at
        // 346 - 337.12 = 8.88.
        g.fillRect(lane.withTop(lane.getBottom() - height * peak_).withHeight(2.0f));
    }

private:
    float level_;
    float peak_;
};

// Width of the text in bold 12-point plus 22 pixels of padding, so each tool button fits its
// label.
int textWidth(const juce::String& text)
{
    return juce::roundToInt(juce::Font(12.0f, juce::Font::bold).getStringWidthFloat(text)) + 22;
}

// Lays out buttons left to right as one joined group.
void joinGroup(const std::vector<juce::Button*>& group)
{
    // The first button connects only on its right, the last only on its left, and the middle ones
    // on both sides. A single button gets no connected edges, and an empty group does nothing.
    for (std::size_t i = 0; i < group.size(); ++i)
    {
        int edges = 0;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        if (i + 1 < group.size())
            edges |= juce::Button::ConnectedOnRight;
        group[i]->setConnectedEdges(edges);
    }
}
} // namespace

// The look-and-feel is set before any child exists, so children with no look-and-feel of their own
// use this one. The build order fixes the order of panels_, which paint follows.
ThemeGallery::ThemeGallery(juce::LookAndFeel& lookAndFeelToUse)
{
    setLookAndFeel(&lookAndFeelToUse);
    setSize(1280, 800);
    setOpaque(true);
    buildTransport();
    buildTools();
    buildButtonSampler();
    buildMixer();
    buildSoundPanel();
}

// Clears the look-and-feel reference, since the caller owns that object.
ThemeGallery::~ThemeGallery()
{
    setLookAndFeel(nullptr);
}

juce::TextButton& ThemeGallery::button(juce::Rectangle<int> bounds, const juce::String& text)
{
    return add<juce::TextButton>(bounds, text);
}

// The label's name and text are both the given string. Font, secondary text colour and the 2-pixel
// side borders are fixed here, at creation.
juce::Label& ThemeGallery::caption(juce::Rectangle<int> bounds, const juce::String& text)
{
    auto& label = add<juce::Label>(bounds, text, text);
    label.setFont(juce::Font(11.0f));
    label.setColour(juce::Label::textColourId, role(palette::secondaryText));
    label.setBorderSize({ 0, 2, 0, 2 });
    return label;
}

// The transport buttons are laid edge to edge from x 326. Their widths add up to 328, so x ends at
// 654; Loop starts 14 pixels later and Click 78 pixels later.
void ThemeGallery::buildTransport()
{
    panels_.push_back({ { 16, 16, 1248, 76 }, {} });
    add<Readout>({ 28, 26, 150, 56 }, "POSITION", "017.3.240");
    add<Readout>({ 186, 26, 124, 56 }, "TIME", "00:42.318");

    std::vector<juce::Button*> transport;
    int x = 326;
    for (const auto& [text, width] : { std::pair<const char*, int> { "|<", 36 },
                                       { "<<", 36 },
                                       { "Stop", 40 },
                                       { "Play", 78 },
                                       { "Rec", 66 },
                                       { ">>", 36 },
                                       { ">|", 36 } })
    {
        auto& b = button({ x, 38, width, 32 }, text);
        transport.push_back(&b);
        x += width;
    }
    // Indices follow the list above: 3 is Play and 4 is Rec. Reordering that list moves these icon
    // and primary tags to other buttons.
    transport[3]->getProperties().set(theme::icon, "play");
    transport[3]->getProperties().set(theme::primary, true);
    transport[4]->getProperties().set(theme::icon, "record");
    joinGroup(transport);

    auto& loop = button({ x + 14, 38, 58, 32 }, "Loop");
    loop.getProperties().set(theme::selected, true);
    add<juce::ToggleButton>({ x + 78, 38, 64, 32 }, "Click").setToggleState(true, juce::dontSendNotification);

    auto& tempo =
        add<juce::Slider>({ 820, 30, 230, 48 }, juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    tempo.setName(theme::tempoSliderName);
    tempo.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 96, 38);
    // The range is 20 to 300 in steps of 0.01. The start value of 128 is set without notifying
    // listeners, as are all initial values in the gallery.
    tempo.setRange(20.0, 300.0, 0.01);
    tempo.setValue(128.0, juce::dontSendNotification);

    for (const auto& [icon, left] : { std::pair<const char*, int> { "undo", 1066 }, { "redo", 1102 } })
    {
        // These icon buttons have no text; the icon property and the flat flag are set right
        // after.
        auto& b = button({ left, 38, 34, 32 }, {});
        b.getProperties().set(theme::icon, icon);
        b.getProperties().set(theme::flat, true);
    }
    button({ 1146, 38, 106, 32 }, "Export mix").getProperties().set(theme::primary, true);
}

// Both tool groups sit in one row. The timeline caption is 60 wide at x 28, so that group starts
// at 88.
void ThemeGallery::buildTools()
{
    panels_.push_back({ { 16, 104, 1248, 52 }, {} });
    caption({ 28, 112, 60, 36 }, "Timeline");
    std::vector<juce::Button*> timeline;
    int x = 88;
    for (const TimelineToolInfo& tool : timelineTools)
    {
        // The timeline tool with code 4 gets a fixed width of 70, no text and the scissors name.
        // Every other tool is sized by textWidth.
        const bool scissors = tool.code == 4;
        const int width = scissors ? 70 : textWidth(tool.name);
        auto& b = button({ x, 114, width, 32 }, scissors ? juce::String() : juce::String(tool.name));
        b.setTooltip(juce::String(tool.help) + " (" + timelineToolKeyText(tool) + ")");
        if (scissors)
            b.setName(theme::scissorsButtonName);
        timeline.push_back(&b);
        x += width;
    }
    // Toggles the first timeline tool and, below, the second piano tool. The tool tables therefore
    // need at least one and two entries.
    timeline[0]->setToggleState(true, juce::dontSendNotification);
    joinGroup(timeline);

    caption({ x + 18, 112, 48, 36 }, "Piano");
    std::vector<juce::Button*> piano;
    // The 66 covers the 18-pixel gap, the 48-wide Piano caption and no more, so the piano buttons
    // start right after that caption.
    x += 66;
    for (const PianoToolInfo& tool : pianoTools)
    {
        const int width = textWidth(tool.name);
        auto& b = button({ x, 114, width, 32 }, tool.name);
        b.setTooltip(juce::String(tool.help) + " (" + pianoToolKeyText(tool) + ")");
        piano.push_back(&b);
        x += width;
    }
    piano[1]->setToggleState(true, juce::dontSendNotification);
    joinGroup(piano);
}

void ThemeGallery::buildButtonSampler()
{
    // Rows are 58 pixels apart from y 200. cell captures y by reference, so it always places in
    // the current row. Columns are 126 apart from x 32: cell(1) is at x 158 and cell(2) at x 284.
    panels_.push_back({ { 16, 168, 404, 616 }, "Button styles" });
    const int left = 32;
    const int column = 126;
    int y = 200;
    const auto cell = [&](int index, int width = 114)
    { return juce::Rectangle<int>(left + index * column, y, width, 30); };
    const auto captions = [&](std::initializer_list<const char*> texts)
    {
        int index = 0;
        for (const char* text : texts)
            caption({ left + (index++) * column, y + 31, 114, 16 }, text);
        y += 58;
    };

    button(cell(0), "Bounce");
    hovered_ = &button(cell(1), "Freeze");
    pressed_ = &button(cell(2), "Render");
    captions({ "plain", "hovered", "pressed" });

    button(cell(0), "Snap").getProperties().set(theme::selected, true);
    button(cell(1), "Export").getProperties().set(theme::primary, true);
    button(cell(2), "Flat").getProperties().set(theme::flat, true);
    captions({ "selected", "primary", "flat" });

    // Two 55-wide buttons share column 0: Mon is shifted by 59, leaving a 4-pixel gap.
    auto& solo = button(cell(0, 55), "Solo");
    solo.getProperties().set(theme::onRole, palette::warning);
    solo.setToggleState(true, juce::dontSendNotification);
    auto& monitor = button(cell(0, 55).translated(59, 0), "Mon");
    monitor.getProperties().set(theme::onRole, palette::good);
    monitor.setToggleState(true, juce::dontSendNotification);
    button(cell(1), "Custom").setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF336699u));
    button(cell(2), "Disabled").setEnabled(false);
    captions({ "onRole 12 and 13", "own colour", "disabled" });

    std::vector<juce::Button*> joined;
    for (int i = 0; i < 4; ++i)
        joined.push_back(
            &button({ left + i * 64, y, 64, 30 }, juce::StringArray { "1/4", "1/8", "1/16", "1/32" }[i]));
    joined[2]->setToggleState(true, juce::dontSendNotification);
    joinGroup(joined);
    button({ left + 2 * column, y, 114, 30 }, "Left aligned").getProperties().set(theme::leftAligned, true);
    caption({ left, y + 31, 240, 16 }, "joined");
    caption({ left + 2 * column, y + 31, 114, 16 }, "left text");
    // This row and the transport glyph row place their own captions, so they advance y by hand.
    y += 58;

    const std::pair<const char*, const char*> icons[] = { { "play", "Play" },
                                                          { "play", "Pause" },
                                                          { "record", "Record" } };
    for (int i = 0; i < 3; ++i)
        button(cell(i), icons[i].second).getProperties().set(theme::icon, icons[i].first);
    captions({ "play icon", "pause icon", "record icon" });

    int x = left;
    for (const char* icon : { "play", "record", "undo", "redo" })
    {
        button({ x, y, 34, 30 }, {}).getProperties().set(theme::icon, icon);
        x += 40;
    }
    auto& scissors = button({ left + 2 * column, y, 76, 30 }, {});
    scissors.setName(theme::scissorsButtonName);
    // The empty middle entry still creates a label, but it shows nothing. It only keeps the
    // scissors caption under column 2.
    captions({ "icons only", "", "scissors" });

    x = left;
    for (const char* glyph : { "|<", "<<", "Stop", ">>", ">|" })
    {
        button({ x, y, 36, 30 }, glyph);
        x += 42;
    }
    caption({ left, y + 31, 240, 16 }, "transport glyphs");
    y += 58;

    for (const auto& [armed, index] : { std::pair<bool, int> { true, 0 }, { false, 1 } })
    {
        // Both record-arm buttons are disabled and set their on colour directly. Only the first is
        // toggled on, to show armed and unarmed side by side.
        auto& arm = button(cell(index, 56), "Arm");
        arm.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFE5484Du));
        arm.setToggleState(armed, juce::dontSendNotification);
        arm.getProperties().set(theme::recordArmIndicator, true);
        arm.setEnabled(false);
    }
    add<juce::ToggleButton>(cell(2, 55), "Follow").setToggleState(true, juce::dontSendNotification);
    add<juce::ToggleButton>(cell(2, 55).translated(59, 0), "Grid");
    captions({ "record-arm", "not armed", "toggle buttons" });

    // Any palette role can tint an active button, which is how roles 15 and 16 are reachable.
    x = left;
    for (const auto& [text, tint] : { std::pair<const char*, int> { "Sel", palette::selection },
                                      { "Peak", palette::danger },
                                      { "15", 15 },
                                      { "16", 16 } })
    {
        // Four 56-wide buttons 60 apart end at x 268. The scissors button that follows lands at x
        // 284, which is column 2's position.
        auto& tinted = button({ x, y, 56, 30 }, text);
        tinted.getProperties().set(theme::onRole, tint);
        tinted.setToggleState(true, juce::dontSendNotification);
        x += 60;
    }
    auto& splitting = button(cell(2, 76).withX(left + 4 * 60 + 12), {});
    splitting.setName(theme::scissorsButtonName);
    splitting.setToggleState(true, juce::dontSendNotification);
    caption({ left, y + 31, 240, 16 }, "onRole 10, 14, 15, 16");
    caption({ left + 4 * 60 + 12, y + 31, 100, 16 }, "scissors on");
}

void ThemeGallery::buildMixer()
{
    // Six strips sit 82 pixels apart from x 446, each 76 wide, inside the 508-wide panel.
    panels_.push_back({ { 432, 168, 508, 616 }, "Mixer" });
    const char* names[] = { "Kick", "Snare", "Bass", "Keys", "Vox", "Master" };
    const float levels[] = { 0.78f, 0.64f, 0.7f, 0.52f, 0.9f, 0.82f };
    for (int strip = 0; strip < 6; ++strip)
    {
        const int x = 446 + strip * 82;
        auto& name = add<juce::Label>({ x, 200, 76, 22 }, names[strip], names[strip]);
        name.setJustificationType(juce::Justification::centred);
        name.setFont(juce::Font(13.0f, juce::Font::bold));

        auto& pan = add<juce::Slider>({ x + 10, 226, 56, 56 }, juce::Slider::RotaryHorizontalVerticalDrag,
                                      juce::Slider::NoTextBox);
        pan.setRange(-1.0, 1.0);
        // Even strips pan to -0.35 and odd strips to 0.4.
        pan.setValue(strip % 2 == 0 ? -0.35 : 0.4, juce::dontSendNotification);

        auto& mute = button({ x + 4, 290, 34, 26 }, "M");
        mute.setClickingTogglesState(true);
        // Strip 1 is muted and strip 2 soloed. Only mute toggles itself when clicked.
        mute.setToggleState(strip == 1, juce::dontSendNotification);
        auto& solo = button({ x + 38, 290, 34, 26 }, "S");
        solo.getProperties().set(theme::onRole, palette::warning);
        solo.setToggleState(strip == 2, juce::dontSendNotification);
        joinGroup({ &mute, &solo });

        auto& fader =
            add<juce::Slider>({ x + 8, 330, 36, 360 }, juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        fader.setRange(0.0, 1.0);
        // The fader shows 0.05 below the meter level. The meter's peak is the level plus 0.08,
        // capped at 1.
        fader.setValue(levels[strip] - 0.05, juce::dontSendNotification);
        add<Meter>({ x + 50, 336, 12, 348 }, levels[strip], std::min(1.0f, levels[strip] + 0.08f));

        auto& arm = button({ x + 14, 704, 48, 26 }, "R");
        arm.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFFE5484Du));
        arm.getProperties().set(theme::recordArmIndicator, true);
        arm.setToggleState(strip == 2 || strip == 4, juce::dontSendNotification);
        arm.setEnabled(false);
        // Level maps to -12 + 14 × level dB with one decimal. Kick at 0.78 shows -1.1 dB and Vox
        // at 0.9 shows 0.6 dB.
        caption({ x, 740, 76, 18 }, juce::String(-12.0f + 14.0f * levels[strip], 1) + " dB")
            .setJustificationType(juce::Justification::centred);
    }
}

void ThemeGallery::buildSoundPanel()
{
    panels_.push_back({ { 952, 168, 312, 616 }, "Sound" });
    const int left = 968;
    int y = 200;
    // Puts an 80-wide caption at the current y and returns the 196-wide field 84 pixels to its
    // right. Callers advance y themselves.
    const auto labelled = [&](const char* text)
    {
        caption({ left, y, 80, 30 }, text);
        return juce::Rectangle<int>(left + 84, y, 196, 30);
    };

    const std::pair<const char*, juce::StringArray> choices[] = {
        { "Grid", { "1/4 note", "1/8 note", "1/16 note", "1/32 note" } },
        { "Key", { "C major", "C minor", "D minor" } },
        { "Input", { "Input 1", "Input 1 + 2", "Live Keys" } },
        { "Output", { "Main out" } },
    };
    for (const auto& [text, items] : choices)
    {
        auto& box = add<juce::ComboBox>(labelled(text), text);
        // Item IDs start at 1. Lists with more than two items select their second entry, and the
        // others select their first. Only Output is disabled.
        box.addItemList(items, 1);
        box.setSelectedItemIndex(items.size() > 2 ? 1 : 0, juce::dontSendNotification);
        box.setEnabled(juce::String(text) != "Output");
        y += 40;
    }

    // Returns the created editor so the caller can keep it or set more options; each call moves
    // down one 40-pixel row.
    const auto editor = [&](const char* text, const char* content) -> juce::TextEditor&
    {
        auto& added = add<juce::TextEditor>(labelled(text), text);
        added.setJustification(juce::Justification::centredLeft);
        added.setText(content, false);
        y += 40;
        return added;
    };
    nameEditor_ = &editor("Name", "Night Drive");
    editor("Search", "").setTextToShowWhenEmpty("Search sounds...", role(palette::secondaryText));
    editor("File", "Night Drive.plvp").setReadOnly(true);
    y += 12;

    const char* knobs[] = { "Cutoff", "Reso", "Drive", "Mix" };
    const double values[] = { 0.72, 0.35, 0.18, 1.0 };
    for (int i = 0; i < 4; ++i)
    {
        auto& knob =
            add<juce::Slider>({ left + i * 72, y, 64, 80 }, juce::Slider::RotaryHorizontalVerticalDrag,
                              juce::Slider::TextBoxBelow);
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 56, 20);
        knob.setRange(0.0, 1.0, 0.01);
        knob.setValue(values[i], juce::dontSendNotification);
        caption({ left + i * 72, y + 82, 64, 16 }, knobs[i])
            .setJustificationType(juce::Justification::centred);
    }
    // The 112 covers the 80-high knobs, their captions at 82 to 98, and a gap.
    y += 112;

    for (const auto& [text, value] : { std::pair<const char*, double> { "Level", 0.8 }, { "Swing", 0.25 } })
    {
        caption({ left, y, 60, 30 }, text);
        auto& slider = add<juce::Slider>({ left + 60, y, 220, 30 }, juce::Slider::LinearHorizontal,
                                         juce::Slider::TextBoxRight);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 52, 22);
        slider.setRange(0.0, 1.0, 0.01);
        slider.setValue(value, juce::dontSendNotification);
        y += 38;
    }
    // Bypass is shown disabled and Preview toggled on. This is the panel's last row, so y is not
    // advanced.
    auto& bypass = add<juce::ToggleButton>({ left, y + 8, 136, 30 }, "Bypass");
    bypass.setEnabled(false);
    add<juce::ToggleButton>({ left + 144, y + 8, 136, 30 }, "Preview")
        .setToggleState(true, juce::dontSendNotification);
}

void ThemeGallery::paint(juce::Graphics& g)
{
    {
        // The window background shows only between the panels.
        const juce::Graphics::ScopedSaveState state(g);
        // Excluding each panel's area reduced by 8 leaves an 8-pixel band filled with background.
        // The rounded corners, radius 8, lie in that band, so background shows outside their
        // curve. The saved state restores the clip before the panels are drawn.
        for (const Panel& panel : panels_)
            g.excludeClipRegion(panel.area.reduced(8));
        g.fillAll(role(palette::windowBackground));
    }
    for (const Panel& panel : panels_)
    {
        const auto area = panel.area.toFloat();
        g.setColour(role(palette::panel));
        g.fillRoundedRectangle(area, 8.0f);
        // Uses the outline role in increased contrast and the subtle line otherwise, on the same
        // 0.5 inset as the readouts.
        g.setColour(role(isIncreasedContrast() ? palette::outline : palette::subtleLine));
        g.drawRoundedRectangle(area.reduced(0.5f), 8.0f, 1.0f);
        if (panel.title.isNotEmpty())
        {
            g.setColour(role(palette::secondaryText));
            g.setFont(juce::Font(11.0f, juce::Font::bold).withExtraKerningFactor(0.1f));
            // The title is uppercased and drawn in the panel's top 28 pixels, inset 16 on each
            // side. Panels with an empty title, like the transport and tools bars, get none.
            g.drawText(panel.title.toUpperCase(), panel.area.withHeight(28).reduced(16, 0),
                       juce::Justification::centredLeft);
        }
    }
}

} // namespace quillvane::tests

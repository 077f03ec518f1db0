// One layout pass places every visible control of the Workspace from the current size and a few
// members (which panels show, the browser width, the timeline's share), top to bottom: the top
// bar, the transport row, the status line and hover help, the browser column, the editor tabs,
// the timeline's toolbars and tempo lane, and the split between the timeline and the docked
// editor. Nothing is cached between passes but the rectangles that painting and the mouse read.
// Every size is clamped at zero, so no window size gives a control negative bounds.

#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/dock/StartPage.h"
#include "workspace/dock/WorkspaceCard.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <initializer_list>

namespace quillvane::desktop
{
namespace
{

// Height of the top bar, in pixels. The start page sits just below it, and paint fills the
// transport band from this y downward for 40 pixels.
constexpr int topBarHeight = 38;
// The y where the work area begins: the browser column, timeline toolbars, docked editor, tab
// strip, hover help and status line all start at or below it.
constexpr int workTop = 82;
// At this window width or wider, the transport row uses its larger slot sizes and the longer
// quick-take caption.
constexpr int wideWidth = 1180;
constexpr int defaultInset = 2;

// What remains of a row; slots are taken from either end and shortened to what is left.
class Row
{
public:
    // Negative width or height becomes zero here, so every slot later taken from the row has a
    // size of zero or more.
    explicit Row(juce::Rectangle<int> area)
        : area_(area.withWidth(std::max(0, area.getWidth())).withHeight(std::max(0, area.getHeight())))
    {
    }

    // The requested size is clamped to what is left, so an oversized or negative request never
    // overruns. For example, in a row 100 wide, left(150) returns all 100, and a later right(20)
    // returns an empty slot.
    juce::Rectangle<int> left(int size)
    {
        return area_.removeFromLeft(std::clamp(size, 0, area_.getWidth()));
    }
    juce::Rectangle<int> right(int size)
    {
        return area_.removeFromRight(std::clamp(size, 0, area_.getWidth()));
    }
    // The slot, with the control inset by `inset` pixels on the left and right.
    void placeLeft(juce::Component& control, int size, int inset = defaultInset)
    {
        // The inset comes out of the slot, not out of the row, so the row still shrinks by the
        // full size while the control is drawn narrower.
        control.setBounds(left(size).reduced(inset, 0));
    }
    void placeRight(juce::Component& control, int size, int inset = defaultInset)
    {
        control.setBounds(right(size).reduced(inset, 0));
    }
    [[nodiscard]] juce::Rectangle<int> rest() const { return area_; }
    [[nodiscard]] int width() const { return area_.getWidth(); }

private:
    juce::Rectangle<int> area_;
};

// Only width and height are clamped at zero; x and y are kept as given. For example, sized(8, 5,
// -4, 10) gives a rectangle 0 wide at (8, 5).
juce::Rectangle<int> sized(int x, int y, int width, int height)
{
    return { x, y, std::max(0, width), std::max(0, height) };
}

// Null entries are skipped, because the lists passed in include loopRuler.get() and
// tempoGraph.get().
void setVisibleAll(std::initializer_list<juce::Component*> controls, bool visible)
{
    for (juce::Component* control : controls)
        if (control != nullptr)
            control->setVisible(visible);
}

// The font is set only when it differs, so a layout pass that changes nothing leaves the label as
// it is.
void setFontIfChanged(juce::Label& label, const juce::Font& font)
{
    if (label.getFont() != font)
        label.setFont(font);
}

void setTextIfChanged(juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText(text);
}

} // namespace

void Workspace::resized()
{
    // The browser panel, dockPanels[0], is dereferenced further down, so nothing is laid out until
    // it exists.
    if (dockPanels[0] == nullptr)
        return;

    const int W = getWidth();
    const int H = getHeight();
    const bool wide = W >= wideWidth;

    // The start page covers everything below the top bar, including the whole work area. Its
    // height becomes zero when the window is shorter than the bar.
    if (startPage != nullptr)
        startPage->setBounds(sized(0, topBarHeight, W, H - topBarHeight));

    // ---- Top bar
    {
        const int barHeight = std::min(topBarHeight, H);
        // The bar row has 8-pixel side margins and 5-pixel top and bottom margins. With H of 38 or
        // more it is W-16 wide and 28 high; a shorter window shrinks it, down to zero height.
        Row bar(sized(8, 5, W - 16, barHeight - 10));
        // Reserves 32 pixels at the left of the bar for the logo, which paint draws at x 8, y 5 in
        // a 28-pixel square, so no control overlaps it.
        bar.left(32); // the logo, drawn by paint
        bar.placeLeft(brandLabel, 120, 0);
        setFontIfChanged(brandLabel, juce::Font(20.0f, juce::Font::bold));
        bar.placeLeft(homeButton, 56);
        // Slots placed from the right stack inward, so layoutButton ends up rightmost and
        // newProjectButton is the leftmost of the right-hand group.
        bar.placeRight(layoutButton, 62);
        bar.placeRight(editorButton, 62);
        bar.placeRight(browserButton, 72);
        bar.placeRight(focusTimelineButton, 112);
        bar.placeRight(exportButton, 65);
        bar.placeRight(saveButton, 94);
        bar.placeRight(openButton, 58);
        bar.placeRight(newProjectButton, 104);
        // The project name takes whatever width is left between the left and right groups, which
        // can be zero in a narrow window.
        projectNameLabel.setBounds(bar.rest().reduced(6, 0));
    }

    // ---- Transport row
    {
        // The transport row is 29 pixels high at y 43 and sits inside the band that paint fills
        // from y 38 to 78.
        Row row(sized(10, 43, std::max(1, W - 20), 29));
        const auto slot = [wide](int wideSize, int compactSize) { return wide ? wideSize : compactSize; };
        row.placeLeft(undoButton, slot(30, 27));
        row.placeLeft(redoButton, slot(30, 27));
        row.left(slot(10, 6));
        row.placeLeft(goToStartButton, slot(30, 27));
        row.placeLeft(barBackButton, slot(30, 27));
        row.placeLeft(stopButton, slot(34, 30));
        row.placeLeft(playButton, slot(68, 58));
        row.placeLeft(barForwardButton, slot(30, 27));
        row.placeLeft(goToEndButton, slot(30, 27));
        row.placeLeft(recordButton, slot(86, 80));
        row.placeLeft(quickTakeButton, slot(118, 80));
        row.placeLeft(loopToggle, slot(50, 44));
        row.placeLeft(clickToggle, slot(50, 44));
        row.left(slot(10, 6));
        // The caption is refreshed here, so it reflects the recording state as of the last layout
        // pass.
        setTextIfChanged(quickTakeButton, audioRecorder.isRecording()
                                              ? "Stop Audio"
                                              : (wide ? "Quick audio take" : "Quick take"));
        row.placeRight(audioMidiButton, slot(98, 90));
        row.placeRight(tempoMeterButton, slot(100, 90));
        row.right(slot(8, 6));

        // Each group spans from the first to the last control of a contiguous run, grown by 3
        // pixels. Taking the union means it does not matter which of the two lies further left.
        const auto group = [](juce::Component& first, juce::Component& last)
        { return first.getBounds().getUnion(last.getBounds()).expanded(3); };
        // Paint reads these areas to draw one rounded box behind each button group, and it skips
        // any box that is empty.
        transportGroupAreas = { group(undoButton, redoButton), group(goToStartButton, clickToggle),
                                group(tempoMeterButton, audioMidiButton) };

        // The tempo label and slider are placed after the right-hand buttons, so they come from
        // the space between the two groups. The position display then gets whatever remains.
        row.placeLeft(bpmLabel, 32, 0);
        row.placeLeft(tempoSlider, 100, 3);
        // The style is set only when it differs. The text box style and tooltip, by contrast, are
        // reapplied on every pass.
        if (tempoSlider.getSliderStyle() != juce::Slider::IncDecButtons)
            tempoSlider.setSliderStyle(juce::Slider::IncDecButtons);
        tempoSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 76, 24);
        tempoSlider.setTooltip("Project tempo in BPM");
        positionLabel.setBounds(row.rest().reduced(3, 0));
        positionLabel.setJustificationType(juce::Justification::centred);
        // The font size follows the width the label just received: a position slot narrower than
        // 125 pixels uses 14 point instead of 18.
        setFontIfChanged(positionLabel,
                         juce::Font(positionLabel.getWidth() < 125 ? 14.0f : 18.0f, juce::Font::bold));
        // The tempo group is measured before the position label is trimmed, so the card paint
        // draws covers the label's full row height.
        tempoGroupArea = bpmLabel.getBounds()
                             .getUnion(tempoSlider.getBounds())
                             .getUnion(positionLabel.getBounds())
                             .expanded(3);

        // The bounds are captured before trimming: the mode caption occupies a 9-pixel strip at y
        // 42 over the position slot, and the position label then gives up its top 7 pixels to make
        // room for it.
        const auto position = positionLabel.getBounds();
        positionModeLabel.setBounds(position.getX(), 42, position.getWidth(), 9);
        positionModeLabel.setVisible(true);
        setFontIfChanged(positionModeLabel, juce::Font(8.0f));
        positionModeLabel.setJustificationType(juce::Justification::centred);
        positionLabel.setBounds(position.withTrimmedTop(7));
        setThemedColour(positionLabel, juce::Label::textColourId, palette::displayText);
        setThemedColour(positionModeLabel, juce::Label::textColourId, palette::displayCaption);
        positionLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        positionModeLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        bpmLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::displayCaption));
        bpmLabel.setVisible(true);
    }

    // These controls are hidden on every pass and are given no bounds here.
    setVisibleAll({ &fileMenuButton, &editMenuButton, &trackMenuButton, &trackNameLabel, &timelineButton,
                    &beatMakingButton, &panelsButton, &rackButton, &positionDisplayChooser, &countInChooser,
                    &liveKeyboardButton, &timelineToolChooser, &blankLabelLeft, &blankLabelRight },
                  false);

    // ---- Status line and hover help
    int workHeight = std::max(1, H - workTop);
    {
        // The status line takes up to 24 pixels from the bottom of the work area. For example,
        // with H = 600 the work height is 518, drops to 494, and the status row sits at y 576.
        const int statusHeight = std::min(24, workHeight);
        workHeight -= statusHeight;
        Row status(sized(8, workTop + workHeight, W - 16, statusHeight));
        status.placeLeft(statusLine, std::min({ 480, 2 * status.width() / 3, status.width() }), 0);
        keyHintLabel.setBounds(status.rest());
        // The default hint text is written only while the label is empty, so text set elsewhere
        // survives later passes.
        if (keyHintLabel.getText().isEmpty())
            keyHintLabel.setText("F1 Shortcuts   F6 Timeline   F7 Editor   F8 Browser",
                                 juce::dontSendNotification);
        setFontIfChanged(keyHintLabel, juce::Font(11.0f));
        keyHintLabel.setVisible(true);

        hoverHelpReadout->setVisible(hoverHelpVisible);
        if (hoverHelpVisible)
        {
            // The hover help strip is 36 pixels in windows under 640 high and 80 otherwise. It is
            // taken from above the status line, and the readout is inset 3 pixels top and bottom.
            const int strip = std::min(H < 640 ? 36 : 80, workHeight);
            workHeight -= strip;
            hoverHelpReadout->setBounds(sized(8, workTop + workHeight + 3, W - 16, strip - 6));
        }
    }

    // ---- Browser column
    DockPanel& browserPanel = *dockPanels[0];
    // A floating browser keeps whatever visibility it has; only a docked browser is shown or
    // hidden by this pass.
    const bool browserDocked = browserVisible && !browserPanel.isFloating();
    if (!browserPanel.isFloating())
        browserPanel.setVisible(browserDocked);
    browserDivider.setVisible(browserDocked);
    int columnLeft = 0;
    if (browserDocked)
    {
        // The width is browserWidth clamped to between 200 and the smaller of 380 and W/3, and
        // never more than W. For example, at W = 900 a stored width of 350 becomes 300; at W = 150
        // it becomes 150.
        const int width = std::min(std::clamp(browserWidth, 200, std::max(200, std::min(380, W / 3))), W);
        browserPanel.setBounds(sized(0, workTop, width, workHeight));
        // The divider is up to 8 pixels wide, narrower when the browser leaves less room. The rest
        // of the layout starts after the divider.
        const int divider = std::min(8, W - width);
        browserDivider.setBounds(sized(width, workTop, divider, workHeight));
        columnLeft = width + divider;
    }
    // The content column keeps a 6-pixel margin on each side of the space right of the browser.
    const int x0 = columnLeft + 6;
    const int columnWidth = std::max(0, W - columnLeft - 12);

    // ---- Editor tab strip, visibility and toggle states
    const int stripHeight = std::min(30, workHeight);
    // The editor tab strip sits at the bottom of the work area, just above the hover help and
    // status line. stripTop is the lower limit for the toolbars, timeline and docked editor.
    const int stripTop = workTop + workHeight - stripHeight;
    {
        Row strip(sized(x0, stripTop + 3, columnWidth, stripHeight - 6));
        // The focus button is taken first from the right, so the chooser and tabs size themselves
        // from what is left.
        strip.placeRight(focusEditorButton, 100);
        // The track chooser is between 100 and 135 wide, growing with the strip. For example, a
        // strip 700 wide gives 180, capped to 135; a strip 600 wide gives 80, raised to 100.
        strip.placeLeft(trackChooser, std::min(135, std::max(100, strip.width() - 520)));
        // Each tab gets a seventh of the remaining width but at least 42 pixels. When the floor
        // applies, Row shortens the last tabs to whatever width is left.
        const int tab = std::max(42, strip.width() / 7);
        for (juce::TextButton* button :
             { &pianoPanelButton, &soundPanelButton, &mixerPanelButton, &audioPanelButton, &stepsPanelButton,
               &automationPanelButton, &routingPanelButton })
            strip.placeLeft(*button, tab, 0);
        // The automation tab switches to a short caption when it is narrower than 82 pixels.
        setTextIfChanged(automationPanelButton,
                         automationPanelButton.getWidth() < 82 ? "Auto" : "Automation");
        automationPanelButton.setTooltip("Automation editor");
    }

    // The clamp keeps the index inside dockPanels[1] to [7]. Panel i pairs with tabs[i-1], so mode
    // 1 is the piano panel, which gets its own split rule further down.
    const int mode = std::clamp(editorMode, 1, 7);
    DockPanel& editorPanel = *dockPanels[static_cast<std::size_t>(mode)];
    const bool editorShown = editorVisible && !editorPanel.isFloating();
    // Expanded applies only when a docked editor is shown. In that state the timeline and its
    // toolbars are hidden and the editor fills the column.
    const bool expanded = editorShown && editorExpanded;
    setTextIfChanged(focusEditorButton, expanded ? "Split view" : "Focus editor");
    browserButton.setToggleState(browserPanel.isShownToUser(), juce::dontSendNotification);
    editorButton.setToggleState(editorShown, juce::dontSendNotification);
    // The focus-timeline toggle is on only when neither the docked editor nor the docked browser
    // is showing.
    focusTimelineButton.setToggleState(!editorShown && !browserDocked, juce::dontSendNotification);
    const std::array<juce::TextButton*, 7> tabs { &pianoPanelButton,  &soundPanelButton,
                                                  &mixerPanelButton,  &audioPanelButton,
                                                  &stepsPanelButton,  &automationPanelButton,
                                                  &routingPanelButton };
    // Each tab is lit only for the active mode while the editor is shown. Floating editor panels
    // keep their own visibility.
    for (int i = 1; i <= 7; ++i)
    {
        tabs[static_cast<std::size_t>(i - 1)]->setToggleState(editorShown && mode == i,
                                                              juce::dontSendNotification);
        DockPanel& panel = *dockPanels[static_cast<std::size_t>(i)];
        if (!panel.isFloating())
            panel.setVisible(editorShown && mode == i);
    }

    setVisibleAll({ &timelineViewport,      &trackList,          &timelineSnapChooser,  &zoomSlider,
                    &markersButton,         &addBarsButton,      &barsVisibleChooser,   &selectToolButton,
                    &moveToolButton,        &trimToolButton,     &fadeToolButton,       &splitToolButton,
                    &eraseToolButton,       &clipMenuButton,     &duplicateClipsButton, &tempoGraphButton,
                    &patternPlaybackButton, &songPlaybackButton, &patternChooser,       &patternMenuButton,
                    &makeUniqueButton,      &zoomLabel,          loopRuler.get() },
                  !expanded);
    // The arrangement overview needs a content column at least 1050 wide, and the track height
    // controls need at least 860.
    const bool overviewShown = !expanded && columnWidth >= 1050;
    const bool heightShown = !expanded && columnWidth >= 860;
    arrangementOverview->setVisible(overviewShown);
    trackHeightSlider.setVisible(heightShown);
    trackHeightLabel.setVisible(heightShown);
    setVisibleAll({ &tempoModeChooser, &tempoChooser, &tapTempoButton, &tempoCurveChooser, &tempoToolsButton,
                    tempoGraph.get() },
                  !expanded && tempoGraphVisible);
    if (zoomLabel.getText().isEmpty())
        zoomLabel.setText("Zoom", juce::dontSendNotification);
    if (trackHeightLabel.getText().isEmpty())
        trackHeightLabel.setText("Height", juce::dontSendNotification);
    setFontIfChanged(zoomLabel, juce::Font(11.0f));
    setFontIfChanged(trackHeightLabel, juce::Font(11.0f));
    // Both areas are cleared before being recomputed, so an expanded layout leaves empty
    // rectangles for painting and the mouse instead of stale ones.
    arrangementRulerArea = {};
    editorSplitArea = {};

    // ---- Timeline toolbars, tempo lane and the split
    int y = workTop;
    int timelineHeight = 0;
    int rest = 0;
    if (!expanded)
    {
        // Each toolbar is at most 30 pixels and never reaches below stripTop. Its controls are
        // inset 3 pixels top and bottom.
        const int firstHeight = std::min(30, std::max(0, stripTop - y));
        {
            Row row(sized(x0, y + 3, columnWidth, firstHeight - 6));
            row.placeLeft(clipMenuButton, 52);
            setTextIfChanged(clipMenuButton, "Clip");
            for (const auto& [button, size] :
                 { std::pair { &selectToolButton, 43 }, std::pair { &moveToolButton, 43 },
                   std::pair { &trimToolButton, 41 }, std::pair { &fadeToolButton, 42 },
                   std::pair { &splitToolButton, 58 }, std::pair { &eraseToolButton, 43 } })
                row.placeLeft(*button, size, 0);
            row.left(4);
            row.placeLeft(timelineSnapChooser, 93);
            row.placeRight(tempoGraphButton, 60);
            row.placeRight(barsVisibleChooser, 74);
            // The zoom label takes a slot from the row but uses the toolbar's full height rather
            // than the inset row height.
            const auto label = row.left(38);
            zoomLabel.setBounds(sized(label.getX(), y, label.getWidth(), firstHeight));
            // The zoom slider stretches across whatever lies between the zoom label and the
            // right-hand buttons.
            zoomSlider.setBounds(row.rest().reduced(3, 0));
        }
        y += firstHeight;

        const int secondHeight = std::min(30, std::max(0, stripTop - y));
        {
            Row row(sized(x0, y + 3, columnWidth, secondHeight - 6));
            row.placeLeft(songPlaybackButton, 50);
            row.placeLeft(patternPlaybackButton, 60);
            row.placeLeft(duplicateClipsButton, 78);
            row.placeRight(markersButton, 72);
            row.placeRight(addBarsButton, 66);
            row.placeRight(makeUniqueButton, 94);
            row.placeRight(patternMenuButton, 72);
            // The overview and the height controls use the full toolbar height instead of the
            // inset row.
            const auto fullHeight = [y, secondHeight](juce::Rectangle<int> slot)
            { return sized(slot.getX(), y, slot.getWidth(), secondHeight); };
            // The overview is taken before the height controls, so from right to left the order is
            // the pattern menu, the overview, the height slider, then its label. The pattern
            // chooser gets the rest.
            if (overviewShown)
                arrangementOverview->setBounds(fullHeight(row.right(150)).reduced(4, 5));
            if (heightShown)
            {
                trackHeightSlider.setBounds(fullHeight(row.right(95)));
                trackHeightLabel.setBounds(fullHeight(row.right(44)));
            }
            patternChooser.setBounds(row.rest().reduced(defaultInset, 0));
        }
        y += secondHeight;

        if (tempoGraphVisible)
        {
            // The tempo lane is a row of controls up to 28 high, followed by a graph up to 42
            // high. The graph starts 188 pixels in, the same as the widest track list column
            // below.
            const int laneHeight = std::min(28, std::max(0, stripTop - y));
            Row row(sized(x0, y + 2, columnWidth, laneHeight - 4));
            row.placeLeft(tempoModeChooser, 112);
            row.placeLeft(tempoChooser, 82);
            row.placeLeft(tapTempoButton, 46);
            row.placeLeft(tempoCurveChooser, 92);
            row.placeLeft(tempoToolsButton, 72);
            y += laneHeight;
            const int graphHeight = std::min(42, std::max(0, stripTop - y));
            tempoGraph->setBounds(sized(x0 + 188, y, columnWidth - 188, graphHeight));
            y += graphHeight;
        }

        // Rest is the space between the toolbars and stripTop, shared by the timeline, the divider
        // and the docked editor.
        rest = std::max(0, stripTop - y);
        editorSplitArea = sized(x0, y, columnWidth, rest);
        const int divider = editorShown ? 8 : 0;
        // Avail is never below 1, so the shares computed from it stay defined even when no room
        // remains.
        const int avail = std::max(1, rest - divider);
        if (!editorShown)
            timelineHeight = rest;
        else if (mode == 1)
        {
            // This is the piano panel split. With avail = 500: lo = 56, hi = 310, floor = 130. A
            // fraction of 0.5 gives 250; a fraction of 0.1 gives 50, which is clamped to 56 and
            // then raised to the floor of 130.
            const int lo = std::min(56, avail / 3);
            const int hi = std::max(lo, avail - 190);
            const int floor = std::min(std::min(130, avail / 2), hi);
            const int share = static_cast<int>(std::floor(static_cast<double>(timelineFraction) * avail));
            timelineHeight = std::max(floor, std::clamp(share, lo, hi));
        }
        else
        {
            // For the other editors, the timeline gets at least min(130, avail/2), and the editor
            // keeps 220 when there is room. With avail = 500 and a fraction of 0.7, the share of
            // 350 is capped to 280.
            const int lo = std::min(130, avail / 2);
            const int hi = std::max(lo, avail - 220);
            const int share = static_cast<int>(std::floor(static_cast<float>(avail) * timelineFraction));
            timelineHeight = std::clamp(share, lo, hi);
        }
        // Because avail was floored at 1, the result is capped again to the space that actually
        // exists.
        timelineHeight = std::min(timelineHeight, rest);

        // The track list column is up to 188 wide. It starts 68 pixels below the timeline top and
        // stops 14 pixels short of its bottom.
        const int listColumn = std::min(188, columnWidth);
        const int listTop = std::min(68, timelineHeight);
        trackList.setBounds(sized(x0, y + listTop, listColumn, timelineHeight - listTop - 14));
        // The ruler is up to 40 high above the viewport, and its area is kept for painting and
        // mouse hits.
        const int rulerHeight = std::min(40, timelineHeight);
        arrangementRulerArea = sized(x0 + listColumn, y, columnWidth - listColumn, rulerHeight);
        loopRuler->setBounds(arrangementRulerArea);
        timelineViewport.setBounds(
            sized(x0 + listColumn, y + rulerHeight, columnWidth - listColumn, timelineHeight - rulerHeight));
        // Zoom times the viewport width less 12, divided by barsVisible × 3840. For example, a
        // zoom of 1 with 800 usable pixels and 8 bars gives 800 / 30720 ≈ 0.026. barsVisible is
        // floored at 1 to avoid dividing by zero.
        timeline->pixelsPerTick =
            static_cast<float>(zoomSlider.getValue() * std::max(1, columnWidth - listColumn - 12) /
                               (std::max(1, barsVisible) * 3840.0));
    }

    // ---- Divider and docked editor
    if (editorShown && !expanded)
    {
        const int dividerTop = y + timelineHeight;
        // The divider is up to 8 pixels, or less when the timeline leaves less room. The editor
        // then takes everything from below the divider down to stripTop.
        const int dividerHeight = std::min(8, rest - timelineHeight);
        editorDivider.setBounds(sized(x0, dividerTop, columnWidth, dividerHeight));
        editorDivider.setVisible(true);
        editorPanel.setBounds(
            sized(x0, dividerTop + dividerHeight, columnWidth, stripTop - dividerTop - dividerHeight));
    }
    else if (expanded)
    {
        editorDivider.setVisible(false);
        // When expanded, the editor runs from workTop to stripTop, since workHeight minus
        // stripHeight equals stripTop minus workTop.
        editorPanel.setBounds(sized(x0, workTop, columnWidth, workHeight - stripHeight));
    }
    else
        editorDivider.setVisible(false);

    // This runs after every bounds change above. The repaint is needed because the group areas and
    // ruler area that paint reads may have changed.
    updateContentSizes();
    repaint();
}

void Workspace::paint(juce::Graphics& g)
{
    const int W = getWidth();
    g.fillAll(desktopWindowBackground);
    g.setColour(desktopPanelBackground);
    // This fills the transport band from y 38 to 78 behind the transport row.
    g.fillRect(0, topBarHeight, W, 40);

    const bool contrast = isIncreasedContrast();
    for (const auto& area : transportGroupAreas)
    {
        // Empty areas are skipped, which covers painting before the first layout pass.
        if (area.getWidth() <= 0 || area.getHeight() <= 0)
            continue;
        const auto box = area.toFloat();
        g.setColour(desktopWindowBackground);
        g.fillRoundedRectangle(box, 7.0f);
        // The box outline uses the stronger outline colour when increased contrast is on.
        g.setColour(opaquePaletteColour(contrast ? palette::outline : palette::subtleLine));
        g.drawRoundedRectangle(box.reduced(0.5f), 7.0f, 1.0f);
    }
    auto highlight = tempoSlider.getBounds().expanded(1);
    // The tempo group card is drawn with the slider's bounds, grown by one pixel, passed as the
    // highlighted part.
    paintWorkspaceCard(g, tempoGroupArea, highlight);

    g.setColour(opaquePaletteColour(palette::subtleLine));
    // The separator lines mark the bottom row of the top bar (y 37) and the end of the transport
    // band (y 78).
    g.fillRect(0, 37, W, 1);
    g.fillRect(0, 78, W, 1);
    // The logo is drawn only when the image is valid, inside the slot resized reserves at the left
    // of the bar.
    if (logo.isValid())
        g.drawImage(logo, juce::Rectangle<float>(8.0f, 5.0f, 28.0f, 28.0f),
                    juce::RectanglePlacement::centred);
}

} // namespace quillvane::desktop

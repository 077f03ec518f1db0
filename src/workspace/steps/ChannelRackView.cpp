// The Steps editor's view: what it shows of the focused pattern, how it stays in step with the
// document, the controls it writes, its layout and its drawing.

#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "instruments/DisplayNames.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillvane::desktop
{
namespace
{

constexpr int overviewViewId = 1'000;
constexpr int stepsPanelIndex = 5;

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// The pattern's own clip on the track that places it: the selected clip when it does, else the
// last one.
const MidiClip* placingClip(const Track& track, const std::string& patternId,
                            const std::string& selectedClipId)
{
    const MidiClip* last = nullptr;
    for (const auto& clip : track.midiClips)
        if (clip.patternId == patternId)
        {
            if (clip.id == selectedClipId)
                return &clip;
            last = &clip;
        }
    return last;
}

bool isSharedDrumPart(const Track* track)
{
    return track != nullptr && !track->sharedKitOwnerID.empty();
}

} // namespace

Workspace::ChannelRack::ChannelRack(Workspace& owner)
    : workspace(owner)
{
    setName("Steps editor");
    setWantsKeyboardFocus(true);
    setHelpText(
        "Arrow keys select sounds and steps. Enter toggles a hit; Delete removes it. Right-click offers "
        "hit and bar commands. Ctrl+C/V copies/pastes a bar, Ctrl+D duplicates it, Ctrl+P opens Piano. "
        "Page Up/Down change bars; F2 renames the sound.");

    barChooser.setTooltip("Choose the source pattern bar. Bar edits affect its linked placements.");
    barChooser.onChange = [this]
    {
        if (updatingControls || barChooser.getSelectedId() == 0)
            return;
        if (barChooser.getSelectedId() != focusedBar + 1)
            showBar(barChooser.getSelectedId() - 1, true);
    };
    addAndMakeVisible(barChooser);

    for (const int n : { 1, 2, 4, 8, 16, 32, 64 })
        viewChooser.addItem("View " + juce::String(n) + (n == 1 ? " bar" : " bars"), n);
    viewChooser.addItem("Overview (64 bars)", overviewViewId);
    viewChooser.setSelectedId(1, juce::dontSendNotification);
    viewChooser.setTooltip(
        "Choose an editing range; scroll horizontally when needed. Overview fits up to 64 bars: "
        "click a bar to edit it. Pattern length is unchanged.");
    viewChooser.onChange = [this]
    {
        if (updatingControls)
            return;
        cancelDraft();
        const int id = viewChooser.getSelectedId();
        overview = id == overviewViewId;
        barsPerView = overview ? 64 : std::clamp(id, 1, 64);
        selectedStep = -1;
        firstVisibleStep = 0;
        rebuild();
        scrollToFocusedBar();
        updateStatus(true);
        followPlayhead();
    };
    addAndMakeVisible(viewChooser);

    previousBarButton.onClick = [this] { showBar(focusedBar - 1, true); };
    nextBarButton.onClick = [this] { showBar(focusedBar + 1, true); };
    addAndMakeVisible(previousBarButton);
    addAndMakeVisible(nextBarButton);

    usedSoundsToggle.setTooltip("Show pitches used anywhere in this pattern; turn off to add other sounds");
    usedSoundsToggle.onClick = [this]
    {
        cancelDraft();
        firstVisibleRow = 0;
        rebuild();
    };
    addAndMakeVisible(usedSoundsToggle);
    followPlayheadToggle.setTooltip("Follow the playing source bar. Choosing a bar manually turns this off.");
    addAndMakeVisible(followPlayheadToggle);

    velocityLabel.setText("Velocity", juce::dontSendNotification);
    addAndMakeVisible(velocityLabel);
    velocitySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    velocitySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 38, 23);
    velocitySlider.setRange(1.0, 127.0, 1.0);
    velocitySlider.setValue(100.0, juce::dontSendNotification);
    velocitySlider.setTooltip("Selected hit velocity, or the velocity for new hits. Drag once for one Undo.");
    velocitySlider.onDragStart = [this]
    {
        beginStepGesture(selectedRow, selectedStep, false);
        sliderDragging = true;
    };
    velocitySlider.onValueChange = [this]
    {
        if (updatingControls)
            return;
        const int value = static_cast<int>(std::lround(velocitySlider.getValue()));
        workspace.newNoteVelocity = value;
        if (sliderDragging)
            updateVelocity(value);
        else
        {
            beginStepGesture(selectedRow, selectedStep, false);
            updateVelocity(value);
            finishStepGesture(false);
        }
    };
    velocitySlider.onDragEnd = [this]
    {
        finishStepGesture(false);
        sliderDragging = false;
    };
    addAndMakeVisible(velocitySlider);

    hintLabel.setFont(juce::Font(11.0f));
    hintLabel.setJustificationType(juce::Justification::centredLeft);
    setThemedColour(hintLabel, juce::Label::textColourId, palette::secondaryText);
    hintLabel.setText("Choose a source bar, Copy bar, then choose a destination and Paste bar.",
                      juce::dontSendNotification);
    hintLabel.setTooltip(hintLabel.getText());
    addAndMakeVisible(hintLabel);

    rowScrollBar.setSingleStepSize(1.0);
    columnScrollBar.setSingleStepSize(1.0);
    rowScrollBar.addListener(this);
    columnScrollBar.addListener(this);
    addChildComponent(rowScrollBar);
    addChildComponent(columnScrollBar);
}

// ---- What the view was built from

const MidiPattern* Workspace::ChannelRack::currentPattern() const
{
    if (draft.has_value())
        return &*draft;
    return workspace.pianoRoll != nullptr ? workspace.pianoRoll->focusedPattern() : nullptr;
}

bool Workspace::ChannelRack::isViewCurrent() const
{
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    return workspace.documentSession.identity() == shownDocumentIdentity &&
           (track != nullptr ? track->id : std::string()) == shownTrackId &&
           (pattern != nullptr ? pattern->id : std::string()) == shownPatternId &&
           (pattern != nullptr ? pattern->revision : 0) == shownRevision;
}

int Workspace::ChannelRack::pageStartBar() const noexcept
{
    return desktop::pageStartBar(focusedBar, barsPerView);
}

int Workspace::ChannelRack::rowPitchFor(int pitch) const
{
    const Track* track = workspace.selectedTrack();
    return isSharedDrumPart(track) ? track->padNote : pitch;
}

juce::String Workspace::ChannelRack::rowName(int pitch) const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr)
        return {};
    return utf8(stepRowDisplayName(workspace.documentSession.song(), *track, rowPitchFor(pitch)));
}

StepGridView Workspace::ChannelRack::gridView() const
{
    return { gridArea, rowHeight, stepWidth, firstVisibleRow, firstVisibleStep };
}

juce::Rectangle<float> Workspace::ChannelRack::stepBounds(int visibleRow, int step) const
{
    return stepCellBounds(gridView(), visibleRow, step);
}

std::optional<std::pair<int, int>> Workspace::ChannelRack::stepAt(juce::Point<float> point) const
{
    if (bars.empty())
        return std::nullopt;
    const auto cell = stepCellAt(gridView(), point, rows.size(), steps.size());
    if (!cell.has_value())
        return std::nullopt;
    return std::pair { rows[static_cast<std::size_t>(cell->rowIndex)], cell->step };
}

void Workspace::ChannelRack::indexHits()
{
    indexStepHits(currentPattern(), rows, bars, steps, hits);
}

// ---- rebuild

void Workspace::ChannelRack::rebuild()
{
    ++rebuilds;
    if (gestureContext.has_value() && !isGestureCurrent())
        cancelDraft();

    const Song& song = workspace.documentSession.song();
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = currentPattern();
    const std::uint64_t identity = workspace.documentSession.identity();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();

    const bool viewChanged =
        identity != shownDocumentIdentity || trackId != shownTrackId || patternId != shownPatternId;
    const bool statusDue = viewChanged || (pattern != nullptr ? pattern->revision : 0) != shownRevision;
    bool barChosen = false;

    if (!viewChanged && barChooser.getSelectedId() > 0 && barChooser.getSelectedId() != shownBarId)
    {
        cancelDraft();
        selectedStep = -1;
        firstVisibleStep = 0;
        playingStep = -1;
        focusedBar = barChooser.getSelectedId() - 1;
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
        barChosen = true;
    }
    if (viewChanged)
    {
        releaseAuditionNotes();
        cancelDraft();
        firstVisibleRow = 0;
        firstVisibleStep = 0;
        focusedBar = 0;
        selectedStep = -1;
        if (identity != shownDocumentIdentity)
        {
            hintLabel.setText("Choose a source bar, Copy bar, then choose a destination and Paste bar.",
                              juce::dontSendNotification);
            hintLabel.setTooltip(hintLabel.getText());
            messageShown = false;
        }
        shownDocumentIdentity = identity;
        shownTrackId = trackId;
        shownPatternId = patternId;
    }
    // The draft may just have been dropped.
    pattern = currentPattern();

    const juce::ScopedValueSetter<bool> updating(updatingControls, true);
    unavailableMessage.clear();

    bars.clear();
    if (pattern != nullptr)
    {
        if (auto built = stepBars(*pattern); built.has_value())
            bars = std::move(*built);
        else
            unavailableMessage =
                "This pattern is too long for Steps. Use Piano to edit it, or create a shorter pattern.";
    }
    shownRevision = pattern != nullptr ? pattern->revision : 0;
    const int barCount = static_cast<int>(bars.size());
    focusedBar = std::clamp(focusedBar, 0, std::max(barCount - 1, 0));

    steps = pageColumns(bars, pageStartBar(), barsPerView);
    if (selectedStep >= stepCount())
        selectedStep = -1;

    if (viewChanged || barChooser.getNumItems() != barCount)
    {
        barChooser.clear(juce::dontSendNotification);
        const juce::String total = " / " + juce::String(barCount);
        for (int n = 1; n <= barCount; ++n)
            barChooser.addItem("Bar " + juce::String(n) + total, n);
    }
    shownBarId = barCount > 0 ? focusedBar + 1 : 0;
    barChooser.setSelectedId(shownBarId, juce::dontSendNotification);

    if (const auto& dock = workspace.dockPanels[stepsPanelIndex]; dock != nullptr)
    {
        juce::String title =
            "Steps / " + (track != nullptr ? utf8(track->name) : juce::String("Choose a drum track"));
        if (pattern != nullptr)
            title += " / " + utf8(pattern->name);
        title += juce::String::fromUTF8(" \xe2\x80\x94 ") +
                 projectDisplayName(song, workspace.documentSession.projectPath());
        if (dock->title != title)
        {
            dock->title = title;
            if (dock->floatingWindow != nullptr)
                dock->floatingWindow->setName(title);
            dock->repaint();
        }
    }

    rows.clear();
    if (track != nullptr && track->trackKind != 1)
    {
        for (const auto pitch : stepRowPitches(song, *track, pattern))
            rows.push_back(pitch);
        if (isSharedDrumPart(track) && pattern != nullptr)
        {
            const MidiClip* clip = placingClip(*track, pattern->id, workspace.selectedClipId);
            const int pitch = track->padNote - (clip != nullptr ? clip->transpose : 0);
            rows.clear();
            if (pitch >= 0 && pitch <= 127)
                rows.push_back(pitch);
        }
        if (usedSoundsToggle.getToggleState() && pattern != nullptr)
            std::erase_if(rows,
                          [&](int pitch)
                          {
                              return std::none_of(pattern->notes.begin(), pattern->notes.end(),
                                                  [pitch](const Note& note) { return note.pitch == pitch; });
                          });
    }
    if (!rows.empty())
    {
        selectedRow = chooseStepRow(rows, pattern, !viewChanged, selectedRow);
        if (viewChanged)
            firstVisibleRow =
                static_cast<int>(std::find(rows.begin(), rows.end(), selectedRow) - rows.begin());
    }

    editable = canEdit();
    const bool shown = pattern != nullptr;
    barChooser.setEnabled(shown);
    previousBarButton.setEnabled(focusedBar > 0);
    nextBarButton.setEnabled(focusedBar + 1 < barCount);
    velocitySlider.setEnabled(editable && !overview);

    if (!sliderDragging)
    {
        int velocity = workspace.newNoteVelocity;
        if (pattern != nullptr && selectedStep >= 0)
            try
            {
                const auto found = pattern->findStepNote(steps[static_cast<std::size_t>(selectedStep)].tick,
                                                         selectedRow, stepGridTicks);
                if (found >= 0)
                    velocity = pattern->notes[static_cast<std::size_t>(found)].velocity;
            }
            catch (const std::exception&)
            {
            }
        velocitySlider.setValue(velocity, juce::dontSendNotification);
    }

    updatingControls = false;
    layOut();
    indexHits();
    if (barChosen && !overview)
    {
        scrollToFocusedBar();
    }
    // The status line belongs to whatever the user is doing: a refresh after someone else's change
    // (an open, a save, another editor's edit) must not overwrite what that one reported there.
    if (statusDue || barChosen)
        updateStatus(barChosen || hasKeyboardFocus(true));
    repaint();
}

// ---- Pages and bars

void Workspace::ChannelRack::showBar(int bar, bool chosenByUser)
{
    if (bars.empty())
        return;
    cancelDraft();
    selectedStep = -1;
    firstVisibleStep = 0;
    focusedBar = std::clamp(bar, 0, static_cast<int>(bars.size()) - 1);
    if (chosenByUser)
        followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    playingStep = -1;
    rebuild();
    scrollToFocusedBar();
    followPlayhead();
    if (chosenByUser)
        updateStatus(true);
}

void Workspace::ChannelRack::scrollToFocusedBar()
{
    if (overview)
        return;
    const auto first =
        std::find_if(steps.begin(), steps.end(), [this](const StepColumn& c) { return c.bar == focusedBar; });
    if (first == steps.end())
        return;
    firstVisibleStep = static_cast<int>(first - steps.begin());
    layOut();
    repaint();
}

void Workspace::ChannelRack::followPlayhead()
{
    // The playhead is not marked yet; a gesture must never be disturbed by it either way.
}

void Workspace::ChannelRack::updateStatus(bool alsoWorkspace)
{
    if (steps.empty() || (!alsoWorkspace && messageShown))
        return;
    messageShown = false;
    const int visible =
        std::max(1, static_cast<int>(static_cast<float>(gridArea.getWidth()) / std::max(stepWidth, 1.0f)));
    juce::String range;
    if (overview)
        range = " | Overview: click a bar to edit.";
    else
    {
        const int firstStep = std::clamp(firstVisibleStep, 0, stepCount() - 1);
        const int lastStep = std::min(firstVisibleStep + visible, stepCount()) - 1;
        range = " | Showing bars " + juce::String(steps[static_cast<std::size_t>(firstStep)].bar + 1) + "-" +
                juce::String(steps[static_cast<std::size_t>(std::max(lastStep, 0))].bar + 1) + ".";
    }
    juce::String text = "Bar " + juce::String(focusedBar + 1) +
                        " selected | Source: " + juce::String(bars.size()) + " bars" + range;
    if (hits.offGridCount > 0)
        text += " " + juce::String(hits.offGridCount) + " off-grid notes: edit in Piano.";
    else if (!overview)
        text += " Row ... offers fill, clear and sound controls.";
    const Track* track = workspace.selectedTrack();
    const MidiPattern* pattern = currentPattern();
    if (track != nullptr && !isSharedDrumPart(track) && pattern != nullptr)
    {
        const MidiClip* clip = nullptr;
        for (const auto& candidate : track->midiClips)
            if (candidate.patternId == pattern->id &&
                (clip == nullptr || candidate.id == workspace.selectedClipId))
            {
                clip = &candidate;
                if (candidate.id == workspace.selectedClipId)
                    break;
            }
        if (clip != nullptr && clip->transpose != 0)
            text += " Source pitches shown; clip transpose " + juce::String(clip->transpose) +
                    ". Use Sound to replace pads.";
    }
    hintLabel.setText(text, juce::dontSendNotification);
    hintLabel.setTooltip(text);
    if (alsoWorkspace)
        workspace.statusLine.setText(text, juce::dontSendNotification);
}

// ---- Layout

void Workspace::ChannelRack::resized()
{
    layOut();
}

void Workspace::ChannelRack::layOut()
{
    const int w = std::max(1, getWidth());
    const int h = getHeight();
    const bool shortPanel = h < 240;
    const bool narrow = w < 740;
    const int available = std::max(0, w - 16);

    int x = 8;
    const auto place = [&](juce::Component& component, int slot, int inset)
    {
        slot = std::min(slot, std::max(0, 8 + available - x));
        component.setBounds(x + inset, 4, std::max(0, slot - 2 * inset), 25);
        x += slot;
    };
    place(previousBarButton, 24, 0);
    place(barChooser, 83, 2);
    place(nextBarButton, 24, 0);
    place(viewChooser, 112, 2);
    const int right = 8 + available;
    usedSoundsToggle.setBounds(std::max(x, right - 91) + 2, 4, 87, 25);
    followPlayheadToggle.setBounds(std::max(x, right - 91 - 124) + 2, 4, 120, 25);
    followPlayheadToggle.setVisible(right - 91 - 124 >= x);

    hintLabel.setBounds(8, 31, available, shortPanel ? 16 : 21);
    barLaneTop = hintLabel.getBottom() + 2;
    rowHeaderWidth = std::clamp(w / 4, 195, 226);
    barLaneArea = { rowHeaderWidth, barLaneTop, std::max(0, w - rowHeaderWidth - 18), 20 };
    gridArea = { rowHeaderWidth, barLaneTop + 20, barLaneArea.getWidth(),
                 std::max(0, h + (shortPanel ? 16 : 0) - barLaneTop - 98) };

    rowHeight = 29;
    const int rowCount = static_cast<int>(rows.size());
    const int visibleRows = std::max(0, gridArea.getHeight() / rowHeight);
    firstVisibleRow = std::clamp(firstVisibleRow, 0, std::max(0, rowCount - visibleRows));

    const int columns = stepCount();
    stepWidth =
        static_cast<float>(std::max(1, gridArea.getWidth())) / static_cast<float>(std::max(1, columns));
    if (!overview)
        stepWidth = std::max(stepWidth, 18.0f);
    const int visibleColumns =
        std::max(1, static_cast<int>(static_cast<float>(gridArea.getWidth()) / stepWidth));
    firstVisibleStep = std::clamp(firstVisibleStep, 0, std::max(0, columns - visibleColumns));

    rowScrollBar.setBounds(w - 15, gridArea.getY(), 12, gridArea.getHeight());
    rowScrollBar.setRangeLimits(0.0, std::max(1, rowCount), juce::dontSendNotification);
    rowScrollBar.setCurrentRange(firstVisibleRow, std::max(1, std::min(rowCount, visibleRows)),
                                 juce::dontSendNotification);
    rowScrollBar.setVisible(visibleRows < rowCount);
    columnScrollBar.setBounds(gridArea.getX(), gridArea.getBottom(), gridArea.getWidth(), 11);
    columnScrollBar.setRangeLimits(0.0, std::max(1, columns), juce::dontSendNotification);
    columnScrollBar.setCurrentRange(firstVisibleStep, std::min(columns, visibleColumns),
                                    juce::dontSendNotification);
    columnScrollBar.setVisible(visibleColumns < columns);

    velocityLaneArea = { rowHeaderWidth, gridArea.getBottom() + 11, gridArea.getWidth(),
                         shortPanel ? 20 : 31 };

    const int bottom = velocityLaneArea.getBottom() + 3;
    int bx = 8;
    int rest = available;
    const auto next = [&](juce::Component& component, int width)
    {
        width = std::min(width, rest);
        component.setBounds(bx, bottom, width, 24);
        bx += width;
        rest -= width;
    };
    next(velocityLabel, 57);
    next(velocitySlider, narrow ? 132 : 165);
}

void Workspace::ChannelRack::scrollBarMoved(juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &rowScrollBar)
        firstVisibleRow = static_cast<int>(newRangeStart);
    else
        firstVisibleStep = static_cast<int>(newRangeStart);
    layOut();
    updateStatus(true);
    repaint();
}

// Sample drops onto rows are not taken here.
bool Workspace::ChannelRack::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void Workspace::ChannelRack::filesDropped(const juce::StringArray&, int, int) {}

// ---- Drawing

void Workspace::ChannelRack::paint(juce::Graphics& g)
{
    const auto colour = [](PaletteRole role) { return opaquePaletteColour(role); };
    g.fillAll(colour(palette::windowBackground));
    const MidiPattern* pattern = currentPattern();
    const auto textBox = juce::Rectangle<int>(12, barLaneTop + 26, getWidth() - 24, 30);
    if (pattern == nullptr || workspace.selectedTrack() == nullptr)
    {
        g.setColour(colour(palette::text));
        g.setFont(13.0f);
        g.drawText("Select a MIDI clip to program its pattern.", textBox, juce::Justification::centredLeft,
                   true);
        return;
    }
    if (unavailableMessage.isNotEmpty())
    {
        g.setColour(colour(palette::text));
        g.setFont(12.0f);
        g.drawText(unavailableMessage, textBox, juce::Justification::centredLeft, true);
        return;
    }
    if (!isViewCurrent())
        return;

    g.setColour(colour(palette::secondaryText));
    g.setFont(11.0f);
    g.drawText(utf8(pattern->name) + (editable ? "" : " / locked"),
               juce::Rectangle<int>(8, barLaneTop, rowHeaderWidth - 16, 22), juce::Justification::centredLeft,
               true);

    if (rows.empty())
    {
        g.setColour(colour(palette::text));
        g.setFont(12.0f);
        g.drawText("No used sounds yet. Turn off Used sounds to add hits.", gridArea.reduced(4),
                   juce::Justification::centredLeft, true);
        return;
    }

    const auto view = gridView();
    const int visibleRows = std::min(static_cast<int>(rows.size()) - firstVisibleRow,
                                     std::max(0, gridArea.getHeight() / std::max(rowHeight, 1)));
    const float gridRight = static_cast<float>(gridArea.getRight());

    // Row headers: the sound's name and its note.
    for (int r = 0; r < visibleRows; ++r)
    {
        const int pitch = rows[static_cast<std::size_t>(firstVisibleRow + r)];
        const auto header =
            juce::Rectangle<int>(4, gridArea.getY() + r * rowHeight, rowHeaderWidth - 7, rowHeight - 2);
        const bool highlighted = pitch == selectedRow || pitch == dropTargetRow;
        g.setColour(colour(highlighted ? palette::selection : palette::panel));
        g.fillRoundedRectangle(header.toFloat(), 3.0f);
        if (highlighted)
        {
            g.setColour(colour(palette::accent));
            g.fillRect(header.withWidth(3));
        }
        g.setColour(colour(palette::text));
        g.setFont(11.5f);
        g.drawText(rowName(pitch), header.withTrimmedLeft(9).withHeight(16), juce::Justification::centredLeft,
                   true);
        g.setColour(colour(palette::secondaryText));
        g.setFont(9.0f);
        const int sounding = rowPitchFor(pitch);
        g.drawText(utf8(stepRowNoteName(sounding)) + " / " + juce::String(sounding),
                   header.withTrimmedLeft(9).withTrimmedTop(14).withHeight(13),
                   juce::Justification::centredLeft, true);
    }

    {
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(barLaneArea.getUnion(gridArea));
        for (int s = firstVisibleStep; s < stepCount(); ++s)
        {
            const float x = stepColumnX(view, s);
            if (x >= gridRight)
                break;
            const auto& column = steps[static_cast<std::size_t>(s)];
            const auto& bar = bars[static_cast<std::size_t>(column.bar)];
            const std::int64_t d = column.tick - bar.start;
            const std::int64_t beat = bar.beatTicks();
            const bool barStart = d == 0;
            const bool beatStart = beat > 0 && d % beat == 0;
            g.setColour(colour(palette::outline).withAlpha(barStart || beatStart ? 1.0f : 0.4f));
            if (barStart || stepWidth >= 5.0f)
                g.fillRect(x, static_cast<float>(gridArea.getY()), barStart ? 2.0f : 1.0f,
                           static_cast<float>(gridArea.getHeight()));
            if (barStart || (beatStart && stepWidth >= 12.0f))
            {
                const juce::String label =
                    barsPerView == 1 ? juce::String(d / beat + 1)
                                     : juce::String(column.bar + 1) + "." + juce::String(d / beat + 1);
                g.setColour(colour(palette::text));
                g.setFont(11.0f);
                g.drawText(
                    label,
                    juce::Rectangle<float>(x + 2.0f, static_cast<float>(barLaneArea.getY()), 40.0f, 20.0f),
                    juce::Justification::centredLeft, true);
            }
            if (s == playingStep)
            {
                g.setColour(colour(palette::focus).withAlpha(0.3f));
                g.fillRect(x, static_cast<float>(barLaneArea.getY()), std::max(2.0f, stepWidth),
                           static_cast<float>(barLaneArea.getHeight() + gridArea.getHeight()));
            }
        }

        const Track* track = workspace.selectedTrack();
        const Song& song = workspace.documentSession.song();
        for (int r = 0; r < visibleRows; ++r)
        {
            const int rowIndex = firstVisibleRow + r;
            const int pitch = rows[static_cast<std::size_t>(rowIndex)];
            const bool audible = track != nullptr && song.isStepRowAudible(*track, rowPitchFor(pitch));
            for (int s = firstVisibleStep; s < stepCount(); ++s)
            {
                if (stepColumnX(view, s) >= gridRight)
                    break;
                const auto& column = steps[static_cast<std::size_t>(s)];
                const auto& bar = bars[static_cast<std::size_t>(column.bar)];
                const std::int64_t beat = std::max<std::int64_t>(bar.beatTicks(), 1);
                juce::Colour fill =
                    colour(((column.tick - bar.start) / beat) % 2 == 0 ? palette::controlSurface
                                                                       : palette::hoveredSurface);
                const std::size_t cell =
                    static_cast<std::size_t>(rowIndex) * steps.size() + static_cast<std::size_t>(s);
                const int noteIndex = hits.cellNote[cell];
                const auto bounds = stepBounds(r, s);
                const Note* note =
                    noteIndex >= 0 ? &pattern->notes[static_cast<std::size_t>(noteIndex)] : nullptr;
                if (note != nullptr)
                {
                    const float mix =
                        audible && note->probability > 0.0f
                            ? 0.38f + 0.62f * static_cast<float>(hits.cellVelocity[cell]) / 127.0f
                            : 0.23f;
                    fill = fill.interpolatedWith(colour(palette::accent), mix);
                }
                g.setColour(fill);
                if (stepWidth >= 5.0f)
                    g.fillRoundedRectangle(bounds, 3.0f);
                else
                    g.fillRect(bounds);
                if (note != nullptr && stepWidth >= 8.0f)
                {
                    const juce::Colour dark(0xFF161A20);
                    const juce::Colour light(0xFFFFFCF7);
                    const auto mark =
                        contrastRatio(dark.getARGB() & 0xFFFFFF, fill.getARGB() & 0xFFFFFF) >=
                                contrastRatio(light.getARGB() & 0xFFFFFF, fill.getARGB() & 0xFFFFFF)
                            ? dark
                            : light;
                    g.setColour(mark);
                    g.fillRect(bounds.getX() + 3.0f, bounds.getBottom() - 4.0f,
                               std::max(1.0f, hits.cellVelocity[cell] * (bounds.getWidth() - 6.0f) / 127.0f),
                               2.0f);
                    if (hits.cellCount[cell] > 1)
                    {
                        g.setFont(10.0f);
                        g.drawText("+", bounds.reduced(2.0f), juce::Justification::centred, false);
                    }
                    else if (bounds.getWidth() > 22.0f && (note->locked || note->probability <= 0.0f))
                    {
                        g.setFont(9.0f);
                        g.drawText(note->locked ? "L" : "0%", bounds.reduced(4.0f),
                                   juce::Justification::centred, false);
                    }
                }
                if (pitch == selectedRow && s == selectedStep)
                {
                    g.setColour(colour(palette::focus));
                    g.drawRoundedRectangle(bounds.expanded(1.0f), 3.0f, 2.0f);
                }
            }
        }
    }

    // The velocity lane of the selected row.
    g.setColour(colour(palette::secondaryText));
    g.setFont(10.0f);
    g.drawText(
        "Velocity / " + rowName(selectedRow),
        juce::Rectangle<int>(8, velocityLaneArea.getY(), rowHeaderWidth - 16, velocityLaneArea.getHeight()),
        juce::Justification::centredLeft, true);
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(velocityLaneArea);
    g.setColour(colour(palette::panel));
    g.fillRect(velocityLaneArea);
    if (pattern->notes.empty())
    {
        g.setColour(colour(palette::secondaryText));
        g.drawText("Click a step to add a hit. Drag a hit up/down for velocity.",
                   velocityLaneArea.reduced(5, 0), juce::Justification::centredLeft, true);
        return;
    }
    const auto row = std::find(rows.begin(), rows.end(), selectedRow);
    if (row == rows.end())
        return;
    const auto rowIndex = static_cast<std::size_t>(row - rows.begin());
    const float margin = std::min(0.12f * stepWidth, 3.0f);
    for (int s = firstVisibleStep; s < stepCount(); ++s)
    {
        const float x = stepColumnX(view, s);
        if (x >= gridRight)
            break;
        const int noteIndex = hits.cellNote[rowIndex * steps.size() + static_cast<std::size_t>(s)];
        if (noteIndex < 0)
            continue;
        const Note& note = pattern->notes[static_cast<std::size_t>(noteIndex)];
        const float height =
            static_cast<float>(velocityLaneArea.getHeight() - 3) * std::clamp(note.velocity, 0, 127) / 127.0f;
        const PaletteRole role = note.locked         ? palette::secondaryText
                                 : s == selectedStep ? palette::text
                                                     : palette::accent;
        g.setColour(colour(role).withAlpha(note.probability <= 0.0f ? 0.3f : 1.0f));
        g.fillRect(x + margin, static_cast<float>(velocityLaneArea.getBottom()) - height,
                   stepWidth - 2.0f * margin, height);
    }
}

} // namespace quillvane::desktop

// The Steps producer check, first half: a producer on a small laptop window navigates every
// editing view of a 64-bar pattern and programs an eight-bar beat with real, hit-tested clicks,
// bar copy, duplicate, clear, paste and the length change, each one Undo step on the source.

#include "selfcheck/steps/ProducerWorkflow.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternExpansion.h"
#include "project/serialization/ProjectSerialization.h"
#include "shell/Palette.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop::producer_check
{

using quillvane_test::expect;

namespace
{

// Steps is editor panel 5 in this Workspace. It matches the constant used by the editing half of
// the check.
constexpr int stepsPanelIndex = 5;
constexpr int overviewId = 1'000;
// A step is 240 ticks and a bar is 3,840 ticks, so each bar has 16 steps.
constexpr std::int64_t workflowGridTicks = 240;
constexpr std::int64_t barTicks = 3'840;
// Limits in milliseconds: 10 seconds for the callback marker and 2 seconds for a focus grab.
constexpr std::uint32_t markerLimitMs = 10'000;
constexpr std::uint32_t focusLimitMs = 2'000;
const std::string noNumberedButton = "The selected source bar has no visible numbered button.";
const std::string wrongNumberedBar = "A numbered bar button selected another source bar.";

// Turns a bool into "1" or "0" for the diagnostic line that a failed focus grab throws.
const char* flag(bool value)
{
    return value ? "1" : "0";
}

bool hasStepNote(const MidiPattern& pattern, std::int64_t tick, int pitch)
{
    try
    {
        // A throwing lookup is reported as no hit, so callers can test presence directly.
        return pattern.findStepNote(tick, pitch, workflowGridTicks) >= 0;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The hit is one step long (240 ticks) on the kick row (pitch 36), with probability 1, one
// ratchet, no swing and unlocked.
Note kick(std::int64_t start, int velocity)
{
    Note note;
    note.start = start;
    note.length = 240;
    note.pitch = 36;
    note.velocity = velocity;
    note.locked = false;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingOffset = 0;
    return note;
}

void setFirstClipLength(Song& song, std::int64_t length)
{
    // The clips are copied to a vector, edited there and assigned back, because the first clip's
    // length is only changed through that vector.
    auto clips = song.tracks.front().midiClips.asVector();
    expect(!clips.empty(), "The producer's drum source did not open for editing.");
    clips.front().length = length;
    song.tracks.front().midiClips = std::move(clips);
}

Song navigationFixture()
{
    Song song = makeDefaultSong("Steps all-view navigation", ProjectSettings {});
    MidiPattern& pattern = song.patterns.front();
    // 64 bars × 3,840 = 245,760 ticks. The two kicks sit on the first step and on the last step
    // (245,520), so both ends of the pattern have a hit to find.
    pattern.length = 245'760;
    pattern.notes = std::vector<Note> { kick(0, 90), kick(245'520, 113) };
    setFirstClipLength(song, 245'760);
    song.arrangementBars = 64;
    song.explicitEndTick = 245'760;
    // Placements are expanded and the serialization is validated before opening, so the fixture is
    // a consistent song before any check touches it.
    expandPatternPlacements(song);
    validateProjectSerialization(song);
    return song;
}

Song beatFixture()
{
    Song song = makeDefaultSong("Steps producer beat - eight bars", ProjectSettings {});
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    // The single tempo point fixes 120 BPM. Delivery relies on this for its 16-second length.
    song.tempos = { tempo };
    // The pattern starts one bar long while the arrangement already spans 8 bars (30,720 ticks).
    // The length action later grows the pattern to fill them.
    song.patterns.front().length = barTicks;
    setFirstClipLength(song, barTicks);
    song.arrangementBars = 8;
    song.explicitEndTick = 30'720;
    expandPatternPlacements(song);
    return song;
}

void chooseAsync(Producer& producer, juce::ComboBox& chooser, int id)
{
    // Asynchronous notification queues the change handler. The marker wait lets that queued
    // handler run before the next step.
    chooser.setSelectedId(id, juce::sendNotificationAsync);
    waitForStepsCallbackMarker(producer.workspace);
}

// ---- Phase 1: every editing view on a 64-bar pattern

void checkViews(Producer& producer)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;
    openProducerDrumSource(producer, navigationFixture());

    // Focus Steps must expand the editor and hide the browser on the 1,024 × 640 window.
    clickControlCentre(producer, rack.focusStepsButton);
    expect(workspace.editorExpanded && !workspace.browserVisible,
           "Focus Steps did not reclaim space on the small laptop workspace.");

    const Song reference = songOf(workspace);
    const std::size_t undo = undoCount(workspace);
    chooseAsync(producer, rack.viewChooser, 8);
    selectSourceBarByButton(producer, 1);
    // A shift-click selects the first kick. The check below expects that selection to be cleared
    // once the pending bar choice is applied.
    clickProducerTarget(producer, rack, beatCellTarget(producer, 36, 0),
                        juce::ModifierKeys(juce::ModifierKeys::shiftModifier));

    // A rebuild that runs before the queued bar choice arrives must still apply it.
    rack.followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    rack.barChooser.setSelectedId(8, juce::sendNotificationAsync);
    rack.rebuild();
    const auto revealed = [&rack]
    {
        // Bar 8 in zero-based bars is steps 112 to 127 (7 × 16 through 8 × 16 − 1). Both its first
        // and last columns must lie inside the grid area.
        if (rack.steps.size() < 128 || rack.rows.empty())
            return false;
        const auto first = rack.stepBounds(0, 112);
        const auto last = rack.stepBounds(0, 127);
        return first.getX() >= static_cast<float>(rack.gridArea.getX()) &&
               last.getRight() <= static_cast<float>(rack.gridArea.getRight());
    };
    expect(rack.focusedBar == 7 && rack.selectedStep == -1 && !rack.followPlayheadToggle.getToggleState() &&
               revealed(),
           "A refresh consumed the pending Bar 8 choice without revealing it or disabling Follow.");

    const int firstStep = rack.firstVisibleStep;
    // The queued bar callback may still arrive after this click. It must not scroll, move the bar
    // or overwrite the "Copied bar 8" hint.
    clickControlCentre(producer, rack.copyBarButton);
    expect(rack.focusedBar == 7 && rack.firstVisibleStep == firstStep && rack.barClipboard.has_value() &&
               rack.hintLabel.getText().contains("Copied bar 8") && songOf(workspace) == reference &&
               undoCount(workspace) == undo,
           "A redundant queued bar callback repeated navigation, erased Copy feedback or changed music.");

    chooseAsync(producer, rack.viewChooser, 1);
    selectSourceBarByButton(producer, 64);
    clickControlCentre(producer, rack.previousBarButton);
    // These are every editing view size. Each is reached by selecting bar 64 and stepping back to
    // 63, so Previous and Next are both exercised in every view.
    const std::vector<int> views { 1, 2, 4, 8, 16, 32, 64 };
    for (std::size_t i = 0; i < views.size(); ++i)
    {
        const int view = views[i];
        expect(rack.focusedBar == 62, "Previous bar skipped the penultimate source bar.");
        clickControlCentre(producer, rack.nextBarButton);
        expect(rack.focusedBar == 63, "Next bar did not return to source bar 64.");
        expect(rack.barsPerView == view && !rack.overview && rack.stepWidth >= 18.0f,
               "An editing view compressed steps or changed the requested range.");
        // End must scroll so that the last step, holding the kick at 245,520, has a clickable
        // target.
        expect(rack.keyPressed(juce::KeyPress(juce::KeyPress::endKey)),
               "End could not reveal the final editable step.");
        const juce::Point<float> last = beatCellTarget(producer, 36, 245'520);
        writeProducerImage(workspace, "producer-view-" + std::to_string(view) + "-bars.png");
        // A plain click toggles the bar-64 kick off. Undo then restores it, leaving the song and
        // Undo count at the reference.
        clickProducerTarget(producer, rack, last);
        expect(!hasStepNote(shownPattern(rack), 245'520, 36) && hasStepNote(shownPattern(rack), 0, 36),
               "A view edited another bar or failed to remove the visible bar-64 hit.");
        clickControlCentre(producer, workspace.undoButton);
        expect(songOf(workspace) == reference && undoCount(workspace) == undo,
               "View navigation or Undo changed the navigation fixture's music.");
        // The wheel check only runs when the view is wider than the grid, since a one-bar view has
        // nothing to scroll. It expects scrolling toward earlier steps.
        if (view > 1 && rack.columnScrollBar.isVisible())
        {
            const int before = rack.firstVisibleStep;
            const juce::Point<float> target = beatCellTarget(producer, 36, 245'520);
            juce::MouseWheelDetails wheel {};
            wheel.deltaX = 0.0f;
            wheel.deltaY = 0.2f;
            rack.mouseWheelMove(
                makeSyntheticMouseEvent(rack, target, target,
                                        juce::ModifierKeys(juce::ModifierKeys::shiftModifier)),
                wheel);
            waitForStepsCallbackMarker(workspace);
            expect(rack.firstVisibleStep < before && songOf(workspace) == reference,
                   "Horizontal wheel scrolling failed or changed the beat.");
        }
        // The next view is set up for the following iteration. The last view has no successor.
        if (i + 1 < views.size())
        {
            chooseAsync(producer, rack.viewChooser, views[i + 1]);
            selectSourceBarByButton(producer, 64);
            clickControlCentre(producer, rack.previousBarButton);
        }
    }

    chooseAsync(producer, rack.viewChooser, overviewId);
    // 64 bars × 16 steps gives 1,024 overview columns.
    expect(rack.overview && rack.steps.size() == 1'024,
           "Overview omitted source bars from the 64-bar pattern.");
    writeProducerImage(workspace, "producer-view-overview.png");
    // Column 1,016 lies in the last bar, whose columns are 1,008 to 1,023. Clicking it must open
    // that bar in the one-bar view without editing anything.
    const juce::Point<float> inLastBar { rack.stepWidth * 1'016.0f + static_cast<float>(rack.gridArea.getX()),
                                         static_cast<float>(rack.gridArea.getY() +
                                                            rack.gridArea.getHeight() / 2) };
    clickProducerTarget(producer, rack, inLastBar);
    expect(!rack.overview && rack.barsPerView == 1 && rack.focusedBar == 63 &&
               songOf(workspace) == reference && undoCount(workspace) == undo,
           "Overview navigation toggled a hit or opened the wrong final bar.");
}

// ---- Phase 2: the eight-bar beat

int hitCountIn(const MidiPattern& pattern, std::int64_t from, std::int64_t to, int pitch = -1)
{
    // The range is half-open, [from, to). A pitch of -1 counts hits of every pitch.
    return static_cast<int>(std::count_if(pattern.notes.begin(), pattern.notes.end(),
                                          [=](const Note& note) {
                                              return note.start >= from && note.start < to &&
                                                     (pitch < 0 || note.pitch == pitch);
                                          }));
}

void programBeat(Producer& producer)
{
    Rack& rack = producer.rack;
    Workspace& workspace = producer.workspace;
    openProducerDrumSource(producer, beatFixture());
    selectSourceBarByButton(producer, 1);

    // Kicks go on steps 1, 7 and 9 and snares on steps 5 and 13. The hi-hat on step 1 is selected
    // with a shift-click so the row tool can act on it.
    for (const std::int64_t tick : { 0, 1'440, 1'920 })
        clickProducerTarget(producer, rack, beatCellTarget(producer, 36, tick));
    for (const std::int64_t tick : { 960, 2'880 })
        clickProducerTarget(producer, rack, beatCellTarget(producer, 38, tick));
    clickProducerTarget(producer, rack, beatCellTarget(producer, 42, 0),
                        juce::ModifierKeys(juce::ModifierKeys::shiftModifier));

    const auto fill = rack.rowToolAction();
    expect(fill != nullptr, "The selected hi-hat has no row-fill menu action.");
    // Fill id 2 is expected to put a hi-hat on every other step: 8 hits. Added to 3 kicks and 2
    // snares, that makes 13 notes.
    fill(2);
    waitForStepsCallbackMarker(workspace);
    expect(shownPattern(rack).notes.size() == 13,
           "Kick, backbeat and eighth-note hi-hat entry did not produce thirteen notes.");

    {
        // An 18-pixel downward drag starting on the existing hi-hat hit must leave that hit in
        // place with velocity 64.
        const juce::Point<float> down = beatCellTarget(producer, 42, 0);
        const juce::Point<float> below = down.translated(0.0f, 18.0f);
        const auto held = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        rack.mouseDown(makeSyntheticMouseEvent(rack, down, down, held));
        rack.mouseDrag(makeSyntheticMouseEvent(rack, below, down, held));
        rack.mouseUp(makeSyntheticMouseEvent(rack, below, down, juce::ModifierKeys()));
        waitForStepsCallbackMarker(workspace);
        const MidiPattern& pattern = shownPattern(rack);
        const std::int64_t index = pattern.findStepNote(0, 42, workflowGridTicks);
        expect(index >= 0 && pattern.notes[static_cast<std::size_t>(index)].velocity == 64,
               "A producer's vertical hi-hat drag did not create the expected softer hit.");
    }

    // Bar 1 is copied, then duplicated into a second bar, which is cleared and pasted back. The
    // extra snare at 7,200 (bar 2, step 13) makes the second bar 14 hits.
    clickControlCentre(producer, rack.copyBarButton);
    clickControlCentre(producer, rack.duplicateBarButton);
    expect(rack.bars.size() == 2 && rack.focusedBar == 1,
           "Duplicate bar did not append and select the second beat variation.");
    clickControlCentre(producer, rack.clearBarButton);
    expect(hitCountIn(shownPattern(rack), barTicks, 2 * barTicks) == 0,
           "Clear bar left notes in the new variation.");
    clickControlCentre(producer, rack.pasteBarButton);
    clickProducerTarget(producer, rack, beatCellTarget(producer, 38, 7'200));
    expect(hitCountIn(shownPattern(rack), barTicks, 2 * barTicks) == 14,
           "The second bar did not retain its copied rhythm and extra snare.");

    const auto length = rack.patternLengthAction();
    expect(length != nullptr, "The beat has no pattern-length menu action.");
    // Length id 8 grows the pattern to eight bars. The first clip must follow it to 30,720 ticks.
    length(8);
    waitForStepsCallbackMarker(workspace);
    const Song& grown = songOf(workspace);
    const auto track = static_cast<std::size_t>(workspace.selectedTrackIndex);
    expect(rack.bars.size() == 8 && track < grown.tracks.size() && !grown.tracks[track].midiClips.empty() &&
               grown.tracks[track].midiClips[0].length == 30'720,
           "Growing the beat to eight bars lost its complete timeline placement.");

    // Bar 1 is pasted into bars 3, 5 and 7 and bar 2 into bars 4, 6 and 8. That gives 4 × 13 + 4 ×
    // 14 = 108 notes.
    for (const int source : { 1, 2 })
    {
        selectSourceBarByButton(producer, source);
        clickControlCentre(producer, rack.copyBarButton);
        for (int destination = source + 2; destination <= 8; destination += 2)
        {
            chooseAsync(producer, rack.barChooser, destination);
            clickNumberedBarButton(producer, destination);
            clickControlCentre(producer, rack.pasteBarButton);
        }
    }

    const MidiPattern& beat = shownPattern(rack);
    expect(beat.notes.size() == 108 && beat.length == 30'720,
           "Copy and paste did not create the complete alternating eight-bar beat.");
    for (int bar = 0; bar < 8; ++bar)
    {
        const std::int64_t from = bar * barTicks;
        const std::int64_t to = from + barTicks;
        expect(hitCountIn(beat, from, to) == (bar % 2 == 0 ? 13 : 14),
               "An arranged bar lost its base rhythm or variation.");
        expect(hitCountIn(beat, from, to, 36) > 0 && hitCountIn(beat, from, to, 38) > 0 &&
                   hitCountIn(beat, from, to, 42) > 0,
               "An arranged beat bar lost its kick, snare or hi-hat.");
    }
}

} // namespace

// ---- Routines

void openProducerDrumSource(Producer& producer, const Song& song)
{
    Workspace& workspace = producer.workspace;
    Rack& rack = producer.rack;
    // Playback is stopped before the song is replaced, so nothing renders from the old document
    // during the open.
    workspace.liveEngine.disable();
    workspace.engine.unload();
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    // Clip selections from the previous document are cleared before selecting the first clip of
    // the new one.
    workspace.selectedClipId.clear();
    workspace.selectedClipIds.clear();
    workspace.timelineClipSelection.clear();
    workspace.refresh();
    waitForStepsCallbackMarker(workspace);
    const Song& opened = songOf(workspace);
    expect(!opened.tracks.empty() && !opened.tracks.front().midiClips.empty(),
           "The producer's drum source did not open for editing.");
    workspace.selectTimelineClip(0, opened.tracks.front().midiClips[0].id, false);
    workspace.setEditorPanel(stepsPanelIndex);
    // The toggles are reset without notifications, and the view is set to one bar synchronously.
    // The rebuild then starts every phase from the same layout.
    rack.usedSoundsToggle.setToggleState(false, juce::dontSendNotification);
    rack.followPlayheadToggle.setToggleState(false, juce::dontSendNotification);
    rack.compactToggle.setToggleState(true, juce::dontSendNotification);
    rack.viewChooser.setSelectedId(1, juce::sendNotificationSync);
    rack.rebuild();
    waitForStepsCallbackMarker(workspace);
    expect(rack.currentPattern() != nullptr && rack.canEdit(),
           "The producer's drum source did not open for editing.");
}

void waitForStepsCallbackMarker(Workspace& workspace)
{
    // Shared with the marker, so that one delivered after a failed wait writes into a live flag.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // The marker queues behind every message already posted. Seeing it delivered means those
    // messages have run.
    if (!juce::MessageManager::callAsync([delivered] { delivered->store(true); }))
        throw std::runtime_error("Could not queue the producer Steps callback marker.");
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // The wait also holds until no Workspace job is running. It pumps the message loop in 5 ms
    // slices and throws after 10 seconds.
    while (!delivered->load() || workspace.jobRunning.load())
    {
        if (juce::Time::getMillisecondCounter() - start >= markerLimitMs)
            throw std::runtime_error("Producer Steps preparation did not finish within ten seconds.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

void requireProducerFocus(Producer& producer, juce::Component& component, const std::string& label)
{
    // Focus is retried every 5 ms for up to 2 seconds. A grab can fail while the window is still
    // being brought to the front.
    producer.window.toFront(true);
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    while (!component.hasKeyboardFocus(false) && juce::Time::getMillisecondCounter() - start < focusLimitMs)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        component.grabKeyboardFocus();
    }
    if (component.hasKeyboardFocus(false))
        return;
    const juce::ComponentPeer* peer = component.getPeer();
    const juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    // The failure message lists each focus precondition and the component that holds focus
    // instead, so a failing run shows which condition was missing.
    throw std::runtime_error(
        "Producer keyboard focus failed for " + label + "; showing=" + flag(component.isShowing()) +
        "; enabled=" + flag(component.isEnabled()) +
        "; wantsFocus=" + flag(component.getWantsKeyboardFocus()) + "; peer=" + flag(peer != nullptr) +
        "; peerFocused=" + flag(peer != nullptr && peer->isFocused()) + "; focusedComponent=" +
        (focused != nullptr ? focused->getName().toStdString() : std::string("none")));
}

bool isUncoveredTarget(Producer& producer, juce::Component& component, juce::Point<float> point)
{
    if (!component.isShowing() || !component.isEnabled())
        return false;
    // The point is given in the component's coordinates. It is converted to window coordinates and
    // rounded before hit-testing.
    const juce::Point<int> at = producer.window.getLocalPoint(&component, point).roundToInt();
    // Only an exact hit on the component counts. A child or sibling on top of that pixel makes the
    // target covered.
    return producer.window.getComponentAt(at) == &component;
}

juce::Point<float> beatCellTarget(Producer& producer, int pitch, std::int64_t tick)
{
    Rack& rack = producer.rack;
    // Rows are matched by pitch and columns by exact tick. Both must be in the currently built
    // range, otherwise the expect fails.
    const auto row = std::find(rack.rows.begin(), rack.rows.end(), pitch);
    const auto step = std::find_if(rack.steps.begin(), rack.steps.end(),
                                   [tick](const StepColumn& column) { return column.tick == tick; });
    expect(row != rack.rows.end() && step != rack.steps.end(),
           "The requested beat cell is absent from its visible range.");
    const int rowIndex = static_cast<int>(row - rack.rows.begin());
    const int stepIndex = static_cast<int>(step - rack.steps.begin());
    // Rows above the scroll position give a negative visible row, which the expect rejects.
    const int visibleRow = rowIndex - rack.firstVisibleRow;
    // The centre is rounded to whole pixels, and `stepAt` must map that pixel back to the same
    // pitch and column, so that a click at that pixel hits the intended cell.
    const juce::Point<float> point =
        rack.stepBounds(visibleRow, stepIndex).getCentre().roundToInt().toFloat();
    const auto hit = rack.stepAt(point);
    expect(visibleRow >= 0 && rack.gridArea.toFloat().contains(point) && hit.has_value() &&
               hit->first == pitch && hit->second == stepIndex && isUncoveredTarget(producer, rack, point),
           "The displayed beat has no usable integer-pixel target for its sound and time.");
    return point;
}

void clickProducerTarget(Producer& producer, juce::Component& component, juce::Point<float> point,
                         juce::ModifierKeys modifiers)
{
    // The click is only sent when the point passes the same hit test as a real pointer would.
    // Otherwise the error reports the target, bar, view and pixel.
    if (!isUncoveredTarget(producer, component, point))
    {
        const auto* button = dynamic_cast<const juce::Button*>(&component);
        const juce::String name = button != nullptr ? button->getButtonText() : component.getName();
        const juce::Point<int> at = point.roundToInt();
        throw std::runtime_error("Producer target is hidden, disabled or covered: " + name.toStdString() +
                                 "; bar=" + std::to_string(producer.rack.focusedBar + 1) +
                                 "; view=" + std::to_string(producer.rack.barsPerView) +
                                 "; point=" + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    // The press carries the left-button flag, the release drops it, and both are sent at the same
    // point. The caller's modifiers, such as Shift, are kept on both.
    component.mouseDown(makeSyntheticMouseEvent(component, point, point,
                                                modifiers.withFlags(juce::ModifierKeys::leftButtonModifier)));
    component.mouseUp(makeSyntheticMouseEvent(component, point, point, modifiers));
    waitForStepsCallbackMarker(producer.workspace);
}

void clickControlCentre(Producer& producer, juce::Component& component)
{
    const juce::Rectangle<int> bounds = component.getLocalBounds();
    // Integer halves of the local bounds give the centre as whole pixels.
    const juce::Point<float> centre { static_cast<float>(bounds.getWidth() / 2),
                                      static_cast<float>(bounds.getHeight() / 2) };
    clickProducerTarget(producer, component, centre);
}

void clickNumberedBarButton(Producer& producer, int bar)
{
    Rack& rack = producer.rack;
    juce::TextButton* numbered = nullptr;
    // The match is on visible buttons whose text is the bar number. If several match, the last one
    // found is used.
    for (auto& button : rack.barButtons)
        if (button.isVisible() && button.getButtonText() == juce::String(bar))
            numbered = &button;
    expect(numbered != nullptr, noNumberedButton);
    clickControlCentre(producer, *numbered);
    // The click must move the focused bar (zero-based) and the chooser (one-based) to the same
    // bar.
    expect(rack.focusedBar + 1 == bar && rack.barChooser.getSelectedId() == bar, wrongNumberedBar);
}

void selectSourceBarByButton(Producer& producer, int bar)
{
    // The chooser is set first and its queued handler allowed to run. The numbered button for that
    // bar must then be visible to be clicked.
    producer.rack.barChooser.setSelectedId(bar, juce::sendNotificationAsync);
    waitForStepsCallbackMarker(producer.workspace);
    clickNumberedBarButton(producer, bar);
}

void writeProducerImage(juce::Component& component, const std::string& fileName)
{
    const auto folder = reviewImageFolder("Could not create the producer review output directory.");
    // An empty folder means no review output was requested, so no image is written.
    if (folder.empty())
        return;
    // A snapshot is rendered first, so a component that cannot paint fails with its own message
    // before any file is written.
    if (!component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f).isValid())
        throw std::runtime_error("Could not render the producer Steps workspace.");
    writeReviewImage(component, folder / fileName, "Could not create a producer Steps screenshot.");
}

const MidiPattern& shownPattern(const Rack& rack)
{
    const MidiPattern* pattern = rack.currentPattern();
    expect(pattern != nullptr, "The producer's drum source did not open for editing.");
    return *pattern;
}

} // namespace quillvane::desktop::producer_check

namespace quillvane::desktop
{

void runStepsProducerChecks(Workspace& workspace)
{
    using namespace producer_check;
    // The checks click, focus and render inside this Workspace. They need it headless and with a
    // channel rack.
    quillvane_test::expect(workspace.headless && workspace.channelRack != nullptr,
                           "Producer Steps checks require an isolated test workspace.");
    workspace.stopTimer();
    workspace.liveEngine.disable();
    workspace.engine.unload();
    waitForStepsCallbackMarker(workspace);
    workspace.showStartPage(false);
    // 1,024 × 640 is the small laptop window the workflow is checked in.
    workspace.setSize(1'024, 640);
    workspace.setEditorPanel(stepsPanelIndex);

    juce::DocumentWindow window("Steps producer workflow",
                                juce::Colour(paletteColour(palette::windowBackground)).withAlpha(1.0f),
                                juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar(false);
    // The window shows the Workspace without owning it.
    window.setContentNonOwned(&workspace, true);
    window.centreWithSize(1'024, 640);
    window.setVisible(true);
    window.toFront(true);
    // The window lets go of the Workspace on every way out; the caller destroys the Workspace.
    struct Release
    {
        juce::DocumentWindow& window;
        // Clearing the content on every exit, including a throw, detaches the Workspace from the
        // window before the window is destroyed.
        ~Release() { window.clearContentComponent(); }
    } const release { window };

    Producer producer { *workspace.channelRack, workspace, window };
    // The views check runs on its 64-bar fixture. The beat is then programmed, and the editing
    // half continues on that beat.
    checkViews(producer);
    programBeat(producer);
    runProducerEditing(producer);
}

} // namespace quillvane::desktop

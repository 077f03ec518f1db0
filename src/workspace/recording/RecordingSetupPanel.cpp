/*
 * A dialog for the next recording: punch on or off, punch-in and exclusive punch-out as
 * bar.beat.tick, and a pass limit, checked against the song, its meters, the playhead, the
 * timeline loop and an optional selection. Every edit runs updateSummary, which reads all fields
 * into settings and resolves a plan, then shows either the resolved capture range or the thrown
 * error, and enables Apply only when that succeeded. Apply reads once more and passes the settings
 * to the owner's callback. Cancel and Escape only call the cancel callback.
 */
#include "workspace/recording/RecordingSetupPanel.h"

#include "document/time/BarBeatTickText.h"
#include "document/time/MeterMap.h"
#include "recording/plan/RecordingFrameCount.h"
#include "recording/plan/RecordingPlan.h"
#include "shell/Palette.h"
#include "shell/ThemeProperties.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The panel's own two-hour check counts at a fixed rate; Record counts again at the engine's.
constexpr double setupFrameRate = 48'000.0;

// Bars and beats start at 1 and ticks at 0, as the tooltip says.
const char* const positionTooltip =
    "Enter an exact musical position as bar.beat.tick. Bars and beats begin at 1; ticks begin at 0.";
// Only digits, dot, space and tab can be typed. The text can still fail to parse, and
// updateSummary then shows the error.
const char* const positionCharacters = "0123456789. \t";

// Setting text without notification fires no label listeners.
void setLabelText(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
}

// Long texts wrap inside their row rather than being squeezed.
void makeParagraph(juce::Label& label)
{
    label.setJustificationType(juce::Justification::topLeft);
    label.setMinimumHorizontalScale(1.0f);
}

// The error also becomes the tooltip. An empty text clears both.
void setError(juce::Label& label, const juce::String& text)
{
    setLabelText(label, text);
    label.setTooltip(text);
}

} // namespace

// Settings and plan come from one read, so the summary and apply judge the same resolution.
struct RecordingSetupPanel::Reading
{
    RecordingSettings settings;
    RecordingPlan plan;
};

RecordingSetupPanel::RecordingSetupPanel(const Song& songIn, RecordingSettings settingsIn,
                                         std::uint64_t projectIdentityIn, std::int64_t playheadTickIn,
                                         TimelineLoopRange loopRangeIn,
                                         std::optional<TimelineLoopRange> selectionIn,
                                         ApplyCallback onApplyIn, CancelCallback onCancelIn, bool mainLoopOn)
    : song(songIn)
    , meters(std::make_shared<const MeterMap>(buildMeterMap(songIn.meters)))
    , settings(std::move(settingsIn))
    , projectIdentity(projectIdentityIn)
    , playheadTick(playheadTickIn)
    , loopRange(loopRangeIn)
    , selection(selectionIn)
    , onApply(std::move(onApplyIn))
    , onCancel(std::move(onCancelIn))
{
    // The theme member is used as this panel's look and feel until the destructor detaches it.
    setLookAndFeel(&theme);

    punchToggle.setName("Enable punch recording");
    punchToggle.setTooltip(
        "Replace only the requested phrase while retaining supported music before and after it.");

    setLabelText(passesLabel, "Maximum passes (1-256)");
    passesEditor.setName("Maximum recording passes, 1 through 256");
    passesEditor.setTooltip("Stop capture after this many passes, up to 256 and within two hours.");
    // At most three digits can be typed, so 1000 cannot be entered.
    passesEditor.setInputRestrictions(3, "0123456789");
    // Single-line fields are taller than their text: it sits on the field's middle line.
    for (juce::TextEditor* editor : { &passesEditor, &punchInEditor, &punchOutEditor })
        editor->setJustification(juce::Justification::centredLeft);

    setLabelText(punchInLabel, "Punch in: bar.beat.tick");
    setLabelText(punchOutLabel, "Punch out: exclusive");
    punchInEditor.setName("Punch in, bar beat tick");
    punchOutEditor.setName("Exclusive punch out, bar beat tick");
    for (juce::TextEditor* editor : { &punchInEditor, &punchOutEditor })
    {
        editor->setTooltip(positionTooltip);
        // A limit of 0 sets no length limit, only the character filter.
        editor->setInputRestrictions(0, positionCharacters);
    }

    useSelectionButton.setName("Use timeline selection for punch");
    useLoopButton.setName("Use timeline loop for punch");
    loopStateLabel.setName("Main Loop state and timeline range");
    summaryLabel.setName("Resolved recording range");
    summaryLabel.setFont(juce::Font(15.0f, juce::Font::bold));
    setLabelText(
        helpLabel,
        "The main Loop button controls repeated recording passes. Set the timeline loop, turn Loop on, "
        "arm the tracks, then press Record. Choose a pass limit here for the next loop recording. "
        "Punch-out is exclusive; punch must fit inside an enabled loop.");
    setThemedColour(helpLabel, juce::Label::textColourId, palette::secondaryText);
    errorLabel.setName("Recording setup error");
    setThemedColour(errorLabel, juce::Label::textColourId, palette::danger);
    for (juce::Label* label : { &loopStateLabel, &summaryLabel, &helpLabel, &errorLabel })
        makeParagraph(*label);
    applyButton.setName("Apply recording setup");
    applyButton.getProperties().set(quillvane::theme::primary, true);
    cancelButton.setName("Cancel recording setup");

    // The identity is compared before loop is overwritten, and adoptProject then fits the settings
    // to this song.
    if (settings.projectIdentity != projectIdentity)
        settings.adoptProject(song, projectIdentity);
    // The loop flag always follows the main Loop button, not the stored settings.
    settings.loop = mainLoopOn;

    setName("Recording Setup");
    setSize(600, 414);
    setWantsKeyboardFocus(true);
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &punchToggle, &passesLabel, &passesEditor, &punchInLabel, &punchOutLabel, &punchInEditor,
             &punchOutEditor, &useSelectionButton, &useLoopButton, &loopStateLabel, &summaryLabel, &helpLabel,
             &errorLabel, &applyButton, &cancelButton })
        addAndMakeVisible(child);
    // The focus order differs from the add order: passes come first, then punch, the positions,
    // the range buttons, Apply and Cancel. Labels are left out.
    int order = 1;
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &passesEditor, &punchToggle, &punchInEditor, &punchOutEditor, &useSelectionButton,
             &useLoopButton, &applyButton, &cancelButton })
        child->setExplicitFocusOrder(order++);

    punchToggle.setToggleState(settings.punch, juce::dontSendNotification);
    // These setText calls pass false and run before any onTextChange is assigned. The single
    // updateSummary at the end fills the summary.
    passesEditor.setText(juce::String(settings.maximumPasses), false);
    punchInEditor.setText(positionText(settings.punchIn), false);
    punchOutEditor.setText(positionText(settings.punchOut), false);

    setLabelText(loopStateLabel,
                 juce::String(mainLoopOn ? "Main Loop is on: " : "Main Loop is off. Timeline range: ") +
                     positionText(loopRange.start) + " to " + positionText(loopRange.end));

    punchToggle.onClick = [this] { updateSummary(); };
    for (juce::TextEditor* editor : { &passesEditor, &punchInEditor, &punchOutEditor })
    {
        editor->onTextChange = [this] { updateSummary(); };
        // Return applies only while Apply is enabled, that is, when the last read succeeded.
        editor->onReturnKey = [this]
        {
            if (applyButton.isEnabled())
                apply();
        };
        editor->onEscapeKey = [this]
        {
            if (onCancel)
                onCancel();
        };
    }
    useSelectionButton.onClick = [this]
    {
        // The click is ignored when there is no selection. updateSummary also disables the button
        // in that case.
        if (selection)
            usePunchRange(*selection);
    };
    useLoopButton.onClick = [this] { usePunchRange(loopRange); };
    applyButton.onClick = [this] { apply(); };
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };

    updateSummary();
}

RecordingSetupPanel::~RecordingSetupPanel()
{
    // The look and feel is detached before the theme member is destroyed.
    setLookAndFeel(nullptr);
}

juce::String RecordingSetupPanel::positionText(std::int64_t tick) const
{
    // meters is built once from the song's meters in the constructor.
    return juce::String(meters->positionText(tick));
}

RecordingSetupPanel::Reading RecordingSetupPanel::read() const
{
    Reading reading;
    RecordingSettings& next = reading.settings;
    // Starting from the stored settings carries fields the panel does not edit through unchanged.
    next = settings;
    next.projectIdentity = projectIdentity;
    next.punch = punchToggle.getToggleState();
    next.maximumPasses = parseMaximumPasses(passesEditor.getText().toStdString());
    // The positions are parsed only with punch on. Otherwise the stored punchIn and punchOut are
    // kept, and text in the disabled fields is ignored even if it is invalid.
    if (next.punch)
    {
        next.punchIn = parseBarBeatTick(song, punchInEditor.getText().toStdString());
        next.punchOut = parseBarBeatTick(song, punchOutEditor.getText().toStdString());
    }
    // Any exception from parsing, resolution or the frame count passes to the caller, which shows
    // its message.
    reading.plan = resolveRecordingPlan(song, next, projectIdentity, playheadTick, loopRange);
    (void)recordingFrameCount(song, reading.plan, setupFrameRate);
    return reading;
}

RecordingSettings RecordingSetupPanel::readSettings() const
{
    // Each call resolves the plan again.
    return read().settings;
}

void RecordingSetupPanel::apply()
{
    try
    {
        // Apply reads afresh rather than trusting the last summary. A throw shows in the error
        // label and calls no callback.
        const RecordingSettings next = readSettings();
        // The callback may close the window that owns this panel: nothing is touched after it.
        if (onApply)
            onApply(next);
    }
    catch (const std::exception& error)
    {
        setError(errorLabel, juce::String::fromUTF8(error.what()));
    }
}

void RecordingSetupPanel::updateSummary()
{
    passesEditor.setEnabled(true);
    const bool punch = punchToggle.getToggleState();
    punchInEditor.setEnabled(punch);
    punchOutEditor.setEnabled(punch);
    // The selection button needs a selection with start at 0 or later and before end. For example,
    // 0 to 0 disables it.
    useSelectionButton.setEnabled(selection && 0 <= selection->start && selection->start < selection->end);
    useLoopButton.setEnabled(0 <= loopRange.start && loopRange.start < loopRange.end);

    try
    {
        const Reading reading = read();
        const RecordingPlan& plan = reading.plan;
        juce::String summary =
            "Capture " + positionText(plan.rangeStart) + " to " + positionText(plan.rangeEnd);
        // The loop flag, which always mirrors the main Loop button, chooses between a pass count
        // and one take.
        summary +=
            reading.settings.loop ? " | up to " + juce::String(plan.passes) + " passes" : " | one take";
        setLabelText(summaryLabel, summary);
        setError(errorLabel, {});
        // Apply is enabled only after a read without error and disabled after a failed one.
        applyButton.setEnabled(true);
    }
    catch (const std::exception& error)
    {
        setLabelText(summaryLabel, "Recording setup needs attention.");
        setError(errorLabel, juce::String::fromUTF8(error.what()));
        applyButton.setEnabled(false);
    }
}

void RecordingSetupPanel::usePunchRange(TimelineLoopRange range)
{
    // The toggle and editors change without notifications, so the summary is refreshed once,
    // explicitly, at the end.
    punchToggle.setToggleState(true, juce::dontSendNotification);
    punchInEditor.setText(positionText(range.start), false);
    punchOutEditor.setText(positionText(range.end), false);
    updateSummary();
}

void RecordingSetupPanel::paint(juce::Graphics& g)
{
    // Full alpha is added to the palette value before filling.
    g.fillAll(juce::Colour(0xff000000u | paletteColour(palette::panel)));
}

void RecordingSetupPanel::resized()
{
    // Rows go top to bottom inside a 16-pixel margin, the buttons take the bottom row, and the
    // error label gets the space left between.
    juce::Rectangle<int> area = getLocalBounds().reduced(16);
    // The width is clamped at 0 for a component narrower than the 32 pixels of margin.
    const int width = std::max(0, area.getWidth());
    const int half = width / 2;

    juce::Rectangle<int> row = area.removeFromTop(30);
    passesEditor.setBounds(row.removeFromRight(std::min(70, width)));
    passesLabel.setBounds(row);

    loopStateLabel.setBounds(area.removeFromTop(30));
    area.removeFromTop(8);
    punchToggle.setBounds(area.removeFromTop(28));

    const auto placeColumns =
        [half, width](juce::Rectangle<int> columns, juce::Component& left, juce::Component& right)
    {
        // The left column is half the width minus an 8-pixel gap, or 0 when half is 8 or less. The
        // right starts at half and takes the rest. At 600 wide, width is 568, half is 284, left is
        // 276 and right is 284.
        left.setBounds(columns.withWidth(half > 8 ? half - 8 : 0));
        right.setBounds(columns.withX(columns.getX() + half).withWidth(width - half));
    };
    placeColumns(area.removeFromTop(24), punchInLabel, punchOutLabel);
    placeColumns(area.removeFromTop(28), punchInEditor, punchOutEditor);

    area.removeFromTop(8);
    row = area.removeFromTop(30);
    useSelectionButton.setBounds(row.removeFromLeft(std::min(210, width)));
    row.removeFromLeft(8);
    // The loop button is clipped to whatever width the row has left.
    useLoopButton.setBounds(row.removeFromLeft(std::min(190, row.getWidth())));

    area.removeFromTop(12);
    summaryLabel.setBounds(area.removeFromTop(42));
    helpLabel.setBounds(area.removeFromTop(58));

    // The buttons are placed from the bottom before the error label takes the remaining area.
    row = area.removeFromBottom(30);
    applyButton.setBounds(row.removeFromRight(112));
    row.removeFromRight(8);
    cancelButton.setBounds(row.removeFromRight(90));

    area.removeFromTop(4);
    area.removeFromBottom(4);
    // At 600 by 414, the area is 382 high. The top rows use 298 and the buttons 30, leaving 54,
    // and after the two 4-pixel gaps the error label is 46 high.
    errorLabel.setBounds(area);
}

bool RecordingSetupPanel::keyPressed(const juce::KeyPress& key)
{
    // Escape is always consumed, even without a cancel callback.
    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
    {
        if (onCancel)
            onCancel();
        return true;
    }
    if (key == juce::KeyPress(juce::KeyPress::returnKey))
    {
        // When Apply is disabled, Return is not consumed, so the key passes on to other handlers.
        if (!applyButton.isEnabled())
            return false;
        apply();
        return true;
    }
    return false;
}

} // namespace quillvane::desktop

/*
 * Builds the content of the modal Fades dialog, which edits the fade-in and fade-out of one or
 * more selected audio clips. Each side's field, curve box, preset box and buttons feed a
 * FadeSideControls record. After every change refreshPreview rebuilds a FadeEdits from those
 * records, validates it, and draws the result on a copy of the first clip in FadeEnvelope. Apply
 * builds the same edits, hands them to the caller's callback and closes the enclosing dialog only
 * if the callback returns normally. A 100 ms timer re-applies the theme whenever the appearance
 * generation moves on.
 */
#include "workspace/workflow/FadeEditorPanel.h"

#include "audio/clips/AudioClipTime.h"
#include "shell/Appearance.h"
#include "shell/DesktopTheme.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"
#include "workspace/panels/SidePanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Preset lengths in milliseconds, which also serve as the preset box's item ids; all are positive,
// so none clashes with the id 0 used for "nothing selected".
constexpr int presetMilliseconds[] = { 10, 25, 50, 100, 250, 500, 1000 };
// Length of the declick fade: 5 ms, which is further clipped to the shortest selected clip.
constexpr double declickSeconds = 0.005;

// Milliseconds with three decimals in the classic form, whatever the locale.
juce::String millisecondsText(double seconds)
{
    // Scales to milliseconds and formats with std::to_chars, which ignores the locale; for
    // example, 0.0125 s becomes "12.500".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds * 1000.0, std::chars_format::fixed, 3);
    return juce::String(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Stores the palette role in the component's properties under the theme's colour prefix followed
// by the numeric colour id, instead of setting a concrete colour.
void askForColour(juce::Component& component, int colourId, PaletteRole role)
{
    component.getProperties().set(theme::colourPrefix + juce::String(colourId), role);
}

// The preview: the fade gain over the chosen stretch of the clip.
class FadeEnvelope : public juce::Component
{
public:
    // Copy of the first selected clip with the pending edits applied; refreshPreview replaces it
    // only when the edits pass validation.
    AudioClip clip;
    // Preview box id: 1 shows the whole clip, 2 the fade-in stretch and 3 the fade-out stretch,
    // all as interpreted by fadePreviewWindow.
    int viewMode = 1;

    void paint(juce::Graphics& g) override
    {
        g.fillAll(opaquePaletteColour(palette::windowBackground));
        auto area = getLocalBounds().reduced(12, 8);
        // Keeps a label strip of up to 22 px below the plot for the start and end times.
        const auto labels = area.removeFromBottom(std::min(22, area.getHeight()));
        const auto plot = area;
        const auto [start, end] = fadePreviewWindow(clip, viewMode);

        g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
        g.drawRect(plot, 1);
        const float middle = static_cast<float>(plot.getY()) + static_cast<float>(plot.getHeight()) / 2.0f;
        g.drawHorizontalLine(juce::roundToInt(middle), static_cast<float>(plot.getX()),
                             static_cast<float>(plot.getRight()));

        // Samples the gain once per pixel column, using at least one column so a plot narrower
        // than 2 px does not divide by zero.
        const int columns = plot.getWidth() < 2 ? 1 : plot.getWidth();
        juce::Path curve;
        for (int i = 0; i <= columns; ++i)
        {
            // Spreads columns+1 samples evenly across the window; for example, 200 columns over
            // 0–2 s gives one sample every 10 ms.
            const double seconds = start + i * (end - start) / columns;
            const float gain = audioClipFadeGain(clip, seconds);
            // Maps the gain to height, so a gain of 0 sits on the plot's bottom edge and a gain of
            // 1 on its top edge.
            const juce::Point<float> point(static_cast<float>(plot.getX() + i),
                                           static_cast<float>(plot.getBottom()) -
                                               static_cast<float>(plot.getHeight()) * gain);
            if (i == 0)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
        }
        g.setColour(opaquePaletteColour(palette::focus));
        g.strokePath(curve, juce::PathStrokeType(2.0f));

        g.setColour(opaquePaletteColour(palette::secondaryText));
        g.setFont(juce::Font(11.0f));
        g.drawText(millisecondsText(start) + " ms", labels, juce::Justification::centredLeft, false);
        g.drawText(millisecondsText(end) + " ms", labels, juce::Justification::centredRight, false);
    }
};

// One side's controls and what the musician did with them.
struct FadeSideControls
{
    juce::Label title;
    juce::Label unit;
    juce::Label curveDescription;
    juce::TextEditor duration;
    juce::ComboBox curve;
    juce::ComboBox preset;
    juce::TextButton remove { "Remove" };
    juce::TextButton declick { "5 ms" };
    // Set once the musician changes the field or a button writes into it; while it stays false,
    // buildFadeEdits leaves this side's length empty, so every clip keeps its own value.
    bool durationEdited = false;
    // Set only by the curve box or the declick button; the "Mixed" entry (id 1) still yields no
    // curve edit.
    bool curveEdited = false;
    // The exact value a button or preset put into the field, and the text shown for it: while
    // the field still shows that text, the exact value is used rather than the rounded text.
    std::optional<double> setSeconds;
    // Text written together with setSeconds; buildFadeEdits compares it with the field's current
    // text to decide whether the exact value still applies.
    juce::String setText;
};

// Side 0 is the fade-in and side 1 the fade-out throughout, in sides, setUpSide and
// buildFadeEdits.
class FadeEditorPanel : public juce::Component, private juce::Timer
{
public:
    FadeEditorPanel(FadeDraft fadeDraft, std::function<void(const FadeEdits&)> applyEdits)
        : draft(std::move(fadeDraft))
        , apply(std::move(applyEdits))
    {
        // Uses the member theme as LookAndFeel; the destructor detaches it again.
        setLookAndFeel(&theme);
        const char* titles[] = { "Fade in", "Fade out" };
        const char* ids[] = { "In", "Out" };
        for (int side = 0; side < 2; ++side)
            setUpSide(side, titles[side], ids[side]);

        summary.setText(juce::String(static_cast<int>(draft.clips.size())) +
                            toJuceString(" audio clip(s) \xc2\xb7 maximum ") +
                            millisecondsText(draft.shortestSeconds) + " ms per fade",
                        juce::dontSendNotification);
        envelopeCaption.setText(toJuceString("Envelope preview \xc2\xb7 first selected clip"),
                                juce::dontSendNotification);
        note.setText("Overlapping fade gains multiply. Mixed fields stay unchanged until edited.",
                     juce::dontSendNotification);
        summary.setComponentID("fadesSummary");
        envelopeSummary.setComponentID("fadesEnvelopeSummary");
        status.setComponentID("fadesStatus");
        envelope.setComponentID("fadesEnvelope");
        // Gives all five labels the text role first; the next three lines then override it for the
        // caption, the note and the status line.
        for (juce::Label* label : { &summary, &envelopeCaption, &envelopeSummary, &note, &status })
        {
            askForColour(*label, juce::Label::textColourId, palette::text);
            addAndMakeVisible(*label);
        }
        askForColour(envelopeCaption, juce::Label::textColourId, palette::secondaryText);
        askForColour(note, juce::Label::textColourId, palette::secondaryText);
        askForColour(status, juce::Label::textColourId, palette::warning);

        previewView.addItem("Whole clip", 1);
        previewView.addItem("Fade in", 2);
        previewView.addItem("Fade out", 3);
        previewView.setSelectedId(1, juce::dontSendNotification);
        previewView.setComponentID("fadePreviewView");
        previewView.onChange = [this]
        {
            envelope.viewMode = previewView.getSelectedId();
            envelope.repaint();
        };
        addAndMakeVisible(previewView);
        addAndMakeVisible(envelope);

        removeBothButton.setComponentID("removeBothFades");
        removeBothButton.onClick = [this]
        {
            setDuration(0, 0.0);
            setDuration(1, 0.0);
        };
        applyButton.setComponentID("applyFades");
        applyButton.getProperties().set(theme::primary, true);
        applyButton.onClick = [this] { applyClicked(); };
        cancelButton.setComponentID("cancelFades");
        cancelButton.onClick = [this] { closeDialog(); };
        for (juce::Button* button : { &removeBothButton, &applyButton, &cancelButton })
            addAndMakeVisible(*button);

        // recolour must come first so the controls have their colours, and refreshPreview must
        // follow so the envelope holds a real clip before the first paint.
        recolour();
        setSize(680, 474);
        refreshPreview();
        // Polls the appearance generation every 100 ms; see timerCallback.
        startTimer(100);
    }

    ~FadeEditorPanel() override
    {
        stopTimer();
        // Detaches the member theme so that no component still refers to it as its LookAndFeel
        // once the panel is destroyed.
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override { g.fillAll(opaquePaletteColour(palette::panel)); }

    void resized() override
    {
        // Lays out top to bottom: the summary, the two side columns, the caption row with the
        // preview box, the envelope, the envelope summary, the note and the status line, then the
        // buttons along the bottom. Each height is capped by the space that remains.
        auto area = getLocalBounds().reduced(16);
        summary.setBounds(area.removeFromTop(std::min(26, area.getHeight())));
        auto columns = area.removeFromTop(std::min(174, area.getHeight()));
        // Leaves a 12 px gutter between the columns; at the default 680 px width that gives (648 −
        // 12) / 2 = 318 px per side.
        const int columnWidth = (columns.getWidth() - 12) / 2;
        layOutSide(sides[0], columns.removeFromLeft(columnWidth));
        layOutSide(sides[1], columns.removeFromRight(columnWidth));

        auto captionRow = area.removeFromTop(std::min(27, area.getHeight()));
        previewView.setBounds(captionRow.removeFromRight(150));
        envelopeCaption.setBounds(captionRow);
        envelope.setBounds(area.removeFromTop(std::min(105, area.getHeight())));
        envelopeSummary.setBounds(area.removeFromTop(std::min(24, area.getHeight())));
        note.setBounds(area.removeFromTop(std::min(24, area.getHeight())));
        status.setBounds(area.removeFromTop(std::min(28, area.getHeight())));

        auto buttons = area.removeFromBottom(std::min(30, area.getHeight()));
        applyButton.setBounds(buttons.removeFromRight(92));
        buttons.removeFromRight(8);
        cancelButton.setBounds(buttons.removeFromRight(92));
        removeBothButton.setBounds(buttons.removeFromLeft(160));
    }

private:
    void setUpSide(int side, const char* titleText, const juce::String& idSuffix)
    {
        FadeSideControls& controls = sides[static_cast<std::size_t>(side)];
        controls.title.setText(titleText, juce::dontSendNotification);
        controls.unit.setText("ms", juce::dontSendNotification);
        askForColour(controls.title, juce::Label::textColourId, palette::text);
        askForColour(controls.unit, juce::Label::textColourId, palette::secondaryText);
        askForColour(controls.curveDescription, juce::Label::textColourId, palette::secondaryText);
        controls.curveDescription.setJustificationType(juce::Justification::topLeft);
        controls.curveDescription.setMinimumHorizontalScale(1.0f);

        // The field shows a length only when every clip has exactly the same one.
        const auto length = [side](const AudioClip& clip)
        { return side == 0 ? clip.fadeInSeconds : clip.fadeOutSeconds; };
        // Shows a length only when every clip stores exactly the same double; with no clips,
        // common is false and the field stays empty.
        const double first = draft.clips.empty() ? 0.0 : length(draft.clips.front());
        const bool common =
            !draft.clips.empty() && std::all_of(draft.clips.begin(), draft.clips.end(),
                                                [&](const AudioClip& clip) { return length(clip) == first; });
        // Passing false means no text-change message is sent, so filling in the initial value does
        // not set durationEdited.
        controls.duration.setText(common ? millisecondsText(first) : juce::String(), false);
        const juce::String mixed = toJuceString("Mixed \xe2\x80\x94 keep each value");
        controls.duration.getProperties().set(theme::placeholder, mixed);
        controls.duration.setTextToShowWhenEmpty(mixed, opaquePaletteColour(palette::secondaryText));
        controls.duration.setTooltip(
            "Duration in milliseconds. Unedited fields keep their full stored precision.");
        controls.duration.setComponentID("fade" + idSuffix + "Milliseconds");
        controls.duration.setJustification(juce::Justification::centredLeft);
        // Fires only for typing; setDuration and the initial fill use silent setText, which is why
        // setDuration sets the flag itself.
        controls.duration.onTextChange = [this, side]
        {
            sides[static_cast<std::size_t>(side)].durationEdited = true;
            refreshPreview();
        };

        const auto curveOf = [side](const AudioClip& clip)
        { return side == 0 ? clip.fadeInCurve : clip.fadeOutCurve; };
        // The curve box uses id 1 for "Mixed" and id curve+2 for each curve, because JUCE reserves
        // id 0 for "nothing selected".
        controls.curve.addItem(toJuceString("Mixed \xe2\x80\x94 keep each curve"), 1);
        for (int curve = 0; curve < fadeCurveCount; ++curve)
            controls.curve.addItem(fadeCurveName(curve), curve + 2);
        // A stored curve outside the range from 0 up to fadeCurveCount falls back to the Mixed
        // entry instead of selecting a missing id.
        const int firstCurve = draft.clips.empty() ? -1 : curveOf(draft.clips.front());
        const bool commonCurve =
            firstCurve >= 0 && firstCurve < fadeCurveCount &&
            std::all_of(draft.clips.begin(), draft.clips.end(),
                        [&](const AudioClip& clip) { return curveOf(clip) == firstCurve; });
        controls.curve.setSelectedId(commonCurve ? firstCurve + 2 : 1, juce::dontSendNotification);
        controls.curve.setComponentID("fade" + idSuffix + "Curve");
        controls.curve.onChange = [this, side]
        {
            sides[static_cast<std::size_t>(side)].curveEdited = true;
            refreshPreview();
        };

        for (const int milliseconds : presetMilliseconds)
            controls.preset.addItem(juce::String(milliseconds) + " ms", milliseconds);
        controls.preset.setTextWhenNothingSelected(toJuceString("Duration preset\xe2\x80\xa6"));
        controls.preset.setComponentID("fade" + idSuffix + "Preset");
        controls.preset.onChange = [this, side]
        {
            FadeSideControls& own = sides[static_cast<std::size_t>(side)];
            const int id = own.preset.getSelectedId();
            // Ignores a callback without a selection; presets are reset to id 0 immediately after
            // use.
            if (id <= 0)
                return;
            // Converts the id back to seconds and caps it at the shortest clip; for example, with
            // 250 ms chosen and a shortest clip of 0.1 s, the field shows "100.000".
            setDuration(side, std::min(id / 1000.0, draft.shortestSeconds));
            // Clears the selection silently so the box shows its placeholder again and picking the
            // same preset a second time still fires onChange.
            own.preset.setSelectedId(0, juce::dontSendNotification);
        };

        controls.remove.setComponentID("removeFade" + idSuffix);
        controls.remove.onClick = [this, side] { setDuration(side, 0.0); };
        controls.declick.setComponentID("declickFade" + idSuffix);
        controls.declick.setTooltip("A short linear fade that removes a click.");
        controls.declick.onClick = [this, side]
        {
            FadeSideControls& own = sides[static_cast<std::size_t>(side)];
            // Id 2 is curve 0, which fadeCurveName calls "Linear"; the change is silent, so
            // curveEdited has to be set by hand.
            own.curve.setSelectedId(2, juce::dontSendNotification);
            own.curveEdited = true;
            setDuration(side, std::min(draft.shortestSeconds, declickSeconds));
        };

        for (juce::Component* component : std::initializer_list<juce::Component*> {
                 &controls.title, &controls.unit, &controls.curveDescription, &controls.duration,
                 &controls.curve, &controls.preset, &controls.remove, &controls.declick })
            addAndMakeVisible(*component);
    }

    static void layOutSide(FadeSideControls& controls, juce::Rectangle<int> column)
    {
        const auto take = [&column](int height)
        { return column.removeFromTop(std::min(height, column.getHeight())); };
        controls.title.setBounds(take(25));
        auto fieldRow = take(28);
        controls.unit.setBounds(fieldRow.removeFromRight(30));
        controls.duration.setBounds(fieldRow);
        // Spacers between the rows; whatever height is left goes to the curve description.
        take(6);
        controls.curve.setBounds(take(28));
        take(6);
        auto presetRow = take(28);
        controls.preset.setBounds(presetRow.removeFromLeft(133));
        presetRow.removeFromLeft(4);
        controls.remove.setBounds(presetRow.removeFromLeft(67));
        presetRow.removeFromLeft(4);
        controls.declick.setBounds(presetRow);
        take(4);
        controls.curveDescription.setBounds(column);
    }

    // Writes an exact length that came from a preset or button. The field's text is rounded to
    // three decimals, so setSeconds and setText are remembered to let buildFadeEdits use the
    // unrounded value.
    void setDuration(int side, double seconds)
    {
        FadeSideControls& controls = sides[static_cast<std::size_t>(side)];
        controls.durationEdited = true;
        controls.setSeconds = seconds;
        controls.setText = millisecondsText(seconds);
        controls.duration.setText(controls.setText, false);
        refreshPreview();
    }

    FadeEdits buildFadeEdits() const
    {
        FadeEdits edits;
        for (std::size_t side = 0; side < 2; ++side)
        {
            const FadeSideControls& controls = sides[side];
            std::optional<double> length;
            if (controls.durationEdited)
            {
                const juce::String text = controls.duration.getText();
                // Uses the exact value while the field still shows its text. For example, a
                // shortest clip of 0.0123456 s shows as "12.346", which would parse to 0.012346 s,
                // longer than the clip, and be refused.
                if (controls.setSeconds.has_value() && text == controls.setText)
                    length = controls.setSeconds;
                else
                    length = parseFadeMilliseconds(text.toStdString());
            }
            std::optional<int> curve;
            if (controls.curveEdited && controls.curve.getSelectedId() > 1)
                curve = controls.curve.getSelectedId() - 2;
            (side == 0 ? edits.fadeIn : edits.fadeOut) = length;
            (side == 0 ? edits.fadeInCurve : edits.fadeOutCurve) = curve;
        }
        // Throws on a length that is out of range or a bad curve; both callers catch the exception
        // and show its text.
        validateFadeEdits(draft, edits);
        return edits;
    }

    void refreshPreview()
    {
        // Updates the description below each curve box even when the edits below fail to validate.
        for (FadeSideControls& controls : sides)
        {
            const int id = controls.curve.getSelectedId();
            controls.curveDescription.setText(id < 2 ? juce::String("Each clip keeps its own curve.")
                                                     : juce::String(fadeCurveDescription(id - 2)),
                                              juce::dontSendNotification);
        }
        try
        {
            const FadeEdits edits = buildFadeEdits();
            validateFadeEdits(draft, edits);
            // Safe because validation has already thrown for an empty draft.
            AudioClip preview = draft.clips.front();
            preview.fadeInSeconds = edits.fadeIn.value_or(preview.fadeInSeconds);
            preview.fadeOutSeconds = edits.fadeOut.value_or(preview.fadeOutSeconds);
            preview.fadeInCurve = edits.fadeInCurve.value_or(preview.fadeInCurve);
            preview.fadeOutCurve = edits.fadeOutCurve.value_or(preview.fadeOutCurve);
            envelope.clip = std::move(preview);
            const AudioClip& shown = envelope.clip;
            envelopeSummary.setText(toJuceString("In: ") + millisecondsText(shown.fadeInSeconds) +
                                        toJuceString(" ms \xc2\xb7 ") + fadeCurveName(shown.fadeInCurve) +
                                        "     Out: " + millisecondsText(shown.fadeOutSeconds) +
                                        toJuceString(" ms \xc2\xb7 ") + fadeCurveName(shown.fadeOutCurve),
                                    juce::dontSendNotification);
            status.setText({}, juce::dontSendNotification);
            applyButton.setEnabled(true);
            envelope.repaint();
        }
        catch (const std::exception& error)
        {
            // On failure the envelope keeps the last valid clip, and Apply stays disabled until
            // the entries pass validation again.
            status.setText(toJuceString(error.what()), juce::dontSendNotification);
            applyButton.setEnabled(false);
        }
    }

    void applyClicked()
    {
        try
        {
            const FadeEdits edits = buildFadeEdits();
            // Any exception from the callback skips closeDialog, so the entries stay open for
            // correction.
            apply(edits);
        }
        catch (const std::exception& error)
        {
            status.setText(toJuceString(error.what()), juce::dontSendNotification);
            return;
        }
        closeDialog();
    }

    void closeDialog()
    {
        // Does nothing when the panel is not inside a DialogWindow.
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState(0);
    }

    // Windows built before an appearance change keep their colours until told: check every
    // 100 ms and re-colour the whole panel (and the dialog around it) once per change.
    void timerCallback() override
    {
        if (appliedGeneration != appearanceGeneration())
            recolour();
    }

    void recolour()
    {
        // Records the generation first, so the timer does not repeat the same recolour.
        appliedGeneration = appearanceGeneration();
        DesktopTheme::applyPanelPalette(theme);
        applyThemeProperties(*this);
        applyThemeColours(*this);
        // Also repaints the background of the surrounding window, which lies outside the panel.
        if (auto* dialog = findParentComponentOfClass<juce::ResizableWindow>())
            dialog->setBackgroundColour(opaquePaletteColour(palette::panel));
        repaint();
    }

    DesktopTheme theme;
    FadeDraft draft;
    std::function<void(const FadeEdits&)> apply;
    // Index 0 holds the fade-in controls and index 1 the fade-out controls.
    std::array<FadeSideControls, 2> sides;
    juce::Label summary;
    juce::Label envelopeCaption;
    juce::Label envelopeSummary;
    juce::Label note;
    juce::Label status;
    juce::ComboBox previewView;
    FadeEnvelope envelope;
    juce::TextButton removeBothButton { "Remove both fades" };
    juce::TextButton applyButton { "Apply" };
    juce::TextButton cancelButton { "Cancel" };
    // Starts at 0 and is set by the constructor's recolour call.
    std::uint64_t appliedGeneration = 0;
};

} // namespace

std::unique_ptr<juce::Component> createFadeEditorPanel(FadeDraft draft,
                                                       std::function<void(const FadeEdits&)> apply)
{
    return std::make_unique<FadeEditorPanel>(std::move(draft), std::move(apply));
}

} // namespace quillvane::desktop

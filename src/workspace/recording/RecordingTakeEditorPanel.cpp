/*
 * Edits which recorded pass, or explicit silence, plays over each phrase of a take group, on a
 * private draft comp taken from the RecordingState snapshot given at construction or reload.
 * reloadProjectChoices installs a snapshot and picks a group. showSelectedGroup resets the draft
 * and fills the pass and unit boxes. choosePhrase and setCrossfades replace the draft through the
 * cached CompEditBasis, and applyDraft hands a copy to the apply callback. The shown* members keep
 * the text last written to each field, so a field the user left alone reuses the exact stored
 * position instead of re-parsing rounded text. While `processing` or `projectChanged` is set,
 * editing and group switching are refused and controls stay disabled.
 */
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "recording/comps/CompDraft.h"
#include "recording/comps/PhrasePositions.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

const char* const groupBoxTooltip =
    "Changing the recording discards this group's unapplied draft. Apply first to keep it.";
const char* const noGroupsSummary =
    "No take groups yet. Arm a track and record. Enable the main Loop button for multiple takes.";
const char* const noCompSummary =
    "This group has no common playable range. Its originals remain retained for "
    "recovery; missing input is not silence.";
const char* const noPhrases = "No comp phrase choices.";

std::string plain(const juce::String& text)
{
    return text.toStdString();
}

bool isAudio(const RecordingGroup& group)
{
    return group.kind == RecordingMediaKind::audio;
}

// The leading space lets callers append the unit straight after a number.
juce::String unitName(const RecordingGroup& group)
{
    return isAudio(group) ? " source frames" : " musical ticks";
}

// The comp the group opens on: its active comp, else its first.
const RecordingComp* openingComp(const RecordingState& state, const RecordingGroup& group)
{
    std::optional<std::string> id = group.activeCompId;
    if (!id && !group.compIds.empty())
        id = group.compIds.front();
    // Null when the group has no comp ids, and also when the chosen id matches no comp in the
    // snapshot.
    if (!id)
        return nullptr;
    for (const RecordingComp& comp : state.comps)
        if (comp.id == *id)
            return &comp;
    return nullptr;
}

// The capture time stamp a recording's name carries: the 23 characters after "Recording ".
std::optional<std::string> captureStamp(const RecordingGroup& group)
{
    static const std::string prefix = "Recording ";
    // Names shorter than 33 characters (the 10-character prefix plus 23) give no stamp; any text
    // after the 23 characters is ignored.
    if (group.name.size() < 33 || group.name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return group.name.substr(prefix.size(), 23);
}

// Top-left labels get a minimum horizontal scale of 1.0, so JUCE never squeezes their text
// sideways to fit.
void setUpLabel(juce::Label& label, const juce::String& text, bool topLeft)
{
    label.setText(text, juce::dontSendNotification);
    if (topLeft)
    {
        label.setJustificationType(juce::Justification::topLeft);
        label.setMinimumHorizontalScale(1.0f);
    }
}

} // namespace

// All signals from controls are wired here; the last step calls reloadProjectChoices with the
// panel's own members, which are copied into its by-value parameters before `state` is
// overwritten.
RecordingTakeEditorPanel::RecordingTakeEditorPanel(RecordingState choices, ApplyCallback applyCallback,
                                                   std::function<void()> reloadCallback,
                                                   std::function<void()> closeCallback, TrackNames names,
                                                   PassCallback auditionCallback, PassQuery auditioningQuery)
    : state(std::move(choices))
    , trackNames(std::move(names))
    , onApply(std::move(applyCallback))
    , onReload(std::move(reloadCallback))
    , onClose(std::move(closeCallback))
    , onAudition(std::move(auditionCallback))
    , isAuditioning(std::move(auditioningQuery))
    , auditionButton("Audition take", "Preview playing", "Preview stopped")
    , canvas(std::make_unique<TakeCanvas>(*this))
{
    setLookAndFeel(&theme);
    setName("Take Lanes & Comp");
    setWantsKeyboardFocus(true);

    setUpLabel(headingLabel, "Recording", false);
    setUpLabel(
        instructionsLabel,
        "Click a take name for its available range, or drag a phrase. Linked destinations change together. "
        "Use the fields below for exact choices. Apply commits one Undo edit and keeps originals.",
        true);
    setUpLabel(summaryLabel, {}, true);
    summaryLabel.setName("Recorded group and draft summary");
    setUpLabel(statusLabel, {}, true);
    statusLabel.setName("Comp editor status");
    groupBox.setName("Recorded take group");
    groupBox.setTooltip(groupBoxTooltip);
    passBox.setName("Pass for selected phrase, or explicit silence");
    reloadButton.setButtonText("Reload project choices");
    reloadButton.setName("Reload project choices");
    reloadButton.setTooltip("Discard the unapplied draft and reload the current project's choices.");
    auditionButton.setName("Audition selected original take");
    auditionButton.setTooltip(
        "Hear the selected original through its track without changing the project or the "
        "comp draft. Stop Preview returns to the prior playhead.");
    // The toggle look shows preview state only: updateAuditionButton sets it from the query, not
    // clicks.
    auditionButton.setClickingTogglesState(false);
    auditionButton.setToggleable(true);
    viewport.setScrollBarsShown(true, false);
    // The viewport does not own the canvas; the unique_ptr does, and the destructor detaches it
    // first.
    viewport.setViewedComponent(canvas.get(), false);
    canvas->setName("Recorded take lanes and current comp choices");
    canvas->setHelpText(
        "Use the Pass selector, phrase fields and Choose phrase button for the same edits with the "
        "keyboard. The summary lists exact source frames or musical ticks.");
    setUpLabel(fromLabel, "From", false);
    setUpLabel(toLabel, "to", false);
    fromEditor.setName("Phrase start relative to recording");
    toEditor.setName("Exclusive phrase end relative to recording");
    unitsBox.setName("Phrase position units");
    choosePhraseButton.setButtonText("Choose phrase");
    choosePhraseButton.setName("Choose pass for phrase");
    choosePhraseButton.setTooltip(
        "Change only the private draft. Silence is explicit; unavailable input cannot be "
        "selected as a recorded pass.");
    setUpLabel(crossfadeLabel, "Crossfade (ms)", false);
    // The same default that showSelectedGroup restores, so a fresh group and a freshly built panel
    // match.
    crossfadeEditor.setText("5", false);
    crossfadeEditor.setName("Crossfade duration in milliseconds");
    crossfadeEditor.setTooltip(
        "0 to 1000 milliseconds. Zero removes crossfades; a fade must fit its neighbouring source phrases.");
    // Item ids 1 to 4 become curve indexes 0 to 3 in setCrossfades.
    curveBox.addItem("Linear", 1);
    curveBox.addItem("Equal power", 2);
    curveBox.addItem("Slow", 3);
    curveBox.addItem("Fast", 4);
    curveBox.setSelectedId(1, juce::dontSendNotification);
    curveBox.setName("Comp crossfade curve");
    setCrossfadesButton.setButtonText("Set crossfades");
    setCrossfadesButton.setName("Set audio comp crossfades");
    applyButton.setButtonText("Apply comp");
    applyButton.setName("Apply comp to project");
    applyButton.setTooltip(
        "Prepare and archive this draft, then apply the complete comp with one Undo. Ctrl+Enter "
        "also applies.");
    closeButton.setButtonText("Close");
    closeButton.setName("Close take editor or cancel processing");

    setSize(800, 560);
    for (juce::Component* child : std::initializer_list<juce::Component*> { &headingLabel,
                                                                            &instructionsLabel,
                                                                            &summaryLabel,
                                                                            &statusLabel,
                                                                            &groupBox,
                                                                            &passBox,
                                                                            &reloadButton,
                                                                            &auditionButton,
                                                                            &viewport,
                                                                            &fromLabel,
                                                                            &toLabel,
                                                                            &fromEditor,
                                                                            &toEditor,
                                                                            &unitsBox,
                                                                            &choosePhraseButton,
                                                                            &crossfadeLabel,
                                                                            &crossfadeEditor,
                                                                            &curveBox,
                                                                            &setCrossfadesButton,
                                                                            &applyButton,
                                                                            &closeButton })
        addAndMakeVisible(child);

    // Labels are left out, so Tab moves only between controls that act.
    int order = 1;
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &groupBox, &reloadButton, canvas.get(), &passBox, &auditionButton, &unitsBox, &fromEditor,
             &toEditor, &choosePhraseButton, &crossfadeEditor, &curveBox, &setCrossfadesButton, &applyButton,
             &closeButton })
        child->setExplicitFocusOrder(order++);

    groupBox.onChange = [this] { showSelectedGroup(); };
    // The selected pass decides whether audition is possible, so the button is refreshed as well.
    passBox.onChange = [this]
    {
        noteFieldEdits();
        updateAuditionButton();
    };
    unitsBox.onChange = [this] { changeUnits(); };
    curveBox.onChange = [this] { noteFieldEdits(); };
    const auto closeRequest = [this]
    {
        if (onClose)
            onClose();
    };
    for (juce::TextEditor* field : { &fromEditor, &toEditor, &crossfadeEditor })
    {
        // Single-line fields are taller than their text: it sits on the field's middle line.
        field->setJustification(juce::Justification::centredLeft);
        field->onTextChange = [this] { noteFieldEdits(); };
        // Escape in a text field closes the panel just as the panel's own Escape does.
        field->onEscapeKey = closeRequest;
    }
    fromEditor.onReturnKey = [this] { choosePhrase(); };
    toEditor.onReturnKey = [this] { choosePhrase(); };
    crossfadeEditor.onReturnKey = [this] { setCrossfades(); };
    choosePhraseButton.onClick = [this] { choosePhrase(); };
    setCrossfadesButton.onClick = [this] { setCrossfades(); };
    closeButton.onClick = closeRequest;
    applyButton.onClick = [this] { applyDraft(); };
    reloadButton.onClick = [this]
    {
        if (onReload)
            onReload();
    };
    auditionButton.onClick = [this] { auditionSelectedTake(); };

    // Every group id is then already in the remembered set, so no group counts as new and the
    // choice falls to the later rules.
    reloadProjectChoices(state, trackNames);
}

RecordingTakeEditorPanel::~RecordingTakeEditorPanel()
{
    // Detaching before members are destroyed keeps the viewport from holding a deleted canvas, and
    // clearing the look-and-feel keeps the component from referring to `theme` when it is
    // destroyed.
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

// Only std::exception is caught; its text becomes the status line and the panel state the step had
// not yet changed stays as it was.
void RecordingTakeEditorPanel::guarded(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        setStatus(juce::String::fromUTF8(error.what()));
    }
}

const RecordingGroup* RecordingTakeEditorPanel::selectedGroup() const
{
    // Group box item ids are index + 1, so id 0 (nothing selected) gives null, as does any id past
    // the groups.
    const int index = selectedGroupItem - 1;
    if (index < 0 || static_cast<std::size_t>(index) >= state.groups.size())
        return nullptr;
    return &state.groups[static_cast<std::size_t>(index)];
}

double RecordingTakeEditorPanel::unitScale(int item) const
{
    const RecordingGroup* group = selectedGroup();
    // Item 2 (source frames or musical ticks) and a missing group both give 1; item 1 gives the
    // sample rate for audio, e.g. 44,100.0, or 960 for a MIDI-style group.
    if (item == 2 || group == nullptr)
        return 1.0;
    return isAudio(*group) ? static_cast<double>(group->sampleRate) : 960.0;
}

void RecordingTakeEditorPanel::reloadProjectChoices(RecordingState choices, TrackNames names)
{
    // The old selection and old id set are captured before `state` is replaced, since
    // selectedGroup reads the current state.
    const RecordingGroup* before = selectedGroup();
    const std::string rememberedId = before != nullptr ? before->id : std::string {};
    std::set<std::string> rememberedIds;
    for (const RecordingGroup& group : state.groups)
        rememberedIds.insert(group.id);

    state = std::move(choices);
    // The cached basis was built over the old snapshot, so it must not survive the swap.
    basis.reset();
    processing = false;
    projectChanged = false;
    trackNames = std::move(names);

    groupBox.clear(juce::dontSendNotification);
    // Each item reads "tracks | N pass(es) | name"; a destination id with no known name is shown
    // as the raw id.
    for (std::size_t index = 0; index < state.groups.size(); ++index)
    {
        const RecordingGroup& group = state.groups[index];
        juce::StringArray tracks;
        for (const std::string& trackId : group.destinationTrackIds)
        {
            const auto found = trackNames.find(trackId);
            tracks.add(toJuceString(found != trackNames.end() ? found->second : trackId));
        }
        const auto passes = group.passes.size();
        groupBox.addItem(tracks.joinIntoString(", ") + " | " + juce::String(passes) +
                             (passes == 1 ? " pass | " : " passes | ") + toJuceString(group.name),
                         static_cast<int>(index) + 1);
    }

    int chosen = 0;
    const auto& groups = state.groups;
    // A group absent from the previous snapshot is a new recording and wins, e.g. old {a, b} and
    // new {a, b, c} pick c; with no previous groups this rule is skipped.
    if (!rememberedIds.empty())
        for (std::size_t index = 0; index < groups.size() && chosen == 0; ++index)
            if (!rememberedIds.contains(groups[index].id))
                chosen = static_cast<int>(index) + 1;
    // Only when nothing was selected before: the group with the greatest capture stamp in string
    // order.
    if (chosen == 0 && rememberedId.empty())
    {
        std::optional<std::string> latest;
        for (std::size_t index = 0; index < groups.size(); ++index)
            if (const auto stamp = captureStamp(groups[index]); stamp && (!latest || *stamp > *latest))
            {
                latest = stamp;
                chosen = static_cast<int>(index) + 1;
            }
    }
    // Otherwise keep the previous group by id; if it has gone, fall back to the first group, or 0
    // when there are none.
    if (chosen == 0 && !rememberedId.empty())
        for (std::size_t index = 0; index < groups.size() && chosen == 0; ++index)
            if (groups[index].id == rememberedId)
                chosen = static_cast<int>(index) + 1;
    if (chosen == 0 && !groups.empty())
        chosen = 1;
    // No notification, so onChange does not fire; the group is shown explicitly below.
    groupBox.setSelectedId(chosen, juce::dontSendNotification);

    setStatus({});
    showSelectedGroup();
}

void RecordingTakeEditorPanel::showSelectedGroup()
{
    // Refused while a job runs or the project changed: the box is put back on the group still
    // shown.
    if (processing || projectChanged)
    {
        groupBox.setSelectedId(selectedGroupItem, juce::dontSendNotification);
        return;
    }
    selectedGroupItem = groupBox.getSelectedId();

    loadedComp = {};
    draftComp = {};
    passBox.clear(juce::dontSendNotification);
    unitsBox.clear(juce::dontSendNotification);
    phraseStart = 0;
    phraseEnd = 0;
    crossfadeEditor.setText("5", false);
    curveBox.setSelectedId(1, juce::dontSendNotification);
    groupBox.setTooltip(groupBox.getText() + "\n" + groupBoxTooltip);

    // With no group, the draft stays empty and only the status, fields and controls are cleared.
    if (const RecordingGroup* group = selectedGroup())
    {
        if (const RecordingComp* comp = openingComp(state, *group))
        {
            loadedComp = *comp;
            draftComp = *comp;
            phraseEnd = group->length;
        }

        // Coverage comes through editBasis, which is rebuilt here for the draft just loaded; a
        // coverage of 0 disables the pass and one below the group length marks it partial.
        std::vector<std::uint64_t> coverage;
        for (std::size_t index = 0; index < group->passes.size(); ++index)
        {
            const RecordingPass& pass = group->passes[index];
            coverage.push_back(passCoverage(*group, pass));
            const int item = static_cast<int>(index) + 1;
            juce::String text = toJuceString(pass.name);
            if (coverage.back() == 0)
                text += " (input missing)";
            else if (coverage.back() < group->length)
                text += " (partial)";
            passBox.addItem(text, item);
            if (coverage.back() == 0)
                passBox.setItemEnabled(item, false);
        }
        // Silence always takes the id after the last pass, which choosePhrase reads as "no pass".
        passBox.addItem("Silence", static_cast<int>(group->passes.size()) + 1);

        // The candidate is the one pass id shared by every segment; any silent segment or a second
        // pass id clears it.
        std::optional<std::string> candidate;
        if (!draftComp.segments.empty())
        {
            candidate = draftComp.segments.front().passId;
            for (const RecordingCompSegment& segment : draftComp.segments)
                if (!segment.passId || segment.passId != candidate)
                    candidate.reset();
        }
        // Ends on the candidate if it has coverage, else on the last pass with coverage, e.g.
        // passes A (none), B, C with candidate B give B, with no candidate give C; -1 when none
        // has coverage.
        int remembered = -1;
        for (std::size_t index = 0; index < group->passes.size(); ++index)
        {
            if (coverage[index] > 0)
                remembered = static_cast<int>(index);
            if (remembered >= 0 && candidate &&
                group->passes[static_cast<std::size_t>(remembered)].id == *candidate)
                break;
        }
        if (remembered >= 0)
        {
            passBox.setSelectedId(remembered + 1, juce::dontSendNotification);
            // The default range then ends where the chosen pass's input ends rather than at the
            // group length.
            phraseEnd = coverage[static_cast<std::size_t>(remembered)];
        }

        if (isAudio(*group))
        {
            unitsBox.addItem("Seconds", 1);
            unitsBox.addItem("Source frames", 2);
        }
        else
        {
            unitsBox.addItem("Quarter notes", 1);
            unitsBox.addItem("Musical ticks", 2);
        }
        unitsBox.setSelectedId(1, juce::dontSendNotification);
    }

    // Writing the fields first and then recording the shown texts makes the freshly loaded group
    // count as having no private draft.
    updateResolvedRange();
    fieldsEdited = false;
    shownPassItem = passBox.getSelectedId();
    shownCrossfadeText = crossfadeEditor.getText();
    shownCurveItem = curveBox.getSelectedId();
    updateControls();
    // The canvas height depends on the new group's pass count.
    resized();
}

void RecordingTakeEditorPanel::updateResolvedRange()
{
    const RecordingGroup* group = selectedGroup();
    // Without a group or comp, the fields are blanked and shownUnitsItem keeps its old value.
    if (group == nullptr || draftComp.id.empty())
    {
        shownStartText = {};
        shownEndText = {};
        fromEditor.setText({}, false);
        toEditor.setText({}, false);
        return;
    }
    // Remembered so changeUnits knows which scale the visible text was written in.
    shownUnitsItem = unitsBox.getSelectedId();
    const double scale = unitScale(shownUnitsItem);
    shownStartText = formatPhrasePosition(phraseStart, scale);
    shownEndText = formatPhrasePosition(phraseEnd, scale);
    fromEditor.setText(shownStartText, false);
    toEditor.setText(shownEndText, false);
    fromEditor.setTooltip("Resolved start: " + juce::String(phraseStart) + unitName(*group));
    toEditor.setTooltip("Exclusive end: " + juce::String(phraseEnd) + unitName(*group));
}

void RecordingTakeEditorPanel::changeUnits()
{
    // The combo has already moved when this runs, so it is set back to the remembered units.
    if (processing || projectChanged)
    {
        unitsBox.setSelectedId(shownUnitsItem, juce::dontSendNotification);
        return;
    }
    const RecordingGroup* group = selectedGroup();
    if (group == nullptr || draftComp.id.empty())
    {
        updateResolvedRange();
        return;
    }
    const juce::String fromText = fromEditor.getText();
    const juce::String toText = toEditor.getText();
    // Text that differs from what was written counts as an edit, even if the conversion below
    // succeeds.
    if (fromText != shownStartText || toText != shownEndText)
        fieldsEdited = true;
    try
    {
        // Edited text is parsed in the units it was typed in; untouched text keeps the exact
        // stored value, so switching units never accumulates rounding.
        const double previous = unitScale(shownUnitsItem);
        const std::uint64_t start =
            fromText == shownStartText ? phraseStart : parsePhrasePosition(plain(fromText), *group, previous);
        const std::uint64_t end =
            toText == shownEndText ? phraseEnd : parsePhrasePosition(plain(toText), *group, previous);
        phraseStart = start;
        phraseEnd = end;
        updateResolvedRange();
    }
    catch (const std::exception& error)
    {
        // A parse failure leaves the typed text and the old units in place and reports the
        // message.
        unitsBox.setSelectedId(shownUnitsItem, juce::dontSendNotification);
        setStatus(juce::String::fromUTF8(error.what()));
    }
}

void RecordingTakeEditorPanel::noteFieldEdits()
{
    // The flag is only ever set here, never cleared, so editing a field back to its shown text
    // still counts as an edit until showSelectedGroup runs.
    if (fromEditor.getText() != shownStartText || toEditor.getText() != shownEndText ||
        passBox.getSelectedId() != shownPassItem || crossfadeEditor.getText() != shownCrossfadeText ||
        curveBox.getSelectedId() != shownCurveItem)
        fieldsEdited = true;
}

bool RecordingTakeEditorPanel::hasPrivateDraft() const
{
    // True when the draft differs from the loaded comp or any field differs from what the panel
    // last wrote.
    return !(draftComp == loadedComp) || fieldsEdited || fromEditor.getText() != shownStartText ||
           toEditor.getText() != shownEndText || passBox.getSelectedId() != shownPassItem ||
           crossfadeEditor.getText() != shownCrossfadeText || curveBox.getSelectedId() != shownCurveItem;
}

void RecordingTakeEditorPanel::selectGroup(const std::string& groupId)
{
    // An empty id, an unknown id or the group already shown changes nothing.
    if (groupId.empty() || processing || projectChanged)
        return;
    int item = 0;
    for (std::size_t index = 0; index < state.groups.size() && item == 0; ++index)
        if (state.groups[index].id == groupId)
            item = static_cast<int>(index) + 1;
    if (item == 0 || item == selectedGroupItem)
        return;
    // Switching would discard the draft, so it is refused with a message instead.
    if (hasPrivateDraft())
    {
        setStatus("Apply this draft or reload project choices before opening another recording.");
        return;
    }
    groupBox.setSelectedId(item, juce::dontSendNotification);
    showSelectedGroup();
}

const CompEditBasis& RecordingTakeEditorPanel::editBasis()
{
    // Rebuilt only when the draft's comp id differs from the cached one; reloadProjectChoices
    // clears it so a new snapshot is always used.
    if (basis == nullptr || basis->compId() != draftComp.id)
        basis = std::make_unique<CompEditBasis>(std::make_shared<const RecordingState>(state), draftComp.id);
    return *basis;
}

std::uint64_t RecordingTakeEditorPanel::passCoverage(const RecordingGroup& group, const RecordingPass& pass)
{
    return editBasis().passCoverageEnd(group, pass);
}

void RecordingTakeEditorPanel::choosePhrase()
{
    const RecordingGroup* group = selectedGroup();
    // Silently ignored when there is no editable draft.
    if (processing || projectChanged || draftComp.id.empty() || group == nullptr)
        return;
    guarded(
        [&]
        {
            const double scale = unitScale(unitsBox.getSelectedId());
            const juce::String fromText = fromEditor.getText();
            const juce::String toText = toEditor.getText();
            // Text still equal to what the panel wrote reuses the stored position instead of
            // re-parsing it.
            const std::uint64_t start = fromText == shownStartText
                                            ? phraseStart
                                            : parsePhrasePosition(plain(fromText), *group, scale);
            const std::uint64_t end =
                toText == shownEndText ? phraseEnd : parsePhrasePosition(plain(toText), *group, scale);
            const int index = passBox.getSelectedId() - 1;
            const auto passes = static_cast<int>(group->passes.size());
            // Index equal to the pass count is Silence; below 0 (nothing chosen) or beyond it is
            // refused with a message.
            if (index < 0 || index > passes)
                throw std::runtime_error("Choose a pass or explicit silence for this phrase.");
            std::optional<std::string> passId;
            if (index < passes)
                passId = group->passes[static_cast<std::size_t>(index)].id;
            // The draft and range change only after chooseCompPhrase returns, so a refused phrase
            // leaves both as they were.
            RecordingComp next =
                chooseCompPhrase(editBasis(), draftComp, start, end, passId, randomTakeEditIdentity);
            draftComp = std::move(next);
            phraseStart = start;
            phraseEnd = end;
            setStatus({});
            updateResolvedRange();
            updateControls();
        });
}

void RecordingTakeEditorPanel::setCrossfades()
{
    const RecordingGroup* group = selectedGroup();
    if (processing || projectChanged || draftComp.id.empty() || group == nullptr || !isAudio(*group))
        return;
    guarded(
        [&]
        {
            const double milliseconds = parseNonnegativeNumber(plain(crossfadeEditor.getText()));
            if (milliseconds > 1000.0)
                throw std::runtime_error("Enter a crossfade from 0 to 1000 milliseconds.");
            // Frames are the rounded product, e.g. 48,000 Hz and 5 ms give 240 frames.
            const double exact = static_cast<double>(group->sampleRate) * milliseconds / 1000.0;
            const auto frames = static_cast<std::uint64_t>(std::round(exact));
            // Zero frames turns crossfades off; a value that rounds to one frame, e.g. 0.02 ms at
            // 48,000 Hz, is refused.
            if (frames == 1)
                throw std::runtime_error("Use zero or a crossfade of at least two source frames.");
            const int curve = curveBox.getSelectedId() - 1;
            // Curve ids 1 to 4 give 0 to 3; no selection gives -1 and is refused.
            if (curve < 0 || curve > 3)
                throw std::runtime_error("Choose a crossfade curve.");
            RecordingComp next = setCompCrossfades(state, draftComp, frames, curve, randomTakeEditIdentity);
            draftComp = std::move(next);
            setStatus({});
            updateControls();
        });
}

void RecordingTakeEditorPanel::applyDraft()
{
    // Ctrl+Return reaches here without the button, so its enabled state is the gate for both
    // paths.
    if (!applyButton.isEnabled())
        return;
    guarded(
        [&]
        {
            if (onApply)
                onApply(RecordingComp(draftComp));
        });
}

void RecordingTakeEditorPanel::auditionSelectedTake()
{
    const RecordingGroup* group = selectedGroup();
    if (processing || projectChanged || !workspaceIdle || !onAudition || group == nullptr)
        return;
    const int index = passBox.getSelectedId() - 1;
    // Silence, or no selection, cannot be auditioned: only an index inside the pass list goes on.
    if (index < 0 || static_cast<std::size_t>(index) >= group->passes.size())
        return;
    guarded(
        [&]
        {
            onAudition(group->id, group->passes[static_cast<std::size_t>(index)].id);
            updateAuditionButton();
        });
}

void RecordingTakeEditorPanel::updateAuditionButton()
{
    const RecordingGroup* group = selectedGroup();
    const int index = passBox.getSelectedId() - 1;
    const RecordingPass* pass = nullptr;
    if (group != nullptr && index >= 0 && static_cast<std::size_t>(index) < group->passes.size())
        pass = &group->passes[static_cast<std::size_t>(index)];
    // A pass whose coverage is 0 has no input to play, so it can neither start nor show as
    // playing.
    const bool available = pass != nullptr && passCoverage(*group, *pass) > 0;
    const bool playing = available && isAuditioning && isAuditioning(group->id, pass->id);
    // Enabled only with a callback, an available pass, an idle workspace, no job running and no
    // project change.
    auditionButton.setEnabled(onAudition && available && workspaceIdle && !processing && !projectChanged);
    auditionButton.setToggleState(playing, juce::dontSendNotification);
    auditionButton.setButtonText(playing ? "Stop Preview" : "Audition take");
}

void RecordingTakeEditorPanel::updateControls()
{
    const RecordingGroup* group = selectedGroup();
    // Editing needs a group with a loaded comp and neither a running job nor a project change;
    // crossfade controls also need an audio group.
    const bool editable = group != nullptr && !draftComp.id.empty() && !processing && !projectChanged;
    const bool audio = group != nullptr && isAudio(*group);
    for (juce::Component* control : std::initializer_list<juce::Component*> {
             &passBox, &fromEditor, &toEditor, &unitsBox, &choosePhraseButton, canvas.get() })
        control->setEnabled(editable);
    for (juce::Component* control :
         std::initializer_list<juce::Component*> { &crossfadeEditor, &curveBox, &setCrossfadesButton })
        control->setEnabled(editable && audio);
    groupBox.setEnabled(!processing && !projectChanged && !state.groups.empty());
    // Reload stays available after a project change, since reloading is the way out of that state.
    reloadButton.setEnabled(!processing);
    const bool unchanged = draftComp == loadedComp;
    // An unchanged draft may still be applied when the group has no active comp, which makes its
    // opening comp the group's choice.
    applyButton.setEnabled(editable && !(unchanged && group != nullptr && group->activeCompId.has_value()));
    closeButton.setButtonText(processing ? "Cancel processing" : "Close");
    // Close stays enabled during a job because it then acts as Cancel processing.
    closeButton.setEnabled(true);

    juce::String summary;
    juce::String phrases;
    if (group == nullptr)
    {
        // While a job runs the choices are only emptied until it ends, not absent: the status
        // line says what is happening.
        summary = processing ? juce::String() : juce::String(noGroupsSummary);
        phrases = noPhrases;
        canvas->setDescription(phrases);
        summaryLabel.setTooltip(summary);
    }
    else if (draftComp.id.empty())
    {
        summary = noCompSummary;
        canvas->setDescription(noPhrases);
        summaryLabel.setTooltip(summary);
    }
    else
    {
        // Reads e.g. "3 passes | 2 linked tracks | 4 phrases | current choice"; the last part
        // reports the job, a project change, an unapplied draft or a retained take.
        summary << static_cast<juce::int64>(group->passes.size()) << " passes | "
                << static_cast<juce::int64>(group->destinationTrackIds.size()) << " linked tracks | "
                << static_cast<juce::int64>(draftComp.segments.size()) << " phrases";
        if (processing)
            summary << " | preparing comp";
        else if (projectChanged)
            summary << " | project changed";
        else if (group->activeCompId)
            summary << (unchanged ? " | current choice" : " | draft, Apply to hear");
        else
            summary << " | retained take, Apply to hear";
        // Built as one std::string: appending to a juce::String reallocates at every step, which
        // makes a long draft's list quadratic.
        const std::string unit = plain(unitName(*group));
        std::string list;
        // 96 bytes per segment is only a capacity guess; longer labels still append correctly.
        list.reserve(draftComp.segments.size() * 96);
        for (const RecordingCompSegment& segment : draftComp.segments)
        {
            if (!list.empty())
                list += ". ";
            list += compSegmentLabel(*group, segment.passId);
            // Each entry reads like "<label>: 0 to 48000 source frames, source offset 0"; silent
            // segments have no offset.
            list += ": " + std::to_string(segment.start) + " to " + std::to_string(segment.end) + unit;
            if (segment.passId)
                list += ", source offset " + std::to_string(segment.sourceStart);
        }
        phrases = toJuceString(list);
        canvas->setDescription(phrases);
        summaryLabel.setTooltip(phrases);
    }
    summaryLabel.setText(summary, juce::dontSendNotification);

    updateAuditionButton();
    canvas->repaint();
}

void RecordingTakeEditorPanel::setProcessing(bool isProcessing, const juce::String& text)
{
    // The flag is set before updateControls so the enabled states and summary reflect it.
    processing = isProcessing;
    setStatus(text);
    updateControls();
}

void RecordingTakeEditorPanel::markProjectChanged(const juce::String& text)
{
    // The flag is never cleared here; only reloadProjectChoices resets it.
    projectChanged = true;
    setStatus(text.isNotEmpty()
                  ? text
                  : juce::String("The project changed. Reload project choices before applying this draft."));
    updateControls();
}

void RecordingTakeEditorPanel::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
}

void RecordingTakeEditorPanel::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::panel));
}

void RecordingTakeEditorPanel::resized()
{
    // A 28 px top row, then instructions and summary, then a 168 px bottom block; the viewport
    // takes whatever height is left between them.
    auto area = getLocalBounds().reduced(12);
    auto top = area.removeFromTop(28);
    headingLabel.setBounds(top.removeFromLeft(70));
    reloadButton.setBounds(top.removeFromRight(172));
    top.removeFromRight(8);
    groupBox.setBounds(top);
    area.removeFromTop(8);
    instructionsLabel.setBounds(area.removeFromTop(42));
    summaryLabel.setBounds(area.removeFromTop(28));
    auto block = area.removeFromBottom(168);
    area.removeFromBottom(8);
    viewport.setBounds(area);

    auto rowA = block.removeFromTop(28);
    passBox.setBounds(rowA.removeFromLeft(180));
    rowA.removeFromLeft(8);
    unitsBox.setBounds(rowA.removeFromLeft(130));
    rowA.removeFromLeft(8);
    auditionButton.setBounds(rowA.removeFromLeft(130));
    block.removeFromTop(5);
    auto rowB = block.removeFromTop(28);
    fromLabel.setBounds(rowB.removeFromLeft(40));
    choosePhraseButton.setBounds(rowB.removeFromRight(120));
    rowB.removeFromRight(8);
    // Half the width left after the 34 px "to" label, at least 90 but never wider than the row,
    // e.g. a 400 px row gives 183.
    const int fromWidth = std::min(std::max((rowB.getWidth() - 34) / 2, 90), rowB.getWidth());
    fromEditor.setBounds(rowB.removeFromLeft(fromWidth));
    toLabel.setBounds(rowB.removeFromLeft(34));
    toEditor.setBounds(rowB);
    block.removeFromTop(5);
    auto rowC = block.removeFromTop(28);
    crossfadeLabel.setBounds(rowC.removeFromLeft(112));
    crossfadeEditor.setBounds(rowC.removeFromLeft(76));
    rowC.removeFromLeft(8);
    curveBox.setBounds(rowC.removeFromLeft(132));
    rowC.removeFromLeft(8);
    setCrossfadesButton.setBounds(rowC.removeFromLeft(132));
    // Of the 168 px block, the three 28 px rows with their 5 px gaps take 94, the action row 30
    // and the margins 8, leaving 36 px for the status.
    auto last = block.removeFromBottom(30);
    applyButton.setBounds(last.removeFromRight(112));
    last.removeFromRight(8);
    closeButton.setBounds(last.removeFromRight(150));
    block.removeFromTop(4);
    block.removeFromBottom(4);
    statusLabel.setBounds(block);

    const RecordingGroup* group = selectedGroup();
    const int passes = group != nullptr ? static_cast<int>(group->passes.size()) : 0;
    // The canvas is at least 72 px plus 40 px per pass high, e.g. 3 passes give 192, so the
    // viewport scrolls once the lanes exceed it.
    canvas->setSize(std::max(viewport.getWidth() - viewport.getScrollBarThickness(), 1),
                    std::max(viewport.getHeight(), 72 + 40 * passes));
}

bool RecordingTakeEditorPanel::keyPressed(const juce::KeyPress& key)
{
    const juce::ModifierKeys mods = key.getModifiers();
    // Only plain Escape closes; Escape with Shift, Ctrl or Alt is passed on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() &&
        !mods.isAltDown())
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey && mods.isCtrlDown())
    {
        applyDraft();
        return true;
    }
    // Other keys return false so JUCE passes them on to the parent.
    return false;
}

} // namespace quillvane::desktop

// The Steps menus: the step menu of a right-clicked step (hit chance, hit velocity, removing the
// step's hits, the bar commands) and the row tools of one sound (fills, clearing, naming). The
// menus are built from the state at the moment they open; their actions are built apart, record
// what the menu was opened for and prove it again when an entry is picked.

#include "workspace/commands/SoundSettings.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/PatternSteps.h"

#include <cmath>
#include <exception>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The index of the hit in the step, or -1; a pattern the step rules refuse has none.
std::int64_t findHit(const MidiPattern& pattern, std::int64_t tick, int pitch)
{
    try
    {
        // Callers read -1 as no hit, which disables the hit entries of the step menu.
        return pattern.findStepNote(tick, pitch, stepGridTicks);
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

// At the mouse, attached to the rack (the menu goes with it). The area comes last: a target
// component replaces the area with its own bounds, which put the menu at an edge of the whole rack.
juce::PopupMenu::Options stepsMenuAtMouse(juce::Component& target)
{
    // The position is taken when the menu is built, so the menu opens there even if the mouse
    // moves before it shows.
    const auto mouse = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options().withTargetComponent(&target).withTargetScreenArea(
        { mouse.x, mouse.y, 1, 1 });
}

} // namespace

// ---- The step menu

std::function<void(int)> Workspace::ChannelRack::stepContextAction()
{
    const MidiPattern* pattern = currentPattern();
    // An empty function here tells prepareStepMenu to disable the bar and row entries.
    if (!isViewCurrent() || pattern == nullptr || selectedStep < 0 || selectedStep >= stepCount())
        return {};
    // The SafePointer lets the callback notice a rack deleted while the menu was open.
    const auto self = juce::Component::SafePointer<ChannelRack>(this);
    // Context, view, pattern id, revision and track id are captured by value now and compared
    // again when an entry is picked.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const ActionView view = actionView();
    const std::string patternId = shownPatternId;
    const std::uint64_t revision = shownRevision;
    const std::string trackId = shownTrackId;
    return [self, context, view, patternId, revision, trackId](int id)
    {
        if (id == 0 || self == nullptr)
            return;
        ChannelRack& rack = *self;
        ActionView now = rack.actionView();
        // pageStart is copied from the captured view before comparing, so a page change alone does
        // not invalidate the menu.
        now.pageStart = view.pageStart;
        if (!rack.workspace.documentSession.isCurrent(context) || !rack.isViewCurrent() ||
            rack.shownTrackId != trackId || rack.shownPatternId != patternId ||
            rack.shownRevision != revision || now != view)
        {
            rack.setStepsMessage("Steps changed. Reopen the step menu for the current hit and bar.");
            return;
        }
        // Ids 1-4 are the bar commands copy, paste, duplicate and clear, passed to operation
        // unchanged.
        if (id >= 1 && id <= 4)
        {
            rack.operation(id);
            return;
        }
        if (id == 5)
        {
            rack.workspace.showStepRowInPiano(view.selectedRow);
            return;
        }
        if (id == 6)
        {
            rack.showRowTools(view.selectedRow);
            return;
        }
        // Beyond those ids, only 7 (remove hits) and 101-227 (velocity plus 100) edit; other ids,
        // or a rack that cannot edit, do nothing.
        if (!rack.canEdit() || (id != 7 && (id < 101 || id > 227)))
            return;
        rack.workspace.attempt(
            [&]
            {
                const MidiPattern* source = rack.currentPattern();
                if (source == nullptr)
                    return;
                // The pattern and the step tick are read again inside the attempt rather than
                // taken from menu time.
                const std::int64_t tick = rack.steps[static_cast<std::size_t>(view.selectedStep)].tick;
                MidiPattern edited =
                    id == 7 ? clearPatternStep(*source, tick, view.selectedRow, stepGridTicks)
                            : setStepVelocity(*source, tick, view.selectedRow, stepGridTicks, id - 100);
                rack.applyPattern(std::move(edited), context, false, "Edit steps");
            });
    };
}

std::function<void(int)> Workspace::ChannelRack::selectedHitChanceAction()
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    const Track* track = workspace.selectedTrack();
    // Stays empty in overview, while gestureContext holds a value, without edit rights or for a
    // missing or locked hit, so the Hit chance submenu is disabled then.
    if (pattern == nullptr || track == nullptr || overview || !canEdit() || gestureContext.has_value() ||
        selectedStep < 0 || selectedStep >= stepCount() || !isViewCurrent())
        return {};
    const std::int64_t tick = steps[static_cast<std::size_t>(selectedStep)].tick;
    const std::int64_t noteIndex = findHit(*pattern, tick, selectedRow);
    if (noteIndex < 0 || pattern->notes[static_cast<std::size_t>(noteIndex)].locked)
        return {};
    const auto self = juce::Component::SafePointer<ChannelRack>(this);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const ActionView view = actionView();
    // The note index is only trusted if the same pattern id and revision are still focused, which
    // means the index still points at the same note.
    return [self, context, view, tick, noteIndex, patternId = pattern->id,
            revision = pattern->revision](int chance)
    {
        // The chance arrives in percent; out-of-range values and a deleted rack end here.
        if (chance < 0 || chance > 100 || self == nullptr)
            return;
        ChannelRack& rack = *self;
        // Unlike the step action, the whole action view must match, and the selected step must
        // still sit at the captured tick.
        const bool current = rack.workspace.documentSession.isCurrent(context) && rack.canEdit() &&
                             !rack.gestureContext.has_value() && rack.workspace.selectedTrack() != nullptr &&
                             rack.actionView() == view && view.selectedStep < rack.stepCount() &&
                             rack.steps[static_cast<std::size_t>(view.selectedStep)].tick == tick;
        if (!current)
        {
            rack.setStepsMessage(
                "Steps changed. Reopen Hit chance for the current pattern and visible range.");
            return;
        }
        const MidiPattern* focused = rack.workspace.pianoRoll->focusedPattern();
        if (focused == nullptr || focused->id != patternId || focused->revision != revision ||
            static_cast<std::size_t>(noteIndex) >= focused->notes.size())
            return;
        const Note& note = focused->notes[static_cast<std::size_t>(noteIndex)];
        const float probability = static_cast<float>(chance) / 100.0f;
        // A locked note or an unchanged chance leaves the pattern untouched.
        if (note.locked || note.probability == probability)
            return;
        MidiPattern edited = *focused;
        edited.notes[static_cast<std::size_t>(noteIndex)].probability = probability;
        rack.applyPattern(std::move(edited), context, false, "Edit steps");
        rack.workspace.statusLine.setText("Steps:" + rack.selectedHitHint(), juce::dontSendNotification);
    };
}

void Workspace::ChannelRack::setSelectedHitChance(int chance)
{
    // Does nothing when no action can be built.
    if (const auto action = selectedHitChanceAction())
        action(chance);
}

Workspace::PreparedMenu Workspace::ChannelRack::prepareStepMenu()
{
    PreparedMenu prepared;
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    if (pattern == nullptr || selectedStep < 0 || selectedStep >= stepCount())
        return prepared;
    const std::int64_t tick = steps[static_cast<std::size_t>(selectedStep)].tick;
    const std::int64_t hit = findHit(*pattern, tick, selectedRow);
    auto stepAction = stepContextAction();
    auto chanceAction = selectedHitChanceAction();
    // Without a hit, 100% is shown as the current chance.
    const float current = hit >= 0 ? pattern->notes[static_cast<std::size_t>(hit)].probability : 1.0f;
    const bool hitEditable = hit >= 0 && canEdit() && !pattern->notes[static_cast<std::size_t>(hit)].locked;

    juce::PopupMenu& menu = prepared.menu;
    menu.addSectionHeader("Sound / bar " + juce::String(focusedBar + 1));
    juce::PopupMenu chance;
    // Chance ids are 1001 plus the percent, so the answer can tell them apart from the step ids,
    // all 1000 or below.
    for (const auto& [id, text] :
         { std::pair { 1'001, "0% (silent)" }, std::pair { 1'026, "25%" }, std::pair { 1'051, "50%" },
           std::pair { 1'076, "75%" }, std::pair { 1'101, "100%" } })
        chance.addItem(id, text, static_cast<bool>(chanceAction),
                       std::abs(static_cast<float>(id - 1'001) / 100.0f - current) < 0.0001f);
    menu.addSubMenu("Hit chance", chance, static_cast<bool>(chanceAction));
    juce::PopupMenu velocity;
    // Velocity ids are 100 plus the velocity, inside the 101-227 range the step action accepts.
    for (const int v : { 32, 64, 96, 127 })
        velocity.addItem(100 + v, "Velocity " + juce::String(v), hitEditable);
    menu.addSubMenu("Hit velocity", velocity, hitEditable);
    menu.addItem(7, "Remove hits in this step", hitEditable);
    menu.addSeparator();
    const bool stepActive = static_cast<bool>(stepAction);
    menu.addItem(1, "Copy bar    Ctrl+C", stepActive);
    // Paste, duplicate and clear copy their buttons' enabled state at menu time; the step action
    // still checks the view on pick.
    menu.addItem(2, "Paste bar    Ctrl+V", pasteBarButton.isEnabled());
    menu.addItem(3, "Duplicate bar    Ctrl+D", duplicateBarButton.isEnabled());
    menu.addItem(4, "Clear bar", clearBarButton.isEnabled());
    menu.addSeparator();
    menu.addItem(6, "Sound row tools...", stepActive);
    menu.addItem(5, "Open Piano roll    Ctrl+P", stepActive);

    // Ids above 1000 go to the chance action as a percent, the rest to the step action; an empty
    // action drops the pick.
    prepared.answer = [stepAction = std::move(stepAction), chanceAction = std::move(chanceAction)](int id)
    {
        if (id > 1'000)
        {
            if (chanceAction)
                chanceAction(id - 1'001);
        }
        else if (stepAction)
            stepAction(id);
    };
    return prepared;
}

void Workspace::ChannelRack::showHitChanceMenu()
{
    PreparedMenu prepared = prepareStepMenu();
    // The answer is empty only when no pattern is focused or no step is selected; headless runs
    // show nothing unless dialogs are allowed there.
    if (!prepared.answer || (workspace.headless && !workspace.showDialogsWhenHeadless))
        return;
    prepared.menu.setLookAndFeel(&workspace.theme);
    prepared.menu.showMenuAsync(stepsMenuAtMouse(*this), std::move(prepared.answer));
}

// ---- Row tools

std::function<void(int)> Workspace::ChannelRack::rowToolAction()
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    // Empty without a focused pattern, a selected track, edit rights or bars.
    if (pattern == nullptr || workspace.selectedTrack() == nullptr || !canEdit() || bars.empty())
        return {};
    const auto self = juce::Component::SafePointer<ChannelRack>(this);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const ActionView view = actionView();
    // The focused pattern is copied into the callback and fills and clears are built from that
    // copy; the revision check below confirms it still matches.
    return [self, context, view, captured = *pattern](int id)
    {
        if (id == 0 || self == nullptr)
            return;
        ChannelRack& rack = *self;
        const MidiPattern* focused = rack.workspace.pianoRoll->focusedPattern();
        const ActionView now = rack.actionView();
        // Only track, clip, focused bar, selected row and view id of the action view are compared,
        // plus the pattern's id and revision.
        if (!rack.workspace.documentSession.isCurrent(context) || !rack.canEdit() ||
            rack.workspace.selectedTrack() == nullptr || now.trackId != view.trackId ||
            now.clipId != view.clipId || focused == nullptr || focused->id != captured.id ||
            focused->revision != captured.revision || now.focusedBar != view.focusedBar ||
            now.selectedRow != view.selectedRow || now.viewId != view.viewId)
        {
            rack.setStepsMessage("Steps changed. Reopen the row tools for the current sound and bar.");
            return;
        }
        // Ids 10-12 open settings, renaming or the Piano roll, 20 rebuilds, and 1, 2, 4 and 8 edit
        // the bar.
        if (id == 10)
            showSoundSettings(rack.workspace, rack.rowPitchFor(view.selectedRow), nullptr);
        else if (id == 11)
            rack.renameRow();
        else if (id == 12)
            rack.workspace.showStepRowInPiano(view.selectedRow);
        else if (id == 20)
            rack.rebuild(); // the Browser adds sample kits once its actions arrive
        else if (id == 1 || id == 2 || id == 4 || id == 8)
            rack.workspace.attempt(
                [&]
                {
                    // The focused bar captured at menu time picks the bar to fill or clear.
                    const auto bar = static_cast<std::size_t>(view.focusedBar);
                    // The fill id goes to fillStepRowInBar as is; the menu labels it every 1, 2 or
                    // 4 steps, and 8 clears instead.
                    MidiPattern edited =
                        id == 8 ? clearStepRowInBar(captured, bar, view.selectedRow)
                                : fillStepRowInBar(captured, bar, view.selectedRow, stepGridTicks, id,
                                                   rack.workspace.newNoteVelocity);
                    // The message appears only when applyPattern reports success.
                    if (rack.applyPattern(std::move(edited), context, false,
                                          id == 8 ? "Clear drum row" : "Fill drum row"))
                        rack.setStepsMessage(
                            juce::String(id == 8 ? "Cleared" : "Filled") + " this sound in source bar " +
                            juce::String(view.focusedBar + 1) + ". Undo restores its previous hits.");
                });
    };
}

Workspace::PreparedMenu Workspace::ChannelRack::prepareRowTools(int pitch)
{
    // Choosing another row first drops any draft, clears the step selection and rebuilds, so the
    // header and the action below use the new row.
    if (pitch != selectedRow)
    {
        cancelDraft();
        selectedRow = pitch;
        selectedStep = -1;
        rebuild();
        // Focus is only grabbed while the rack is on screen.
        if (isShowing())
            grabKeyboardFocus();
    }
    PreparedMenu prepared;
    prepared.answer = rowToolAction();
    const bool active = static_cast<bool>(prepared.answer);
    juce::PopupMenu& menu = prepared.menu;
    menu.addSectionHeader("Selected sound / source bar " + juce::String(focusedBar + 1));
    menu.addItem(10, "Sound settings...", active);
    menu.addItem(11, "Rename sound...", active);
    menu.addItem(12, "Open Piano roll", active);
    menu.addSeparator();
    menu.addItem(1, "Fill every step (1/16)", active);
    menu.addItem(2, "Fill every 2 steps (1/8)", active);
    menu.addItem(4, "Fill every 4 steps (1/4)", active);
    menu.addItem(8, "Clear this sound in this bar", active);
    menu.addSeparator();
    menu.addItem(20, "Add a sample drum kit", active);
    // A disabled menu still gets a no-op answer, so showMenuAsync always receives a callback.
    if (!active)
        prepared.answer = [](int) {};
    return prepared;
}

void Workspace::ChannelRack::showRowTools(int pitch)
{
    PreparedMenu prepared = prepareRowTools(pitch);
    // Headless runs still apply the row change from prepareRowTools but show no menu unless
    // dialogs are allowed there.
    if (workspace.headless && !workspace.showDialogsWhenHeadless)
        return;
    prepared.menu.setLookAndFeel(&workspace.theme);
    prepared.menu.showMenuAsync(stepsMenuAtMouse(*this), std::move(prepared.answer));
}

} // namespace quillvane::desktop

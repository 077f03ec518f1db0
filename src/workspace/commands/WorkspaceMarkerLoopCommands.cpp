// Timeline markers and the arrangement loop: the marker menu, the custom loop range set from
// clips, from the whole arrangement or from typed positions, and clearing it. Markers and the
// custom loop belong to the song and change as undoable edits; whether looping is switched on
// belongs to the Workspace alone.

#include "workspace/commands/MarkerLoopRules.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "document/session/StaleEdit.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Menu item ids: the fixed commands, then two per marker from markerItemBase.
enum MarkerMenuItem
{
    // Numbering starts at 1 because a menu result of 0 means it was dismissed, and showMarkerMenu
    // ignores that.
    addMarkerItem = 1,
    loopClipItem,
    loopArrangementItem,
    loopClipsItem,
    editLoopItem,
    clearLoopItem,
    toggleLoopItem,
};
// Marker items start at 100, above the fixed items numbered 1 to 7, so the two ranges never
// overlap.
constexpr int markerItemBase = 100;

} // namespace

juce::PopupMenu Workspace::markerMenu(const std::vector<Marker>& shown) const
{
    const bool allowed = editingAllowed();
    const Song& song = documentSession.song();
    juce::PopupMenu menu;
    menu.addItem(addMarkerItem, "Add marker at playhead", allowed);
    menu.addItem(loopClipItem, "Loop selected clip",
                 allowed && selectedTrack() != nullptr && !selectedClipId.empty());
    menu.addItem(loopArrangementItem, "Loop whole arrangement", allowed);
    menu.addItem(loopClipsItem, "Loop selected clips (Ctrl+L)", allowed && !selectedTrackClipIds().empty());
    menu.addItem(editLoopItem, "Edit loop range... (Ctrl+Shift+L)", allowed);
    menu.addItem(clearLoopItem, "Clear custom loop", allowed && song.loopRange.has_value());
    menu.addItem(toggleLoopItem, loopEnabled ? "Turn Loop off (L)" : "Turn Loop on (L)", allowed);
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        // Each marker takes two ids. For example, the third marker (i = 2) gets 104 to jump and
        // 105 to remove.
        const int jump = markerItemBase + 2 * static_cast<int>(i);
        juce::PopupMenu marker;
        // Jump is added without the `allowed` flag, so it stays enabled. performMarkerMenuItem
        // still checks editingAllowed before seeking.
        marker.addItem(jump, "Jump to marker");
        marker.addItem(jump + 1, "Remove marker", allowed);
        menu.addSubMenu(juce::String::fromUTF8(shown[i].name.c_str()), marker);
    }
    return menu;
}

void Workspace::showMarkerMenu(juce::Component* opener)
{
    // The markers are copied when the menu opens, so item ids keep pointing at this list even if
    // the song changes while the menu is up.
    const auto shown = documentSession.song().markers;
    auto menu = markerMenu(shown);
    // Without dialogs, the menu is built but never shown.
    if (headless && !showDialogsWhenHeadless)
        return;
    menu.setLookAndFeel(&theme);
    juce::Component::SafePointer<Workspace> self(this);
    menu.showMenuAsync(popupAt(opener),
                       [self, shown](int result)
                       {
                           if (self != nullptr && result != 0)
                               self->performMarkerMenuItem(result, shown);
                       });
}

void Workspace::performMarkerMenuItem(int itemId, const std::vector<Marker>& shown)
{
    switch (itemId)
    {
        case addMarkerItem:
        {
            // The marker's tick comes from the playhead before the edit, converted through the
            // open song's tempo.
            const std::int64_t tick = documentSession.song().tickAtSeconds(engine.positionSeconds());
            edit(
                [tick](Song& song)
                {
                    if (auto marker = newMarkerAt(song, tick))
                        song.markers.push_back(std::move(*marker));
                });
            return;
        }
        case loopClipItem:
            loopSelectedClip();
            return;
        case loopArrangementItem:
            // The range runs from tick 0 to the arrangement end, with no context passed, so
            // setTimelineLoop captures a fresh one.
            setTimelineLoop(TimelineLoopRange { 0, arrangementEndTick(documentSession.song()) },
                            std::nullopt);
            return;
        case loopClipsItem:
            loopSelectedClips();
            return;
        case editLoopItem:
            showLoopRangeEditor();
            return;
        case clearLoopItem:
            clearTimelineLoop();
            return;
        case toggleLoopItem:
            toggleTimelineLoop();
            return;
        default:
            break;
    }
    // Decodes a marker item. For example, 105 gives offset 5, which is marker index 2, and the odd
    // offset means remove. Ids below 100, or beyond the shown list, do nothing.
    const int offset = itemId - markerItemBase;
    if (offset < 0 || static_cast<std::size_t>(offset / 2) >= shown.size())
        return;
    const Marker& marker = shown[static_cast<std::size_t>(offset / 2)];
    if (offset % 2 == 1)
    {
        // By id, so a menu opened before another command removed the marker changes nothing.
        edit([id = marker.id](Song& song)
             { std::erase_if(song.markers, [&id](const Marker& candidate) { return candidate.id == id; }); });
        return;
    }
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            setPatternPlayback(false);
            prepareTransport();
            // Seeks to the tick the marker had when the menu opened, taken from the copied list.
            engine.seek(secondsAtTick(documentSession.song(), marker.tick));
        });
}

// A range of nullopt clears the custom loop. A range is accepted only if 0 <= start < end <=
// arrangement end, so start 0 and end 0 are rejected. Returns true only when the steps below ran
// without an exception.
bool Workspace::setTimelineLoop(std::optional<TimelineLoopRange> range, std::optional<EditContext> context)
{
    if (!editingAllowed())
        return false;
    if (range.has_value() && !(range->start >= 0 && range->start < range->end &&
                               range->end <= arrangementEndTick(documentSession.song())))
        return false;
    // A caller may pass a context captured earlier, as the typed range editor does when it opens.
    // Otherwise the current document is captured here.
    const EditContext captured =
        context.has_value() ? std::move(*context) : documentSession.captureEditContext({}, false);
    bool ran = false;
    attempt(
        [&]
        {
            if (!documentSession.isCurrent(captured))
                throw StaleEdit("The project changed during the loop edit. Draw the range again.");
            setPatternPlayback(false);
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before editing the loop.");
            // The check is repeated after the pattern playback and plug-in steps, so a change that
            // happened during them is caught before the copy is made.
            if (!editingAllowed() || !documentSession.isCurrent(captured))
                throw StaleEdit("The project changed while preparing the loop. Draw the range again.");
            Song copy = documentSession.song();
            copy.loopRange = range;
            // The engine is updated only after a successful commit. The loop switch below follows
            // the requested range in both cases.
            if (documentSession.commitEdit(std::move(copy), captured, {}))
                updateEngine();
            loopEnabled = range.has_value();
            loopToggle.setToggleState(loopEnabled, juce::dontSendNotification);
            // The transport is synced only when the engine has something loaded.
            if (engine.isLoaded())
                syncTransport();
            refresh();
            loopRuler->updateTooltip();
            loopRuler->repaint();
            timeline->repaint();
            statusLine.setText(range.has_value()
                                   ? "Loop range set. Drag its ends to resize; Shift-drag to replace."
                                   : "Custom loop cleared. Loop is off.",
                               juce::dontSendNotification);
            ran = true;
        });
    return ran;
}

bool Workspace::clearTimelineLoop()
{
    return setTimelineLoop(std::nullopt, std::nullopt);
}

bool Workspace::loopSelectedClip()
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || track == nullptr || selectedClipId.empty())
        return false;
    // clipLoopRange may return nothing. Then no loop edit is attempted and false is returned.
    const auto range = clipLoopRange(documentSession.song(), *track, selectedClipId);
    return range.has_value() && setTimelineLoop(range, std::nullopt);
}

bool Workspace::loopSelectedClips()
{
    if (!editingAllowed())
        return false;
    // The multi-selection is reduced to track and clip id pairs, which is all
    // selectedClipsLoopRange needs to combine the clips' range.
    std::vector<std::pair<std::string, std::string>> selection;
    for (const auto& clip : selectedTimelineClips())
        selection.emplace_back(clip.trackId, clip.clipId);
    const auto range = selectedClipsLoopRange(documentSession.song(), selection);
    if (!range.has_value())
    {
        statusLine.setText("Select one or more arrangement clips to loop their combined range.",
                           juce::dontSendNotification);
        return false;
    }
    return setTimelineLoop(range, std::nullopt);
}

void Workspace::showLoopRangeEditor()
{
    if (!editingAllowed())
        return;
    // The context is captured when the editor opens, so a typed range is refused if the project
    // changed while the window was up.
    const EditContext context = documentSession.captureEditContext({}, false);
    const Song& song = documentSession.song();
    // The fields start from the effective loop range, shown as bar.beat.tick through the song's
    // meter map.
    const auto range = effectiveLoopRange(song);
    const auto map = song.meterMap();
    const juce::String startText = map->positionText(range.start);
    const juce::String endText = map->positionText(range.end);

    // Shared between `build` and the result callback, so the callback can read the fields from the
    // window that `build` created. If the window is already gone, the initial texts are used.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
    auto build = [this, shown, startText, endText]
    {
        auto window = std::make_unique<juce::AlertWindow>(
            "Loop range", "Enter bar.beat.tick. The end is exclusive: 1.1.0 to 5.1.0 loops four bars in 4/4.",
            juce::MessageBoxIconType::NoIcon, this);
        window->addTextEditor("start", startText, "Loop start (bar.beat.tick)");
        window->addTextEditor("end", endText, "Loop end (bar.beat.tick)");
        window->addButton("Set loop", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        *shown = window.get();
        return window;
    };
    askUser(build,
            [this, shown, context, startText, endText](int result)
            {
                juce::String start = startText;
                juce::String end = endText;
                if (auto* window = shown->getComponent())
                {
                    start = window->getTextEditorContents("start");
                    end = window->getTextEditorContents("end");
                }
                // Any result other than the "Set loop" button, such as Cancel, changes nothing.
                if (result != 1)
                    return;
                attempt(
                    [&]
                    {
                        // The typed texts are parsed against the current song. setTimelineLoop
                        // then applies its own range and staleness checks, using the context
                        // captured when the editor opened.
                        const auto typed = loopRangeFromTexts(documentSession.song(), start.toStdString(),
                                                              end.toStdString());
                        setTimelineLoop(typed, context);
                    });
            });
}

} // namespace quillvane::desktop

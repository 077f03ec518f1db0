// The one way Steps changes the document: applyPattern commits an edited copy of the focused
// pattern as one undo step, after checking that neither the document nor the pattern moved on
// since the edit was prepared, and that the pattern may be edited at all.

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/session/StaleEdit.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// The last tick a resized placement may end on. applyPattern throws rather than extend a clip past
// it.
constexpr std::int64_t timelineLimitTicks = 115'200'000;

// The span a section covers: its anchored ticks, else its bars.
std::pair<std::int64_t, std::int64_t> sectionSpan(const Song& song, const Section& section)
{
    // A negative startTick means the section is placed by bars, e.g. startBar 2 with 4 bars spans
    // tickAtBar(2) to tickAtBar(6).
    if (section.startTick >= 0)
        return { section.startTick, section.startTick + section.lengthTicks };
    return { song.tickAtBar(section.startBar), song.tickAtBar(section.startBar + section.bars) };
}

} // namespace

// An edit to this pattern changes every placement of it. So besides the rack, the workspace and
// the selected track, every clip on any track that plays the pattern must be unlocked, sit on an
// unlocked track and stay clear of every locked section.
bool Workspace::ChannelRack::canEdit() const
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    if (pattern == nullptr || unavailableMessage.isNotEmpty() || !workspace.editingAllowed())
        return false;
    const Track* selected = workspace.selectedTrack();
    if (selected == nullptr || selected->locked)
        return false;
    const Song& song = workspace.documentSession.song();
    // Locked section spans are collected once so that each matching clip can be tested against all
    // of them.
    std::vector<std::pair<std::int64_t, std::int64_t>> lockedSpans;
    for (const auto& section : song.sections)
        if (section.locked)
            lockedSpans.push_back(sectionSpan(song, section));
    for (const auto& track : song.tracks)
        for (const auto& clip : track.midiClips)
        {
            if (clip.patternId != pattern->id)
                continue;
            if (track.locked || clip.locked)
                return false;
            // This is a half-open overlap test: a clip covering [100,200) misses a section
            // [200,300) but overlaps a section [199,300).
            for (const auto& [start, end] : lockedSpans)
                if (clip.start < end && start < clip.start + clip.length)
                    return false;
        }
    return true;
}

bool Workspace::ChannelRack::applyPattern(MidiPattern edited, const EditContext& context,
                                          bool resizePlacement, const std::string& label)
{
    const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
    // A matching id and revision show that edited was built from the pattern's current content.
    // Any other edit is refused before canEdit is even checked.
    if (!workspace.documentSession.isCurrent(context) || focused == nullptr || edited.id != focused->id ||
        edited.revision != focused->revision)
    {
        setStepsMessage("The pattern changed before this edit could finish. Select its bar and try again.");
        return false;
    }
    if (!canEdit())
    {
        setStepsMessage(
            "This pattern cannot be edited now. Finish the current operation and unlock its track, "
            "clips and notes.");
        return false;
    }
    // The return value is true only when commitEdit accepted a change. A refused, failed or no-op
    // edit returns false.
    const std::int64_t oldLength = focused->length;
    const Track* track = workspace.selectedTrack();
    // canEdit has just passed, and it requires a selected track, so track is not null here.
    const std::string trackId = track->id;
    // With no clip selected, the first clip on this track that plays the pattern is the one whose
    // placement may be resized.
    std::string clipId = workspace.selectedClipId;
    if (clipId.empty())
        for (const auto& clip : track->midiClips)
            if (clip.patternId == edited.id)
            {
                clipId = clip.id;
                break;
            }

    bool committed = false;
    bool unchanged = false;
    workspace.attempt(
        [&]
        {
            // Pending plug-in editor changes must be saved first. If they cannot be saved,
            // throwing abandons the whole edit.
            if (!workspace.engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before editing steps.");
            if (!workspace.documentSession.isCurrent(context))
                throw StaleEdit(
                    "The project changed while preparing the step edit. Select its bar and try again.");
            // All changes go to a copy of the song. Nothing reaches the document unless commitEdit
            // accepts it.
            Song song = workspace.documentSession.song();
            bool metersChanged = false;
            // Meters are copied separately because replacePatternContent is given only notes,
            // controllers and length.
            for (auto& pattern : song.patterns)
                if (pattern.id == edited.id && pattern.meters != edited.meters)
                {
                    pattern.meters = edited.meters;
                    metersChanged = true;
                }
            replacePatternContent(
                song, edited.id, edited.revision, std::vector<Note>(edited.notes.begin(), edited.notes.end()),
                std::vector<ControllerEvent>(edited.controllers.begin(), edited.controllers.end()),
                edited.length);
            // A change of meters alone is a change of the pattern: every check of its revision must
            // see it.
            if (metersChanged)
                for (auto& pattern : song.patterns)
                    if (pattern.id == edited.id && pattern.revision == edited.revision)
                        pattern.revision = edited.revision + 1;

            // The placement follows the new length only when the chosen clip shows the whole
            // pattern once: no source offset, no loop, and a length equal to the old pattern
            // length. For example, a clip at 960 with length 3840 becomes 960 to 8640 when the
            // pattern grows to 7680.
            if (resizePlacement && edited.length != oldLength)
                for (const auto& candidate : song.tracks)
                {
                    if (candidate.id != trackId)
                        continue;
                    for (const auto& clip : candidate.midiClips)
                    {
                        if (clip.id != clipId || clip.sourceOffset != 0 || clip.loop ||
                            clip.length != oldLength)
                            continue;
                        const std::int64_t start = clip.start;
                        if (start + edited.length > timelineLimitTicks)
                            throw std::invalid_argument(
                                "The extended placement would exceed the timeline limit.");
                        // If the grown clip would end past the arrangement end, the end is moved
                        // out to the clip's new end.
                        if (arrangementEndTick(song) < start + edited.length)
                            song.explicitEndTick = start + edited.length;
                        trimMidiClip(song, ClipRef { trackId, clipId }, start, start + edited.length);
                        break;
                    }
                    // Only the selected track can hold the clip, so the search stops after that
                    // track.
                    break;
                }
            expandPatternPlacements(song);
            // A false result from commitEdit counts as an edit that changed nothing, and it is
            // reported as such below.
            if (workspace.documentSession.commitEdit(std::move(song), context, label))
            {
                workspace.updateEngine();
                committed = true;
            }
            else
                unchanged = true;
        });
    // Refresh and rebuild run whether or not anything was committed, so the view shows the
    // document as it is now.
    workspace.refresh();
    rebuild();
    if (unchanged)
        setStepsMessage("The pattern is unchanged. No edit was added to Undo.");
    return committed;
}

void Workspace::ChannelRack::setStepsMessage(const juce::String& message)
{
    // The same text goes to the hint label, its tooltip and the workspace status line.
    messageShown = true;
    hintLabel.setText(message, juce::dontSendNotification);
    hintLabel.setTooltip(message);
    workspace.statusLine.setText(message, juce::dontSendNotification);
}

juce::String Workspace::ChannelRack::selectedHitHint() const
{
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    // The result starts with a space so it can be appended to other text. It is empty when the
    // step is out of range or no note lies at the selected step and row.
    if (pattern == nullptr || selectedStep < 0 || selectedStep >= stepCount())
        return {};
    std::int64_t index = -1;
    // A lookup that throws is treated as if there were no hit.
    try
    {
        index = pattern->findStepNote(steps[static_cast<std::size_t>(selectedStep)].tick, selectedRow,
                                      stepGridTicks);
    }
    catch (const std::exception&)
    {
        return {};
    }
    if (index < 0)
        return {};
    const Note& hit = pattern->notes[static_cast<std::size_t>(index)];
    if (hit.locked)
        return " This hit is locked; its chance cannot be changed.";
    // A chance at or below zero counts as silent. Any other chance is shown as a rounded percent,
    // e.g. 0.375 reads as 38%.
    if (hit.probability <= 0.0f)
        return " This hit is silent (0% chance). Right-click it, then choose Hit chance > 100% to enable it.";
    return " Hit chance: " + juce::String(std::lround(hit.probability * 100.0)) +
           "%. Right-click the hit to change its chance.";
}

} // namespace quillvane::desktop

// "Keep what I just played": the recent unrecorded MIDI sections the live engine still holds, and
// the performance retained from an earlier attempt. Choosing one recovers it, says what it holds
// and where it was played, and hands it to Keep in Project or Save Separate. The window closes
// through an asynchronous request carrying its generation, so a late request from an old window
// never closes a newer one, and nothing here acts once the Workspace is gone.

#include "workspace/core/Workspace.h"

#include "document/session/StaleEdit.h"
#include "engine/live/RecentMidiRecovery.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"
#include "workspace/recording/RecentMidiKeep.h"
#include "workspace/recording/RecentMidiPanel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using Recovery = RecentMidiPanel::Recovery;

// Duration choices in seconds. Their box ids are index + 1, so id 5 is 120 seconds.
constexpr std::array<int, 5> recentMidiDurations { 5, 15, 30, 60, 120 };

// Shown as the summary when the section box holds no section that maps to a recent segment.
const char* const nothingToRecover =
    "Play a MIDI instrument to create a recent performance. MIDI input must be "
    "monitoring the loaded arrangement.";

// A window that never deletes itself: its close button only calls onClose, and the Workspace owns
// and destroys it.
class RecentMidiWindow : public juce::DocumentWindow
{
public:
    explicit RecentMidiWindow(std::function<void()> closeAction)
        : juce::DocumentWindow("Keep what I just played", opaquePaletteColour(palette::windowBackground),
                               juce::DocumentWindow::closeButton, true)
        , onClose(std::move(closeAction))
    {
        setUsingNativeTitleBar(true);
        setResizable(true, false);
        // The window can be resized between 500 x 380 and 1100 x 800, and has no resize corner.
        setResizeLimits(500, 380, 1100, 800);
    }

    // Releases the captured close action, together with its Workspace pointer, while the window is
    // destroyed.
    ~RecentMidiWindow() override { onClose = nullptr; }

    // Closing is delegated to the action, which resets the window asynchronously through its
    // generation check.
    void closeButtonPressed() override { onClose(); }

    std::function<void()> onClose;
};

} // namespace

RecentMidiPanel::RecentMidiPanel(std::vector<RetrospectiveMidiSegment> sectionList,
                                 Recovery retainedPerformance, Actions handed)
    : segments(std::move(sectionList))
    , retained(std::move(retainedPerformance))
    , actions(std::move(handed))
{
    setName("Keep what I just played");
    introLabel.setText(
        "Recover recent MIDI on its original instrument tracks. Playback, loop, seek and stopped "
        "performances keep separate clocks. Events already captured by Record are excluded. "
        "Save Separate keeps a portable recovery project.",
        juce::dontSendNotification);
    introLabel.setJustificationType(juce::Justification::topLeft);
    durationLabel.setText("Use the last", juce::dontSendNotification);
    summaryLabel.setJustificationType(juce::Justification::topLeft);
    summaryLabel.setComponentID("recent-midi-summary");
    summaryLabel.setTitle("Original destinations and recovery details");
    for (juce::Label* label : { &introLabel, &durationLabel, &summaryLabel })
        setThemedColour(*label, juce::Label::textColourId, palette::text);

    sectionBox.setComponentID("recent-midi-section");
    sectionBox.setTitle("Recent MIDI section");
    durationBox.setComponentID("recent-midi-duration");
    durationBox.setTitle("Recent MIDI duration");
    keepButton.setComponentID("recent-midi-keep");
    keepButton.setTitle("Keep recent MIDI on its original tracks");
    separateButton.setComponentID("recent-midi-separate");
    separateButton.setTitle("Save a separate portable recent MIDI project");
    separateButton.setTooltip("Save in Quillvane Recording / Project History / Unplaced Takes. The complete "
                              "project keeps the original instrument settings and portable samples.");
    cancelButton.setComponentID("recent-midi-cancel");
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &introLabel, &durationLabel, &summaryLabel, &sectionBox, &durationBox, &keepButton,
             &separateButton, &cancelButton })
        addAndMakeVisible(child);

    // Ids start at 1. With a retained performance, it takes id 1 and segment i takes i + 2. For
    // example, three segments get ids 2, 3 and 4; without a retained performance they get 1, 2 and
    // 3.
    const int offset = retained != nullptr ? 1 : 0;
    if (retained != nullptr)
        sectionBox.addItem("Retained performance - retry or save separately", 1);
    // The retained performance is preselected when present. Otherwise the first segment that is
    // both available and has notes is chosen. If none qualifies, nothing is selected and
    // updateSelection reports nothingToRecover.
    int chosen = retained != nullptr ? 1 : 0;
    for (std::size_t index = 0; index < segments.size(); ++index)
    {
        const RetrospectiveMidiSegment& segment = segments[index];
        const int id = static_cast<int>(index) + 1 + offset;
        sectionBox.addItem(sectionText(segment), id);
        if (chosen == 0 && segment.available && segment.hasNotes)
            chosen = id;
    }
    if (chosen != 0)
        sectionBox.setSelectedId(chosen, juce::dontSendNotification);
    for (std::size_t index = 0; index < recentMidiDurations.size(); ++index)
        durationBox.addItem(juce::String(recentMidiDurations[index]) + " seconds",
                            static_cast<int>(index) + 1);
    // The default is id 5, which is 120 seconds.
    durationBox.setSelectedId(5, juce::dontSendNotification);

    // Every callback goes through a SafePointer, so one that arrives after the panel is deleted
    // does nothing.
    juce::Component::SafePointer<RecentMidiPanel> self(this);
    sectionBox.onChange = [self]
    {
        if (self != nullptr)
            self->updateSelection();
    };
    // Changing the duration runs the same handler, so the chosen section is recovered again over
    // the new stretch.
    durationBox.onChange = sectionBox.onChange;
    keepButton.onClick = [self] { act(self, false); };
    separateButton.onClick = [self] { act(self, true); };
    cancelButton.onClick = [self]
    {
        if (self != nullptr)
            self->actions.close();
    };

    setSize(580, 400);
    // The default section is recovered at once and its summary is shown.
    updateSelection();
}

RecentMidiPanel::~RecentMidiPanel() = default;

juce::String RecentMidiPanel::sectionText(const RetrospectiveMidiSegment& segment)
{
    // Count-in takes precedence over the transport state when naming the section.
    const juce::String kind =
        segment.countIn ? "Count-in" : (segment.transportRunning ? "Playback" : "Stopped");
    return kind + " / " + juce::String(segment.recoverableDuration, 2) + " seconds / " +
           (segment.hasNotes ? "notes" : "no notes") + (segment.available ? "" : " / unavailable");
}

void RecentMidiPanel::updateSelection()
{
    // Everything is reset first, so a refusal leaves no selection and both actions disabled.
    selected.reset();
    keepButton.setEnabled(false);
    separateButton.setEnabled(false);
    const bool retainedChosen = retained != nullptr && sectionBox.getSelectedId() == 1;
    // A retained performance already has a fixed stretch, so the duration box is disabled while it
    // is chosen.
    durationBox.setEnabled(!retainedChosen);
    try
    {
        Recovery chosen;
        if (retainedChosen)
            chosen = retained;
        else
        {
            // This undoes the id offset. With a retained performance, id 3 maps to segment index
            // 1.
            const int index = sectionBox.getSelectedId() - 1 - (retained != nullptr ? 1 : 0);
            if (index < 0 || index >= static_cast<int>(segments.size()))
                throw std::runtime_error(nothingToRecover);
            // The clamp keeps the index within the five durations. An unselected box (id 0)
            // becomes index 0, which is 5 seconds.
            const int durationIndex = std::clamp(durationBox.getSelectedId() - 1, 0, 4);
            chosen = actions.recover(
                segments[static_cast<std::size_t>(index)].sectionId,
                static_cast<double>(recentMidiDurations[static_cast<std::size_t>(durationIndex)]));
        }
        if (chosen == nullptr || chosen->song == nullptr || chosen->takes.empty())
            throw std::runtime_error("The selected performance has no MIDI to keep.");
        // Each successful recovery replaces the Workspace's retained performance at once. The
        // panel's own retained member is left as it was.
        actions.retain(chosen);

        std::size_t notes = 0;
        std::size_t controllers = 0;
        std::size_t bends = 0;
        juce::StringArray names;
        for (const RetrospectiveMidiTake& take : chosen->takes)
        {
            notes += take.take.midi.notes.size();
            controllers += take.take.midi.controllers.size();
            bends += take.take.midi.pitchBends.size();
            // Track names come from the performance's own song. When the track is no longer found
            // there, the track id is shown instead.
            const Track* track = chosen->song->findTrack(take.take.trackId);
            names.add(juce::String::fromUTF8((track != nullptr ? track->name : take.take.trackId).c_str()));
        }
        // Keep in Project is enabled only when the current document identity equals the
        // performance's identity. Save Separate is enabled for any valid performance.
        const bool sameProject = actions.currentProject() == recentMidiDocumentIdentity(*chosen);
        juce::String summary = juce::String(static_cast<juce::uint64>(notes)) + " notes / " +
                               juce::String(static_cast<juce::uint64>(controllers)) + " controllers / " +
                               juce::String(static_cast<juce::uint64>(bends)) + " pitch changes\n" +
                               juce::String(chosen->recoverableDuration, 2) +
                               " seconds. Original tracks: " + names.joinIntoString(", ") + "\n" +
                               juce::String::fromUTF8(chosen->selection.c_str());
        if (!chosen->closed)
            summary << "\nThis section is still open. Held notes end at this captured selection boundary.";
        if (!sameProject)
            summary << "\nThis performance belongs to another project. Choose Save Separate.";
        summaryLabel.setText(summary, juce::dontSendNotification);
        selected = std::move(chosen);
        keepButton.setEnabled(sameProject);
        separateButton.setEnabled(true);
    }
    catch (const std::exception& error)
    {
        // Any failure, including the recover action's, becomes the summary text and leaves both
        // actions disabled.
        selected.reset();
        summaryLabel.setText(juce::String::fromUTF8(error.what()), juce::dontSendNotification);
    }
}

void RecentMidiPanel::resized()
{
    auto area = getLocalBounds().reduced(14);
    // Each slice is clamped to the height that remains, so a small window shrinks the later parts
    // instead of producing negative sizes.
    const auto top = [&area](int height) { return area.removeFromTop(std::min(height, area.getHeight())); };
    const auto bottom = [&area](int height)
    { return area.removeFromBottom(std::min(height, area.getHeight())); };
    introLabel.setBounds(top(68));
    top(8);
    sectionBox.setBounds(top(30));
    top(10);
    auto row = top(28);
    durationLabel.setBounds(row.removeFromLeft(std::min(100, row.getWidth())));
    durationBox.setBounds(row.removeFromLeft(std::min(160, row.getWidth())));
    top(12);
    // The buttons are laid out right to left along the bottom: Cancel, then Save Separate, then
    // Keep in Project.
    auto buttons = bottom(32);
    const auto right = [&buttons](int width)
    { return buttons.removeFromRight(std::min(width, buttons.getWidth())); };
    cancelButton.setBounds(right(86));
    right(8);
    separateButton.setBounds(right(130));
    right(8);
    keepButton.setBounds(right(140));
    bottom(12);
    // The summary takes all the space left between the duration row and the buttons.
    summaryLabel.setBounds(area);
}

void RecentMidiPanel::act(const juce::Component::SafePointer<RecentMidiPanel>& self, bool saveSeparately)
{
    // The action is dropped when the panel is gone, nothing is selected, or editing is not allowed
    // at that moment.
    if (self == nullptr || self->selected == nullptr || !self->actions.canApply())
        return;
    self->actions.apply(self->selected, saveSeparately);
}

void Workspace::refreshRecentMidiHistory()
{
    try
    {
        // A successful drain clears the stored error, so the same failure happening again later is
        // reported again.
        liveEngine.drainMidiHistory();
        recentMidiError.clear();
    }
    catch (const std::exception& error)
    {
        // A failure is shown in the status text only when its message differs from the last one,
        // so a repeating failure is not reported on every refresh.
        if (recentMidiError != error.what())
        {
            recentMidiError = error.what();
            setStatusText("Recent MIDI: " + juce::String::fromUTF8(error.what()));
        }
    }
}

void Workspace::showRecentMidi()
{
    // Opening again while a window exists only brings that window to the front. Nothing is drained
    // or recovered.
    if (recentMidiWindow != nullptr)
    {
        recentMidiWindow->setVisible(true);
        recentMidiWindow->toFront(true);
        return;
    }
    // Refused silently while editing is not allowed or a file chooser is open.
    if (!editingAllowed() || fileChooserOpen)
        return;
    refreshRecentMidiHistory();
    attempt(
        [this]
        {
            // Each opening gets a new generation. Only a close request carrying the current
            // generation resets the window.
            const std::uint64_t generation = ++recentMidiWindowGeneration;
            juce::Component::SafePointer<Workspace> self(this);
            const auto close = [self, generation]
            {
                // The reset is deferred to the message loop, so it happens after the current
                // button callback has returned.
                juce::MessageManager::callAsync(
                    [self, generation]
                    {
                        Workspace* workspace = self.getComponent();
                        if (workspace != nullptr && workspace->recentMidiWindowGeneration == generation)
                            workspace->recentMidiWindow.reset();
                    });
            };

            RecentMidiPanel::Actions actions;
            actions.recover = [self](std::uint64_t sectionId, double seconds) -> Recovery
            {
                // A recovery attempted after the Workspace is gone throws StaleEdit, which the
                // panel shows as its summary.
                Workspace* workspace = self.getComponent();
                if (workspace == nullptr)
                    throw StaleEdit("The project window closed.");
                return std::make_shared<const RetrospectiveMidiRecovery>(
                    workspace->liveEngine.recoverRecentMidi(sectionId, seconds));
            };
            actions.retain = [self](Recovery recovery)
            {
                if (Workspace* workspace = self.getComponent())
                    workspace->retainedRecentMidi = std::move(recovery);
            };
            actions.currentProject = [self]() -> std::uint64_t
            {
                const Workspace* workspace = self.getComponent();
                // Reports 0 when the Workspace is gone.
                return workspace != nullptr ? workspace->documentSession.identity() : 0;
            };
            actions.canApply = [self]
            {
                const Workspace* workspace = self.getComponent();
                return workspace != nullptr && workspace->editingAllowed();
            };
            // The window closes after the apply whether it succeeded or not. A refusal is reported
            // through attempt.
            actions.apply = [self, close](Recovery recovery, bool saveSeparately)
            {
                Workspace* workspace = self.getComponent();
                if (workspace == nullptr)
                    return;
                // A refusal is reported; the performance stays retained for the next opening.
                workspace->attempt([&] { workspace->applyRecentMidi(std::move(recovery), saveSeparately); });
                close();
            };
            actions.close = [self, close]
            {
                if (self != nullptr)
                    close();
            };

            // The panel takes the segments and the retained performance as they are at this
            // moment, and recovers its default section while it is being built.
            auto panel = std::make_unique<RecentMidiPanel>(liveEngine.retrospectiveSegments(),
                                                           retainedRecentMidi, std::move(actions));
            // The previous window, if any, is destroyed before the new one is made current.
            recentMidiWindow.reset();
            auto window = std::make_unique<RecentMidiWindow>(close);
            window->setLookAndFeel(&theme);
            window->setContentOwned(panel.release(), true);
            // The window is centred on the Workspace at 580 x 400, matching the panel's own size.
            window->centreAroundComponent(this, 580, 400);
            recentMidiWindow = std::move(window);
            recentMidiWindow->setVisible(true);
            recentMidiWindow->toFront(true);
        });
}

} // namespace quillvane::desktop

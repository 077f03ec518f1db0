#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/steps/StepGrid.h"

#include "document/model/MidiPattern.h"
#include "document/session/EditContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The "Steps" sequencer: the focused pattern as sound rows (one per pitch) by sixteenth-step
// columns, one page of bars at a time, with a velocity lane for the selected row. It edits the
// same notes as the piano roll.
//
// The view follows the document only through rebuild, which records what it was built from
// (document identity, track, pattern and its revision); isViewCurrent compares that record with
// the document now, and every press and key first rebuilds a stale view instead of acting. A
// gesture works on a private draft of the pattern, previewed only here, and its release commits
// at most one undo step through applyPattern, refused when the document moved on meanwhile.
class Workspace::ChannelRack : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               public juce::ScrollBar::Listener
{
public:
    explicit ChannelRack(Workspace& owner);
    ~ChannelRack() override;
    ChannelRack(const ChannelRack&) = delete;
    ChannelRack& operator=(const ChannelRack&) = delete;

    // ---- juce::Component, juce::FileDragAndDropTarget, juce::ScrollBar::Listener

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void scrollBarMoved(juce::ScrollBar* bar, double newRangeStart) override;

    // ---- The view (ChannelRackView.cpp)

    // Brings rows, bars, columns, controls and the hit index in line with the document; a new
    // document, track or pattern resets the page, the scroll positions and the selected step.
    void rebuild();
    // How often rebuild ran (the Workspace coalesces its refreshes into one).
    [[nodiscard]] int rebuildCount() const noexcept { return rebuilds; }
    // The view was built from the open document, the selected track, the focused pattern and its
    // revision as they are now.
    [[nodiscard]] bool isViewCurrent() const;
    // The draft while a gesture previews one, else the focused pattern.
    [[nodiscard]] const MidiPattern* currentPattern() const;
    [[nodiscard]] int stepCount() const noexcept { return static_cast<int>(steps.size()); }
    [[nodiscard]] int pageStartBar() const noexcept;
    [[nodiscard]] juce::Rectangle<float> stepBounds(int visibleRow, int step) const;
    // The row pitch and step under a point of the editor.
    [[nodiscard]] std::optional<std::pair<int, int>> stepAt(juce::Point<float> point) const;
    // Shows `bar` (clamped); a bar the user chose switches Follow playhead off.
    void showBar(int bar, bool chosenByUser);
    void scrollToFocusedBar();
    void indexHits();
    // The pitch whose name, mix settings and sound a row stands for: a shared drum part's own pad.
    [[nodiscard]] int rowPitchFor(int pitch) const;
    // The playhead follower of the Workspace's tick; does nothing during a gesture.
    void followPlayhead();
    // The summary in the hint label (and, with `alsoWorkspace`, the status line); a message stays
    // until a forced update.
    void updateStatus(bool alsoWorkspace);
    [[nodiscard]] StepGridView gridView() const;

    // ---- Gestures (ChannelRackGestures.cpp)

    void cancelDraft();
    [[nodiscard]] bool isGestureCurrent() const;
    void beginStepGesture(int pitch, int step, bool lane);
    void updateVelocity(int velocity);
    void finishStepGesture(bool toggle);

    // ---- Commit (ChannelRackCommit.cpp)

    // Whether the focused pattern may be edited now: shown, editing allowed, its track and every
    // placement of it unlocked and outside locked sections.
    [[nodiscard]] bool canEdit() const;
    // Commits `edited` as one undo step when `context` and the pattern are still current; with
    // `resizePlacement`, a placement that showed exactly the whole pattern grows or shrinks with
    // it. True when the document changed.
    bool applyPattern(MidiPattern edited, const EditContext& context, bool resizePlacement,
                      const std::string& label);
    // A message in the hint label, its tooltip and the Workspace status line.
    void setStepsMessage(const juce::String& message);
    // What the selected hit's chance is, starting with a space; empty without a hit.
    [[nodiscard]] juce::String selectedHitHint() const;

    // ---- Audition (StepAudition.cpp)

    // A short note of the row on the live track: 160 ms, unless a newer audition of the pitch
    // takes it over.
    void audition(int pitch);
    void releaseAuditionNotes();

    Workspace& workspace;

    // ---- Controls

    juce::ComboBox barChooser;
    juce::ComboBox viewChooser;
    juce::TextButton previousBarButton { "<" };
    juce::TextButton nextBarButton { ">" };
    juce::ToggleButton usedSoundsToggle { "Used sounds" };
    juce::ToggleButton followPlayheadToggle { "Follow playhead" };
    juce::Slider velocitySlider;
    juce::Label velocityLabel;
    juce::Label hintLabel;
    juce::ScrollBar rowScrollBar { true };
    juce::ScrollBar columnScrollBar { false };

    // ---- The view model

    int focusedBar = 0;
    int barsPerView = 1;
    int shownBarId = 0;
    bool overview = false;
    int dropTargetRow = -1;
    std::vector<StepColumn> steps;
    int firstVisibleRow = 0;
    int firstVisibleStep = 0;
    int selectedRow = 36;
    int selectedStep = -1;
    int playingBar = -1;
    int playingStep = -1;
    int barLaneTop = 60;
    int rowHeight = 32;
    int rowHeaderWidth = 210;
    std::uint64_t shownDocumentIdentity = 0;
    std::uint64_t shownRevision = 0;
    std::string shownTrackId;
    std::string shownPatternId;
    juce::String unavailableMessage;
    std::vector<int> rows;
    std::vector<BarSpan> bars;
    StepHitIndex hits;
    juce::Rectangle<int> gridArea;
    juce::Rectangle<int> velocityLaneArea;
    juce::Rectangle<int> barLaneArea;
    float stepWidth = 24.0f;
    bool updatingControls = false;
    bool editable = false;
    bool messageShown = false;

    // ---- The gesture

    std::optional<EditContext> gestureContext;
    std::optional<MidiPattern> gestureBase;
    std::optional<MidiPattern> draft;
    std::string gestureTrackId;
    std::string gestureClipId;
    int gesturePitch = -1;
    int gestureStep = -1;
    int gestureStartVelocity = 100;
    bool velocityEdited = false;
    bool sliderDragging = false;
    bool shiftSelect = false;
    bool laneGesture = false;
    juce::Point<float> gesturePress;

    // ---- Audition

    std::array<std::int64_t, 128> auditionGeneration {};
    std::set<int> heldAuditionPitches;
    std::string auditionTrackId;
    // Where audition notes go and how their release is timed; empty: the live engine and a
    // one-shot timer on the message thread. Tests record the notes and fire the releases.
    std::function<void(bool on, int pitch, int velocity)> auditionNoteSink;
    std::function<void(int milliseconds, std::function<void()> release)> auditionScheduler;

private:
    int rebuilds = 0;
    // Lays out the controls and the grid for the current size and rows.
    void layOut();
    void noteSent(bool on, int pitch, int velocity);
    [[nodiscard]] juce::String rowName(int pitch) const;
    [[nodiscard]] juce::String stepStatusHint() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ChannelRack)
};

} // namespace quillvane::desktop

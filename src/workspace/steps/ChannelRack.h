#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/steps/StepGrid.h"
#include "workspace/steps/StepsLayout.h"

#include "document/model/MidiPattern.h"
#include "document/patterns/PatternBarEdits.h"
#include "document/session/EditContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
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
    // A step gesture, a velocity or slider edit or typing under way: what other commands wait for.
    [[nodiscard]] bool editInProgress() const;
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
    // The playhead follower of the Workspace's tick (ChannelRackPlayhead.cpp); does nothing
    // during a gesture. With Follow playhead on it turns the page to the playing bar.
    void followPlayhead();
    // Switches between the split layout and Steps filling the editor area without the browser.
    void toggleFocusLayout();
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

    // ---- Bar, length and row commands (ChannelRackBarCommands.cpp)

    // 1 copy, 2 paste, 3 duplicate, 4 clear the focused bar, 5 apply swing to the pattern.
    void operation(int command);
    // Takes a bar count (1-64); empty when the pattern's length cannot be changed now.
    [[nodiscard]] std::function<void(int)> patternLengthAction();
    void showLengthMenu();
    void renameRow();
    // The rename window's answer: with result 1 the trimmed name becomes the row's own name
    // while the document and the selected track are those the window was opened for.
    void rowNameEntered(const EditContext& context, const std::string& trackId, int pitch, int result,
                        const juce::String& name);

    // ---- Menus (StepsMenus.cpp): each action proves what it was built for before it acts.

    [[nodiscard]] std::function<void(int)> stepContextAction();
    [[nodiscard]] std::function<void(int)> selectedHitChanceAction();
    void setSelectedHitChance(int chance);
    // The step menu of the selected step; its answer takes the chosen item id.
    [[nodiscard]] Workspace::PreparedMenu prepareStepMenu();
    void showHitChanceMenu();
    [[nodiscard]] std::function<void(int)> rowToolAction();
    [[nodiscard]] Workspace::PreparedMenu prepareRowTools(int pitch);
    void showRowTools(int pitch);
    [[nodiscard]] Workspace::PreparedMenu prepareLengthMenu();

    // ---- Row mix and sample drops (ChannelRackRowMix.cpp, ChannelRackDrop.cpp)

    // Toggles the row's mute (0) or solo (1) as one undo step.
    void rowMix(int pitch, int flag);
    [[nodiscard]] bool canDropSample() const;
    // The row pitch under an editor point for a drop, or -1.
    [[nodiscard]] int dropRowAt(int x, int y) const;
    // Whether the clip Steps shows for the selected track plays transposed.
    [[nodiscard]] bool shownClipTransposed() const;
    // The selected track is not a shared drum part and one of its clips plays transposed.
    [[nodiscard]] bool trackTransposed() const;

    // ---- Audition (StepAudition.cpp)

    // A short note of the row on the live track: 160 ms, unless a newer audition of the pitch
    // takes it over.
    void audition(int pitch);
    void releaseAuditionNotes();

    Workspace& workspace;

    // One row's header: its name and note, and the audition, mute, solo and tools buttons.
    class RowControls : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit RowControls(ChannelRack& editor);
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;
        void resized() override;

        ChannelRack& owner;
        int pitch = 36;
        juce::String name;
        juce::TextButton auditionButton { ">" };
        juce::TextButton muteButton { "M" };
        juce::TextButton soloButton { "S" };
        juce::TextButton toolsButton { "..." };

    private:
        void selectRow();
    };

    // ---- Controls

    juce::ComboBox barChooser;
    juce::ComboBox viewChooser;
    juce::TextButton previousBarButton { "<" };
    juce::TextButton nextBarButton { ">" };
    juce::TextButton copyBarButton { "Copy bar" };
    juce::TextButton pasteBarButton { "Paste bar" };
    juce::TextButton duplicateBarButton { "Duplicate +bar" };
    juce::TextButton clearBarButton { "Clear bar" };
    juce::TextButton lengthButton { "Length..." };
    juce::TextButton focusStepsButton { "Focus Steps" };
    juce::ToggleButton compactToggle { "Compact" };
    juce::ToggleButton usedSoundsToggle { "Used sounds" };
    juce::ToggleButton followPlayheadToggle { "Follow playhead" };
    std::array<juce::TextButton, 8> barButtons;
    juce::Slider velocitySlider;
    juce::Slider swingSlider;
    juce::Label velocityLabel;
    juce::Label swingLabel;
    juce::TextButton applySwingButton { "Apply swing" };
    juce::TextButton soundButton { "Sound..." };
    juce::TextButton renameRowButton { "Rename row..." };
    juce::TextButton pianoRollButton { "Piano roll" };
    juce::Label hintLabel;
    juce::TextButton addSampleKitButton { "Add Sample Kit" };
    juce::ScrollBar rowScrollBar { true };
    juce::ScrollBar columnScrollBar { false };
    std::vector<std::unique_ptr<RowControls>> rowControls;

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
    int pageFirstBar = 0;
    bool focusLayout = false;
    bool savedBrowserVisible = true;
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

    // ---- The bar clipboard and the drop state

    std::optional<PatternBarCopy> barClipboard;
    juce::String clipboardSource;
    std::optional<EditContext> dropContext;
    std::function<bool()> dropCheck;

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

    // Where the playhead reads the song tick, or nothing while the transport is stopped; empty:
    // the arrangement engine. Tests play a position through it.
    std::function<std::optional<std::int64_t>()> songTickSource;

private:
    int rebuilds = 0;
    // Lays out the controls and the grid for the current size and rows.
    void layOut();
    void colourBarButtons();
    void repaintRowHeaders();
    // `fillBackground`: the bar lane and grid still need their background.
    void paintOverview(juce::Graphics& g, bool fillBackground);
    // The view values a deferred action records and compares.
    struct ActionView
    {
        std::string trackId;
        std::string clipId;
        int viewId = 0;
        int pageStart = 0;
        int focusedBar = 0;
        int firstVisibleStep = 0;
        int selectedRow = 0;
        int selectedStep = -1;

        bool operator==(const ActionView&) const = default;
    };
    [[nodiscard]] ActionView actionView() const;
    void noteSent(bool on, int pitch, int velocity);
    [[nodiscard]] juce::String rowName(int pitch) const;
    [[nodiscard]] juce::String stepStatusHint() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ChannelRack)
};

} // namespace quillvane::desktop

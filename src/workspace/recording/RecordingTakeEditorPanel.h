#pragma once

#include "document/recordings/RecordingState.h"
#include "shell/DesktopTheme.h"
#include "shell/controls/StateButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quillvane
{
class CompEditBasis;
}

namespace quillvane::desktop
{

// "Take Lanes & Comp": the editor of one recorded take group's comp, 800 x 560. It works on a
// private copy of the project's take choices and a private draft of the selected group's comp;
// it never changes the project itself. Every change leaves through the callbacks (apply, reload,
// close, audition), and the host answers with setProcessing, markProjectChanged or
// reloadProjectChoices. Every refusal ends up as text in the status line, never as a throw.
//
// The members are public on purpose: the take canvas reads the draft and writes the phrase, and
// the window checks drive the panel as the host does. Message thread only.
class RecordingTakeEditorPanel : public juce::Component
{
public:
    class TakeCanvas;

    using ApplyCallback = std::function<void(const RecordingComp&)>;
    using PassCallback = std::function<void(const std::string& groupId, const std::string& passId)>;
    using PassQuery = std::function<bool(const std::string& groupId, const std::string& passId)>;
    using TrackNames = std::map<std::string, std::string>;

    RecordingTakeEditorPanel(RecordingState choices, ApplyCallback applyCallback,
                             std::function<void()> reloadCallback, std::function<void()> closeCallback,
                             TrackNames names, PassCallback auditionCallback, PassQuery auditioningQuery);
    ~RecordingTakeEditorPanel() override;

    // ---- What the host calls
    void reloadProjectChoices(RecordingState choices, TrackNames names);
    void selectGroup(const std::string& groupId);
    [[nodiscard]] bool hasPrivateDraft() const;
    // True between setProcessing(true, ...) and setProcessing(false, ...) or a reload.
    [[nodiscard]] bool isProcessing() const { return processing; }
    void setProcessing(bool isProcessing, const juce::String& text);
    void markProjectChanged(const juce::String& text);
    void setStatus(const juce::String& text);
    void updateAuditionButton();

    // ---- What the controls and the canvas call
    void showSelectedGroup();
    void updateResolvedRange();
    void changeUnits();
    void noteFieldEdits();
    void choosePhrase();
    void setCrossfades();
    void applyDraft();
    void auditionSelectedTake();
    void updateControls();

    // The group at selectedGroupItem - 1, or null.
    [[nodiscard]] const RecordingGroup* selectedGroup() const;
    // Positions per shown unit of units item `item` for the selected group (1 for item 2).
    [[nodiscard]] double unitScale(int item) const;
    // What the edits of the draft check against: the loaded state, proved and indexed once per
    // loaded comp, so that an edit on a large group stays within a frame.
    [[nodiscard]] const CompEditBasis& editBasis();
    // How far the pass recorded on every linked track of the group (see passCoverageEnd).
    [[nodiscard]] std::uint64_t passCoverage(const RecordingGroup& group, const RecordingPass& pass);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // ---- State
    RecordingState state;
    // Made from `state` when first needed; dropped whenever `state` is replaced.
    std::unique_ptr<CompEditBasis> basis;
    TrackNames trackNames;
    RecordingComp loadedComp;
    RecordingComp draftComp;
    std::uint64_t phraseStart = 0;
    std::uint64_t phraseEnd = 0;
    juce::String shownStartText;
    juce::String shownEndText;
    juce::String shownCrossfadeText;
    int selectedGroupItem = 0;
    int shownUnitsItem = 1;
    int shownPassItem = 0;
    int shownCurveItem = 0;
    bool processing = false;
    bool projectChanged = false;
    bool fieldsEdited = false;
    bool workspaceIdle = true;
    ApplyCallback onApply;
    std::function<void()> onReload;
    std::function<void()> onClose;
    PassCallback onAudition;
    PassQuery isAuditioning;

    // ---- Children, in their order
    DesktopTheme theme;
    juce::Label headingLabel;
    juce::Label instructionsLabel;
    juce::Label summaryLabel;
    juce::Label statusLabel;
    juce::ComboBox groupBox;
    juce::ComboBox passBox;
    juce::TextButton reloadButton;
    ModelStateButton auditionButton;
    juce::Viewport viewport;
    std::unique_ptr<TakeCanvas> canvas;
    juce::Label fromLabel;
    juce::Label toLabel;
    juce::TextEditor fromEditor;
    juce::TextEditor toEditor;
    juce::ComboBox unitsBox;
    juce::TextButton choosePhraseButton;
    juce::Label crossfadeLabel;
    juce::TextEditor crossfadeEditor;
    juce::ComboBox curveBox;
    juce::TextButton setCrossfadesButton;
    juce::TextButton applyButton;
    juce::TextButton closeButton;

private:
    // Runs a handler step; a std::exception becomes the status.
    void guarded(const std::function<void()>& step);
};

// The drawing surface in the viewport: the draft's phrases in a row, then one lane per pass with
// the range it covers on every linked track and the phrases that play it. A click on a pass name
// picks its whole available range, a drag across a lane picks a phrase; both then choose the
// phrase through the panel, exactly as the fields and Choose phrase would.
class RecordingTakeEditorPanel::TakeCanvas : public juce::Component
{
public:
    explicit TakeCanvas(RecordingTakeEditorPanel& panel);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The fraction of the time axis under canvas x, 0 to 1.
    [[nodiscard]] double fractionAt(float x) const;

    RecordingTakeEditorPanel& owner;
    int dragLane = -1;
    double dragStart = 0.0;
    double dragCurrent = 0.0;
    bool dragging = false;
    bool nameClick = false;

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

} // namespace quillvane::desktop

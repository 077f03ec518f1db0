#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/timeline/FolderDisclosure.h"
#include "workspace/timeline/TimelineRows.h"

#include "shell/controls/StateButtons.h"

#include <optional>
#include <string>

namespace quillvane::desktop
{

// The header of a take lane (or of a pass still being recorded) under its track: one button that
// selects the take. Its keys go to the take lanes: Space auditions, Return uses the take.
class Workspace::TakeRow : public juce::Component
{
public:
    explicit TakeRow(Workspace& workspace);

    void sync(const RecordingTimelineRow& row);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    [[nodiscard]] const RecordingTimelineRow& descriptor() const noexcept { return row; }

    ModelStateButton takeButton { "Take", "Take selected", "Take not selected" };

private:
    Workspace& owner;
    RecordingTimelineRow row;
    std::optional<EditContext> context;
};

// A track folder's title row: the disclosure button and the name, which opens the folder menu.
// Dragging the row moves the folder beside a track or folder row, or into a folder; Left, Right,
// Enter and Space collapse and expand it, F2 and Shift+F10 open its menu.
class Workspace::FolderRow : public juce::Component
{
public:
    explicit FolderRow(Workspace& workspace);

    void sync(const RecordingTimelineRow& row);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    [[nodiscard]] const std::string& folder() const noexcept { return folderId; }
    [[nodiscard]] bool isExpanded() const noexcept { return expanded; }
    [[nodiscard]] bool isDragging() const noexcept { return dragging; }

    FolderDisclosure disclosureButton { "-" };
    juce::TextButton nameButton;

private:
    [[nodiscard]] bool contextCurrent() const;
    void openMenu();
    void toggle();
    // Moves the folder relative to the list row under the pointer.
    void dropAt(const juce::MouseEvent& event);

    Workspace& owner;
    std::string folderId;
    int depth = 0;
    bool expanded = true;
    bool dragging = false;
    bool dragEnded = false;
    std::optional<EditContext> rowContext;
    std::optional<EditContext> dragContext;
};

} // namespace quillvane::desktop

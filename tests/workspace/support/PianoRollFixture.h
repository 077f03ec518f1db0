#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

// A headless Workspace with the starter song's melody track selected, so the piano roll edits
// its pattern; notes are written as an undo step of their own, and the roll's handlers get
// mouse events made here, at points in the roll's own pixels.
class PianoRollFixture : public WorkspaceTest
{
protected:
    static constexpr int melodyTrack = 2;

    void SetUp() override
    {
        workspace.selectedTrackIndex = melodyTrack;
        workspace.refresh();
        ASSERT_NE(roll().focusedPattern(), nullptr);
    }

    // Four bars across 7,680 pixels (half a pixel per tick) whenever the views follow an edit,
    // and tall enough for the row height setting alone (8 pixels).
    void useHalfPixelScale()
    {
        workspace.pianoViewport.setSize(7'692, 400);
        workspace.updateContentSizes();
        ASSERT_FLOAT_EQ(roll().pixelsPerTick, 0.5f);
        ASSERT_EQ(roll().rowHeight(), 8);
    }

    [[nodiscard]] desktop::Workspace::PianoRoll& roll() { return *workspace.pianoRoll; }
    [[nodiscard]] const MidiPattern& pattern() { return *roll().focusedPattern(); }
    [[nodiscard]] std::vector<Note> notes() { return { pattern().notes.begin(), pattern().notes.end() }; }
    [[nodiscard]] auto undoSteps() const { return workspace.documentSession.undoStepCount(); }

    // The focused pattern's notes become `notes` (and its length `length` unless -1).
    void setNotes(std::vector<Note> notes, std::int64_t length = -1)
    {
        Song song = workspace.documentSession.song();
        const MidiPattern* focused = roll().focusedPattern();
        replacePatternContent(song, focused->id, focused->revision, std::move(notes), {}, length);
        // An empty pattern left empty is no change, and commits nothing.
        workspace.documentSession.commitEdit(std::move(song),
                                             workspace.documentSession.captureEditContext({}, false), "");
        workspace.refresh();
    }

    static Note note(std::int64_t start, std::int32_t pitch, std::string id, bool locked = false,
                     std::int32_t velocity = Note {}.velocity, std::int64_t length = 240)
    {
        Note made;
        made.start = start;
        made.length = length;
        made.pitch = pitch;
        made.velocity = velocity;
        made.id = std::move(id);
        made.locked = locked;
        return made;
    }

    // The middle of pitch's row at the half-pixel scale's x for `tick`.
    static juce::Point<float> at(double tick, int pitch, int rowHeight = 8)
    {
        return { static_cast<float>(tick * 0.5), static_cast<float>(rowHeight * (127 - pitch)) + 3.0f };
    }

    static juce::MouseEvent mouse(juce::Component& component, juce::Point<float> point,
                                  juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                  juce::Point<float> pressedAt = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 point,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &component,
                 &component,
                 now,
                 pressedAt,
                 now,
                 clicks,
                 false };
    }

    // A press, drags through `path` and a release at its last point (at the press without one),
    // with the same modifier keys throughout; the button is added.
    void gesture(juce::Component& component, juce::Point<float> from,
                 std::vector<juce::Point<float>> path = {}, juce::ModifierKeys keys = {})
    {
        const juce::ModifierKeys mods = keys.withFlags(juce::ModifierKeys::leftButtonModifier);
        component.mouseDown(mouse(component, from, mods, from));
        for (const auto& point : path)
            component.mouseDrag(mouse(component, point, mods, from));
        component.mouseUp(mouse(component, path.empty() ? from : path.back(), keys, from));
    }

    desktop::Workspace workspace { true };
};

inline const juce::ModifierKeys shiftKey { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrlKey { juce::ModifierKeys::commandModifier };

} // namespace quillvane::tests

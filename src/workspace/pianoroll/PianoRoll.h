#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

#include "document/model/MidiEvents.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
struct MidiPattern;
} // namespace quillvane

namespace quillvane::desktop
{

// The note editor. Which pattern it edits is a rule over the document and the Workspace's
// selection, and holds already; until the editor itself arrives nothing is selected, copied or
// changed through it.
class Workspace::PianoRoll : public PlaceholderPanel
{
public:
    explicit PianoRoll(Workspace& owner);

    // The pattern of the selected track's MIDI clip named by the Workspace's selected clip id,
    // else of the track's first MIDI clip; null for an audio track, a track without MIDI clips
    // or no selected track.
    [[nodiscard]] const MidiPattern* focusedPattern() const;

    void change(const std::function<void(std::vector<Note>&, const MidiPattern&)>&) {}
    void copySelection(bool) {}
    void deleteSelection() {}
    void duplicateSelection() {}
    bool pasteSelection(std::int64_t) { return false; }
    void selectAll() {}
    void pruneSelection() {}

    // Where a note sits in the roll: its start and length across, its pitch down from 127.
    [[nodiscard]] juce::Rectangle<float> noteBounds(const Note& note) const;
    [[nodiscard]] int rowHeight() const noexcept;

    float pixelsPerTick = 0.0f;
    // The key row height the roll was last sized for; 0 before the first sizing.
    int laidOutRowHeight = 0;
    std::vector<std::string> selectionKeys;
    std::vector<Note> noteClipboard;

private:
    Workspace& workspace;
};

} // namespace quillvane::desktop

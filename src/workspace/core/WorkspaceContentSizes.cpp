// How large the timeline's and the piano roll's content are: the arrangement and room after it,
// every row, the focused pattern at the chosen zoom and all 128 keys.

#include "workspace/core/ViewSizes.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cstdint>

namespace quillvane::desktop
{
namespace
{

constexpr std::int64_t emptyRollLength = 15'360; // four bars of 4/4
constexpr int pianoKeyRows = 128;

} // namespace

void Workspace::updateContentSizes()
{
    // Where the roll looks, in key rows, so a new row height keeps the same keys in view.
    const double keyRowsAbove = static_cast<double>(pianoViewport.getViewPositionY()) /
                                static_cast<double>(std::max(pianoRoll->laidOutRowHeight, 1));

    timeline->rebuildRows(false);
    // Never shorter than the view: the space below the last row is the timeline's too (a click
    // there deselects, a drag there selects).
    timeline->setSize(timelineContentWidth(documentSession.song(), timeline->pixelsPerTick,
                                           timelineViewport.getWidth() - 16),
                      std::max(timeline->rowCount() * timeline->rowLayout.rowHeight + 28,
                               timelineViewport.getMaximumVisibleHeight()));

    // The focused pattern, or while the selected track records, at least four bars of the take.
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    std::int64_t shownLength = pattern != nullptr ? pattern->length : emptyRollLength;
    if (const auto live = pianoRoll->liveRecordingPreview())
        shownLength = std::max(emptyRollLength, live->end - live->start);
    const float pixelsPerTick = static_cast<float>(std::max(pianoViewport.getWidth() - 12, 1)) /
                                static_cast<float>(std::max<std::int64_t>(pianoViewTicks, 1));
    pianoRoll->pixelsPerTick = pixelsPerTick;
    const int rowHeight = pianoRoll->rowHeight();
    const double shownWidth = static_cast<double>(shownLength) * static_cast<double>(pixelsPerTick);
    const int rollWidth =
        std::max({ pianoViewport.getWidth() - 16, static_cast<int>(std::min(shownWidth, 1.0e9)) + 50, 1 });
    pianoRoll->setSize(rollWidth, pianoKeyRows * rowHeight);

    if (pianoRoll->laidOutRowHeight > 0 && rowHeight != pianoRoll->laidOutRowHeight)
        pianoViewport.setViewPosition(pianoViewport.getViewPositionX(),
                                      static_cast<int>(static_cast<double>(rowHeight) * keyRowsAbove));
    pianoRoll->laidOutRowHeight = rowHeight;
    mixer->setBounds(mixerViewport.getLocalBounds());
}

} // namespace quillvane::desktop

#pragma once

#include "document/model/MidiEvents.h"

#include <cstdint>
#include <span>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The Timeline's content width in pixels: the whole arrangement and eight empty bars after its
// last bar, plus a 24-pixel margin, at least the visible width (and at least 1), at most
// 1,073,741,823. Pixels per tick that are not finite or not positive give the visible width.
[[nodiscard]] int timelineContentWidth(const Song& song, double pixelsPerTick, int visibleWidth);

// The pitch the piano roll centres on for a track: 48 for a drum rack, 72 otherwise; with notes,
// their average pitch (integer division) plus 8, kept within 40 to 96.
[[nodiscard]] int pianoCentrePitch(bool drumRack, std::span<const Note> notes);

} // namespace quillvane::desktop

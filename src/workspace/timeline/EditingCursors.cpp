/*
 * Draws the editing tools' cursors as vector shapes in a 32-unit design space and turns them into
 * images and mouse cursors. Each draw function paints one design through helpers that stroke a
 * dark outline and then fill it or lay a white line over it. A table pairs each painter with its
 * hotspot, and its index is the cursor kind. drawDesign renders any painter into a 64-pixel image
 * scaled by two; editingCursorImage returns that image, makeDrawnCursor wraps it with the same
 * scale so the hotspot stays in design units, and cachedEditingCursor builds every entry once for
 * the process.
 */
#include "workspace/timeline/EditingCursors.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Image side is designSize × drawScale, 32 × 2 = 64 pixels.
constexpr int designSize = 32;
constexpr float drawScale = 2.0f;

const juce::Colour edge = juce::Colours::black.withAlpha(0.85f);
const juce::Colour body { 0xfff4f0e6 };

// The first point opens the subpath and the rest extend it; closing joins the last point back to
// the first, so the outline stroke has no gap.
juce::Path polygon(std::initializer_list<juce::Point<float>> points)
{
    juce::Path path;
    bool first = true;
    for (const auto point : points)
    {
        if (first)
            path.startNewSubPath(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.closeSubPath();
    return path;
}

// Outlined in black, then filled.
void outlined(juce::Graphics& g, const juce::Path& path, juce::Colour fill)
{
    g.setColour(edge);
    // The fill drawn after the stroke covers its inner half, so about 1.2 units of the 2.4-unit
    // outline stay visible outside the shape.
    g.strokePath(path,
                 juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(fill);
    g.fillPath(path);
}

// A black line one unit wider than the white line drawn on it, on each side.
void line(juce::Graphics& g, const juce::Path& path, float width)
{
    g.setColour(edge);
    g.strokePath(path, juce::PathStrokeType(width + 2.0f, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::white);
    g.strokePath(path,
                 juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Left open so stroking it draws no return line.
juce::Path segment(float x1, float y1, float x2, float y2)
{
    juce::Path path;
    path.startNewSubPath(x1, y1);
    path.lineTo(x2, y2);
    return path;
}

// Shared by the pencil and the adding cursor so both tips sit on the same hotspot.
juce::Path pencilBody()
{
    return polygon({ { 3, 20 }, { 5, 15 }, { 16, 4 }, { 20, 8 }, { 9, 19 } });
}

void drawPencil(juce::Graphics& g)
{
    outlined(g, pencilBody(), body);
    g.setColour(juce::Colour(0xffb32f48));
    // The tip triangle reuses the body's first two points and is filled over the body.
    g.fillPath(polygon({ { 3, 20 }, { 5, 15 }, { 8, 18 } }));
}

void drawEraser(juce::Graphics& g)
{
    outlined(g, polygon({ { 3, 15 }, { 12, 6 }, { 19, 13 }, { 12, 20 }, { 8, 20 } }), body);
    g.setColour(juce::Colour(0xffee8190));
    // Recolours the lower part of the eraser; its points follow the body's outline.
    g.fillPath(polygon({ { 7, 11 }, { 14, 18 }, { 12, 20 }, { 8, 20 }, { 3, 15 } }));
}

void drawScissors(juce::Graphics& g)
{
    line(g, segment(11, 2, 11, 20), 1.2f);
    juce::Path handles;
    handles.addEllipse(5, 13, 5, 5);
    handles.addEllipse(12, 13, 5, 5);
    line(g, handles, 1.4f);
    line(g, segment(9, 13, 14, 5), 1.4f);
    line(g, segment(13, 13, 8, 5), 1.4f);
}

void drawShaping(juce::Graphics& g)
{
    outlined(g, polygon({ { 3, 3 }, { 3, 15 }, { 6, 12 }, { 9, 17 }, { 11, 16 }, { 8, 11 }, { 12, 11 } }),
             juce::Colours::white);
    juce::Path curve;
    curve.startNewSubPath(12, 22);
    curve.quadraticTo(17, 21, 22, 13);
    line(g, curve, 1.6f);
}

void drawAdding(juce::Graphics& g)
{
    outlined(g, pencilBody(), body);
    juce::Path plus = segment(15, 15, 15, 23);
    plus.startNewSubPath(11, 19);
    plus.lineTo(19, 19);
    line(g, plus, 1.8f);
}

void drawVerticalArrows(juce::Graphics& g)
{
    juce::Path arrows = segment(11, 3, 11, 19);
    for (const auto& head :
         { std::array<float, 6> { 7, 7, 11, 3, 15, 7 }, std::array<float, 6> { 7, 15, 11, 19, 15, 15 } })
    {
        arrows.startNewSubPath(head[0], head[1]);
        arrows.lineTo(head[2], head[3]);
        arrows.lineTo(head[4], head[5]);
    }
    line(g, arrows, 1.6f);
}

struct CursorDrawing
{
    void (*draw)(juce::Graphics&);
    juce::Point<int> hotspot;
};

// The index is the kind, so the order must match the numbering callers use; hotspots are in design
// units, e.g. the pencil tip at (2, 21).
constexpr std::array<CursorDrawing, 6> drawings { {
    { drawPencil, { 2, 21 } },
    { drawEraser, { 4, 18 } },
    { drawScissors, { 11, 4 } },
    { drawShaping, { 3, 3 } },
    { drawAdding, { 2, 21 } },
    { drawVerticalArrows, { 11, 11 } },
} };

juce::Image drawDesign(const std::function<void(juce::Graphics&)>& painter)
{
    const int pixels = static_cast<int>(designSize * drawScale);
    // Cleared to transparent so only the drawn shapes show; the transform maps design point (16,
    // 4) to pixel (32, 8).
    juce::Image image(juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(drawScale));
    painter(g);
    return image;
}

} // namespace

juce::Image editingCursorImage(int kind)
{
    // Out-of-range kinds give a null image instead of indexing past the table.
    if (kind < 0 || kind >= static_cast<int>(drawings.size()))
        return {};
    return drawDesign(drawings[static_cast<std::size_t>(kind)].draw);
}

juce::MouseCursor makeDrawnCursor(const std::function<void(juce::Graphics&)>& painter,
                                  juce::Point<int> hotspot)
{
    return juce::MouseCursor(juce::ScaledImage(drawDesign(painter), drawScale), hotspot);
}

juce::MouseCursor editingCursor(int kind)
{
    if (kind < 0 || kind >= static_cast<int>(drawings.size()))
        return juce::MouseCursor::NormalCursor;
    const auto& drawing = drawings[static_cast<std::size_t>(kind)];
    return makeDrawnCursor(drawing.draw, drawing.hotspot);
}

const juce::MouseCursor& cachedEditingCursor(int kind)
{
    // One slot per drawing and a last one for the normal cursor; a function-local static is
    // initialised once even when several threads ask at the same moment.
    static const std::array<juce::MouseCursor, drawings.size() + 1> cursors = []
    {
        std::array<juce::MouseCursor, drawings.size() + 1> built;
        for (std::size_t i = 0; i < drawings.size(); ++i)
            built[i] = editingCursor(static_cast<int>(i));
        return built;
    }();
    if (kind < 0 || kind >= static_cast<int>(drawings.size()))
        return cursors.back();
    return cursors[static_cast<std::size_t>(kind)];
}

} // namespace quillvane::desktop

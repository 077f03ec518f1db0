// How the two strips beside the piano roll draw: the keys to its left, the velocity caps under
// it. Neither sits inside the roll's viewport, so both follow its scroll position themselves.

#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"

#include "document/generators/MusicalScales.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <array>
#include <exception>

namespace quillvane::desktop
{
namespace
{

// Eight fixed opaque colours. The selected track index picks one modulo eight, so tracks 0 and 8
// get the same cap colour.
constexpr std::array<std::uint32_t, 8> trackCapColours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                         0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };

// Sets the top byte of the palette value to full alpha, so the colour is opaque whatever
// paletteColour leaves there.
juce::Colour role(int paletteRole)
{
    return juce::Colour(0xFF000000u | paletteColour(paletteRole));
}

// Expects a pitch of 0 or more, since % of a negative number gives a negative class. Classes 1, 3,
// 6, 8 and 10 are the sharps when C is 0; for example, 61 % 12 = 1 is black.
bool blackKey(int pitch)
{
    const int pitchClass = pitch % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

} // namespace

// Pitch 127 is the top row and each pitch is one roll row high. The viewport's Y position is
// subtracted so each key lines up with its roll row.
void Workspace::PianoKeys::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF191919));
    const int row = workspace.pianoRoll->rowHeight();
    const int y0 = workspace.pianoViewport.getViewPositionY();
    const int width = getWidth();
    const Song& song = workspace.documentSession.song();
    std::int32_t scaleId = -1;
    // If effectiveScaleId throws, the scale becomes -1. That turns scale highlighting off instead
    // of breaking the paint.
    try
    {
        scaleId = effectiveScaleId(song.settings);
    }
    catch (const std::exception&)
    {
        scaleId = -1;
    }
    const bool highlight = workspace.highlightKeyToggle.getToggleState() && scaleId >= 0;
    // Folds any key, including a negative one, into 0..11. For example, key -1 gives ((-1 % 12) +
    // 12) % 12 = 11.
    const int tonic = ((song.settings.key % 12) + 12) % 12;
    g.setFont(juce::Font(9.0f));
    for (int pitch = 0; pitch <= 127; ++pitch)
    {
        // With a row height of 10 and no scroll, pitch 60 starts at 10 * 67 = 670.
        const int top = row * (127 - pitch) - y0;
        // Rows that lie wholly above or below the strip are skipped.
        if (top + row < 0 || top > getHeight())
            continue;
        const bool black = blackKey(pitch);
        const juce::Colour key = black ? juce::Colour(0xFF303237) : juce::Colour(0xFFF4F0E8);
        g.setColour(key);
        // Every key starts at x = 2. Black keys are 10 px shorter than white ones, and max keeps
        // both widths non-negative on a very narrow strip. The height of row - 1 leaves a
        // one-pixel gap between keys.
        g.fillRoundedRectangle(
            juce::Rectangle<float>(2.0f, static_cast<float>(top),
                                   static_cast<float>(std::max(width - (black ? 14 : 4), 0)),
                                   static_cast<float>(std::max(row - 1, 0))),
            1.0f);
        if (highlight && isPitchInScale(pitch, song.settings.key, scaleId))
        {
            // The tonic gets a 4 px mark and other scale notes get a 2 px mark. The mark is flush
            // with the key's right edge, which is recomputed on the next line.
            const int mark = pitch % 12 == tonic ? 4 : 2;
            const int right = 2 + std::max(width - (black ? 14 : 4), 0);
            g.setColour(legibleTextColour(role(palette::focus), key));
            g.fillRect(right - mark, top, mark, std::max(row - 1, 0));
        }
        // Only C notes are labelled. Passing 3 for middle C means pitch 60 reads "C3".
        if (pitch % 12 == 0)
        {
            g.setColour(legibleTextColour(role(palette::text), key));
            g.drawText(juce::MidiMessage::getMidiNoteName(pitch, true, true, 3),
                       juce::Rectangle<int>(3, top, std::max(width - 9, 0), row),
                       juce::Justification::centredRight, true);
        }
    }
}

// A cap's height follows its velocity: y = height - 3 - usable * velocity / 127. For example, with
// height 110 (so usable is 100), velocity 127 sits at y = 7 and velocity 0 at y = 107. Caps more
// than 8 px past either side of the lane are skipped.
void Workspace::VelocityLane::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF191919));
    g.setColour(juce::Colour(0xFF3D3B3E));
    g.drawHorizontalLine(0, 0.0f, static_cast<float>(getWidth()));
    const PianoRoll& roll = *workspace.pianoRoll;
    const MidiPattern* pattern = roll.focusedPattern();
    if (pattern == nullptr)
        return;
    const int height = getHeight();
    const float usable = static_cast<float>(std::max(height - 10, 1));
    const float x0 = static_cast<float>(workspace.pianoViewport.getViewPositionX());
    // A negative selected track index is treated as 0 before the modulo.
    const auto trackColour =
        juce::Colour(trackCapColours[static_cast<std::size_t>(std::max(workspace.selectedTrackIndex, 0)) %
                                     trackCapColours.size()]);
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
    {
        const Note& note = pattern->notes[i];
        const float x = static_cast<float>(note.start) * roll.pixelsPerTick - x0;
        if (x < -8.0f || x > static_cast<float>(getWidth()) + 8.0f)
            continue;
        const float y =
            static_cast<float>(height) - 3.0f - usable * static_cast<float>(note.velocity) / 127.0f;
        const bool selected = roll.isNoteSelected(note, i);
        // Locked notes draw in the disabled-text colour instead of the track colour.
        g.setColour(note.locked ? role(palette::disabledText) : trackColour);
        g.drawVerticalLine(static_cast<int>(x), y, static_cast<float>(height - 2));
        const float capWidth = selected ? 12.0f : 8.0f;
        g.fillRoundedRectangle(x - capWidth / 2.0f, y - 3.0f, capWidth, 6.0f, 1.5f);
        if (selected)
        {
            g.setColour(juce::Colour(0xFFE5E3DF));
            g.setFont(juce::Font(10.0f));
            // The label sits 12 px above the cap but is kept between 1 and height - 13. The inner
            // max keeps the lower bound from exceeding the upper one on a lane shorter than 14 px,
            // which std::clamp requires.
            const float textY =
                std::clamp(y - 12.0f, 1.0f, std::max(static_cast<float>(height) - 13.0f, 1.0f));
            g.drawText(juce::String(note.velocity), juce::Rectangle<float>(x + 8.0f, textY, 30.0f, 12.0f),
                       juce::Justification::centredLeft, true);
        }
    }
}

} // namespace quillvane::desktop

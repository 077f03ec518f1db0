/*
 * Draws the key strip beside the piano roll and turns presses and drags on it into note auditions
 * on the selected track. Row geometry comes from the owning Workspace's piano roll row height and
 * viewport scroll, so pitchAt and paint agree on which pitch each row shows. audition starts a
 * sound through startAudition when it is set, otherwise through the engine, and keeps the handle
 * in auditionId and the pitch in heldPitch. releaseAuditionedKey stops it by the matching route
 * and clears both. Each new audition releases the previous one first, and mouse up, hiding and
 * destruction each release too.
 */
#include "workspace/pianoroll/PianoKeys.h"

#include "workspace/pianoroll/PianoRoll.h"

#include "document/generators/MusicalScales.h"
#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <exception>

namespace quillvane::desktop
{
namespace
{

bool blackKey(int pitch)
{
    // Pitch class 0 is C, and classes 1, 3, 6, 8 and 10 are the sharps. paint calls this only with
    // pitches 0 to 127, so the remainder is never negative.
    const int pitchClass = pitch % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

} // namespace

Workspace::PianoKeys::PianoKeys(Workspace& owner)
    : workspace(owner)
{
    setName("Piano keys");
    setTooltip("Click or drag over keys to audition the selected instrument. No notes are added. Drum "
               "racks sound on their mapped pad pitches.");
}

// When stopAudition is set, the destructor leaves the handle alone and stops only engine
// auditions.
Workspace::PianoKeys::~PianoKeys()
{
    // The Workspace outlives its keys only while it closes; a held note must not ring on.
    if (auditionId != 0 && !stopAudition)
        workspace.engine.stopNoteAudition(auditionId);
}

int Workspace::PianoKeys::pitchAt(float y) const
{
    // A row height below 1 is raised to 1 so that the division below never divides by zero.
    const int row = std::max(workspace.pianoRoll->rowHeight(), 1);
    // y is in strip coordinates, and adding the vertical scroll gives the offset into the full
    // 128-row roll. Example: with row 10, scroll 300 and y 25, the offset is 325, which is row 32
    // and pitch 95.
    const int shifted = workspace.pianoViewport.getViewPositionY() + static_cast<int>(std::floor(y));
    // Pitch 127 is the top row. An offset above the content gives -1, and an offset past the
    // bottom row gives a negative pitch, so audition's range check rejects both.
    return shifted >= 0 ? 127 - shifted / row : -1;
}

void Workspace::PianoKeys::releaseAuditionedKey()
{
    // With no handle and no held pitch there is nothing to stop, and no repaint is needed.
    if (auditionId == 0 && heldPitch < 0)
        return;
    // auditionId is cleared before the stop call, so a call that re-enters this method finds
    // nothing left to release.
    const std::uint64_t handle = auditionId;
    auditionId = 0;
    // Stopping uses the same route as starting: the hook when it is set, otherwise the engine. A
    // zero handle is passed to the hook but never to the engine.
    if (stopAudition)
        stopAudition(handle);
    else if (handle != 0)
        workspace.engine.stopNoteAudition(handle);
    heldPitch = -1;
    repaint();
}

void Workspace::PianoKeys::audition(const juce::MouseEvent& event)
{
    // The key sounds only when editing is allowed, the selected track has trackKind 0, the pointer
    // is still inside the strip and the pitch is 0 to 127. Dragging off the strip therefore
    // releases the key.
    const Track* track = workspace.selectedTrack();
    const int pitch = pitchAt(event.position.y);
    const bool sounds = workspace.editingAllowed() && track != nullptr && track->trackKind == 0 &&
                        getLocalBounds().toFloat().contains(event.position) && pitch >= 0 && pitch <= 127;
    // A drag within one row arrives here again with the same pitch, and returning keeps the note
    // ringing instead of starting it again.
    if (sounds && pitch == heldPitch)
        return;
    if (sounds)
    {
        // The old key is stopped before the new one starts, so only one audition is held at a
        // time.
        releaseAuditionedKey();
        const std::string trackId = track->id;
        workspace.attempt(
            [&]
            {
                workspace.prepareTransport();
                // The velocity comes from the new-note velocity, clamped to 1 to 127: 0 becomes 1
                // and 140 becomes 127.
                const int velocity = std::clamp(workspace.newNoteVelocity, 1, 127);
                auditionId = startAudition ? startAudition(trackId, pitch, velocity)
                                           : workspace.engine.startNoteAudition(trackId, pitch, velocity);
                // heldPitch is set only after the start returns, so a start that throws leaves the
                // key unlit.
                heldPitch = pitch;
            });
    }
    else
    {
        // If the position may not sound and nothing is held, there is nothing to release or
        // repaint.
        if (auditionId == 0 && heldPitch < 0)
            return;
        releaseAuditionedKey();
    }
    repaint();
}

void Workspace::PianoKeys::mouseDown(const juce::MouseEvent& event)
{
    // A right-button press does not sound a key.
    if (!event.mods.isRightButtonDown())
        audition(event);
}

void Workspace::PianoKeys::mouseDrag(const juce::MouseEvent& event)
{
    if (!event.mods.isRightButtonDown())
        audition(event);
}

void Workspace::PianoKeys::mouseUp(const juce::MouseEvent&)
{
    // Whatever key is held is released, whichever button went up.
    releaseAuditionedKey();
}

void Workspace::PianoKeys::visibilityChanged()
{
    if (!isShowing())
        releaseAuditionedKey();
}

void Workspace::PianoKeys::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF191919));
    // Row height and scroll come from the roll, so each key lines up with its row in the grid
    // beside it.
    const int row = workspace.pianoRoll->rowHeight();
    const int y0 = workspace.pianoViewport.getViewPositionY();
    const int width = getWidth();
    const Song& song = workspace.documentSession.song();
    std::int32_t scaleId = -1;
    try
    {
        scaleId = effectiveScaleId(song.settings);
    }
    catch (const std::exception&)
    {
        // If effectiveScaleId throws, painting goes on without scale marks instead of failing.
        scaleId = -1; // an unknown scale marks nothing
    }
    const bool highlight = workspace.highlightKeyToggle.getToggleState() && scaleId >= 0;
    // The key is brought into 0 to 11 even when it is negative: -1 gives 11 and 14 gives 2.
    const int tonic = ((song.settings.key % 12) + 12) % 12;
    std::vector<int> recordingHeld;
    // Pitches held in a live recording preview are lit along with the auditioned pitch.
    if (const auto live = workspace.pianoRoll->liveRecordingPreview())
        recordingHeld = live->heldPitches;
    g.setFont(juce::Font(9.0f));
    for (int pitch = 0; pitch <= 127; ++pitch)
    {
        // Pitch 127 sits at row 0, and the result is shifted up by the scroll to give strip
        // coordinates.
        const int top = row * (127 - pitch) - y0;
        // Rows that lie wholly above or below the strip are skipped.
        if (top + row < 0 || top > getHeight())
            continue;
        const bool black = blackKey(pitch);
        const bool held = pitch == heldPitch ||
                          std::find(recordingHeld.begin(), recordingHeld.end(), pitch) != recordingHeld.end();
        const juce::Colour key = held ? opaquePaletteColour(palette::accent)
                                      : (black ? juce::Colour(0xFF303237) : juce::Colour(0xFFF4F0E8));
        // Black keys are drawn 10 pixels shorter than white keys, and both start 2 pixels in.
        const int keyWidth = std::max(width - (black ? 14 : 4), 0);
        g.setColour(key);
        // The height of row - 1 leaves a one-pixel gap between neighbouring keys.
        g.fillRoundedRectangle(juce::Rectangle<float>(2.0f, static_cast<float>(top),
                                                      static_cast<float>(keyWidth),
                                                      static_cast<float>(std::max(row - 1, 0))),
                               1.0f);
        if (highlight && isPitchInScale(pitch, song.settings.key, scaleId))
        {
            // The tonic gets a 4-pixel mark and other scale notes a 2-pixel mark, set inside the
            // key's right end.
            const int mark = pitch % 12 == tonic ? 4 : 2;
            // The key's own fill is passed as the background, so the mark colour is chosen against
            // white, black or lit keys.
            g.setColour(legibleTextColour(opaquePaletteColour(palette::focus), key));
            g.fillRect(2 + keyWidth - mark, top, mark, std::max(row - 1, 0));
        }
        // Every C is labelled, with middle C as octave 3, so pitch 60 reads C3.
        if (pitch % 12 == 0)
        {
            g.setColour(legibleTextColour(opaquePaletteColour(palette::text), key));
            g.drawText(juce::MidiMessage::getMidiNoteName(pitch, true, true, 3),
                       juce::Rectangle<int>(3, top, std::max(width - 9, 0), row),
                       juce::Justification::centredRight, true);
        }
    }
}

} // namespace quillvane::desktop

// Pattern playback: the transport plays the pattern shown in the piano roll, looped, through its
// track's instrument and the song's mixer, instead of the song.

#include "workspace/core/PatternPlaybackAssembly.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/recording/SavedPluginChanges.h"

#include "document/model/MidiPattern.h"
#include "document/patterns/PatternPlayback.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr const char* selectPatternText = "Select a MIDI pattern to audition.";

} // namespace

Song Workspace::engineSong() const
{
    if (!patternPlayback)
        return documentSession.song();
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr)
        throw std::runtime_error(selectPatternText);
    const Song& song = documentSession.song();
    checkPatternPlaybackTrack(song, selectedTrackIndex);
    // The placement the automation and the tempo are taken from: the track's first placement of
    // the pattern, or the one selected in the editors.
    std::string reference;
    if (const Track* track = selectedTrack())
        for (const auto& clip : track->midiClips)
            if (clip.patternId == pattern->id && (reference.empty() || clip.id == selectedClipId))
                reference = clip.id;
    return assemblePatternPlaybackSong(song,
                                       patternPlaybackSong(song, selectedTrackIndex, pattern->id, reference),
                                       selectedTrackIndex, *pattern, reference);
}

// Switching reloads the engine with the other song; a transport that was loaded comes back
// where the user expects it: at the pattern's start, or back where the song was left (at most
// its end, should the song have become shorter meanwhile), playing again when it played.
void Workspace::setPatternPlayback(bool on)
{
    stopTakePreview(true);
    if (!editingAllowed())
        return;
    if (on && pianoRoll->focusedPattern() == nullptr)
        throw std::runtime_error(selectPatternText);
    if (on == patternPlayback)
        return;
    requireSavedPluginChanges(engine);

    const bool wasLoaded = engine.isLoaded();
    const bool wasPlaying = engine.isPlaying();
    if (on)
        savedSongPosition = engine.positionSeconds();
    liveEngine.disable();
    engine.unload();
    patternPlayback = on;
    if (wasLoaded)
    {
        prepareTransport();
        // The song's own end, not the engine's length, which adds the effects' tails.
        const Song& song = documentSession.song();
        engine.seek(on ? 0.0 : std::min(secondsAtTick(song, arrangementEndTick(song)), savedSongPosition));
        if (wasPlaying)
            engine.play();
    }
    refresh();
}

} // namespace quillvane::desktop

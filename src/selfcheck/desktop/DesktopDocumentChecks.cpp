/*
 * Runs one desktop smoke pass over a single document: an edit that must undo and redo, a package
 * save that must read back equal, engine playback with and without a count-in, and a 24-bit WAV
 * export. The one-note song built below feeds every step, so that playback has a note to sound and
 * silence can count as a failure. Each step fails through expect with its own message, so a
 * failure names the stage that broke.
 */
#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "delivery/FileRenderSink.h"
#include "document/edits/ClipEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "instruments/BuiltinSoundStates.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/InstalledDocumentSessionServices.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Used for both engine passes and for the offline export. 30 blocks of 512 frames at 48,000 Hz is
// 15,360 frames, about 0.32 s of playback.
constexpr double renderRate = 48000.0;
constexpr int blockFrames = 512;

// "Untitled project" with the factory polysynth on its first track and one middle C quarter
// note in its first pattern.
Song oneNoteSong()
{
    Song song = makeDefaultSong("Untitled project", ProjectSettings {});
    // Guards the indexing into tracks[0] and patterns[0] below.
    expect(!song.tracks.empty() && !song.patterns.empty(), "The default song has no track or pattern.");
    song.tracks[0].instrument = makeBuiltinInstrumentState("polysynth", "");
    // Clearing the sampler leaves the polysynth as the track's only sound source.
    song.tracks[0].sampler.reset();
    Note note;
    note.start = 0;
    note.length = 960;
    note.pitch = 60;
    note.velocity = 100;
    note.locked = false;
    note.probability = 1.0f;
    note.ratchets = 1;
    // Passes the pattern's current revision and replaces its whole content with this one note.
    replacePatternContent(song, song.patterns[0].id, song.patterns[0].revision, { note }, {}, -1);
    return song;
}

} // namespace

void runDesktopDocumentChecks()
{
    DocumentSession session(std::make_shared<InstalledDocumentSessionServices>(), oneNoteSong(), std::nullopt,
                            false);
    Song copy = session.song();
    copy.title = "Windows smoke";
    // The calls are chained with &&, so each runs only if the one before it succeeded. A
    // successful redo leaves the title set to the changed value, and the save below writes that
    // state.
    expect(session.commitEdit(copy, session.captureEditContext({}, false), "") && session.undo() &&
               session.redo(),
           "Desktop undo smoke failed.");

    const quillvane_test::ScopedDirectory folder(
        quillvane_test::ScopedDirectory::makeUnique("Quillvane-smoke-", "Desktop save/open smoke failed."));
    const std::filesystem::path package = folder.path() / "Smoke.plvp";
    saveProjectPackage(session.song(), package);
    // The read-back is compared whole to the session's song, so any field that a save and reopen
    // drops or alters fails the check.
    const Song read = readProject(package);
    expect(read == session.song(), "Desktop save/open smoke failed.");

    std::vector<float> left(blockFrames);
    std::vector<float> right(blockFrames);
    {
        ArrangementEngine engine;
        engine.loadSong(read, false, renderRate);
        // With a one-bar count-in, a single block must leave the engine still counting in and the
        // arrangement position within 1 ms of the start.
        engine.playWithCountIn(1);
        engine.processDeterministic(left.data(), right.data(), blockFrames);
        expect(engine.isCountingIn() && engine.positionSeconds() <= 0.001,
               "MIDI count-in did not hold the arrangement start.");

        // Playback restarts from the beginning without a count-in. Only the left channel is
        // summed, as absolute sample values over 30 blocks.
        engine.stopAndRewind();
        engine.play();
        double sum = 0.0;
        for (int block = 0; block < 30; ++block)
        {
            engine.processDeterministic(left.data(), right.data(), blockFrames);
            for (const float sample : left)
                sum += std::fabs(sample);
        }
        expect(sum > 0.01, "Desktop playback was silent.");
    }

    const std::filesystem::path mix = folder.path() / "Mix.wav";
    {
        // The sink lives in its own scope, so it is destroyed before the file size is read.
        const std::unique_ptr<AudioRenderSink> sink = createWavRenderSink(mix, WavEncoding::pcm24);
        ArrangementEngine::renderOfflineTo(read, *sink, renderRate, AudioRenderControl {});
    }
    std::error_code error;
    // The error_code overload reports a missing file through error rather than by throwing. The
    // file must then be at least 1000 bytes.
    const auto size = std::filesystem::file_size(mix, error);
    expect(!error && size >= 1000, "Desktop audio export failed.");
}

} // namespace quillvane::desktop

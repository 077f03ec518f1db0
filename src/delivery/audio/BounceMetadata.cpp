/*
 * Writes the two metadata files of a stem bounce folder. bounceText turns a MidiBouncePlan into a
 * fixed-format text record, with formatText supplying the format line, and writeTextFile stores
 * it. writeBounceMetadata first writes the song manifest through the MIDI export code and widens
 * its mode, then writes Bounce.txt. Every failure in this file throws the same runtime_error.
 */
#include "delivery/audio/BounceMetadata.h"

#include "delivery/bounce/BouncePlan.h"
#include "delivery/midi/MidiExportFiles.h"
#include "platform/FileDescriptors.h"
#include "platform/NewFileMode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillvane
{

namespace
{

[[noreturn]] void failMetadata()
{
    throw std::runtime_error("Could not write bounce metadata.");
}

std::string formatText(const MidiBouncePlan& plan)
{
    // fileFormat 2 is MP3, 1 is AIFF and any other value is WAV, and every encoding but float32 is
    // reported as 24-bit PCM. So fileFormat 1 with float32 gives "32-bit float AIFF".
    if (plan.fileFormat == 2)
        return "MP3 " + std::to_string(plan.mp3BitrateKbps) + " kbps CBR (lossy, gapless timing metadata)";
    std::string text = plan.encoding == WavEncoding::float32 ? "32-bit float" : "24-bit PCM";
    return text + (plan.fileFormat == 1 ? " AIFF" : " WAV");
}

std::string bounceText(const MidiBouncePlan& plan)
{
    std::ostringstream out;
    // The classic locale keeps numbers free of digit grouping and local decimal marks.
    out.imbue(std::locale::classic());
    out << "Quillvane audio bounce\n"
        << "All audio files begin at the same source position and contain the same number of frames.\n"
        << "Source start tick: " << plan.startTick << '\n'
        << "Source end tick: " << plan.endTick << '\n'
        << "Sample rate: " << plan.sampleRate << '\n'
        << "Frames per file: " << plan.totalFrames << '\n'
        << "Tail seconds: " << plan.tailSeconds << '\n'
        << "Format: stereo " << formatText(plan) << '\n'
        << "Processing: " << (plan.includeSourceEffects ? "wet" : "dry") << '\n'
        << "Shared returns: " << (plan.includeSharedReturns ? 1 : 0) << '\n'
        << "Sidechain detectors: " << (plan.keepSidechainDetectors ? 1 : 0) << '\n'
        << "Honor source Mute/Solo: " << (plan.honorMuteSolo ? 1 : 0) << '\n'
        << "Include Master inserts and automation: " << (plan.includeMasterProcessing ? 1 : 0) << '\n'
        << "Bus captures: post-fader, before downstream routing/master; upstream returns are retained.\n";

    const MidiBounceSelection& selection = plan.selection;
    // Capture counts appear only when the selection names clips or notes.
    if (!selection.midiClips.empty() || !selection.audioClips.empty() || selection.notes.has_value())
        out << "Captured MIDI clips: " << selection.midiClips.size() << '\n'
            << "Captured audio clips: " << selection.audioClips.size() << '\n'
            << "Captured source notes: " << (selection.notes ? selection.notes->noteIndices.size() : 0)
            << '\n';
    // A missing arrangementStartTick falls back to startTick.
    if (plan.arrangementSong)
        out << "Clock: source-local pattern\n"
            << "Reference arrangement origin: " << plan.placementOriginTick << '\n'
            << "Mapped project insertion tick: " << plan.arrangementStartTick.value_or(plan.startTick)
            << '\n';

    // One block per stem lists its track ids, then its routing node ids.
    for (const MidiBounceStem& stem : plan.stems)
    {
        out << "Stem: " << stem.name << '\n';
        for (const std::string& id : stem.trackIds)
            out << "  Track: " << id << '\n';
        for (const std::string& id : stem.nodeIds)
            out << "  Routing node: " << id << '\n';
    }
    return std::move(out).str();
}

void writeTextFile(const std::filesystem::path& path, const std::string& text)
{
    using platform::OpenFlag;
    // noFollow keeps a link at the path from being followed, and truncate replaces an older
    // Bounce.txt.
    const int descriptor = platform::openRegularFile(
        path, OpenFlag::writeOnly | OpenFlag::create | OpenFlag::truncate | OpenFlag::noFollow,
        platform::newUserFileMode());
    if (descriptor < 0)
        failMetadata();
    // fchmod sets the mode even on an existing file, since open applies its mode only on creation.
    const bool written = platform::writeFully(descriptor, text.data(), text.size()) == 0 &&
                         ::fchmod(descriptor, platform::newUserFileMode()) == 0;
    // The descriptor is closed before any failure is reported, so it never leaks.
    if (::close(descriptor) != 0 || !written)
        failMetadata();
}

} // namespace

void writeBounceMetadata(const MidiBouncePlan& plan, const std::filesystem::path& folder)
{
    const std::filesystem::path manifest = folder / "source-arrangement.json";
    // If the manifest throws, Bounce.txt is not written.
    writeSongManifestFile(*plan.song, manifest);
    // The manifest writer keeps its files private; published stems are the user's ordinary files.
    if (::chmod(manifest.c_str(), platform::newUserFileMode()) != 0)
        failMetadata();
    writeTextFile(folder / "Bounce.txt", bounceText(plan));
}

} // namespace quillvane

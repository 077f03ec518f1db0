/*
 * Writes MIDI exports to disk: a single MIDI file with a companion JSON manifest, a folder of
 * per-track stems plus an arrangement manifest, or the song manifest alone. Each MIDI entry point
 * validates the Song, then normalizes and checks the selection through the selection and
 * export-note checks. It builds every byte in memory and compares sizes with midiExportByteLimit
 * before it writes, and each file goes through an atomic write helper. The stems export reuses the
 * single-file export once per MIDI track, so each stem runs the full set of checks again.
 */
#include "delivery/midi/MidiExportFiles.h"

#include "delivery/midi/MidiExportNotes.h"
#include "delivery/midi/MidiManifest.h"
#include "delivery/midi/StandardMidiFileWriter.h"
#include "project/packages/WholeFileIo.h"
#include "project/serialization/ProjectSongValidation.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

// Every refusal in this file that is not about the file name goes through here as a
// std::runtime_error carrying the user's sentence.
void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

// The export checks every MIDI export runs on a normalized selection before building anything.
void requireExportable(const Song& song, MidiExportSelection& selection)
{
    // Normalizing first resolves a negative to tick to the arrangement end, and the two checks
    // after it read the resolved range. The caller's selection is overwritten so the build steps
    // see the same one.
    selection = normalizeMidiExportSelection(song, selection);
    requireMidiExportableTracks(song, selection);
    requireNoNestedSamePitchNotes(song, selection);
}

MidiExportSelection wholeSongSelection()
{
    // Default members: all tracks (-1), from tick 0 to the arrangement end (negative to tick), no
    // rebase.
    return MidiExportSelection {};
}

} // namespace

bool hasJsonExtension(const std::filesystem::path& path)
{
    std::string extension = path.filename().extension().string();
    // Only ASCII A–Z are lowered (by adding 32), so "song.JSON" matches while every other byte
    // stays as it is.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return extension == ".json";
}

std::filesystem::path companionManifestPath(const std::filesystem::path& path)
{
    std::filesystem::path companion = path;
    companion.replace_extension(".json");
    return companion;
}

std::string stemFileName(std::int32_t trackIndex, std::string_view trackName)
{
    // The one-based number is computed in 64 bits so that index INT32_MAX does not overflow, then
    // padded to two digits: index 0 gives "01", index 99 gives "100".
    std::string number = std::to_string(static_cast<std::int64_t>(trackIndex) + 1);
    if (number.size() < 2)
        number.insert(0, "0");
    std::string name;
    for (const char character : trackName)
    {
        // The cap is checked before each append, so the name never passes 80 bytes.
        if (name.size() >= 80)
            break;
        const auto byte = static_cast<unsigned char>(character);
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '-';
        // Bytes outside ASCII letters, digits and '-' become one '_' per run: "Lead Synth #2"
        // gives "Lead_Synth_2" because '#' follows the space's '_'. Each byte of a multi-byte
        // UTF-8 character counts as one such byte.
        if (kept)
            name += character;
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    // Only an empty track name leaves this empty, since every input byte appends something until
    // the cap.
    if (name.empty())
        name = "Part";
    return number + "_" + name + ".mid";
}

void writeMidiFileExport(const Song& song, const std::filesystem::path& path, MidiExportSelection selection)
{
    // A .json target would coincide with its own companion manifest path, so it is refused before
    // any other work.
    if (hasJsonExtension(path))
        throw std::invalid_argument("Use a .mid or .midi file name, not .json.");
    validateProjectSong(song, true, true);
    requireExportable(song, selection);
    const MidiBytes bytes = buildStandardMidiFile(song, selection);
    const std::filesystem::path companion = companionManifestPath(path);
    const std::string text = buildMidiManifest(song, selection);
    // Both sizes are checked before either write, so a refusal here leaves the disk untouched.
    if (bytes.size() > midiExportByteLimit || text.size() > midiExportByteLimit)
        refuse("MIDI or companion manifest exceeds the 64 MiB safety limit.");
    writeBytesAtomically(path, bytes);
    writeFileAtomically(companion, text, midiExportByteLimit);
}

void writeMidiStemsExport(const Song& song, const std::filesystem::path& folder)
{
    if (folder.empty() || folder.native().find('\0') != std::string::npos)
        refuse("Choose a stems folder without NUL bytes in its path.");
    validateProjectSong(song, true, true);
    MidiExportSelection whole = wholeSongSelection();
    requireExportable(song, whole);

    std::error_code error;
    // A missing folder reports not_found and may also set the error code, so the error only counts
    // when the type is anything else.
    const auto status = std::filesystem::status(folder, error);
    if (error && status.type() != std::filesystem::file_type::not_found)
        refuse("Cannot inspect stems folder: " + error.message());
    if (status.type() != std::filesystem::file_type::not_found)
    {
        if (status.type() != std::filesystem::file_type::directory)
            refuse("Choose a folder for MIDI stems, not an existing file.");
        const bool empty = std::filesystem::is_empty(folder, error);
        if (error)
            refuse("Cannot inspect stems folder contents: " + error.message());
        if (!empty)
            refuse("Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    }
    // The manifest is built and size-checked before the folder is created, so this refusal leaves
    // no new folder behind.
    MidiExportSelection manifestSelection = wholeSongSelection();
    const std::string arrangement = buildMidiManifest(song, manifestSelection);
    if (arrangement.size() > midiExportByteLimit)
        refuse("The stem arrangement manifest exceeds the 64 MiB safety limit.");

    std::filesystem::create_directories(folder, error);
    if (error)
        refuse("Cannot create stems folder: " + error.message());
    // Audio tracks are skipped, and stem numbers keep the track's position in the Song: with an
    // audio track at index 0, the first stem is "02_...".
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
    {
        const Track& track = song.tracks[index];
        if (!isMidiTrack(track))
            continue;
        MidiExportSelection selection;
        selection.trackIndex = static_cast<std::int32_t>(index);
        // Each stem goes through the full single-file export, which also writes its companion
        // manifest beside it (for example "01_Bass.json"). The numeric prefix keeps those names
        // apart from "arrangement.json".
        writeMidiFileExport(song, folder / stemFileName(selection.trackIndex, track.name), selection);
    }
    // Written last, after every stem.
    writeFileAtomically(folder / "arrangement.json", arrangement, midiExportByteLimit);
}

void writeSongManifestFile(const Song& song, const std::filesystem::path& path)
{
    // Unlike the MIDI exports, this runs none of the selection or note checks, and it passes
    // different validation flags.
    validateProjectSong(song, false, false);
    MidiExportSelection whole = wholeSongSelection();
    const std::string text = buildMidiManifest(song, whole);
    writeFileAtomically(path, text, midiExportByteLimit);
}

} // namespace quillvane

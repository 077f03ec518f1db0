/*
 * Turns chosen files into project content in two stages. First, prepareImportFile parses a MIDI
 * file, or decodes an audio file and detects its tempo, polling an optional cancel flag and
 * tagging the item with a fresh id prefix; importReviewText summarises the prepared items. Then
 * addImportedFiles copies the song, may adopt one MIDI file's timing, and inserts each file: MIDI
 * through insertImportedMidi, audio on one new track per file. It validates the copy and only then
 * replaces the song, so a refusal or cancel leaves the song untouched. Tempos detected for new
 * audio clips are returned for mergeImportTempos.
 */
#include "workspace/files/FileImport.h"

#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioTrackEdits.h"
#include "audio/import/AudioFileImport.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "delivery/midi/MidiImport.h"
#include "document/edits/LockedSectionSpans.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/time/MusicalTime.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Caps apply to the whole song after import and count the notes and controllers already in it.
constexpr std::size_t maxImportedNotes = 200'000;
constexpr std::size_t maxImportedControllers = 400'000;
// mergeImportTempos empties the remembered map rather than exceed this many entries.
constexpr std::size_t maxRememberedTempos = 512;
// Zero-based MIDI channel 9, the General MIDI drum channel; it is never handed to a melodic
// imported track.
constexpr std::int32_t drumChannel = 9;

[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

std::filesystem::path pathOf(const juce::String& path)
{
    // Goes through char8_t so std::filesystem keeps the path's bytes as UTF-8, including non-ASCII
    // names.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.toRawUTF8())));
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Adds the audio of one file on a track of its own at `tick`.
void addImportedAudio(Song& song, const PreparedImport& file, std::int64_t tick, ImportedTracks& added)
{
    // Checked before the track is added, since each audio file takes a track of its own.
    if (song.tracks.size() >= static_cast<std::size_t>(maxImportTracks))
        fail("This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");
    // This also rules out the division by a zero sample rate below.
    if (file.asset == nullptr || file.asset->sampleRate == 0)
        fail("The imported audio has no decoded source.");
    // Times are mapped through the song's current tempo map. For example, 96,000 frames at 48,000
    // Hz last 2 s, so the clip ends 2 s after the time of tick. That end must be finite and not
    // past the time of maxArrangementTicks.
    const auto map =
        buildTempoTimeline(song.tempos, song.settings.tempo, song.tempoMode, maxArrangementTicks);
    const double duration =
        static_cast<double>(file.asset->frameCount()) / static_cast<double>(file.asset->sampleRate);
    const double end = map.secondsAtTick(static_cast<double>(tick)) + duration;
    if (!std::isfinite(end) || end > map.secondsAtTick(static_cast<double>(maxArrangementTicks)))
        fail("The imported audio extends beyond the arrangement limit.");
    // Rounded up so the arrangement covers the clip's final partial tick.
    song.extendArrangementTo(static_cast<std::int64_t>(std::ceil(map.tickAtSeconds(end))));

    const int trackIndex = addAudioTrack(song, file.file.getFileNameWithoutExtension().toStdString());
    const std::string clipId = addAudioClip(song, trackIndex, file.asset, tick, 0, file.asset->frameCount());
    const Track& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    // Only the first added track and clip are recorded.
    if (added.firstTrackId.empty())
    {
        added.firstTrackId = track.id;
        added.firstClipId = clipId;
    }
    // The detected tempo is stored under the key of the clip just added, which is the new track's
    // only clip.
    if (!track.audioClips.empty())
        added.tempos[importTempoKey(track.audioClips.back())] =
            std::make_shared<const AudioImportTempo>(file.tempo);
}

} // namespace

bool isMidiImportFile(const juce::File& file)
{
    return file.hasFileExtension("mid;midi");
}

std::string newImportIdPrefix()
{
    return "import-" + juce::Uuid().toString().toStdString();
}

PreparedImport prepareImportFile(const juce::String& path, const std::atomic<bool>* cancel)
{
    PreparedImport item;
    item.file = juce::File(path);
    // Each prepared file gets its own id prefix; its imported tracks, clips and lanes are named
    // from it.
    item.idPrefix = newImportIdPrefix();
    try
    {
        const auto where = pathOf(path);
        if (isMidiImportFile(item.file))
        {
            item.midi = importMidiFile(where);
        }
        else
        {
            // The cancel flag may be null; the decoder polls it through this callback.
            item.asset =
                importAudioAsset(where, [cancel] { return cancel != nullptr && cancel->load(); }, {});
            item.tempo = detectImportTempo(where, item.asset, cancel);
        }
    }
    catch (const std::exception& failure)
    {
        // Any failure is re-thrown with the file's name in front, so a multi-file import says
        // which file failed.
        throw std::runtime_error(item.file.getFileName().toStdString() + ": " + failure.what());
    }
    return item;
}

std::string midiImportSummary(const ImportedMidi& midi)
{
    std::string text = std::to_string(midi.tracks.size()) + " MIDI track(s)";
    // Only the first tempo and meter point are spelled out, each followed by its event count.
    if (!midi.tempoPoints.empty())
        text += "; " + formatBpm(midi.tempoPoints.front().bpm) + " BPM, " +
                std::to_string(midi.tempoPoints.size()) + " tempo event(s)";
    if (!midi.meterPoints.empty())
        text += "; " + std::to_string(midi.meterPoints.front().numerator) + "/" +
                std::to_string(midi.meterPoints.front().denominator) + ", " +
                std::to_string(midi.meterPoints.size()) + " meter event(s)";
    return text;
}

std::string importReviewText(const std::vector<PreparedImport>& files)
{
    std::string text;
    for (const auto& item : files)
    {
        text += item.file.getFileName().toStdString() + "\n  ";
        if (!item.midi.has_value())
        {
            // Audio entries show only their detected tempo text.
            text += item.tempo.text + "\n";
            continue;
        }
        text += midiImportSummary(*item.midi) + "\n";
        // The two remarks every import makes say nothing about this file.
        for (const auto& message : item.midi->messages)
            if (!startsWith(message, "Imported tracks and notes are locked") &&
                !startsWith(message, "MIDI port/channel combinations are imported"))
                text += "  " + message + "\n";
    }
    return text;
}

InsertedMidi insertImportedMidi(Song& song, const ImportedMidi& midi, std::int64_t tick,
                                const std::string& idPrefix)
{
    if (idPrefix.empty())
        fail("MIDI import requires a new identity.");
    if (midi.tracks.empty())
        fail("No MIDI performance was found.");
    // Comparing endTick with max − tick keeps tick + endTick from overflowing. A file must be at
    // least one tick long.
    if (tick < 0 || tick > maxArrangementTicks || midi.endTick < 1 ||
        midi.endTick > maxArrangementTicks - tick)
        fail("This MIDI file extends beyond the supported arrangement length.");
    // Both the file alone and the song plus the file must fit within the 64-track limit.
    if (midi.tracks.size() > static_cast<std::size_t>(maxImportTracks) ||
        song.tracks.size() + midi.tracks.size() > static_cast<std::size_t>(maxImportTracks))
        fail("This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");

    // Edits go to a copy; song is assigned only after validation at the end, so a throw changes
    // nothing.
    Song w = song;
    w.extendArrangementTo(tick + midi.endTick);
    // The extended song's length is measured in seconds under its current tempo.
    const double seconds = secondsAtTick(w, arrangementEndTick(w));
    if (!std::isfinite(seconds) || seconds > maxSongSeconds)
        fail("This MIDI import would extend the song beyond two hours at its current tempo.");

    // Channels already taken: the drum channel, plus each existing track's channel except tracks
    // of kind 1.
    std::set<std::int32_t> usedChannels { drumChannel };
    // The running totals start with the song's own notes and controllers, so the caps apply to the
    // result.
    std::size_t notes = 0;
    std::size_t controllers = 0;
    for (const auto& track : w.tracks)
    {
        if (track.trackKind != 1)
            usedChannels.insert(track.midiChannel);
        notes += track.notes.size();
        controllers += track.controllers.size();
    }

    const LockedSectionSpans locked(w);
    InsertedMidi result;
    std::map<std::string, std::string> newIds; // file track id -> new id
    std::vector<Track> added;
    added.reserve(midi.tracks.size());
    for (const auto& source : midi.tracks)
    {
        // k is the index among the added tracks; ids become prefix-track-k and prefix-clip-k.
        const std::string k = std::to_string(added.size());
        const auto length = midi.trackEndTicks.find(source.id);
        // Each file track needs a unique, non-empty id, no clips and a kind other than 1. It also
        // needs an entry in the file's end-tick table between 1 and the file's end.
        if (source.id.empty() || newIds.contains(source.id) || source.trackKind == 1 ||
            !source.midiClips.empty() || !source.audioClips.empty() || length == midi.trackEndTicks.end() ||
            length->second < 1 || length->second > midi.endTick)
            fail("The MIDI file has an invalid track identity or source duration.");
        const std::int64_t sourceLength = length->second;
        notes += source.notes.size();
        controllers += source.controllers.size();
        if (notes > maxImportedNotes || controllers > maxImportedControllers)
            fail("This import exceeds the playback limit of 200,000 notes or 400,000 controller events.");

        Track track = source;
        track.id = idPrefix + "-track-" + k;
        newIds.emplace(source.id, track.id);
        const std::string clipRef = idPrefix + "-clip-" + k;
        track.phrases.clear();
        // One phrase covers the track's source window, placed at tick.
        track.phrases.push_back(Phrase { tick, sourceLength, track.name, clipRef });

        if (track.midiChannel < 0 || track.midiChannel > 15)
            fail("The imported track has an invalid MIDI channel.");
        // A melodic track moves to the lowest unused channel. With 0 and 1 taken and 9 reserved,
        // the first gets 2 and the next 3. If all 16 are used, it keeps its file channel. A
        // drum-channel track stays on 9.
        if (track.midiChannel != drumChannel)
        {
            for (std::int32_t channel = 0; channel <= 15; ++channel)
                if (!usedChannels.contains(channel))
                {
                    track.midiChannel = channel;
                    break;
                }
        }
        usedChannels.insert(track.midiChannel);

        for (auto& note : track.notes.mutableVector())
        {
            // A note must start in [0, sourceLength) and end inside that window. It is then
            // unlocked, shifted to tick, tagged with the clip ref and checked against locked
            // sections at its new place.
            if (note.start < 0 || note.start >= sourceLength || note.length < 1 ||
                note.length > sourceLength - note.start)
                fail("An imported MIDI note extends outside its source window.");
            note.locked = false;
            note.start += tick;
            note.regionId = clipRef;
            if (locked.touches(note.start, note.length))
                fail("Imported notes overlap a locked section. Unlock it or choose another position.");
        }
        for (auto& event : track.controllers.mutableVector())
        {
            // A controller may sit exactly at sourceLength, unlike a note start, and is checked as
            // a one-tick span.
            if (event.tick < 0 || event.tick > sourceLength)
                fail("An imported controller extends outside its source window.");
            event.tick += tick;
            event.regionId = clipRef;
            if (locked.touches(event.tick, 1))
                fail("Imported controllers overlap a locked section. Unlock it or choose another position.");
        }
        result.trackIds.push_back(track.id);
        added.push_back(std::move(track));
    }

    for (std::size_t j = 0; j < midi.pitchBendLanes.size(); ++j)
    {
        AutomationLane lane = midi.pitchBendLanes[j];
        // Pitch-bend lanes follow their file track's new id; a lane aimed at no file track refuses
        // the import. Lane and point ids are rebuilt from the prefix.
        const auto target = newIds.find(lane.targetId);
        if (target == newIds.end())
            fail("Imported automation has no matching MIDI track.");
        lane.targetId = target->second;
        lane.id = idPrefix + "-automation-" + std::to_string(j);
        for (std::size_t m = 0; m < lane.points.size(); ++m)
        {
            auto& point = lane.points[m];
            if (point.tick < 0 || point.tick > midi.endTick)
                fail("Imported automation extends outside the MIDI file.");
            point.tick += tick;
            point.id = lane.id + "-point-" + std::to_string(m);
            if (locked.touches(point.tick, 1))
                fail("Imported automation overlaps a locked section.");
        }
        w.automationLanes.push_back(std::move(lane));
    }

    // Only the new tracks are converted: a scratch song holds them with what the conversion reads.
    Song scratch;
    // Only what the conversion reads is copied from the working song. existingPatterns records the
    // song's own pattern ids so the meter step below changes only new patterns.
    scratch.tracks.clear();
    scratch.settings = w.settings;
    scratch.meters = w.meters;
    scratch.explicitEndTick = w.explicitEndTick;
    scratch.arrangementBars = w.arrangementBars;
    scratch.patterns = w.patterns;
    scratch.tracks = std::move(added);
    std::unordered_set<std::string> existingPatterns;
    for (const auto& pattern : w.patterns)
        existingPatterns.insert(pattern.id);
    // No reference into the new tracks' lists is held any more: copies may share them.
    sealSharedLists(scratch);
    convertAllTracksToPatterns(scratch);

    // The file's meters (4/4 from its start unless it says otherwise) replace the song's in the
    // patterns made from it.
    if (!midi.meterPoints.empty())
        for (auto& pattern : scratch.patterns)
        {
            // Existing patterns keep their meters. A new pattern gets the file's meter points that
            // start before its length.
            if (existingPatterns.contains(pattern.id))
                continue;
            std::vector<MeterPoint> meters;
            for (const auto& meter : midi.meterPoints)
                if (meter.tick < pattern.length)
                    meters.push_back(meter);
            pattern.meters = std::move(meters);
        }
    // Converted tracks move into the copy, and each of their MIDI clip ids is reported in order.
    for (auto& track : scratch.tracks)
    {
        for (const auto& clip : track.midiClips)
            result.clipIds.push_back(clip.id);
        w.tracks.push_back(std::move(track));
    }
    // The scratch patterns began as the song's own and gained the new ones, so they replace the
    // list whole.
    w.patterns = std::move(scratch.patterns);
    sealSharedLists(w);

    // The whole song must pass serialization validation before it replaces the original.
    validateProjectSerialization(w);
    song = std::move(w);
    return result;
}

void refitFixedAudioClips(Song& song)
{
    const auto map =
        buildTempoTimeline(song.tempos, song.settings.tempo, song.tempoMode, maxArrangementTicks);
    const double limit = map.secondsAtTick(static_cast<double>(maxArrangementTicks));
    std::int64_t reach = arrangementEndTick(song);
    for (auto& track : song.tracks)
    {
        if (track.audioClips.empty())
            continue;
        for (auto& clip : track.audioClips.mutableVector())
        {
            // Tempo-following clips are skipped here. A clip with an audioTiming in seconds is
            // moved to the tick at that time under the current map; any other clip keeps its tick.
            // Each clip's end in seconds must be finite and within the limit, and the arrangement
            // is extended to the furthest end tick.
            if (clip.tempoFollow.has_value())
                continue;
            double start = 0.0;
            if (clip.audioTiming.has_value())
            {
                start = *clip.audioTiming;
                if (!std::isfinite(start) || start > limit)
                    fail("The imported audio extends beyond the arrangement limit.");
                clip.start = std::llround(map.tickAtSeconds(start));
            }
            else
            {
                start = map.secondsAtTick(static_cast<double>(clip.start));
            }
            const double end = start + audioClipDurationSeconds(clip);
            if (!std::isfinite(end) || end > limit)
                fail("The imported audio extends beyond the arrangement limit.");
            reach = std::max(reach, static_cast<std::int64_t>(std::ceil(map.tickAtSeconds(end))));
        }
    }
    song.extendArrangementTo(reach);
}

ImportedTracks addImportedFiles(Song& song, const std::vector<PreparedImport>& files, std::int64_t tick,
                                int timingSource, const std::function<bool()>& cancelled)
{
    const auto checkCancel = [&]
    {
        if (cancelled && cancelled())
            fail("Import cancelled.");
    };
    // Cancel is checked before the work, between files and before the commit. A cancel throws
    // "Import cancelled." and leaves the song unchanged.
    checkCancel();
    Song working = song;
    // timingSource picks one prepared file whose tempo and meter timing the song adopts. A
    // negative or out-of-range index, or an audio file, adopts nothing. The new timing can move
    // fixed and tempo-following audio, so both are refitted before any file is inserted.
    if (timingSource >= 0 && static_cast<std::size_t>(timingSource) < files.size() &&
        files[static_cast<std::size_t>(timingSource)].midi.has_value())
    {
        const auto& midi = *files[static_cast<std::size_t>(timingSource)].midi;
        // Messages from the timing step are collected here and not passed on.
        std::vector<std::string> unshown;
        applyImportedMidiTiming(working, midi, tick, unshown);
        working.extendArrangementTo(tick + midi.endTick);
        refitFixedAudioClips(working);
        if (tempoAudioClipsNeedRefresh(working))
            refreshTempoAudioClips(working, [&] { return cancelled && cancelled(); });
    }

    ImportedTracks added;
    for (const auto& item : files)
    {
        checkCancel();
        if (item.midi.has_value())
        {
            const auto inserted = insertImportedMidi(working, *item.midi, tick, item.idPrefix);
            // The first file that adds a track supplies the first track and clip ids; audio files
            // do the same inside addImportedAudio.
            if (added.firstTrackId.empty() && !inserted.trackIds.empty())
            {
                added.firstTrackId = inserted.trackIds.front();
                if (!inserted.clipIds.empty())
                    added.firstClipId = inserted.clipIds.front();
            }
        }
        else
        {
            addImportedAudio(working, item, tick, added);
        }
    }
    checkCancel();
    sealSharedLists(working);
    validateProjectSerialization(working);
    song = std::move(working);
    return added;
}

void mergeImportTempos(ImportTempoMap& remembered, const ImportTempoMap& imported)
{
    // Instead of evicting single entries, the map is emptied when the combined size would pass
    // 512. emplace keeps an existing entry when a key repeats.
    if (remembered.size() + imported.size() > maxRememberedTempos)
        remembered.clear();
    for (const auto& [key, tempo] : imported)
        remembered.emplace(key, tempo);
}

std::int64_t importTickAtPlayhead(double tick, std::int64_t grid)
{
    // Snaps to the nearest grid step, with a grid below 2 meaning single ticks. For example, tick
    // 250 on grid 240 gives 240, and 110 gives 0. Zero, negative or NaN results give 0, and the
    // result never exceeds maxArrangementTicks.
    const double step = static_cast<double>(grid < 2 ? 1 : grid);
    const double snapped = std::round(tick / step) * step;
    if (!(snapped > 0.0))
        return 0;
    return static_cast<std::int64_t>(std::min(snapped, static_cast<double>(maxArrangementTicks)));
}

} // namespace quillvane::desktop

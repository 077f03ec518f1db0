// Committed snapshots are read on other threads while the message thread keeps committing edits
// of copies that share their lists. Also built under ThreadSanitizer (see CMakeLists.txt), where
// any write to a buffer a reader can see is reported.
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/session/DocumentSession.h"
#include "document/session/DocumentSessionServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Accepts every song: each check is a no-op, and any request for template content throws through
// noTemplates, so a session that reaches one fails the test loudly instead of getting an empty
// preset.
class AcceptingRules final : public SongRules
{
public:
    void validateProjectSerialization(const Song&) const override {}
    void validateAudioClips(const Song&) const override {}
    void validateSongSamplers(const Song&) const override {}
    [[nodiscard]] SamplerState starterDrumKit() const override { return {}; }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override {}
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip&) const override { return 0.0; }
    void validateTempoFollowTiming(const AudioClipTempoFollow&) const override {}
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    // Being [[noreturn]] lets the overrides that return a value end without a return statement.
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The snapshot stress test builds no template songs.");
    }
};

// The songs here have no recordings, so the session never asks.
class NoRecordings final : public DocumentSessionServices
{
public:
    // Each recording query throws, so the test fails if the session consults recording services
    // for these songs.
    void validateRecordingState(const RecordingState&) const override { unused(); }
    void validateRecordingStateForSong(const RecordingState&, const Song&,
                                       const RecordingCapsuleSongs&) const override
    {
        unused();
    }
    [[nodiscard]] std::string_view midiCapsuleDigest(const RecordingMidiCapsule&) const override { unused(); }
    [[nodiscard]] std::shared_ptr<const Song> midiCapsuleSong(const RecordingMidiCapsule&) const override
    {
        unused();
    }
    [[nodiscard]] std::uint64_t midiCapsuleFootprint(const RecordingMidiCapsule&) const override { unused(); }

private:
    [[noreturn]] static void unused() { throw std::logic_error("no recordings here"); }
};

// Note ids repeat in every track ("note-0" appears once per track), while track ids are distinct;
// notes sit 240 ticks apart and keep their default velocity.
Song songOfTracks(int tracks, int notes)
{
    Song song;
    for (int t = 0; t < tracks; ++t)
    {
        Track track;
        track.id = "track-" + std::to_string(t);
        for (int n = 0; n < notes; ++n)
        {
            Note note;
            note.start = n * 240;
            note.id = "note-" + std::to_string(n);
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// A cheap fingerprint of the song: changing one note's velocity changes the sum.
std::int64_t velocitySum(const Song& song)
{
    std::int64_t sum = 0;
    for (const auto& track : song.tracks)
        for (const auto& note : track.notes)
            sum += note.velocity;
    return sum;
}

TEST(SnapshotReaders, FourThreadsReadCommittedSnapshotsWhileEditsAreCommitted)
{
    // The previous rules are kept so they can be put back at the end, after the readers have
    // joined.
    const auto previousRules = installSongRules(std::make_shared<AcceptingRules>());
    DocumentSession session(std::make_shared<NoRecordings>(), songOfTracks(8, 200), std::nullopt, false);

    // Guards only the published pointer; readers copy the shared_ptr under it and read the song
    // after releasing it.
    std::mutex slot;
    // Readers start from the session's initial snapshot, so they have one to read before the first
    // commit.
    std::shared_ptr<const Song> published = session.captureEditContext({}, true).snapshot;
    std::atomic<bool> done { false };
    std::atomic<int> mismatches { 0 };
    // Counted only to prove the readers ran at least once before the writer finished.
    std::atomic<std::int64_t> reads { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back(
            [&, r]
            {
                std::int64_t round = 0;
                // Readers stop only when the writer sets done, so each runs for the whole edit
                // loop.
                while (!done.load())
                {
                    std::shared_ptr<const Song> snapshot;
                    {
                        const std::lock_guard lock(slot);
                        snapshot = published;
                    }
                    // A snapshot never changes, also not when a copy of it is changed here
                    // while the writer copies and changes the same lists.
                    const auto before = velocitySum(*snapshot);
                    Song copy = *snapshot;
                    // (r + round) % 8 spreads each reader's writes over all eight tracks; reader 2
                    // in round 7 writes track 1.
                    copy.tracks[static_cast<std::size_t>((r + round) % 8)].notes[0].velocity = 1;
                    // Two failures: the snapshot's sum moved (the copy's write reached a list the
                    // snapshot shares), or the copy's sum did not (the write was lost); this
                    // relies on note 0 never holding 1 in a published song, since the writer
                    // stores only 100 or 101 and reader copies are never committed.
                    if (velocitySum(*snapshot) != before || velocitySum(copy) == before)
                        ++mismatches;
                    ++round;
                    ++reads;
                }
            });

    // Step 203 edits track 3, note 3; with 1,000 steps each note 0 to 199 of its track is visited
    // about five times.
    for (int step = 0; step < 1'000; ++step)
    {
        Song edited = session.song();
        auto& note =
            edited.tracks[static_cast<std::size_t>(step % 8)].notes[static_cast<std::size_t>(step % 200)];
        // Each edit changes the note: the first visit sets 100 and later visits alternate between
        // 100 and 101.
        note.velocity = note.velocity == 100 ? 101 : 100;
        // A refused commit counts as a mismatch, since every edit here is a real change.
        if (!session.commitEdit(std::move(edited), session.captureEditContext({}, true), "Edit note"))
            ++mismatches;
        const std::lock_guard lock(slot);
        // Published under the lock, after the commit, so readers only ever see committed
        // snapshots.
        published = session.captureEditContext({}, true).snapshot;
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    // Restored before the checks so later tests see the rules that were installed before this one.
    installSongRules(previousRules);

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

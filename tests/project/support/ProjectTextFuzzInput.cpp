#include "project/support/ProjectTextFuzzInput.h"

#include "project/serialization/ProjectText.h"
#include "project/support/ProjectTextTestSupport.h"
#include "project/text/ProjectTextAudioAssets.h"
#include "project/text/ProjectTextAudioClips.h"
#include "project/text/ProjectTextFormat.h"
#include "project/text/ProjectTextFrozenTracks.h"
#include "project/text/ProjectTextPlugins.h"
#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextRouting.h"
#include "project/text/ProjectTextSampler.h"
#include "project/text/ProjectTextWriting.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillvane::test
{
namespace
{

// Reads fields in the order the program bytes give, until the text is refused or used up.
void readPrimitives(std::istream& in, std::string_view program)
{
    if (program.empty())
        return;
    for (std::size_t step = 0;; ++step)
    {
        std::string text;
        switch (static_cast<unsigned char>(program[step % program.size()]) % 10)
        {
            case 0:
                expectKeyword(in, "items");
                break;
            case 1:
                static_cast<void>(readCount(in, "items", 1'000'000));
                break;
            case 2:
                static_cast<void>(readInt32(in));
                break;
            case 3:
                static_cast<void>(readInt64(in));
                break;
            case 4:
                static_cast<void>(readUInt64(in));
                break;
            case 5:
                static_cast<void>(readReal32(in));
                break;
            case 6:
                static_cast<void>(readReal64(in));
                break;
            case 7:
                static_cast<void>(readBool(in));
                break;
            case 8:
                readQuotedText(in, text, 64);
                break;
            default:
                readQuotedText(in, text, 64, QuotedTextChecks::raw);
                break;
        }
    }
}

std::shared_ptr<const AudioAsset> fuzzAsset()
{
    static const auto kick = []
    {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "kick";
        asset->floatSamples.assign(64, 0.5f);
        return asset;
    }();
    return kick;
}

// Tracks "a", "b", ...: even ones muted, locked MIDI tracks, odd ones audio tracks holding one
// locked clip of the whole asset, so that frozen links between them can be valid.
Song songWithTracks(std::size_t count)
{
    Song song;
    for (std::size_t index = 0; index < count; ++index)
    {
        Track track;
        track.id = std::string(1, static_cast<char>('a' + index));
        track.mute = true;
        track.locked = true;
        if (index % 2 == 1)
        {
            track.trackKind = 1;
            AudioClip clip;
            clip.id = "clip-" + track.id;
            clip.asset = fuzzAsset();
            clip.frameCount = clip.asset->frameCount();
            clip.locked = true;
            track.audioClips.push_back(clip);
        }
        song.tracks.push_back(track);
    }
    return song;
}

ProjectAssetMap fuzzAssets()
{
    return { { "kick", fuzzAsset() } };
}

// Whatever the reader accepts, the writer must write so that it reads back the same.
void requireRoundTrip(bool same)
{
    if (!same)
        std::abort();
}

template <typename ReadSection, typename WriteSection>
void readSection(std::istream& in, std::size_t trackCount, ReadSection read, WriteSection write)
{
    auto song = songWithTracks(trackCount);
    read(in, song);
    auto again = songWithTracks(trackCount);
    auto text = projectTextInput(writtenBy([&](std::ostream& out) { write(out, song); }));
    read(text, again);
    requireRoundTrip(again == song);
}

// Audio clip records of one document version until the text is refused or used up (accepted);
// from version 13 on (the layout the writer writes) each clip read must read back the same once
// written.
void readAudioClips(std::istream& in, std::int32_t version, const ProjectAssetMap& assets)
{
    ReferencedAssetIds referenced;
    AudioClipReadBudget budget;
    const AudioClipReadContext context { version, assets, referenced, budget };
    while (!(in >> std::ws).eof())
    {
        const auto clip = readAudioClip(in, context);
        if (version < 13)
            continue;
        ReferencedAssetIds referencedAgain;
        AudioClipReadBudget budgetAgain;
        auto text = projectTextInput(writtenBy([&](std::ostream& out) { writeAudioClip(out, clip); }));
        requireRoundTrip(readAudioClip(text, { version, assets, referencedAgain, budgetAgain }) == clip);
    }
}

// An embedded audio asset section: what is read must be written and read back the same.
void readAudioAssets(std::istream& in, std::int32_t version)
{
    const auto assets = readAudioAssetSection(in, version, {});
    // The writer writes the newest layout, whose limits take in those of every older version.
    auto text =
        projectTextInput(writtenBy([&](std::ostream& out) { writeAudioAssetSection(out, assets, {}); }));
    const auto again = readAudioAssetSection(text, 14, {});
    requireRoundTrip(again.size() == assets.size() &&
                     std::equal(again.begin(), again.end(), assets.begin(),
                                [](const auto& a, const auto& b)
                                { return a.first == b.first && *a.second == *b.second; }));
}

// A whole document: a song that reads must be written and read back the same, and written again
// byte for byte. A song that passed the reader's validation is one the writer must accept.
void readDocument(std::string_view text)
{
    const auto song = parseProjectText(text);
    std::string written;
    try
    {
        written = writeProjectText(song, {}, nullptr, newestProjectTextVersion);
    }
    catch (const std::exception&)
    {
        std::abort();
    }
    const auto again = parseProjectText(written);
    requireRoundTrip(again == song &&
                     writeProjectText(again, {}, nullptr, newestProjectTextVersion) == written);
}

void readSelected(std::string_view bytes)
{
    // The digits '0' to '8' choose the modes in order.
    const int first = static_cast<unsigned char>(bytes.front());
    const auto mode = ((first - '0') % 9 + 9) % 9;
    bytes.remove_prefix(1);
    // Modes that need a program or a track count take it from the next byte(s).
    std::string_view program;
    std::size_t trackCount = 0;
    std::int32_t version = 14;
    if (mode == 1)
    {
        program = bytes.substr(0, std::min<std::size_t>(8, bytes.size()));
        bytes.remove_prefix(program.size());
    }
    else if (mode >= 3 && mode <= 7 && !bytes.empty())
    {
        trackCount = static_cast<unsigned char>(bytes.front()) % 4;
        version = 3 + static_cast<unsigned char>(bytes.front()) % 12;
        bytes.remove_prefix(1);
    }

    auto in = projectTextInput(std::string(bytes));
    const auto assets = fuzzAssets();
    ReferencedAssetIds referenced;
    switch (mode)
    {
        case 0:
            static_cast<void>(readProjectTextHeader(in));
            readProjectTextEnd(in);
            break;
        case 1:
            readPrimitives(in, program);
            break;
        case 2:
            for (;;)
            {
                const auto plugin = readPluginLine(in);
                auto text =
                    projectTextInput(writtenBy([&](std::ostream& out) { writePluginLine(out, plugin); }));
                requireRoundTrip(readPluginLine(text) == plugin);
            }
        case 3:
            readSection(in, trackCount, readRoutingSection, writeRoutingSection);
            break;
        case 4:
            readSection(
                in, trackCount,
                [&](std::istream& from, Song& song) { readSamplerTracks(from, song, assets, referenced); },
                writeSamplerTracks);
            break;
        case 5:
            readSection(in, trackCount, readFrozenTrackSection, writeFrozenTrackSection);
            break;
        case 6:
            readAudioClips(in, version, assets);
            break;
        case 7:
            readAudioAssets(in, version);
            break;
        default:
            readDocument(bytes);
            break;
    }
}

} // namespace

bool exerciseProjectTextReader(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    try
    {
        readSelected(bytes);
        return true;
    }
    catch (const std::runtime_error&)
    {
    }
    catch (const std::invalid_argument&)
    {
    }
    return false;
}

} // namespace quillvane::test

/*
 * Implements the fuzz entry point declared in the header. The first byte picks a mode; mode 1
 * takes up to eight more bytes as a program of field reads, and modes 3 to 5 take one byte for a
 * track count of 0 to 3. The remaining bytes become a string stream passed through
 * prepareProjectTextInput before the chosen reader runs on it. Reading ends by an exception, which
 * exerciseProjectTextReader swallows only for the two refusal types.
 */
#include "ProjectTextFuzzInput.h"

#include "project/ProjectTextFrozenTracks.h"
#include "project/ProjectTextPlugins.h"
#include "project/ProjectTextReading.h"
#include "project/ProjectTextRouting.h"
#include "project/ProjectTextSampler.h"

#include <algorithm>
#include <cstdint>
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
    // Guards the modulo below against a zero-length program.
    if (program.empty())
        return;
    // There is no exit test: the loop runs until some reader throws, which happens once the text
    // is refused or exhausted.
    for (std::size_t step = 0;; ++step)
    {
        std::string text;
        // The program repeats cyclically and each byte picks a read by its value mod 10; for
        // example a byte of 12 selects case 2, readInt32.
        switch (static_cast<unsigned char>(program[step % program.size()]) % 10)
        {
            case 0:
                expectKeyword(in, "items");
                break;
            case 1:
                // A large cap so claimed counts up to a million are accepted and exercised.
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
                // Quoted text is limited to 64 characters, with the default checks here and the
                // raw mode in the last case.
                readQuotedText(in, text, 64);
                break;
            default:
                readQuotedText(in, text, 64, QuotedTextChecks::raw);
                break;
        }
    }
}

Song songWithTracks(std::size_t count)
{
    Song song;
    for (std::size_t index = 0; index < count; ++index)
    {
        Track track;
        // Ids run "a", "b", "c", kinds alternate 0 and 1, and every track is muted and locked.
        track.id = std::string(1, static_cast<char>('a' + index));
        track.trackKind = static_cast<std::int32_t>(index % 2);
        track.mute = true;
        track.locked = true;
        song.tracks.push_back(track);
    }
    return song;
}

ProjectAssetMap fuzzAssets()
{
    auto kick = std::make_shared<AudioAsset>();
    kick->id = "kick";
    // A resident asset with id "kick" and 64 samples, so sampler text naming it finds something.
    kick->floatSamples.assign(64, 0.5f);
    return { { "kick", kick } };
}

void readSelected(std::string_view bytes)
{
    // bytes is never empty here: the caller returns early on empty input.
    const auto mode = static_cast<unsigned char>(bytes.front()) % 6;
    bytes.remove_prefix(1);
    // Modes that need a program or a track count take it from the next byte(s).
    std::string_view program;
    std::size_t trackCount = 0;
    if (mode == 1)
    {
        // The program may be shorter than eight bytes or empty, in which case readPrimitives
        // returns at once.
        program = bytes.substr(0, std::min<std::size_t>(8, bytes.size()));
        bytes.remove_prefix(program.size());
    }
    else if (mode >= 3 && !bytes.empty())
    {
        // Without a byte left, the count stays 0 and the song has no tracks.
        trackCount = static_cast<unsigned char>(bytes.front()) % 4;
        bytes.remove_prefix(1);
    }

    std::istringstream in { std::string(bytes) };
    prepareProjectTextInput(in);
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
            // No break is needed: the loop only ends by readPluginLine throwing.
            for (;;)
                static_cast<void>(readPluginLine(in));
        case 3:
        {
            auto song = songWithTracks(trackCount);
            readRoutingSection(in, song);
            break;
        }
        case 4:
        {
            auto song = songWithTracks(trackCount);
            const auto assets = fuzzAssets();
            ReferencedAssetIds referenced;
            readSamplerTracks(in, song, assets, referenced);
            break;
        }
        default:
        {
            auto song = songWithTracks(trackCount);
            readFrozenTrackSection(in, song);
            break;
        }
    }
}

} // namespace

// Empty input has no mode byte and is ignored.
void exerciseProjectTextReader(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // Only the two refusal types are caught; any other exception escapes to the fuzzer as a
    // finding.
    try
    {
        readSelected(bytes);
    }
    catch (const std::runtime_error&)
    {
    }
    catch (const std::invalid_argument&)
    {
    }
}

} // namespace quillvane::test

/*
 * Writes and reads the "frozenTracks" section of the project text. Each link carries its id, its
 * source and audio track ids, the source's mute, lock and solo flags, a release tail, and four
 * inline lists: cloned automation lane ids, send targets, send links and automation links. Links
 * start with a keyword, while list items follow their count line without one. Reading builds the
 * complete list before assigning it, so a throw partway through leaves song.frozenTracks
 * unchanged. Only then is the song's own validation run on the new links.
 */
#include "project/text/ProjectTextFrozenTracks.h"

#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <cstdint>
#include <vector>

namespace quillvane
{
namespace
{

// The first value caps the links of one song; the others cap each single link's list. Unlike the
// clip limits, nothing is summed across links.
constexpr std::int64_t maxFrozenLinks = 32;
constexpr std::int64_t maxClonedAutomation = 4096;
constexpr std::int64_t maxFrozenSendTargets = 1024;
constexpr std::int64_t maxFrozenSendLinks = 1024;
constexpr std::int64_t maxFrozenAutomationLinks = 4096;

// The count is checked against the limit by readCount and then reserved in full, which the small
// caps here bound at 4,096 items. The readItem function is called once per item in stream order;
// it reads from the same stream, which it captures by reference.
template <typename Item, typename ReadItem>
std::vector<Item> readInlineList(std::istream& in, std::string_view keyword, std::int64_t limit,
                                 ReadItem readItem)
{
    const auto count = readCount(in, keyword, limit);
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index)
        items.push_back(readItem());
    return items;
}

// Checks the record keyword, then reads the fields and the four lists in exactly the order
// writeFrozenTrackSection writes them.
FrozenTrackLink readLink(std::istream& in)
{
    expectKeyword(in, "frozenTrack");
    FrozenTrackLink link;
    link.id = readText(in);
    link.sourceTrackId = readText(in);
    link.audioTrackId = readText(in);
    link.sourceMute = readBool(in);
    link.sourceLocked = readBool(in);
    link.sourceSolo = readBool(in);
    link.releaseTailFrames = readUInt64(in);
    // Each lane id is a bare text with no keyword of its own.
    link.clonedAutomation = readInlineList<std::string>(in, "clonedAutomation", maxClonedAutomation,
                                                        [&] { return readText(in); });
    link.frozenSendTargets = readInlineList<FrozenSendTarget>(in, "frozenSendTargets", maxFrozenSendTargets,
                                                              [&]
                                                              {
                                                                  FrozenSendTarget target;
                                                                  target.ownerId = readText(in);
                                                                  target.sendId = readText(in);
                                                                  target.previousTargetId = readText(in);
                                                                  return target;
                                                              });
    link.frozenSendLinks = readInlineList<FrozenSendLink>(in, "frozenSendLinks", maxFrozenSendLinks,
                                                          [&]
                                                          {
                                                              FrozenSendLink sendLink;
                                                              sendLink.sourceSendId = readText(in);
                                                              sendLink.clonedSendId = readText(in);
                                                              return sendLink;
                                                          });
    link.frozenAutomationLinks =
        readInlineList<FrozenAutomationLink>(in, "frozenAutomationLinks", maxFrozenAutomationLinks,
                                             [&]
                                             {
                                                 FrozenAutomationLink laneLink;
                                                 laneLink.sourceLaneId = readText(in);
                                                 laneLink.clonedLaneId = readText(in);
                                                 return laneLink;
                                             });
    return link;
}

} // namespace

// Each list is written as a count line followed by its items' text fields, matching the lambdas in
// readLink.
void writeFrozenTrackSection(std::ostream& out, const Song& song)
{
    writeCountLine(out, "frozenTracks", song.frozenTracks.size());
    for (const auto& link : song.frozenTracks)
    {
        writeKeyword(out, "frozenTrack");
        writeTextField(out, link.id);
        writeTextField(out, link.sourceTrackId);
        writeTextField(out, link.audioTrackId);
        writeBooleanField(out, link.sourceMute);
        writeBooleanField(out, link.sourceLocked);
        writeBooleanField(out, link.sourceSolo);
        writeUInt64Field(out, link.releaseTailFrames);

        writeCountLine(out, "clonedAutomation", link.clonedAutomation.size());
        for (const auto& laneId : link.clonedAutomation)
            writeTextField(out, laneId);
        writeCountLine(out, "frozenSendTargets", link.frozenSendTargets.size());
        for (const auto& target : link.frozenSendTargets)
        {
            writeTextField(out, target.ownerId);
            writeTextField(out, target.sendId);
            writeTextField(out, target.previousTargetId);
        }
        writeCountLine(out, "frozenSendLinks", link.frozenSendLinks.size());
        for (const auto& sendLink : link.frozenSendLinks)
        {
            writeTextField(out, sendLink.sourceSendId);
            writeTextField(out, sendLink.clonedSendId);
        }
        writeCountLine(out, "frozenAutomationLinks", link.frozenAutomationLinks.size());
        for (const auto& laneLink : link.frozenAutomationLinks)
        {
            writeTextField(out, laneLink.sourceLaneId);
            writeTextField(out, laneLink.clonedLaneId);
        }
    }
}

// Up to 32 links are accepted; a larger or malformed count throws before anything is read or
// replaced.
void readFrozenTrackSection(std::istream& in, Song& song)
{
    const auto count = readCount(in, "frozenTracks", maxFrozenLinks);
    std::vector<FrozenTrackLink> links;
    links.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index)
        links.push_back(readLink(in));
    // Reached only when every link has been read without a throw.
    song.frozenTracks = std::move(links);
    // Runs after the assignment, so if validation throws, the song already holds the newly read
    // links.
    song.validateFrozenTracks();
}

} // namespace quillvane

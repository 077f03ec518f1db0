/*
 * Compares session recordings by content, with a shortcut for shared objects. Each comparer treats
 * the same pointer, including two nulls, as equal, null against non-null as unequal, and only then
 * walks the contents. For resources, equal map sizes plus finding every id of a in b with an equal
 * value cover both directions. Capsule owners are not compared. Detached entries are compared
 * index by index, so the same entries in another order are unequal.
 */
#include "document/recordings/RecordingSessionState.h"

#include "document/model/Song.h"

namespace quillvane
{
namespace
{

bool equalSongs(const std::shared_ptr<const Song>& a, const std::shared_ptr<const Song>& b)
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && *a == *b;
}

} // namespace

bool equalRecordingSessionResources(const std::shared_ptr<const RecordingSessionResources>& a,
                                    const std::shared_ptr<const RecordingSessionResources>& b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    // The size checks make the one-way lookups below enough, since no id of b can be left
    // unmatched.
    if (a->audioOriginals.size() != b->audioOriginals.size() ||
        a->midiCapsuleSongs.size() != b->midiCapsuleSongs.size())
        return false;
    for (const auto& [id, asset] : a->audioOriginals)
    {
        const auto other = b->audioOriginals.find(id);
        if (other == b->audioOriginals.end() || !equalAudioAssets(asset, other->second))
            return false;
    }
    for (const auto& [id, song] : a->midiCapsuleSongs)
    {
        const auto other = b->midiCapsuleSongs.find(id);
        if (other == b->midiCapsuleSongs.end() || !equalSongs(song, other->second))
            return false;
    }
    return true;
}

bool equalRecordingSessionStates(const std::shared_ptr<const RecordingSessionState>& a,
                                 const std::shared_ptr<const RecordingSessionState>& b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    // The cheap state comparison runs before the resource walk.
    if (a->state != b->state || !equalRecordingSessionResources(a->resources, b->resources) ||
        a->detached.size() != b->detached.size())
        return false;
    for (std::size_t index = 0; index < a->detached.size(); ++index)
    {
        const auto& left = a->detached[index];
        const auto& right = b->detached[index];
        if (left.state != right.state || left.explanation != right.explanation ||
            !equalSongs(left.capturedSong, right.capturedSong) ||
            !equalRecordingSessionResources(left.resources, right.resources))
            return false;
    }
    return true;
}

} // namespace quillvane

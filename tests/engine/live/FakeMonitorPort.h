/*
 * Keeps MIDI monitor sessions in a map from session id to instrument and refuses sessions for
 * listed tracks by throwing. Each accepted post is appended to a list that takePosts hands over
 * and empties. Every member that reads or writes the session, owner or post state takes the same
 * mutex, so calls from several threads do not race on that state.
 */
#pragma once

#include "engine/live/LiveMonitorPort.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// A stand-in for the arrangement's monitor sessions: sessions per track with an instrument of
// the test's choosing, every accepted event recorded in order, and refusals on demand.
class FakeMonitorPort : public LiveMonitorPort
{
public:
    struct Post
    {
        std::uint64_t session;
        LiveMidiEvent event;
    };

    // Tracks not named here play on an instrument of their own.
    std::map<std::string, int> instrumentOf;
    // Tracks whose session cannot be opened.
    std::vector<std::string> refusedTracks;
    // When set, every post is refused. postLimit caps how many posts may be waiting before
    // takePosts drains them.
    bool refusePosts = false;
    std::size_t postLimit = SIZE_MAX;

    // Session ids count up from 1. A track missing from instrumentOf gets instrument 1000 + id, so
    // session 3 plays on 1003 and shares with no other session opened without an entry.
    std::uint64_t openMidiMonitor(const std::string& trackId, bool) override
    {
        const std::lock_guard lock(mutex);
        for (const std::string& refused : refusedTracks)
            if (refused == trackId)
                throw std::runtime_error(
                    "Release an existing MIDI monitor before adding another input owner.");
        const std::uint64_t id = ++serial;
        const auto found = instrumentOf.find(trackId);
        open[id] = found != instrumentOf.end() ? found->second : static_cast<int>(1000 + id);
        return id;
    }
    void closeMidiMonitor(std::uint64_t sessionId) override
    {
        const std::lock_guard lock(mutex);
        open.erase(sessionId);
    }
    bool isMidiMonitorOpen(std::uint64_t sessionId) const override
    {
        const std::lock_guard lock(mutex);
        return open.count(sessionId) != 0;
    }
    // Both sessions must still be open and map to the same instrument.
    bool sharesMidiInstrument(std::uint64_t first, std::uint64_t second) const override
    {
        const std::lock_guard lock(mutex);
        const auto a = open.find(first);
        const auto b = open.find(second);
        return a != open.end() && b != open.end() && a->second == b->second;
    }
    // The owner flag is stored even for a closed id; the result only says whether the session is
    // open.
    bool setMidiMonitorInputOwner(std::uint64_t sessionId, bool ownsInput) override
    {
        const std::lock_guard lock(mutex);
        owners[sessionId] = ownsInput;
        return open.count(sessionId) != 0;
    }
    bool postMidiEvent(std::uint64_t sessionId, const LiveMidiEvent& event) override
    {
        const std::lock_guard lock(mutex);
        // A post is refused when posts are switched off, when the session is closed, or when
        // postLimit posts are already waiting.
        if (refusePosts || open.count(sessionId) == 0 || posts.size() >= postLimit)
            return false;
        posts.push_back({ sessionId, event });
        return true;
    }
    std::string failureMessage() const override { return {}; }

    // Swapping hands over every waiting post and leaves the list empty, which also frees room
    // under postLimit.
    std::vector<Post> takePosts()
    {
        const std::lock_guard lock(mutex);
        std::vector<Post> result;
        result.swap(posts);
        return result;
    }
    std::size_t openCount() const
    {
        const std::lock_guard lock(mutex);
        return open.size();
    }

private:
    // mutable so that the const queries can lock it.
    mutable std::mutex mutex;
    std::uint64_t serial = 0;
    std::map<std::uint64_t, int> open;
    std::map<std::uint64_t, bool> owners;
    std::vector<Post> posts;
};

} // namespace quillvane::tests

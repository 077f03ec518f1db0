#pragma once

// The Browser's Files collection: one local folder's entries, listed on a worker thread so the
// message thread never waits on the disk, then kept while the user searches them. A folder is
// listed once per visit (the Files tab, a folder opened, "Parent folder"); each keystroke of the
// search only filters the kept entries. Entries keep the order the folder gives them (no
// sorting), hidden ones included, symbolic links followed; only folders and the audio, MIDI and
// project files the Browser can use are kept.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane::desktop
{

// One kept entry, with what the search and the rows read prepared on the worker.
struct FolderEntry
{
    juce::File file;
    bool folder = false;
    juce::String name;      // file name with extension, in Unicode form C
    juce::String searchKey; // browserSearchKey of `name`
};

// Whether the Browser shows an entry: any folder, else a file whose extension (any letter case)
// is one of wav, wave, aif, aiff, flac, ogg, mp3, m4a, wma, mid, midi, plvp, plv.
[[nodiscard]] bool isBrowserListable(const juce::File& file, bool folder);

// The search key of a text: Unicode form C, upper case, so that letters compare by their
// upper-case forms and a decomposed accent finds a composed one.
[[nodiscard]] juce::String browserSearchKey(const juce::String& text);
// Whether `candidateKey` (a browserSearchKey) holds the search key; an empty search matches all.
[[nodiscard]] bool matchesBrowserSearch(const juce::String& candidateKey, const juce::String& searchKey);

// The kept entries of `folder`'s direct children in listing order; empty when it cannot be
// listed. `cancelled` is looked at between entries. Disk work: never on the message thread.
[[nodiscard]] std::vector<FolderEntry> listBrowserFolder(const juce::File& folder,
                                                         const std::atomic<bool>& cancelled);

// The entries whose names match the search, in order.
[[nodiscard]] std::vector<FolderEntry> filterFolderEntries(const std::vector<FolderEntry>& entries,
                                                           const juce::String& searchKey);

// One folder's listing at a time, run on a detached worker that the message thread never waits
// for. request() starts a visit; poll() (message thread) takes the finished listing when it
// still belongs to the current visit and drops any other.
class FolderListing
{
public:
    FolderListing() = default;
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // Starts listing `folder` for a new visit; the entries of any earlier visit are forgotten.
    void request(const juce::File& folder);
    // Forgets the current visit: a listing still running is dropped when it finishes.
    void forget();
    // True when the listing of the current visit arrived in this call.
    bool poll();

    [[nodiscard]] bool isPending() const noexcept { return running != nullptr; }
    // Whether the entries of the current visit are here.
    [[nodiscard]] bool hasEntries() const noexcept { return listed; }
    [[nodiscard]] const std::vector<FolderEntry>& entries() const noexcept { return kept; }
    [[nodiscard]] const juce::File& folder() const noexcept { return visited; }
    [[nodiscard]] std::uint64_t visit() const noexcept { return visits; }

private:
    struct Work;

    std::shared_ptr<Work> running;
    std::vector<FolderEntry> kept;
    juce::File visited;
    std::uint64_t visits = 0;
    bool listed = false;
};

} // namespace quillvane::desktop

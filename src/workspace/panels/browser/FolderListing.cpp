/*
 * Lists one folder's direct children on a detached thread, keeping only folders and usable files,
 * and filters them by search key on the message thread. A Work object is shared by the listing and
 * its worker, so either can outlive the other. Each request bumps a visit counter and cancels the
 * earlier Work, and poll accepts only a finished listing of the current, uncancelled visit. Search
 * keys are computed once per entry during listing, so a keystroke only compares strings.
 */
#include "workspace/panels/browser/FolderListing.h"

#include "workspace/core/LiveWorkers.h"

#include "platform/UnicodeNormalization.h"
#include "shell/TextNormalization.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace quillvane::desktop
{

// Held by both FolderListing and its worker thread. `finished` is stored with release after
// `entries` is written.
struct FolderListing::Work
{
    juce::File folder;
    std::uint64_t visit = 0;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> finished { false };
    std::vector<FolderEntry> entries; // written by the worker before `finished`
};

bool isBrowserListable(const juce::File& file, bool folder)
{
    if (folder)
        return true;
    static const juce::StringArray extensions { "wav", "wave", "aif", "aiff", "flac", "ogg", "mp3",
                                                "m4a", "wma",  "mid", "midi", "plvp", "plv" };
    // The dot is dropped and the comparison ignores case, so "Beat.MID" is listed.
    const juce::String extension = file.getFileExtension().fromFirstOccurrenceOf(".", false, false);
    return extension.isNotEmpty() && extensions.contains(extension, true);
}

juce::String browserSearchKey(const juce::String& text)
{
    // By the Unicode tables rather than the C library's, whose upper case depends on the locale
    // and leaves accented letters alone in the plain one.
    const juce::String composed = normalizeNfc(text);
    juce::String upper;
    upper.preallocateBytes(composed.getNumBytesAsUTF8() + 1);
    // Each code point is uppercased on its own, one output code point per input code point.
    for (auto p = composed.getCharPointer(); !p.isEmpty();)
        upper += static_cast<juce::juce_wchar>(
            platform::upperCaseCodePoint(static_cast<std::int32_t>(p.getAndAdvance())));
    return upper;
}

bool matchesBrowserSearch(const juce::String& candidateKey, const juce::String& searchKey)
{
    return searchKey.isEmpty() || candidateKey.contains(searchKey);
}

std::vector<FolderEntry> listBrowserFolder(const juce::File& folder, const std::atomic<bool>& cancelled)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    // The error_code overloads never throw. A folder that cannot be opened lists nothing, and an
    // error partway through ends the loop with the entries gathered so far.
    std::filesystem::directory_iterator it(folder.getFullPathName().toStdString(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        // A cancelled listing returns nothing, discarding any partial result.
        if (cancelled.load(std::memory_order_relaxed))
            return {};
        std::error_code kindError;
        // is_directory follows a symbolic link to what it names; a dangling one is no folder.
        const bool isFolder = it->is_directory(kindError);
        const juce::File file(juce::String::fromUTF8(it->path().c_str()));
        if (!isBrowserListable(file, isFolder))
            continue;
        FolderEntry entry;
        entry.file = file;
        entry.folder = isFolder;
        entry.name = normalizeNfc(file.getFileName());
        entry.searchKey = browserSearchKey(entry.name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<FolderEntry> filterFolderEntries(const std::vector<FolderEntry>& entries,
                                             const juce::String& searchKey)
{
    std::vector<FolderEntry> shown;
    for (const FolderEntry& entry : entries)
        if (matchesBrowserSearch(entry.searchKey, searchKey))
            shown.push_back(entry);
    return shown;
}

FolderListing::~FolderListing()
{
    // Cancels any running worker, which holds its own reference to Work and so can finish after
    // this object is gone.
    forget();
}

void FolderListing::request(const juce::File& folder)
{
    // Cancels the previous visit's worker and clears its entries before the new visit starts.
    forget();
    auto work = std::make_shared<Work>();
    work->folder = folder;
    work->visit = ++visits;
    visited = folder;
    // Counted as live from before the thread exists, so a shutdown waiting for workers sees it.
    auto live = std::make_shared<LiveWorker>();
    // The worker owns `live` until it ends. It drops its Work reference after publishing, so the
    // Work's lifetime does not depend on the thread.
    std::thread(
        [live = std::move(live), work]() mutable
        {
            work->entries = listBrowserFolder(work->folder, work->cancelled);
            work->finished.store(true, std::memory_order_release);
            work.reset();
        })
        .detach();
    running = std::move(work);
}

void FolderListing::forget()
{
    if (running != nullptr)
        running->cancelled.store(true);
    running.reset();
    kept.clear();
    listed = false;
}

bool FolderListing::poll()
{
    // Acquire pairs with the worker's release store, making `entries` readable once `finished` is
    // seen.
    if (running == nullptr || !running->finished.load(std::memory_order_acquire))
        return false;
    const std::shared_ptr<Work> done = std::move(running);
    // `running` is cleared whether or not the result is taken, so isPending turns false either
    // way.
    running.reset();
    // A listing from an earlier visit, or one cancelled after it finished, is dropped without
    // changing the kept entries.
    if (done->visit != visits || done->cancelled.load())
        return false;
    kept = std::move(done->entries);
    listed = true;
    return true;
}

} // namespace quillvane::desktop

// The MIDI export's replace review, driven as a user drives it: an export whose `.mid` or
// companion `.json` already exists publishes nothing until the "Replace MIDI export files?"
// prompt is approved; a second export cannot start while the prompt is open; Cancel keeps what
// was there; approval publishes a real MIDI file and a new companion and leaves the project and
// its Undo history alone; a file edited by someone else during the review, or a prompt that
// outlived a project edit or a new session, publishes nothing; a new destination needs no prompt.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr int sliceMilliseconds = 5;
constexpr std::uint32_t waitLimitMilliseconds = 10'000;
constexpr const char* promptTitle = "Replace MIDI export files?";
constexpr const char* unrelatedJson = "unrelated JSON";
constexpr const char* previousMidi = "previous MIDI";
constexpr const char* previousCompanion = "previous companion";
constexpr const char* externalEdit = "new external edit";

std::uint32_t milliseconds()
{
    return juce::Time::getMillisecondCounter();
}

void pumpUntil(const std::function<bool()>& finished, const char* timeoutText)
{
    dispatchMessagesUntil(finished, sliceMilliseconds, waitLimitMilliseconds, milliseconds,
                          [timeoutText] { throw std::runtime_error(timeoutText); });
}

void writeText(const juce::File& file, const char* text)
{
    expect(file.replaceWithText(text, false, false, "\r\n"), "Cannot create MIDI overwrite fixture.");
}

bool reads(const juce::File& file, const char* text)
{
    return file.existsAsFile() && file.loadFileAsString() == text;
}

bool startsAsMidiFile(const juce::File& file)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block) || block.getSize() <= 3)
        return false;
    return std::string(static_cast<const char*>(block.getData()), 4) == "MThd";
}

// A failed publication is reported in a warning box while dialogs are shown; a user reads it and
// presses OK. It is closed so the next prompt is the only modal window and none outlives the check.
void closeWarnings()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int index = modal.getNumModalComponents(); --index >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(index));
            box != nullptr && box->getName() == "Quillvane")
            box->exitModalState(0);
}

struct Review
{
    juce::File folder;
    std::unique_ptr<Workspace> owner;
    Workspace& workspace;
    Song song;

    explicit Review(const std::filesystem::path& path)
        : folder(juce::String(path.string()))
        , owner(std::make_unique<Workspace>(true))
        , workspace(*owner)
        , song(makeDefaultSong("MIDI overwrite review", ProjectSettings {}))
    {
        workspace.stopTimer();
        // The replace prompt is the thing under review: a real modal window, answered below as
        // its buttons answer it.
        workspace.showDialogsWhenHeadless = true;
    }
    ~Review()
    {
        closeWarnings();
        // Whatever prompt a failure left open goes before its Workspace.
        for (int index = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --index >= 0;)
            if (auto* component = juce::ModalComponentManager::getInstance()->getModalComponent(index);
                dynamic_cast<juce::AlertWindow*>(component) != nullptr && component->getName() == promptTitle)
                component->exitModalState(0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(sliceMilliseconds);
        owner.reset();
    }
    Review(const Review&) = delete;
    Review& operator=(const Review&) = delete;

    [[nodiscard]] juce::File file(const char* name) const { return folder.getChildFile(name); }

    void open(bool refresh = true)
    {
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        if (refresh)
            workspace.refresh();
    }

    void exportTo(const char* name) { workspace.exportMidiFile(file(name)); }

    void waitForPreparation()
    {
        pumpUntil([this] { return !workspace.jobRunning.load() && workspace.jobThreadFinished.load(); },
                  "MIDI export preparation did not finish.");
    }

    juce::AlertWindow& requirePrompt()
    {
        auto* window = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent(0));
        expect(window != nullptr && window->getName() == promptTitle && workspace.fileChooserOpen,
               "MIDI export replaced an unreviewed destination without a confirmation prompt.");
        return *window;
    }

    // 1 is Replace, 0 is Cancel.
    void answerPrompt(int result)
    {
        requirePrompt().exitModalState(result);
        pumpUntil([this] { return !workspace.fileChooserOpen; }, "MIDI replacement prompt did not close.");
    }

    void exportAndReview(const char* name)
    {
        exportTo(name);
        waitForPreparation();
        (void)requirePrompt();
    }
};

} // namespace

void runMidiOverwriteReviewChecks()
{
    const quillvane_test::ScopedDirectory folder(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-midi-overwrite-", "Cannot create MIDI delivery test directory."));
    Review r(folder.path());
    r.open();
    const EditContext baseline = r.workspace.documentSession.captureEditContext({}, false);
    const std::size_t baselineUndo = r.workspace.documentSession.undoStepCount();
    const juce::File mid = r.file("Beat.mid");
    const juce::File json = r.file("Beat.json");

    // A companion alone already asks; nothing is written meanwhile, and a second export waits.
    writeText(json, unrelatedJson);
    r.exportAndReview("Beat.mid");
    expect(!mid.exists() && reads(json, unrelatedJson),
           "MIDI export published before the companion replacement was approved.");
    r.exportTo("Overlapping.mid");
    expect(!r.workspace.jobRunning.load() && !r.file("Overlapping.mid").exists() &&
               r.workspace.fileChooserOpen,
           "A second MIDI export started while replacement review was still open.");
    r.answerPrompt(0);
    expect(!mid.exists() && reads(json, unrelatedJson),
           "Cancelling MIDI replacement changed an existing destination.");

    // Another suffix goes to the ".mid" beside it, which is asked about like any other.
    expect(json.deleteFile(), "Cannot clear companion fixture.");
    writeText(mid, previousMidi);
    r.exportAndReview("Beat.wav");
    expect(reads(mid, previousMidi) && !json.exists(),
           "Normalizing a MIDI suffix replaced the real destination before approval.");
    r.answerPrompt(0);
    expect(reads(mid, previousMidi) && !json.exists(),
           "Cancelling normalized MIDI replacement changed either output.");

    // Approval publishes the pair and nothing else.
    writeText(json, previousCompanion);
    r.exportAndReview("Beat.mid");
    r.answerPrompt(1);
    expect(startsAsMidiFile(mid) && json.existsAsFile() && !reads(json, previousCompanion),
           "Approved MIDI export did not publish the MIDI and companion pair.");
    expect(r.workspace.documentSession.isCurrent(baseline) && r.workspace.documentSession.song() == r.song &&
               r.workspace.documentSession.undoStepCount() == baselineUndo,
           "MIDI export changed the project or its Undo history.");

    // Someone else's edit during the review wins.
    writeText(mid, previousMidi);
    writeText(json, previousCompanion);
    r.exportAndReview("Beat.mid");
    writeText(json, externalEdit);
    r.answerPrompt(1);
    closeWarnings();
    expect(reads(mid, previousMidi) && reads(json, externalEdit),
           "MIDI replacement overwrote an external edit made during review.");

    // A prompt that outlived a project edit, then one that outlived its session.
    for (const bool projectChange : { true, false })
    {
        r.open();
        writeText(mid, previousMidi);
        writeText(json, previousCompanion);
        r.exportAndReview("Beat.mid");
        if (projectChange)
        {
            Song edited = r.workspace.documentSession.song();
            edited.title = "Edited while reviewing MIDI";
            const EditContext context = r.workspace.documentSession.captureEditContext({}, false);
            r.workspace.documentSession.commitEdit(std::move(edited), context, {});
        }
        else
        {
            r.open(false);
        }
        const Song current = r.workspace.documentSession.song();
        r.answerPrompt(1);
        closeWarnings();
        expect(reads(mid, previousMidi) && reads(json, previousCompanion) &&
                   r.workspace.documentSession.song() == current,
               "A stale MIDI replacement prompt published into a changed project or session.");
    }

    // A new destination is published at once.
    r.open();
    r.exportTo("Fresh.mid");
    r.waitForPreparation();
    const juce::File fresh = r.file("Fresh.mid");
    expect(!r.workspace.fileChooserOpen && fresh.existsAsFile() &&
               fresh.withFileExtension("json").existsAsFile(),
           "A new MIDI destination required a replacement prompt or lost its companion.");
}

} // namespace quillvane::desktop

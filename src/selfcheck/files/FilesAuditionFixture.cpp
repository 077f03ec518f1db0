// The Files audition check's fixture and the routines its phases share: the headless workspace in
// a window of its own on the fixture song, and the presses, waits and probes every phase uses.
// The phases call these; nothing here calls a phase.

#include "selfcheck/files/FilesAudition.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "engine/ArrangementEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Milliseconds in each message-loop pump. waitUntil dispatches in slices of this length and ticks
// the Browser between them, and the destructor drains one slice before tearing down.
constexpr int slice = 5;

class FilesAuditionWindow final : public juce::DocumentWindow
{
public:
    explicit FilesAuditionWindow(Workspace& workspace)
        : juce::DocumentWindow("Quillvane Files audition checks", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar(false);
        // The window takes the workspace without owning it, so it never deletes it; `owner` does.
        // False keeps the window from resizing with its content.
        setContentNonOwned(&workspace, false);
        centreWithSize(1'024, 640);
        setVisible(true);
    }
};

// A single step tempo point at tick 0 agrees with settings.tempo at 90 BPM. The only audio track
// has no clips, so the fixture song itself makes no sound.
Song makeFixtureSong()
{
    Song song;
    song.title = "Files audition isolation";
    song.settings.tempo = 90.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 90.0;
    tempo.curve = TempoCurve::step;
    song.tempos = { tempo };
    song.arrangementBars = 8;
    (void)addAudioTrack(song, "Silent destination");
    return song;
}

// A copy of the fixture with one clip added at the start of track 0: 8,000 samples held at 0.1.
// That is loud enough for the phases' outputPeak checks above 0.01 to tell when the draft is
// heard.
Song makeEditorDraft(const Song& fixture)
{
    Song draft = fixture;
    std::vector<float> samples(8'000, 0.1f);
    const auto asset = makeAudioAssetFromPcm("Editor draft", 8'000, 1, std::move(samples));
    (void)addAudioClip(draft, 0, asset, 0, 0, 0);
    return draft;
}

} // namespace

FilesAudition::FilesAudition()
    : owner(std::make_unique<Workspace>(true))
    , workspace(*owner)
    , fixtureSong(makeFixtureSong())
    , editorDraft(makeEditorDraft(fixtureSong))
{
    // The workspace's own timer is stopped, so the phases call tickBrowser themselves, and phase 9
    // also calls timerCallback.
    workspace.stopTimer();
    // The timing review is a real modal window here: the check answers it through its fields.
    workspace.showDialogsWhenHeadless = true;
    window = std::make_unique<FilesAuditionWindow>(workspace);
    workspace.documentSession.open(fixtureSong, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.showStartPage(false);
    workspace.showPanel(0, true);
    workspace.refresh();
    // Loads the fixture at `rate` and then unloads it, so construction ends with no song loaded in
    // the engine.
    workspace.engine.loadSong(fixtureSong, false, rate);
    workspace.engine.unload();
}

FilesAudition::~FilesAudition()
{
    // Tear-down order: warnings are closed first, then the timing dialog is answered as cancelled,
    // then the Browser and editor auditions and the kept owner previews go. One slice of messages
    // follows, and the window is reset before the workspace it shows.
    closeWarnings();
    if (auto* dialog = workspace.browser->timingDialog.getComponent())
        dialog->exitModalState(0);
    workspace.browser->stopPreview(false);
    workspace.stopAudition(0);
    ownerPreviews.clear();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(slice);
    window.reset();
    owner.reset();
}

void FilesAudition::tickBrowser()
{
    Workspace::Browser& browser = *workspace.browser;
    workspace.attempt(
        [&]
        {
            browser.pollFolderListing();
            browser.previews.poll();
        });
}

// Renders `blocks` blocks of 256 frames into the probe buffers and returns the largest absolute
// left sample; the right channel is rendered but not measured. Example: 4 blocks are 1,024 frames,
// which is 128 ms at `rate`.
float FilesAudition::outputPeak(int blocks)
{
    float peak = 0.0f;
    for (int block = 0; block < blocks; ++block)
    {
        workspace.engine.processDeterministic(left.data(), right.data(), 256);
        for (const float sample : left)
            peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

void FilesAudition::waitUntil(const std::function<bool()>& done, const char* timeoutText)
{
    // The condition is checked once before pumping, so one that already holds returns without
    // dispatching messages or ticking the Browser.
    if (done())
        return;
    // Each slice is followed by a tick and a fresh check. Past waitLimit (15,000 ms on the
    // millisecond counter), the timeout throws a runtime_error carrying timeoutText.
    dispatchMessagesUntil(
        [&]
        {
            tickBrowser();
            return done();
        },
        slice, waitLimit, [] { return juce::Time::getMillisecondCounter(); },
        [timeoutText] { throw std::runtime_error(timeoutText); });
}

void FilesAudition::waitForFilesWorker()
{
    const BrowserPreviews& previews = workspace.browser->previews;
    waitUntil([&] { return !previews.pendingPreview.has_value() && previews.previewWork == nullptr; },
              "Files audition worker did not finish.");
}

bool FilesAudition::reviewOpen() const
{
    auto* dialog = workspace.browser->timingDialog.getComponent();
    // Passing false counts the dialog as modal even when another box is on top of it, such as a
    // warning for a refused entry.
    return dialog != nullptr && dialog->isCurrentlyModal(false);
}

bool FilesAudition::syncLoopExists() const
{
    return workspace.browser->previews.loopPreview != nullptr;
}

void FilesAudition::confirmTimingReview(int unit, const juce::String& text)
{
    // Requires an open review that holds its work, with no Sync loop and no preview engine yet.
    // The dialog is then answered through its own combo box and text field, with no change
    // notifications, and accepted with result 1.
    waitForFilesWorker();
    const BrowserPreviews& previews = workspace.browser->previews;
    expect(previews.reviewWork != nullptr && reviewOpen() && !syncLoopExists() &&
               previews.previewEngine == nullptr,
           "Sync audition bypassed explicit timing review.");
    juce::AlertWindow& dialog = *workspace.browser->timingDialog.getComponent();
    if (auto* chooser = dialog.getComboBoxComponent("Loop timing unit"))
        chooser->setSelectedId(unit, juce::dontSendNotification);
    if (auto* field = dialog.getTextEditor("Source tempo or musical length"))
        field->setText(text, false);
    dialog.exitModalState(1);
    // The first wait needs reviewWork cleared; the second covers any preview work that follows.
    // Refused entries also return here, leaving their warning box for the caller to close.
    waitUntil([&] { return previews.reviewWork == nullptr; },
              "Timing confirmation did not leave the review dialog.");
    waitForFilesWorker();
}

void FilesAudition::selectFile(const juce::File& file)
{
    Workspace::Browser& browser = *workspace.browser;
    // Each matching row is selected with the others deselected and without scrolling. If nothing
    // matches, the selection stays as it was.
    for (std::size_t row = 0; row < browser.localFiles.size(); ++row)
        if (browser.localFiles[row].file == file)
            browser.list.selectRow(static_cast<int>(row), false, true);
}

void FilesAudition::reviewFixtureTiming()
{
    selectFile(source);
    workspace.browser->timingButton.onClick();
    waitForFilesWorker();
    expect(workspace.browser->previews.reviewWork != nullptr && reviewOpen() && !syncLoopExists(),
           "Timing control did not hold its unconfirmed source.");
}

void FilesAudition::pressOriginal()
{
    workspace.browser->originalButton.onClick();
}

void FilesAudition::pressSync()
{
    workspace.browser->syncButton.onClick();
}

void FilesAudition::pressBrowserStop()
{
    workspace.browser->stopButton.onClick();
}

void FilesAudition::pressTransportStop()
{
    workspace.stopButton.onClick();
}

void FilesAudition::collectRetired()
{
    workspace.engine.collectRetiredPreviews();
}

// Compares the whole file byte for byte with the snapshot; a file that cannot be read counts as
// changed.
bool FilesAudition::sourceUnchanged() const
{
    juce::MemoryBlock now;
    return source.loadFileAsData(now) && now == snapshot;
}

void FilesAudition::closeWarnings()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Walks from the top index down, so boxes that leave the modal stack do not shift indices
    // still to be visited. Only AlertWindows named Quillvane are closed, each with result 0.
    for (int index = modal.getNumModalComponents(); --index >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(index));
            box != nullptr && box->getName() == "Quillvane")
            box->exitModalState(0);
}

void FilesAudition::writeTimingReviewImage(juce::Component& component, const std::string& name) const
{
    const std::filesystem::path images = reviewImageFolder("Cannot create Timing review image folder.");
    // An empty folder path returns without writing anything.
    if (images.empty())
        return;
    writeReviewImage(component, images / name, "Cannot write actual Timing review screenshot.");
}

} // namespace quillvane::desktop

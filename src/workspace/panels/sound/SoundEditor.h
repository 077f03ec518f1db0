#pragma once

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>

namespace quillvane
{
struct EditContext;
} // namespace quillvane

namespace quillvane::desktop
{

// The "Sound" panel: what the selected track plays, and loading one audio file into its
// sampler, as the melodic sample or one drum pad. The file is decoded on the Workspace's job
// thread; the new sampler is committed as one undo step, and only into the document, track and
// pad the user chose. Message thread only.
class Workspace::SoundEditor : public juce::Component
{
public:
    explicit SoundEditor(Workspace& owner);
    ~SoundEditor() override;

    // Follows the document and the selection: the summary line, the pad list (the chosen pad
    // kept by note where it still exists, else clamped into the list) and what is enabled.
    void sync();
    // How often the Workspace asked the panel to follow the document.
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    // "Load sample / Drum pad": asks before a drum instrument is replaced (unless `confirmed`),
    // then opens the file chooser; the chosen file loads into the selected track's sampler.
    void chooseSample(bool confirmed);
    // One file dropped onto the drum row of `padNote`: loads it into that existing pad of the
    // selected sample drum kit. Throws std::invalid_argument or std::runtime_error with the
    // user's text when the drop is refused; nothing changes then.
    void dropSampleOnPad(const juce::StringArray& files, int padNote);

    // Settings edited in the panel and not yet applied. The panel edits nothing in place yet,
    // so there is never a draft to protect.
    [[nodiscard]] bool hasPendingChanges() const noexcept { return false; }
    void discardDraft() noexcept {}

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    friend void waitForSoundImport(Workspace& workspace);

    void importSampleFile(juce::File file, std::string trackId, int padNote, EditContext context,
                          bool keepRoot, bool showPanel);
    // The note of the pad chosen in the pad list when the track's sampler is a Drum Rack, else -1.
    [[nodiscard]] int chosenPadNote() const;
    [[nodiscard]] bool loadDestinationIsCurrent(const EditContext& context, const std::string& trackId) const;

    Workspace& workspace;
    juce::Label heading;
    juce::Label summary;
    juce::Label padCaption;
    juce::ComboBox padChooser;
    juce::ToggleButton keepRootToggle { "Keep root / tune on replacement" };
    juce::TextButton loadButton { "Load sample / Drum pad" };
    juce::Label hint;
    int chosenPadIndex = 0;
    int chosenNote = -1; // the note of the chosen pad, which keeps it chosen when the list changes
    int syncs = 0;
    // Cleared when the panel goes: the job thread asks it whether a load is still wanted.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

// The Sound self-checks' wait: dispatches messages in 10 ms steps until the Workspace runs no job
// and no side-panel refresh is pending. std::runtime_error "The Sound import callback did not
// finish within ten seconds." after more than 9,999 ms of `clock` (juce::Time's millisecond
// counter unless one is given).
void waitForSoundImport(Workspace& workspace);
void waitForSoundImport(Workspace& workspace, const MillisecondClock& clock);

} // namespace quillvane::desktop

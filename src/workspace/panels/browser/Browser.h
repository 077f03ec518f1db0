#pragma once

#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/BrowserPreviews.h"
#include "workspace/panels/browser/FolderListing.h"

#include "document/model/FactoryPreset.h"
#include "shell/controls/StateButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The "Browser" panel (dock panel 0): the factory sounds, the song's MIDI patterns or one local
// folder in a searchable list, the quick "Add" buttons that build a new instrument track with a
// four-bar clip, the previews (BrowserPreviews.h) and the favourite sounds, kept in a small file
// (BrowserFavorites.h). A folder is listed off the message thread (FolderListing.h). Message
// thread only. Its definitions: Browser.cpp (life, sync, favourites, timer), BrowserLayout.cpp,
// BrowserList.cpp (the collections, list model, clicks and rows) and BrowserActions.cpp.
class Workspace::Browser : public juce::Component, public juce::ListBoxModel, private juce::Timer
{
public:
    class PresetRow;
    using PendingPreview = desktop::PendingPreview;
    using PreviewWork = desktop::PreviewWork;

    static constexpr int soundsCollection = 0;
    static constexpr int patternsCollection = 1;
    static constexpr int filesCollection = 2;

    explicit Browser(Workspace& owner);
    ~Browser() override;

    // ---- Previews

    // Whether any preview (file, loop or factory sound) is requested, preparing or playing.
    [[nodiscard]] bool isPreviewing() const noexcept { return previews.isPreviewing(); }
    // Whether a tempo-synced loop is requested, under review, preparing or playing: such a
    // preview keeps playing when the transport starts, every other one stops first.
    [[nodiscard]] bool isSyncPreviewActive() const noexcept { return previews.isSyncPreviewActive(); }
    // Ends every Browser preview; `announce` says "Sound preview stopped." when the status line
    // still shows what the preview put there.
    void stopPreview(bool announce) { previews.stop(announce); }
    // The older form with a second flag that no caller needs; it forwards.
    void stopPreview(bool announce, bool) { stopPreview(announce); }
    // What previews: "file:" and a full path, a factory preset id, or empty.
    [[nodiscard]] const std::string& previewTarget() const noexcept { return previews.previewKey; }
    // Requests the audition of a factory sound (nothing while editing is not allowed); the timer
    // starts it once the output can take it. `audible` false builds it without the device.
    void previewPreset(const std::string& presetId, bool audible);
    // Auditions the selected local file at its own speed, or synced after its timing review.
    void previewFile(bool sync);
    // Stops a Sync preview whose reviewed timing no longer matches the timing controls.
    void timingEntryChanged();
    // Opens the timing review of the analysed loop waiting in `previews.reviewWork`: the modal
    // "Loop preview timing" dialog (BrowserTimingReview.cpp), or, on a headless Workspace that
    // shows no dialogs, the next queued prompt answer with the fields as the dialog fills them.
    void showTimingReview();
    // The open timing review, if any.
    juce::Component::SafePointer<juce::AlertWindow> timingDialog;

    // ---- Following the document

    // After every Workspace refresh: stops a preview of another document or one that may no
    // longer run, refreshes the shown rows and the destination.
    void sync();
    [[nodiscard]] int syncCount() const noexcept { return syncs; }
    // Recomputes the shown rows and every control that depends on the collection.
    void rebuildList();
    // Shows collection 0-2 as its tab does (leaving sounds stops the preview).
    void showCollection(int index);
    // Opens a folder in Files, or goes one up; both list it anew (off the message thread).
    void openFolder(const juce::File& folder);
    void goToParentFolder();
    // Takes a finished folder listing; true when one arrived. The timer calls it.
    bool pollFolderListing();

    // ---- Adding sounds

    // A new MIDI track of the kind ("drumsynth", "samplerdrums", "808", "fmkeys", "polysynth")
    // named `name`, with a four-bar clip that gets selected; one undo step.
    void add(const std::string& kind, const std::string& name);
    // A new MIDI track playing an instrument preset, with its four-bar clip selected.
    void addPresetTrack(const std::string& presetId);
    // A new sample drum kit; opens Steps with a hint when it arrived.
    void addSampleDrumKit();
    // The sound's context menu at the list (asynchronous), and what builds it.
    void showSoundMenu(const std::string& presetId);
    [[nodiscard]] Workspace::PreparedMenu prepareSoundMenu(const std::string& presetId);

    // ---- Favourites

    // Flips the id's membership; the file is written first, and only a successful write
    // changes the stars (inside Workspace::attempt).
    void toggleFavorite(const std::string& presetId);
    // Reads the favourites from `file` and keeps writing there. A Workspace shown to the user
    // uses defaultBrowserFavoritesFile(); a headless one none unless a test sets it.
    void useFavoritesFile(const juce::File& file);
    [[nodiscard]] const std::set<std::string>& favoriteIds() const noexcept { return favourites; }

    // ---- juce::Component, juce::ListBoxModel

    void paint(juce::Graphics& g) override;
    void resized() override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    juce::String getNameForRow(int row) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::String getTooltipForRow(int row) override;

    // ---- State; the controls are public for the self-checks and tests.

    Workspace& workspace;
    juce::TextEditor searchBox;
    juce::TextButton browseButton { "Browse" };
    juce::TextButton soundButton { "Sound" };
    juce::TextButton soundsTab { "Sounds" };
    juce::TextButton patternsTab { "Patterns" };
    juce::TextButton filesTab { "Files" };
    juce::TextButton parentFolderButton { "Parent folder" };
    juce::ComboBox categoryChooser;
    juce::TextButton stopButton { "Stop" };
    juce::TextButton clearSearchButton { "Clear search" };
    juce::TextButton originalButton { "Original" };
    juce::TextButton syncButton { "Sync" };
    juce::TextButton timingButton { "Timing" };
    juce::ComboBox timingUnitChooser;
    juce::TextEditor timingValueBox;
    juce::Label timingAssessment;
    juce::Label emptyMessage;
    juce::ToggleButton favoritesOnly { "Favorites only" };
    juce::Slider previewLevel { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Viewport scroller;
    juce::Component content;
    juce::Label buildHeading;
    juce::Label header;
    juce::Label destination;
    juce::Label previewLevelCaption;
    std::set<std::string> favourites;
    juce::File favouritesFile; // none: favourites live in memory only
    BrowserPreviews previews;
    int collection = soundsCollection;
    std::vector<FolderEntry> localFiles; // the shown entries of the listed folder
    std::vector<std::string> patternRows;
    juce::File folder;
    FolderListing listing;
    juce::ListBox list;
    juce::TextButton addDrumsButton { "Add Drums" };
    juce::TextButton addSampleKitButton { "Add Sample Kit" };
    juce::TextButton addBassButton { "Add Bass / 808" };
    juce::TextButton addKeysButton { "Add Keys" };
    juce::TextButton addSynthButton { "Add Synth" };
    juce::TextButton scanButton { "Scan VST3" };
    juce::TextButton loadVst3Button { "Load VST3" };
    juce::TextButton importButton { "Import audio / MIDI" };
    std::vector<FactoryPreset> soundRows;

private:
    void timerCallback() override;
    void connectHandlers();
    void previewLevelChanged();
    void importFile();
    // A pattern or file row's double click.
    void activateRow(int row);
    // The row's action by the x of a click within a sound row of `width`.
    void soundRowClicked(int row, int x, int width);
    void toggleAudition(const std::string& presetId);
    void loadFromRow(const std::string& presetId);
    // Whether an instrument may be added now (refusals go to the status line).
    [[nodiscard]] bool mayAddInstrument();
    // Commits `build` (returning the new track's id and clip id) and selects the new clip.
    void addTrack(const std::function<std::pair<std::string, std::string>(Song&)>& build);
    void syncPreviewControls();
    // The review's answer (1 "Preview loop"), with the timing its fields held when it was given.
    void answerTimingReview(const std::shared_ptr<PreviewWork>& review, int result,
                            const std::optional<TimingReviewEntry>& timing);

    int syncs = 0;
};

// One factory sound row: the preview button (a right click opens the sound menu), "Load" and the
// favourite star.
class Workspace::Browser::PresetRow : public juce::Component
{
public:
    class PreviewButton;

    explicit PresetRow(Browser& owner);
    ~PresetRow() override;

    // Shows the entry: texts, names, tooltips, the star and what is enabled.
    void setPreset(const FactoryPreset& preset);
    void showPreset(const FactoryPreset& preset) { setPreset(preset); }
    [[nodiscard]] const std::string& presetId() const noexcept { return id; }

    void resized() override;

    Browser& browser;
    std::string id;
    std::unique_ptr<PreviewButton> previewButton;
    juce::TextButton loadButton { "Load" };
    ModelStateButton favoriteButton { {}, "Saved", "Not saved" };
};

// A text button whose right click opens a menu and whose double click does not click twice.
class Workspace::Browser::PresetRow::PreviewButton : public juce::TextButton
{
public:
    std::function<void()> onRightClick;
    bool swallowed = false;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
};

} // namespace quillvane::desktop

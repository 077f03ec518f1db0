/*
 * Two editors work on private copies of the project and change it only when Apply or Confirm
 * commits a finished draft. GroovePanel builds a groove template from the chosen unlocked MIDI
 * notes or from an audio clip's warp markers. The template can be rebuilt, edited in a table,
 * imported or exported, and then previewed or applied through a job that writes a new Song.
 * TimingPanel keeps a draft Song in which one audio clip's warp markers are edited by hand,
 * rebuilt from a typed BPM or from beat analysis, and rendered on Confirm. In both panels, table
 * text that was refused is kept in a map keyed by (row, column), and while that map holds
 * anything, processing is blocked.
 */
#include "workspace/workflow/GrooveTimingEditors.h"

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/groove/GrooveTemplate.h"
#include "audio/groove/GrooveTransfer.h"
#include "audio/tempo/BeatAnalysis.h"
#include "audio/tempo/TempoFollowRender.h"
#include "audio/tempo/TimingAnalysisApply.h"
#include "audio/tempo/WarpMarkerEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/edits/NoteEdits.h"
#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/patterns/PatternPlayback.h"
#include "project/serialization/ProjectSerialization.h"
#include "workspace/workflow/ManualBeatMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using workflow_detail::buildClipPreviewSong;
using workflow_detail::commitLabelEdits;
using workflow_detail::findSourceAudioClip;
using workflow_detail::findSourceTrackIndex;
using workflow_detail::fixedText;
using workflow_detail::parseDecimal;
using workflow_detail::setUpButton;
using workflow_detail::setUpCaption;
using workflow_detail::setUpField;
using workflow_detail::themeTableHeader;

// Ticks per quarter note, used for every beat conversion here. A 4-beat cycle is 4 × 960 = 3840
// ticks, the cycle the constructor extracts.
constexpr std::int64_t ticksPerQuarter = 960;

// One grid choice: its label and its length in ticks.
struct GridItem
{
    const char* text;
    int ticks;
};

// Each item's tick count is also its combo box id, so gridBox.getSelectedId() is the grid length
// in ticks. For example, three eighth triplets fill one quarter, so each is 960 / 3 = 320 ticks.
constexpr std::array<GridItem, 8> grooveGrids { {
    { "Quarter", 960 },
    { "Eighth", 480 },
    { "Eighth triplet", 320 },
    { "Sixteenth", 240 },
    { "Sixteenth triplet", 160 },
    { "Thirty-second", 120 },
    { "Thirty-second triplet", 80 },
    { "Sixty-fourth", 60 },
} };

// A table column shared by both editors: its JUCE column id, header text and starting width.
struct GrooveColumn
{
    int id;
    const char* header;
    int width;
};

// JUCE table column ids must be non-zero, so the numbering starts at 1.
enum GrooveColumnId
{
    stepColumn = 1,
    offsetColumn = 2,
    velocityColumn = 3,
    useTimingColumn = 4,
    useAccentColumn = 5,
};

// The groove table's columns in display order. refreshComponentForCell maps these ids to labels or
// toggles.
constexpr std::array<GrooveColumn, 5> grooveColumns { {
    { stepColumn, "Step / beat", 130 },
    { offsetColumn, "Offset ticks", 110 },
    { velocityColumn, "Velocity", 95 },
    { useTimingColumn, "Use timing", 110 },
    { useAccentColumn, "Use accent", 110 },
} };

// The header of a column of either editor's table.
template <std::size_t count>
const char* columnHeader(const std::array<GrooveColumn, count>& columns, int column)
{
    // A linear search over at most five entries. An unknown id gives an empty header, so the cell
    // name then starts with " for ...".
    for (const auto& entry : columns)
        if (entry.id == column)
            return entry.header;
    return "";
}

// A table cell's on/off switch: the theme draws toggles as buttons, so a cell-sized one would be
// a slab of colour; a small pill centred in the cell reads as a switch.
class CellToggle final : public juce::Component
{
public:
    // The toggle is the only child. resized() keeps it at most 44 × 18 pixels and centred, so a
    // narrow or short cell shrinks it.
    CellToggle() { addAndMakeVisible(toggle); }
    void resized() override
    {
        toggle.setBounds(
            getLocalBounds().withSizeKeepingCentre(std::min(44, getWidth()), std::min(18, getHeight())));
    }

    juce::ToggleButton toggle;
};

// Shared refusal text for the constructor, resetTemplate and processAudio when the clip has no
// usable tempo-follow map.
constexpr const char* notReadyForAudioGroove =
    "Open Audio Timing, enable Follow project and confirm interior beat markers before using an audio "
    "groove.";

// The groove editor. The working template is always a valid one: every store goes through
// validateGrooveTemplate, and text typed into the fields or the table that was refused lives only
// in the controls (and, for table cells, in `cellErrors`), where it blocks Apply, Preview and
// Export until it is corrected or the template is reset or imported.
class GroovePanel final : public workflow_detail::Panel, public juce::TableListBoxModel
{
public:
    // Every refusal is thrown before any control is built, so a source that fails the checks never
    // produces a half-built panel. The caller of makeGrooveEditor receives the
    // std::invalid_argument and its text.
    GroovePanel(std::shared_ptr<const Song> sourceSong, std::string sourceTrackId, std::string sourceItemId,
                std::set<std::uint64_t> selectedNoteIndices, bool audioMode,
                WorkflowEditorCallbacks hostCallbacks)
        : Panel(
              std::move(sourceSong), std::move(hostCallbacks), "Groove templates",
              "Extract a repeating timing feel, edit it, and transfer it to notes or confirmed audio beats. "
              "Edits remain private until Apply.")
        , trackId(std::move(sourceTrackId))
        , sourceId(std::move(sourceItemId))
        , audio(audioMode)
    {
        // The track index is looked up once and used both for the lock check and, in audio mode,
        // for writing markers into a scratch copy.
        const int trackIndex = findSourceTrackIndex(*source, trackId);
        if (source->tracks[static_cast<std::size_t>(trackIndex)].locked)
            throw std::invalid_argument("Unlock the source track before using Groove.");

        if (audio)
        {
            const AudioClip& clip = findSourceAudioClip(*source, trackId, sourceId);
            // At least three warp markers are required. Two or fewer cannot give the interior
            // beats that the notReadyForAudioGroove text asks the musician to confirm.
            if (!clip.tempoFollow.has_value() || clip.tempoFollow->warpMarkers.size() < 3)
                throw std::invalid_argument(notReadyForAudioGroove);
            // The clip's own map must still be one the editor could write back.
            Song scratch = *source;
            // setAudioWarpMarkers runs on a throwaway copy only as a check: if it refuses the
            // clip's own markers, opening is refused, and the shared source is never touched.
            setAudioWarpMarkers(scratch, trackIndex, sourceId, clip.tempoFollow->warpMarkers);
            // The first template uses a 3840-tick cycle and a 240-tick grid. These match the "4"
            // placed in the cycle field and the sixteenth grid selected below, so editedTemplate
            // accepts them at once.
            grooveTemplate = extractAudioGroove(*clip.tempoFollow, 3840, 240, "Audio groove", clip.reversed);
        }
        else
        {
            // In MIDI mode, sourceId names a pattern rather than a clip.
            const MidiPattern* pattern = source->findPattern(sourceId);
            if (pattern == nullptr)
                throw std::invalid_argument("Choose a MIDI source pattern before using Groove.");
            const auto& patternNotes = pattern->notes;
            // Any selected index beyond the pattern's notes means the selection no longer fits
            // this pattern, and the whole open is refused rather than only that index being
            // dropped.
            for (const auto index : selectedNoteIndices)
                if (index >= patternNotes.size())
                    throw std::invalid_argument("The note selection changed. Reopen Groove.");
            // An empty selection takes every unlocked note. A locked note is skipped even when it
            // is selected. Because i only rises, noteIndices ends up ascending, and notes[k] is
            // always the pattern note at noteIndices[k]; processMidi relies on this pairing.
            for (std::size_t i = 0; i < patternNotes.size(); ++i)
                if (!patternNotes[i].locked &&
                    (selectedNoteIndices.empty() || selectedNoteIndices.contains(i)))
                {
                    noteIndices.push_back(static_cast<int>(i));
                    notes.push_back(patternNotes[i]);
                }
            if (notes.empty())
                throw std::invalid_argument(
                    "Select unlocked MIDI notes, or open a nonempty unlocked pattern.");
            // Extraction starts at tick 0 and uses the same 3840-tick cycle and 240-tick grid as
            // the audio branch.
            grooveTemplate = extractMidiGroove(notes, 0, 3840, 240, "MIDI groove");
        }

        setUpCaption(content, templateCaption, "Template");
        setUpCaption(content, cycleCaption, "Cycle beats");
        setUpCaption(content, gridCaption, "Grid");
        setUpCaption(content, timingCaption, "Timing strength %");
        setUpCaption(content, accentCaption, "Accent strength %");
        setUpCaption(content, modeNote,
                     audio ? "Audio uses confirmed source markers; endpoints and pinned markers stay fixed. "
                             "Preview plays up to 30 seconds of dry audio. Linked stems keep their alignment."
                           : "Applies to captured unlocked notes. Pitch, note lengths, controllers and "
                             "expression stay intact. Linked placements of this source update together; new "
                             "note overlaps are rejected.");
        modeNote.setName("Groove mode note");
        modeNote.setJustificationType(juce::Justification::centredLeft);

        // The name field shows the extracted template's name; editedTemplate reads it back on
        // every check.
        setUpField(content, nameEditor, "Groove template name", "groove.name",
                   juce::String::fromUTF8(grooveTemplate.name.c_str()));
        setUpField(content, cycleEditor, "Cycle in quarter-note beats, up to 64", "groove.cycle", "4");

        // Items are added with their tick counts as ids. showTemplate may later append a custom
        // grid that is not in this list.
        gridBox.setName("Groove grid including triplets");
        gridBox.setTitle(gridBox.getName());
        gridBox.setComponentID("groove.grid");
        for (const auto& item : grooveGrids)
            gridBox.addItem(item.text, item.ticks);
        // The sixteenth grid (240 ticks) matches the template the constructor just extracted.
        gridBox.setSelectedId(240, juce::dontSendNotification);
        content.addAndMakeVisible(gridBox);

        // Both strengths run from 0 to 100 percent in whole steps and start at 100. Moving either
        // one stops a running audition, since that preview was built with the old strength.
        for (auto* slider : { &timingSlider, &accentSlider })
        {
            slider->setSliderStyle(juce::Slider::LinearHorizontal);
            slider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 26);
            slider->setRange(0.0, 100.0, 1.0);
            slider->setValue(100.0, juce::dontSendNotification);
            slider->onValueChange = [this] { stopOwnAudition(); };
            content.addAndMakeVisible(*slider);
        }
        timingSlider.setName("Timing strength percent");
        timingSlider.setComponentID("groove.timing");
        // The accent slider is later disabled in audio mode by updateControls.
        accentSlider.setName("MIDI accent strength percent");
        accentSlider.setComponentID("groove.velocity");

        table.setName("Repeating groove template");
        table.setComponentID("groove.points");
        // The panel is its own table model; the destructor clears this link.
        table.setModel(this);
        table.setRowHeight(28);
        for (const auto& column : grooveColumns)
            table.getHeader().addColumn(column.header, column.id, column.width, 30, -1,
                                        juce::TableHeaderComponent::defaultFlags);
        themeTableHeader(table.getHeader());
        content.addAndMakeVisible(table);

        setUpButton(content, extractButton, "Extract source", "groove.extract");
        setUpButton(content, straightButton, "Straight", "groove.straight");
        setUpButton(content, swingButton, "Light swing", "groove.swing");
        setUpButton(content, importButton, "Import...", "groove.import");
        setUpButton(content, exportButton, "Export...", "groove.export");
        setUpButton(content, previewButton, "Preview", "groove.preview");
        setUpButton(content, stopButton, "Stop preview", "groove.stop");
        setUpButton(content, applyButton, "Apply groove", "groove.apply");

        // Mode 0 extracts from the source, 1 builds a straight grid and 2 builds a light swing;
        // see resetTemplate. Each button's work runs inside guarded.
        extractButton.onClick = [this] { guarded([this] { resetTemplate(0); }); };
        straightButton.onClick = [this] { guarded([this] { resetTemplate(1); }); };
        swingButton.onClick = [this] { guarded([this] { resetTemplate(2); }); };
        importButton.onClick = [this] { guarded([this] { files(false); }); };
        exportButton.onClick = [this] { guarded([this] { files(true); }); };
        previewButton.onClick = [this] { guarded([this] { process(false); }); };
        applyButton.onClick = [this] { guarded([this] { process(true); }); };
        // Stop is not wrapped in guarded, and it stays usable while a job runs.
        stopButton.onClick = [this] { stopOwnAudition(); };

        // Editing the name, cycle or grid only re-checks the draft: the steps are never rescaled.
        const auto draftChanged = [this]
        {
            stopOwnAudition();
            refreshBusyState();
        };
        // A changed name, cycle or grid only triggers draftChanged. editedTemplate then refuses
        // the new cycle or grid until one of the three rebuild buttons is pressed.
        nameEditor.onTextChange = draftChanged;
        cycleEditor.onTextChange = draftChanged;
        gridBox.onChange = draftChanged;

        // Fills the name, cycle and grid controls from the extracted template and clears any cell
        // errors before the first layout.
        showTemplate();
        setSize(780, 620);
        refreshBusyState();
    }

    // The chooser is released first, so no dialog outlives the panel. Clearing the table model
    // stops the table from calling back into a model that is being destroyed.
    ~GroovePanel() override
    {
        fileChooser.reset();
        table.setModel(nullptr);
    }

    // A fixed layout in which only widths follow w. With w = 764, the name field spans 88 to 526,
    // Import starts at 534, and Export ends at 756, which is w − 8. contentHeight tells the Panel
    // how tall the content is.
    void layoutContent(int w) override
    {
        templateCaption.setBounds(8, 0, 80, 25);
        nameEditor.setBounds(88, 0, w - 326, 28);
        importButton.setBounds(w - 230, 0, 105, 28);
        exportButton.setBounds(w - 117, 0, 109, 28);
        cycleCaption.setBounds(8, 40, 100, 28);
        cycleEditor.setBounds(112, 40, 80, 28);
        gridCaption.setBounds(212, 40, 50, 28);
        gridBox.setBounds(265, 40, 200, 28);
        extractButton.setBounds(8, 80, 150, 28);
        straightButton.setBounds(166, 80, 120, 28);
        swingButton.setBounds(294, 80, 130, 28);
        table.setBounds(8, 120, w - 16, 250);
        timingCaption.setBounds(8, 383, 160, 28);
        timingSlider.setBounds(176, 383, w - 184, 28);
        accentCaption.setBounds(8, 420, 160, 28);
        accentSlider.setBounds(176, 420, w - 184, 28);
        modeNote.setBounds(8, 458, w - 16, 56);
        previewButton.setBounds(8, 525, 120, 30);
        stopButton.setBounds(136, 525, 125, 30);
        applyButton.setBounds(w - 160, 525, 152, 30);
        contentHeight = 570;
    }

    // Apply, Preview and Export depend on one test: whether editedTemplate succeeds now. Its
    // refusal text becomes the status line, so the musician sees why these buttons are off.
    void updateControls() override
    {
        const bool idle = !isBusy() && !isStale();
        bool ready = false;
        if (idle)
        {
            try
            {
                (void)editedTemplate();
                ready = true;
            }
            catch (const std::exception& error)
            {
                showStatus(juce::String::fromUTF8(error.what()));
            }
        }
        applyButton.setEnabled(ready);
        previewButton.setEnabled(ready);
        exportButton.setEnabled(ready);
        // Audio mode always passes an accent of 0 in process, so the accent slider is disabled
        // there.
        accentSlider.setEnabled(idle && !audio);
    }

    // There is one row per template step, read straight from the working template.
    int getNumRows() override { return static_cast<int>(grooveTemplate.steps.size()); }

    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override
    {
        workflow_detail::paintRowBackground(g, row, width, height, selected);
    }

    // Nothing is painted here, because every cell is a component returned by
    // refreshComponentForCell.
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}

    // JUCE gives ownership of existing to this method. A reused component is returned as it is,
    // and an unsuitable one is deleted before a new one is made. Rows beyond the template return
    // nullptr after deleting whatever was passed in.
    juce::Component* refreshComponentForCell(int row, int column, bool, juce::Component* existing) override
    {
        if (row < 0 || static_cast<std::size_t>(row) >= grooveTemplate.steps.size())
        {
            delete existing;
            return nullptr;
        }
        const auto& step = grooveTemplate.steps[static_cast<std::size_t>(row)];
        const juce::String number(row + 1);
        if (column == useTimingColumn || column == useAccentColumn)
        {
            // A cell that was a label before (after column changes or row reuse) fails the cast
            // and is replaced.
            auto* cell = dynamic_cast<CellToggle*>(existing);
            if (cell == nullptr)
            {
                delete existing;
                cell = new CellToggle();
            }
            auto* toggle = &cell->toggle;
            const bool timing = column == useTimingColumn;
            toggle->setName((timing ? "Use timing at step " : "Use accent at step ") + number);
            // The component id uses the zero-based row, while the accessible name uses the
            // one-based number. For row 0 in the timing column this gives "groove.use.0.4" and
            // "Use timing at step 1".
            toggle->setComponentID("groove.use." + juce::String(row) + "." + juce::String(column));
            toggle->setToggleState(timing ? step.useTiming : step.useAccent, juce::dontSendNotification);
            // The click handler is rebound on every refresh, so it always carries this cell's
            // current row and column.
            toggle->onClick = [this, row, column, toggle] { toggleClicked(row, column, *toggle); };
            return cell;
        }
        auto* label = dynamic_cast<juce::Label*>(existing);
        if (label == nullptr)
        {
            delete existing;
            label = new juce::Label();
        }
        label->setName(juce::String(columnHeader(grooveColumns, column)) + " for groove step " + number);
        label->setComponentID("groove.cell." + juce::String(row) + "." + juce::String(column));
        label->setJustificationType(juce::Justification::centredLeft);
        // Only offset and velocity can be typed. The step column is computed from the row and the
        // grid.
        const bool editable = column == offsetColumn || column == velocityColumn;
        // A refused entry stays on screen as typed until it is corrected.
        const auto refused = cellErrors.find({ row, column });
        // A cell holding a recorded error keeps the text the musician typed, so the refused entry
        // stays visible. Every other cell is rewritten from the template.
        if (refused == cellErrors.end() || !editable)
            label->setText(cellText(row, column), juce::dontSendNotification);
        // The label edits on a single or double click, and losing focus does not discard the text,
        // so the edit is committed through onTextChange.
        label->setEditable(editable, editable, false);
        label->onTextChange = editable ? std::function<void()>([this, row, column, label]
                                                               { commitCellEdit(row, column, *label); })
                                       : std::function<void()>();
        return label;
    }

private:
    // The step column shows the row's position as a beat from 1. For example, row 5 with a
    // 240-tick grid gives 5 × 240 / 960 + 1 = 2.25, shown as "6 / beat 2.250".
    [[nodiscard]] juce::String cellText(int row, int column) const
    {
        const auto& step = grooveTemplate.steps[static_cast<std::size_t>(row)];
        switch (column)
        {
            case stepColumn:
            {
                const double beat = static_cast<double>(row) * static_cast<double>(grooveTemplate.gridTicks) /
                                        static_cast<double>(ticksPerQuarter) +
                                    1.0;
                return juce::String(row + 1) + " / beat " + fixedText(beat, 3);
            }
            case offsetColumn:
                return fixedText(step.timingOffset, 4);
            case velocityColumn:
                return fixedText(step.velocity, 4);
            default:
                return {};
        }
    }

    [[nodiscard]] std::int64_t cycleTicks() const
    {
        // parseDecimal may throw for text that is not a number. The negated range test also
        // refuses NaN, and it refuses 0.
        const double beats = parseDecimal(cycleEditor.getText());
        if (!(beats > 0.0 && beats <= 64.0))
            throw std::invalid_argument("Use a cycle of up to 64 quarter-note beats.");
        // The result is rounded to the nearest tick: 1.5 beats gives 1440, and 64 beats, the
        // largest allowed, gives 61440.
        return std::llround(beats * static_cast<double>(ticksPerQuarter));
    }

    // The template as Apply, Preview or Export would take it.
    [[nodiscard]] GrooveTemplate editedTemplate() const
    {
        // Any refused cell blocks the template outright, even though grooveTemplate itself still
        // holds the last valid values.
        if (!cellErrors.empty())
            throw std::invalid_argument(
                "Correct invalid groove table values before applying, or reset the template.");
        GrooveTemplate edited = grooveTemplate;
        edited.name = nameEditor.getText().toStdString();
        // Only the typed name is new at this point, so this validation judges the name together
        // with the already valid steps.
        validateGrooveTemplate(edited);
        // The steps were built for the stored cycle and grid. If either field now differs, for
        // example a cycle of 3 against a stored 3840, the steps would no longer fit, so the
        // musician must rebuild them.
        if (edited.cycleTicks != cycleTicks() || edited.gridTicks != gridBox.getSelectedId())
            throw std::invalid_argument(
                "Click Extract source, Straight or Light swing to rebuild the changed "
                "cycle/grid.");
        return edited;
    }

    // Validation happens before the assignment, so a refused template leaves grooveTemplate
    // exactly as it was.
    void storeTemplate(GrooveTemplate groove)
    {
        validateGrooveTemplate(groove);
        grooveTemplate = std::move(groove);
    }

    void showTemplate()
    {
        // setText is called with false, so no onTextChange fires and draftChanged does not run for
        // these programmatic updates.
        nameEditor.setText(juce::String::fromUTF8(grooveTemplate.name.c_str()), false);
        // The cycle is shown in beats with six decimals, so 3840 ticks reads "4.000000" and parses
        // back to the same 3840.
        cycleEditor.setText(
            fixedText(static_cast<double>(grooveTemplate.cycleTicks) / static_cast<double>(ticksPerQuarter),
                      6),
            false);
        // A grid that is not in the list, such as one from an imported file, is appended as a
        // custom item with its tick count as id. It stays in the box for the rest of the session.
        const int grid = static_cast<int>(grooveTemplate.gridTicks);
        bool listed = false;
        for (int i = 0; i < gridBox.getNumItems(); ++i)
            listed = listed || gridBox.getItemId(i) == grid;
        if (!listed)
            gridBox.addItem("Custom: " + juce::String(grid) + " ticks", grid);
        gridBox.setSelectedId(grid, juce::dontSendNotification);
        // The table is rebuilt from the stored template, so earlier refused cells no longer apply.
        cellErrors.clear();
        table.updateContent();
        table.repaint();
        stopOwnAudition();
        refreshBusyState();
    }

    // This is the only way a changed cycle or grid takes effect: both are read from the controls,
    // and cycleTicks throws first if the cycle text is refused.
    void resetTemplate(int mode)
    {
        const std::int64_t cycle = cycleTicks();
        const std::int64_t grid = gridBox.getSelectedId();
        GrooveTemplate groove;
        if (mode == 1 || mode == 2)
        {
            groove = makeStraightGroove(cycle, grid);
            if (mode == 2)
            {
                groove.name = "Light swing";
                // Light swing delays every second step (indices 1, 3, 5 and so on) by 18 percent
                // of the grid. With a 240-tick grid that is 43.2 ticks.
                for (std::size_t i = 1; i < groove.steps.size(); i += 2)
                    groove.steps[i].timingOffset = static_cast<double>(grid) * 0.18;
            }
        }
        else if (audio)
        {
            const AudioClip& clip = findSourceAudioClip(*source, trackId, sourceId);
            // Re-extraction needs only an existing tempo-follow map. The three-marker check
            // happens only when the panel opens.
            if (!clip.tempoFollow.has_value())
                throw std::invalid_argument(notReadyForAudioGroove);
            groove = extractAudioGroove(*clip.tempoFollow, cycle, grid, "Audio groove", clip.reversed);
        }
        else
            groove = extractMidiGroove(notes, 0, cycle, grid, "MIDI groove");
        storeTemplate(std::move(groove));
        showTemplate();
        showStatus("Private template ready. Preview before applying; one Undo restores the source.");
    }

    void commitCellEdit(int row, int column, juce::Label& label)
    {
        // While a job runs or the source is stale, a typed entry is ignored without being recorded
        // as an error.
        if (isBusy() || isStale())
            return;
        try
        {
            // A refusal from requireCurrentSource lands in the same catch block, so it is recorded
            // against this cell like a parse error.
            requireCurrentSource();
            if (row < 0 || static_cast<std::size_t>(row) >= grooveTemplate.steps.size())
                throw std::invalid_argument("The groove step no longer exists.");
            GrooveTemplate edited = grooveTemplate;
            auto& step = edited.steps[static_cast<std::size_t>(row)];
            const double value = parseDecimal(label.getText());
            // Only the offset and velocity labels are bound to this method, so any other column
            // here means velocity.
            if (column == offsetColumn)
                step.timingOffset = value;
            else
                step.velocity = value;
            storeTemplate(std::move(edited));
            // Success removes only this cell's error. Other refused cells still block Apply.
            cellErrors.erase({ row, column });
            stopOwnAudition();
            showStatus("Private groove updated. Timing and accent strengths are independent.");
        }
        catch (const std::exception& error)
        {
            const auto text = juce::String::fromUTF8(error.what());
            // Recording the error keeps the typed text on screen through refreshComponentForCell
            // and makes editedTemplate refuse.
            cellErrors[{ row, column }] = text;
            showStatus(text);
        }
        refreshBusyState();
    }

    void toggleClicked(int row, int column, juce::ToggleButton& toggle)
    {
        // The state the click produced is read before the template changes, because the box is
        // reset from the template afterwards.
        const bool wanted = toggle.getToggleState();
        guarded(
            [this, row, column, wanted]
            {
                if (row < 0 || static_cast<std::size_t>(row) >= grooveTemplate.steps.size())
                    throw std::invalid_argument("The groove step no longer exists.");
                GrooveTemplate edited = grooveTemplate;
                auto& step = edited.steps[static_cast<std::size_t>(row)];
                (column == useTimingColumn ? step.useTiming : step.useAccent) = wanted;
                storeTemplate(std::move(edited));
                stopOwnAudition();
                refreshBusyState();
            });
        // A refused or ignored click must not leave the box showing a state the template lacks.
        if (row >= 0 && static_cast<std::size_t>(row) < grooveTemplate.steps.size())
        {
            const auto& step = grooveTemplate.steps[static_cast<std::size_t>(row)];
            toggle.setToggleState(column == useTimingColumn ? step.useTiming : step.useAccent,
                                  juce::dontSendNotification);
        }
    }

    // Export freezes the template at click time, so edits made while the dialog is open do not
    // change what is written. Import passes an empty placeholder instead.
    void files(bool save)
    {
        commitLabelEdits(content);
        auto chosenTemplate = std::make_shared<GrooveTemplate>(save ? editedTemplate() : GrooveTemplate {});
        // The chosen callback runs later. The SafePointer turns it into a no-op if the panel has
        // been deleted by then.
        const juce::Component::SafePointer<GroovePanel> self(this);
        auto chosen = [self, save, chosenTemplate](std::optional<std::filesystem::path> path)
        {
            // A cancelled choice or an empty path does nothing at all.
            if (self == nullptr || !path.has_value() || path->empty())
                return;
            self->fileChosen(save, std::move(*path), chosenTemplate);
        };

        // When the shared grooveFileChoice hook holds a callable, it answers instead of a dialog.
        // Its answer is still delivered asynchronously, as the dialog's would be.
        if (const auto& answer = workflow_detail::grooveFileChoice())
        {
            juce::MessageManager::callAsync([answer, save, chosen] { chosen(answer(save)); });
            return;
        }
        const juce::File initial = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                       .getChildFile("Groove template.plvgroove");
        // The chooser is kept as a member, so it stays alive until its asynchronous callback runs.
        fileChooser = std::make_unique<juce::FileChooser>(
            save ? "Save reusable groove template" : "Import groove template", initial, "*.plvgroove", true);
        const int chooserFlags =
            save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting
                 : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        fileChooser->launchAsync(chooserFlags,
                                 [chosen](const juce::FileChooser& dialog)
                                 {
                                     const juce::File result = dialog.getResult();
                                     // A dismissed dialog gives a default juce::File, which is
                                     // passed on as no path.
                                     if (result == juce::File())
                                         chosen(std::nullopt);
                                     else
                                         chosen(
                                             std::filesystem::path(result.getFullPathName().toStdString()));
                                 });
    }

    void fileChosen(bool save, std::filesystem::path path, std::shared_ptr<GrooveTemplate> chosenTemplate)
    {
        // Whatever name the musician typed, a saved template always carries the groove extension.
        if (save)
            path.replace_extension(".plvgroove");
        // The file work runs through run with a callback that captures only values. The finishing
        // callback captures the panel and is where the loaded template is stored.
        guarded(
            [this, save, path, chosenTemplate]
            {
                // The job fills this shared slot, and the finishing callback reads it.
                auto loaded = std::make_shared<GrooveTemplate>();
                run(
                    save ? "Saving groove template..." : "Reading groove template...",
                    [save, path, chosenTemplate, loaded](const AudioCleanupCallbacks& jobCallbacks)
                    {
                        // A cancel requested before the job starts skips the file access entirely.
                        if (jobCallbacks.cancel && jobCallbacks.cancel())
                            return;
                        if (save)
                            writeGrooveTemplateFile(*chosenTemplate, path);
                        else
                            *loaded = readGrooveTemplateFile(path);
                    },
                    [this, save, loaded]
                    {
                        if (!save)
                        {
                            // An imported template goes through the same validation as any other
                            // store. If it is refused, the template and the controls keep their
                            // previous state.
                            storeTemplate(*loaded);
                            showTemplate();
                        }
                        showStatus(
                            save ? "Template saved. Import the .plvgroove file into any project."
                                 : "Template loaded into this private draft; the project is unchanged.");
                    });
            });
    }

    void process(bool apply)
    {
        commitLabelEdits(content);
        // This throws when a cell is refused, when the cycle or grid has changed, or when the
        // template is invalid, so nothing is prepared in those cases.
        const GrooveTemplate groove = editedTemplate();
        // The strength sliders work in percent and the groove takes fractions. For example, 75
        // becomes 0.75.
        const double timing = timingSlider.getValue() / 100.0;
        const double accent = audio ? 0.0 : accentSlider.getValue() / 100.0;
        const int trackIndex = findSourceTrackIndex(*source, trackId);
        if (audio)
            processAudio(apply, groove, timing, trackIndex);
        else
            processMidi(apply, groove, GrooveApplyOptions { timing, accent, 0 }, trackIndex);
    }

    // Audio Groove moves the warp markers of the source clip. A copy of the whole project is then
    // rendered and checked before it is either committed or previewed.
    void processAudio(bool apply, const GrooveTemplate& groove, double timing, int trackIndex)
    {
        const AudioClip& clip = findSourceAudioClip(*source, trackId, sourceId);
        if (!clip.tempoFollow.has_value())
            throw std::invalid_argument(notReadyForAudioGroove);
        // The new marker list is computed here on the calling side, from the source clip's current
        // tempo-follow map.
        auto markers = applyAudioGroove(*clip.tempoFollow, groove, timing, clip.reversed);
        // When the groove leaves every marker where it was, the job does not set markers. It still
        // refreshes and validates the copy.
        const bool moved = markers != clip.tempoFollow->warpMarkers;
        auto draft = std::make_shared<Song>(*source);
        const std::string clipId = sourceId;
        run(
            "Preparing pitch-preserving audio groove...",
            [draft, trackIndex, clipId, moved,
             markers = std::move(markers)](const AudioCleanupCallbacks& jobCallbacks)
            {
                if (moved)
                    setAudioWarpMarkers(*draft, trackIndex, clipId, markers);
                // Rendering honours the job's cancel callback. validateProjectSerialization then
                // checks that the draft can be saved before anyone can commit it.
                refreshTempoAudioClips(*draft, jobCallbacks.cancel);
                validateProjectSerialization(*draft);
            },
            [this, apply, draft]
            {
                if (apply)
                    commitDraft(std::move(*draft), "Apply audio groove");
                else
                {
                    // A preview plays only the grooved clip, trimmed by buildClipPreviewSong to 30
                    // seconds at most.
                    startPreview(buildClipPreviewSong(*draft, trackId, sourceId));
                    showStatus("Playing up to 30 seconds of the private dry clip; audio has no MIDI accent "
                               "transfer.");
                }
            });
    }

    void processMidi(bool apply, const GrooveTemplate& groove, const GrooveApplyOptions& options,
                     int trackIndex)
    {
        // The job fills these two Songs and the finishing callback reads them. preview is filled
        // only when not applying.
        auto result = std::make_shared<Song>();
        auto preview = std::make_shared<Song>();
        runWithCancellation(
            "Preparing MIDI groove; Cancel retains the original notes...",
            [snapshot = source, patternId = sourceId, captured = notes, indices = noteIndices, groove,
             options, trackIndex, apply, result,
             preview](const AudioCleanupCallbacks&, const std::atomic<bool>* cancelled)
            {
                // check throws the cancel exception whenever the flag is set. It runs between
                // every costly stage, so a cancel takes effect at the next stage boundary.
                const auto check = [cancelled]
                {
                    if (cancelled != nullptr && cancelled->load())
                        throw AudioCleanupCancelled();
                };
                check();
                const MidiPattern* pattern = snapshot->findPattern(patternId);
                if (pattern == nullptr)
                    throw std::invalid_argument("The source pattern no longer exists.");
                // Only the captured notes are grooved, and the pattern length bounds them.
                // grooved[k] corresponds to captured[k] and so to indices[k].
                const auto grooved = applyMidiGroove(captured, pattern->length, groove, options);
                check();

                // The pattern alone on its track, as long as itself: a moved note may neither leave
                // the pattern nor collide with another of its notes.
                {
                    // The project is copied, its sections are removed, the song is ended at the
                    // pattern's length, and the track is given this pattern's notes. This lets the
                    // standard note check judge the grooved notes against the pattern alone.
                    Song scratch = *snapshot;
                    scratch.sections.clear();
                    scratch.explicitEndTick = pattern->length;
                    scratch.tracks[static_cast<std::size_t>(trackIndex)].notes = pattern->notes;
                    const std::vector<std::int32_t> selection(indices.begin(), indices.end());
                    // The cancel flag is passed in as a predicate as well, so this check can stop
                    // early.
                    validateNoteReplacement(scratch, trackIndex, selection, grooved,
                                            [cancelled]
                                            { return cancelled != nullptr && cancelled->load(); });
                }
                check();

                std::vector<Note> patternNotes = pattern->notes.asVector();
                // Each grooved note goes back to the pattern slot it came from. The loop stops at
                // the shorter of the two lists, and the pattern's other notes, including locked
                // ones, keep their places.
                for (std::size_t k = 0; k < indices.size() && k < grooved.size(); ++k)
                    patternNotes[static_cast<std::size_t>(indices[k])] = grooved[k];
                *result = *snapshot;
                // The pattern is replaced by id together with the revision it had in the snapshot,
                // and its controllers are carried over unchanged.
                replacePatternContent(*result, patternId, pattern->revision, std::move(patternNotes),
                                      pattern->controllers.asVector(), -1);
                check();
                if (!apply)
                    *preview = patternPlaybackSong(*result, trackIndex, patternId, std::string());
                check();
            },
            [this, apply, result, preview]
            {
                if (apply)
                    commitDraft(std::move(*result), "Apply MIDI groove");
                else
                {
                    startPreview(std::move(*preview));
                    showStatus(
                        "Playing this private pattern through its instrument. No project notes changed.");
                }
            });
    }

    // trackId and sourceId are fixed at construction. sourceId is a pattern id in MIDI mode and a
    // clip id in audio mode.
    std::string trackId;
    std::string sourceId;
    bool audio = false;
    // These are parallel lists: noteIndices[k] is the position in the pattern of notes[k], and
    // both are in ascending index order.
    std::vector<int> noteIndices;
    std::vector<Note> notes;
    // The working template. It changes only through storeTemplate and the constructor's
    // extraction.
    GrooveTemplate grooveTemplate;
    // Refused table text keyed by (row, column), holding the message that was shown. While this
    // map is not empty, editedTemplate refuses.
    std::map<std::pair<int, int>, juce::String> cellErrors;
    juce::Label templateCaption;
    juce::Label cycleCaption;
    juce::Label gridCaption;
    juce::Label timingCaption;
    juce::Label accentCaption;
    juce::Label modeNote;
    juce::TextEditor nameEditor;
    juce::TextEditor cycleEditor;
    juce::ComboBox gridBox;
    juce::Slider timingSlider;
    juce::Slider accentSlider;
    juce::TableListBox table;
    juce::TextButton extractButton;
    juce::TextButton straightButton;
    juce::TextButton swingButton;
    juce::TextButton importButton;
    juce::TextButton exportButton;
    juce::TextButton previewButton;
    juce::TextButton stopButton;
    juce::TextButton applyButton;
    // The current file dialog, held until its callback runs and released in the destructor.
    std::unique_ptr<juce::FileChooser> fileChooser;
};

// ---------------------------------------------------------------------------------------------
// Audio timing and beat markers

enum TimingColumnId
{
    // Timing table column ids, also starting at 1 for JUCE.
    markerColumn = 1,
    secondsColumn = 2,
    beatColumn = 3,
    pinnedColumn = 4,
};

// In refreshComponentForCell, the seconds and beat columns are editable for interior markers only.
constexpr std::array<GrooveColumn, 4> timingColumns { {
    { markerColumn, "Marker", 130 },
    { secondsColumn, "Source seconds", 145 },
    { beatColumn, "Target beat", 130 },
    { pinnedColumn, "Pinned", 95 },
} };

// The beat marker editor. Every edit lands on a private draft Song; only Confirm timing renders
// it and hands it to the host. While the typed source tempo differs from the one the draft's grid
// was built for, nothing can be previewed or confirmed, so a confirmed render always uses the
// grid of the tempo on screen.
class TimingPanel final : public workflow_detail::Panel, public juce::TableListBoxModel
{
public:
    // The draft begins as a copy of the snapshot. The snapshot itself is never written here.
    TimingPanel(std::shared_ptr<const Song> sourceSong, std::string sourceTrackId, std::string sourceClipId,
                WorkflowEditorCallbacks hostCallbacks)
        : Panel(std::move(sourceSong), std::move(hostCallbacks), "Audio timing / beat review",
                "Review source beat markers before applying audio Groove. Source seconds follow the original "
                "recording, including for reversed clips. Linked stems follow confirmed timing together.")
        , trackId(std::move(sourceTrackId))
        , clipId(std::move(sourceClipId))
        , draft(*source)
    {
        const int trackIndex = findSourceTrackIndex(draft, trackId);
        // A clip with no tempo-follow map gets one in the draft, built from the project tempo, so
        // that draftClip().tempoFollow can be dereferenced from here on.
        if (!findSourceAudioClip(*source, trackId, clipId).tempoFollow.has_value())
            setAudioClipSourceBpm(draft, trackIndex, clipId, draft.settings.tempo);
        // The map the clip has must be one this editor could write back; a clip without markers
        // starts from its two endpoints.
        {
            // The check runs on a copy. A refusal from setAudioWarpMarkers refuses the open. When
            // the clip had no markers, the checked copy becomes the draft, so the draft then holds
            // the two pinned endpoint markers that the rows read.
            Song checked = draft;
            const bool none = draftClip().tempoFollow->warpMarkers.empty();
            setAudioWarpMarkers(checked, trackIndex, clipId, draftMarkers());
            if (none)
                draft = std::move(checked);
        }
        const auto& block = *draftClip().tempoFollow;
        // The tempo follows from the source's length in ticks and in frames. For example, 19200
        // ticks over 441000 frames at 44100 Hz is 20 beats in 10 seconds: 19200 × 60 × 44100 /
        // (441000 × 960) = 120 BPM.
        sourceBpm = static_cast<double>(block.sourceLengthTicks) * 60.0 * sampleRate() /
                    (static_cast<double>(block.sourceFrameCount) * static_cast<double>(ticksPerQuarter));

        setUpCaption(content, bpmCaption, "Source BPM");
        setUpCaption(
            content, help,
            "Source seconds are relative to the retained source start. Target beats start at 1; decimals "
            "are allowed. Endpoints stay fixed. Pin an interior beat to protect it from Groove.");
        help.setName("Audio timing help");
        setUpCaption(content, secondsCaption, "Source seconds");
        setUpCaption(content, beatCaption, "Target beat");
        // The tempo is shown with six decimals. The rounding error is then at most 5e-7, inside
        // typedTempoIsShown's 1e-5 tolerance, so the text placed here counts as the shown tempo.
        setUpField(content, bpmEditor, "Original recording tempo BPM", "timing.bpm", fixedText(sourceBpm, 6));
        // The fields for a new marker start at 0.5 source seconds and target beat 2. addMarker
        // reads both.
        setUpField(content, newSecondsEditor, "New marker source seconds", "timing.source-seconds", "0.5");
        setUpField(content, newBeatEditor, "New marker target beat", "timing.target-beat", "2");

        table.setName("Confirmed audio timing markers");
        table.setComponentID("timing.markers");
        table.setModel(this);
        table.setRowHeight(28);
        for (const auto& column : timingColumns)
            table.getHeader().addColumn(column.header, column.id, column.width, 30, -1,
                                        juce::TableHeaderComponent::defaultFlags);
        themeTableHeader(table.getHeader());
        content.addAndMakeVisible(table);

        setUpButton(content, analyzeButton, "Analyze beats", "timing.analyze");
        setUpButton(content, linearButton, "Build from BPM", "timing.linear");
        setUpButton(content, addButton, "Add marker", "timing.add");
        setUpButton(content, removeButton, "Remove selected", "timing.remove");
        setUpButton(content, originalButton, "Original", "timing.original");
        setUpButton(content, previewButton, "Preview draft", "timing.preview");
        setUpButton(content, stopButton, "Stop preview", "timing.stop");
        setUpButton(content, applyButton, "Confirm timing", "timing.apply");

        // Analyze and Build both go through rebuild. They differ only in whether the markers come
        // from analysis or from a regular grid.
        analyzeButton.onClick = [this] { guarded([this] { rebuild(true); }); };
        linearButton.onClick = [this] { guarded([this] { rebuild(false); }); };
        addButton.onClick = [this] { guarded([this] { addMarker(); }); };
        removeButton.onClick = [this] { guarded([this] { removeSelectedMarker(); }); };
        originalButton.onClick = [this] { guarded([this] { previewOriginal(); }); };
        previewButton.onClick = [this] { guarded([this] { process(false); }); };
        applyButton.onClick = [this] { guarded([this] { process(true); }); };
        stopButton.onClick = [this] { stopOwnAudition(); };
        // A changed tempo does not touch the draft. It only disables Preview and Confirm, through
        // typedTempoIsShown, until Build from BPM is pressed.
        bpmEditor.onTextChange = [this]
        {
            stopOwnAudition();
            refreshBusyState();
            showStatus(
                "Click Build from BPM to update the private grid using this tempo; Confirm timing applies "
                "the reviewed markers.");
        };

        setSize(780, 620);
        refreshBusyState();
    }

    // The table model is cleared before the panel goes away, as in GroovePanel.
    ~TimingPanel() override { table.setModel(nullptr); }

    // A fixed layout in which only widths follow w. Confirm sits at the bottom right, w − 170, and
    // contentHeight is 600.
    void layoutContent(int w) override
    {
        bpmCaption.setBounds(8, 0, 105, 28);
        bpmEditor.setBounds(116, 0, 90, 28);
        linearButton.setBounds(217, 0, 150, 28);
        analyzeButton.setBounds(378, 0, 150, 28);
        help.setBounds(8, 40, w - 16, 54);
        table.setBounds(8, 101, w - 16, 280);
        secondsCaption.setBounds(8, 392, 140, 25);
        newSecondsEditor.setBounds(8, 420, 140, 28);
        beatCaption.setBounds(163, 392, 150, 25);
        newBeatEditor.setBounds(163, 420, 140, 28);
        addButton.setBounds(318, 420, 130, 28);
        removeButton.setBounds(8, 462, 160, 28);
        originalButton.setBounds(8, 510, 110, 30);
        previewButton.setBounds(128, 510, 130, 30);
        stopButton.setBounds(268, 510, 125, 30);
        applyButton.setBounds(w - 170, 555, 162, 30);
        contentHeight = 600;
    }

    // Preview and Confirm need no job running, no stale source, no refused cell, and the typed
    // tempo to match the grid in the draft.
    void updateControls() override
    {
        const bool ready = !isBusy() && !isStale() && cellErrors.empty() && typedTempoIsShown();
        applyButton.setEnabled(ready);
        previewButton.setEnabled(ready);
    }

    // The draft always holds its markers once constructed: the rows read them in place, since a
    // built grid of a long source has tens of thousands.
    int getNumRows() override { return static_cast<int>(block().warpMarkers.size()); }

    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override
    {
        workflow_detail::paintRowBackground(g, row, width, height, selected);
    }

    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}

    // Markers are read in place from the draft. The first and last rows are endpoints: their pin
    // shows as on and cannot be clicked, and their seconds and beat cannot be typed.
    juce::Component* refreshComponentForCell(int row, int column, bool, juce::Component* existing) override
    {
        const auto& markers = block().warpMarkers;
        if (row < 0 || static_cast<std::size_t>(row) >= markers.size())
        {
            delete existing;
            return nullptr;
        }
        const auto& marker = markers[static_cast<std::size_t>(row)];
        const bool endpoint = row == 0 || static_cast<std::size_t>(row) + 1 == markers.size();
        const juce::String number(row + 1);
        if (column == pinnedColumn)
        {
            auto* cell = dynamic_cast<CellToggle*>(existing);
            if (cell == nullptr)
            {
                delete existing;
                cell = new CellToggle();
            }
            auto* toggle = &cell->toggle;
            toggle->setName("Keep marker " + number + " fixed when applying groove");
            toggle->setComponentID("timing.pin." + juce::String(row));
            toggle->setToggleState(endpoint || marker.pinned, juce::dontSendNotification);
            toggle->setEnabled(!endpoint);
            // The pin handler is rebound on every refresh with this row. It reads the toggle's new
            // state when clicked.
            toggle->onClick = [this, row, toggle] { pinClicked(row, *toggle); };
            return cell;
        }
        auto* label = dynamic_cast<juce::Label*>(existing);
        if (label == nullptr)
        {
            delete existing;
            label = new juce::Label();
        }
        label->setName(juce::String(columnHeader(timingColumns, column)) + " for marker " + number);
        label->setComponentID("timing.cell." + juce::String(row) + "." + juce::String(column));
        label->setJustificationType(juce::Justification::centredLeft);
        // The marker column is a label only, and endpoints are read-only in every column.
        const bool editable = column != markerColumn && !endpoint;
        // As in the groove table, a refused cell keeps the text the musician typed.
        if (!editable || !cellErrors.contains({ row, column }))
            label->setText(cellText(marker, column, endpoint, number), juce::dontSendNotification);
        label->setEditable(editable, editable, false);
        label->onTextChange = editable ? std::function<void()>([this, row, column, label]
                                                               { commitCellEdit(row, column, *label); })
                                       : std::function<void()>();
        return label;
    }

private:
    // Each call looks the clip up again in the current draft, so references from it are not kept
    // across draft replacements.
    [[nodiscard]] const AudioClip& draftClip() const { return findSourceAudioClip(draft, trackId, clipId); }

    // This dereference relies on the constructor having given the draft clip a tempo-follow map.
    [[nodiscard]] const AudioClipTempoFollow& block() const { return *draftClip().tempoFollow; }

    // The sample rate divides both the seconds column and sourceBpm. A missing source or a rate of
    // zero is refused instead of dividing by zero.
    [[nodiscard]] double sampleRate() const
    {
        const auto& original = block().originalSource;
        if (original == nullptr || original->sampleRate == 0)
            throw std::invalid_argument("The source audio clip no longer exists.");
        return static_cast<double>(original->sampleRate);
    }

    // Seconds are measured from the retained source start. For example, sourceStartFrame + 22050
    // at 44100 Hz reads "0.500000", and tick 960 reads beat "2.000000".
    [[nodiscard]] juce::String cellText(const AudioWarpMarker& marker, int column, bool endpoint,
                                        const juce::String& number) const
    {
        switch (column)
        {
            case markerColumn:
                return (endpoint ? "Endpoint " : "Beat ") + number;
            case secondsColumn:
                return fixedText((static_cast<double>(marker.sourceFrame) -
                                  static_cast<double>(block().sourceStartFrame)) /
                                     sampleRate(),
                                 6);
            case beatColumn:
                return fixedText(
                    static_cast<double>(marker.tick) / static_cast<double>(ticksPerQuarter) + 1.0, 6);
            default:
                return {};
        }
    }

    // An empty map is read as two pinned endpoints: the start frame at tick 0 and the end frame
    // (start + frameCount) at sourceLengthTicks.
    [[nodiscard]] std::vector<AudioWarpMarker> draftMarkers() const
    {
        const auto& follow = block();
        if (!follow.warpMarkers.empty())
            return follow.warpMarkers;
        return { { "warp-start", follow.sourceStartFrame, 0, true },
                 { "warp-end", follow.sourceStartFrame + follow.sourceFrameCount, follow.sourceLengthTicks,
                   true } };
    }

    // Markers are set on a copy. A refusal from setAudioWarpMarkers leaves the draft and the table
    // as they were. An unchanged list skips the call but still refreshes the view.
    void applyDraftMarkers(std::vector<AudioWarpMarker> markers)
    {
        Song copy = draft;
        if (markers != block().warpMarkers)
            setAudioWarpMarkers(copy, findSourceTrackIndex(copy, trackId), clipId, std::move(markers));
        draft = std::move(copy);
        stopOwnAudition();
        refreshRows();
        refreshBusyState();
    }

    // This re-reads the row count from the draft and redraws every row.
    void refreshRows()
    {
        table.updateContent();
        table.repaint();
    }

    // Whether the typed source tempo is the one the draft's grid was built for.
    [[nodiscard]] bool typedTempoIsShown() const
    {
        try
        {
            // Text that cannot be parsed counts as a different tempo, so it also blocks Preview
            // and Confirm.
            return std::abs(parseDecimal(bpmEditor.getText()) - sourceBpm) <= 1e-5;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    // A rebuild always starts from the snapshot and replaces the whole draft. The typed BPM is
    // range-checked even for analysis, whose own BPM is the one used.
    void rebuild(bool analyze)
    {
        const int trackIndex = findSourceTrackIndex(*source, trackId);
        const double bpm = parseDecimal(bpmEditor.getText());
        // The negated test also refuses NaN. Build from BPM accepts 20 and 400 themselves.
        if (!(bpm >= 20.0 && bpm <= 400.0))
            throw std::invalid_argument("Source BPM must be from 20 to 400.");
        // From the snapshot, not the draft: a rebuild discards earlier marker edits.
        auto song = std::make_shared<Song>(*source);
        auto analysis = std::make_shared<AudioTimingAnalysis>();
        const std::string clip = clipId;
        const std::string track = trackId;
        runWithCancellation(
            analyze ? "Analyzing the source; review proposed beat positions before confirming..."
                    : "Preparing a regular source beat map...",
            [song, analysis, trackIndex, clip, track, bpm, analyze](const AudioCleanupCallbacks&,
                                                                    const std::atomic<bool>* cancelled)
            {
                if (analyze)
                {
                    *analysis = analyzeAudioClipTiming(findSourceAudioClip(*song, track, clip), cancelled);
                    if (isTimingAnalysisCancelled(cancelled))
                        throw AudioCleanupCancelled();
                    if (!analysis->usable())
                        throw std::invalid_argument(
                            "No reliable pulse was found. Enter the source BPM and Build "
                            "from BPM, then inspect or add markers manually.");
                    // The analysed BPM, not the typed one, sets the grid in analysis mode.
                    applyAudioTimingAnalysis(*song, trackIndex, clip, *analysis, analysis->bpm);
                }
                else
                {
                    // The typed tempo is set first, so the beat map below is built from the clip's
                    // source length in ticks at that tempo.
                    setAudioClipSourceBpm(*song, trackIndex, clip, bpm);
                    const auto& follow = *findSourceAudioClip(*song, track, clip).tempoFollow;
                    setAudioWarpMarkers(*song, trackIndex, clip,
                                        manualBeatMap(follow.sourceStartFrame, follow.sourceFrameCount,
                                                      follow.sourceLengthTicks));
                }
            },
            [this, song, analysis, analyze, bpm]
            {
                // sourceBpm always records the tempo the new draft was built with. After analysis
                // the field is rewritten to it, and after a build the typed text already parses to
                // it, so typedTempoIsShown holds either way.
                sourceBpm = analyze ? analysis->bpm : bpm;
                draft = std::move(*song);
                // The rebuilt rows have nothing to do with the earlier refused cells.
                cellErrors.clear();
                if (analyze)
                    bpmEditor.setText(fixedText(sourceBpm, 6), false);
                refreshRows();
                showStatus(
                    analyze ? "Proposed beats loaded. Check the source seconds and target beats, then "
                              "Confirm timing. Analysis alone does not change the project."
                            : "Regular beat grid loaded from the entered source BPM. Review markers before "
                              "Confirm timing.");
                refreshBusyState();
            });
    }

    // Adding works on a copy of the draft, so a refused marker leaves the draft unchanged. The new
    // marker is never pinned.
    void addMarker()
    {
        if (!cellErrors.empty())
            throw std::invalid_argument("Correct invalid timing table values before adding a marker.");
        const auto& follow = block();
        // The typed seconds become frames from the source start, with the source's frame count
        // passed along as the bound.
        const std::int64_t offset = workflow_detail::parseSourceFrames(
            newSecondsEditor.getText(), sampleRate(), follow.sourceFrameCount, false);
        const double beat = parseDecimal(newBeatEditor.getText());
        // The last beat is the source's end as a one-based beat. For example, 19200 ticks gives
        // 21, so a new marker must lie strictly between 1 and 21.
        const double lastBeat =
            static_cast<double>(follow.sourceLengthTicks) / static_cast<double>(ticksPerQuarter) + 1.0;
        if (!(beat > 1.0 && beat < lastBeat))
            throw std::invalid_argument("New markers must be strictly inside the source range.");
        Song copy = draft;
        (void)addAudioWarpMarker(copy, findSourceTrackIndex(copy, trackId), clipId,
                                 follow.sourceStartFrame + static_cast<std::uint64_t>(offset),
                                 std::llround((beat - 1.0) * static_cast<double>(ticksPerQuarter)), false);
        draft = std::move(copy);
        refreshRows();
        stopOwnAudition();
        refreshBusyState();
    }

    void removeSelectedMarker()
    {
        if (!cellErrors.empty())
            throw std::invalid_argument("Correct invalid timing table values before removing a marker.");
        // JUCE reports −1 when no row is selected, which the interior test below refuses.
        const int row = table.getSelectedRow();
        auto markers = draftMarkers();
        // Only interior rows qualify: row 0 and the last row are endpoints. With four markers,
        // only rows 1 and 2 can be removed.
        if (!(row > 0 && static_cast<std::size_t>(row) + 1 < markers.size()))
            throw std::invalid_argument("Select an interior marker. Source endpoints cannot be removed.");
        markers.erase(markers.begin() + row);
        applyDraftMarkers(std::move(markers));
    }

    void commitCellEdit(int row, int column, juce::Label& label)
    {
        // As in the groove table, edits that arrive while busy or stale are dropped without an
        // error.
        if (isBusy() || isStale())
            return;
        try
        {
            requireCurrentSource();
            auto markers = draftMarkers();
            if (row < 0 || static_cast<std::size_t>(row) >= markers.size())
                throw std::invalid_argument("The marker no longer exists.");
            auto& marker = markers[static_cast<std::size_t>(row)];
            const auto& follow = block();
            // The beat range here includes both ends, 1 and the last beat, unlike addMarker.
            // Whether the new position is acceptable is left to setAudioWarpMarkers inside
            // applyDraftMarkers.
            if (column == beatColumn)
            {
                const double beat = parseDecimal(label.getText());
                const double lastBeat =
                    static_cast<double>(follow.sourceLengthTicks) / static_cast<double>(ticksPerQuarter) +
                    1.0;
                if (!(beat >= 1.0 && beat <= lastBeat))
                    throw std::invalid_argument("Place the beat inside the source range.");
                marker.tick = std::llround(static_cast<double>(ticksPerQuarter) * (beat - 1.0));
            }
            else
                marker.sourceFrame = follow.sourceStartFrame +
                                     static_cast<std::uint64_t>(workflow_detail::parseSourceFrames(
                                         label.getText(), sampleRate(), follow.sourceFrameCount, false));
            applyDraftMarkers(std::move(markers));
            // The error is cleared only after applyDraftMarkers has accepted the edit. A refusal
            // from it is recorded against this cell instead.
            cellErrors.erase({ row, column });
            showStatus(
                "Marker draft updated. Confirm timing prepares the audio and publishes one Undo edit.");
        }
        catch (const std::exception& error)
        {
            const auto text = juce::String::fromUTF8(error.what());
            cellErrors[{ row, column }] = text;
            showStatus(text);
        }
        refreshBusyState();
    }

    void pinClicked(int row, juce::ToggleButton& toggle)
    {
        // The state produced by the click is read before the draft changes, because the box is
        // reset from the draft afterwards.
        const bool wanted = toggle.getToggleState();
        guarded(
            [this, row, wanted]
            {
                auto markers = draftMarkers();
                if (row < 0 || static_cast<std::size_t>(row) >= markers.size())
                    throw std::invalid_argument("The marker no longer exists.");
                markers[static_cast<std::size_t>(row)].pinned = wanted;
                applyDraftMarkers(std::move(markers));
            });
        // The box is reset from the draft whether or not the pin was accepted. Endpoints always
        // read as pinned.
        const auto markers = draftMarkers();
        if (row >= 0 && static_cast<std::size_t>(row) < markers.size())
            toggle.setToggleState(markers[static_cast<std::size_t>(row)].pinned || row == 0 ||
                                      static_cast<std::size_t>(row) + 1 == markers.size(),
                                  juce::dontSendNotification);
    }

    void process(bool apply)
    {
        commitLabelEdits(content);
        // Both refusals repeat the conditions of updateControls, for a click that arrives before
        // the buttons are disabled.
        if (!typedTempoIsShown())
            throw std::invalid_argument("Click Build from BPM before applying the changed source tempo.");
        if (!cellErrors.empty())
            throw std::invalid_argument(
                "Correct invalid timing table values or rebuild the marker draft before continuing.");
        // The render works on a copy, so the draft stays editable and unchanged if the job fails
        // or is cancelled.
        auto result = std::make_shared<Song>(draft);
        run(
            "Preparing pitch-preserving audio from the reviewed markers...",
            [result](const AudioCleanupCallbacks& jobCallbacks)
            {
                // The tempo-following clips are rendered with the job's cancel callback, and the
                // result must pass the save check before it can be committed.
                refreshTempoAudioClips(*result, jobCallbacks.cancel);
                validateProjectSerialization(*result);
            },
            [this, apply, result]
            {
                if (apply)
                    commitDraft(std::move(*result), "Confirm audio timing");
                else
                {
                    startPreview(buildClipPreviewSong(*result, trackId, clipId));
                    showStatus("Playing the private timing draft. Confirm timing is required to change the "
                               "project.");
                }
            });
    }

    // This plays the snapshot, not the draft, so the musician hears the clip's timing before any
    // edit.
    void previewOriginal()
    {
        startPreview(buildClipPreviewSong(*source, trackId, clipId));
        showStatus("Playing the original dry clip timing.");
    }

    // trackId and clipId name the one clip this editor works on, in both the snapshot and the
    // draft.
    std::string trackId;
    std::string clipId;
    // Refused timing cells keyed by (row, column). While this is not empty, preview, confirm, add
    // and remove are refused.
    std::map<std::pair<int, int>, juce::String> cellErrors;
    // The tempo the draft's grid was built for, set in the constructor and by each rebuild.
    double sourceBpm = 120.0;
    // The private working project. It is replaced whole by rebuilds and by each accepted marker
    // edit.
    Song draft;
    juce::Label bpmCaption;
    juce::Label help;
    juce::Label secondsCaption;
    juce::Label beatCaption;
    juce::TextEditor bpmEditor;
    juce::TextEditor newSecondsEditor;
    juce::TextEditor newBeatEditor;
    juce::TableListBox table;
    juce::TextButton analyzeButton;
    juce::TextButton linearButton;
    juce::TextButton addButton;
    juce::TextButton removeButton;
    juce::TextButton originalButton;
    juce::TextButton previewButton;
    juce::TextButton stopButton;
    juce::TextButton applyButton;
};

} // namespace

// Construction may throw std::invalid_argument with text meant for the musician, for example when
// the track is locked.
std::unique_ptr<workflow_detail::Panel> makeGrooveEditor(std::shared_ptr<const Song> source,
                                                         std::string trackId, std::string sourceId,
                                                         std::set<std::uint64_t> selectedNoteIndices,
                                                         bool audio, WorkflowEditorCallbacks callbacks)
{
    return std::make_unique<GroovePanel>(std::move(source), std::move(trackId), std::move(sourceId),
                                         std::move(selectedNoteIndices), audio, std::move(callbacks));
}

// Like makeGrooveEditor, this passes on any refusal the constructor throws.
std::unique_ptr<workflow_detail::Panel> makeTimingEditor(std::shared_ptr<const Song> source,
                                                         std::string trackId, std::string clipId,
                                                         WorkflowEditorCallbacks callbacks)
{
    return std::make_unique<TimingPanel>(std::move(source), std::move(trackId), std::move(clipId),
                                         std::move(callbacks));
}

namespace workflow_detail
{

// Builds a playable song holding at most 30 seconds of one clip. It is used for the groove audio
// preview and both timing previews.
Song buildClipPreviewSong(const Song& song, const std::string& trackId, const std::string& clipId)
{
    const AudioClip& clip = findSourceAudioClip(song, trackId, clipId);
    if (clip.asset == nullptr || clip.asset->sampleRate == 0)
        throw std::invalid_argument("The preview audio is missing.");
    // For example, at 48000 Hz a 2,000,000-frame clip is cut to 30 × 48000 = 1,440,000 frames,
    // while a 100,000-frame clip is kept whole.
    const std::uint64_t length =
        std::min<std::uint64_t>(30 * static_cast<std::uint64_t>(clip.asset->sampleRate), clip.frameCount);
    // A reversed clip is heard from the end of its source range: preview that audible beginning.
    const std::uint64_t start = clip.sourceStartFrame + (clip.reversed ? clip.frameCount - length : 0);
    Song preview = buildPreviewSong(clip.asset, start, length, clip.reversed);
    auto& previewClip = preview.tracks.front().audioClips.front();
    previewClip.gain = clip.gain;
    previewClip.fadeInCurve = clip.fadeInCurve;
    previewClip.fadeOutCurve = clip.fadeOutCurve;
    // The fade-in is capped at the preview's own duration, so a short preview cannot carry a fade
    // longer than itself.
    previewClip.fadeInSeconds = std::min(audioClipDurationSeconds(previewClip), clip.fadeInSeconds);
    // The clip's end is only heard when the whole clip fits, so the fade-out is kept only then and
    // dropped for a cut preview.
    previewClip.fadeOutSeconds = length == clip.frameCount ? clip.fadeOutSeconds : 0.0;
    return preview;
}

// One shared hook for the whole program, created on first use. While it holds a callable,
// GroovePanel::files asks it for paths instead of opening a dialog.
GrooveFileChoice& grooveFileChoice()
{
    static GrooveFileChoice choice;
    return choice;
}

} // namespace workflow_detail
} // namespace quillvane::desktop

#pragma once

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <string>

namespace quillvane
{
struct AudioClip;
} // namespace quillvane

namespace quillvane::desktop
{

// The "Audio" panel: the inspector of the selected audio clip. It shows what the clip is made of,
// lets the user retype its position, source window, length and fades, and runs the clip commands
// that need an amount or a background run. It keeps no copy of the song: every command reads the
// current one and changes it through the Workspace's edit paths. What the user typed survives a
// refresh until the document, the clip or the value shown in that field changes.
class Workspace::AudioEditor : public juce::Component
{
public:
    // The small picture of the clip's channel 0 under the controls.
    class Waveform : public juce::Component
    {
    public:
        explicit Waveform(AudioEditor& owner);
        void paint(juce::Graphics& g) override;

        AudioEditor& editor;
    };

    explicit AudioEditor(Workspace& owner);

    // The clip shown: the selected clip of the selected audio track, its first clip when none is
    // selected; null otherwise.
    [[nodiscard]] const AudioClip* selectedClip() const;
    // Every child from the current selection and song.
    void sync();
    // Something typed that was not applied yet.
    [[nodiscard]] bool hasPendingChanges() const;
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- The commands (AudioEditorCommands.cpp)

    void moveClip();
    void applyTrim();
    void duplicateAfter();
    void removeClip();
    void toggleLock();
    void applyFades();
    void reverse();
    void normalize();
    void split();
    void analyzeTempo();
    void followBpm();
    void applyPrecisionEdit();
    void importAudio();
    void precisionKindChosen();

    Workspace& workspace;

    juce::TextButton reverseButton { "Reverse" };
    juce::TextButton normalizeButton { "Normalize" };
    juce::TextButton splitButton { "Split" };
    juce::TextButton analyzeTempoButton { "Analyze tempo" };
    juce::TextButton followBpmButton { "Follow BPM" };
    juce::TextButton precisionButton { "Apply precision edit" };
    juce::TextButton cleanupButton { "Cleanup..." };
    juce::TextButton pitchButton { "Pitch / MIDI..." };
    juce::TextButton grooveButton { "Groove..." };
    juce::TextButton beatMarkersButton { "Beat markers..." };
    juce::ComboBox precisionKindChooser;
    juce::ComboBox clipChooser;
    juce::TextEditor amountField;
    juce::TextEditor sourceBpmField;
    juce::TextEditor startBarField;
    juce::TextEditor sourceOffsetField;
    juce::TextEditor lengthField;
    juce::TextEditor fadeInField;
    juce::TextEditor fadeOutField;
    juce::TextButton importButton { "Import Audio Files..." };
    juce::TextButton moveButton { "Move clip" };
    juce::TextButton trimButton { "Apply trim" };
    juce::TextButton duplicateButton { "Duplicate after" };
    juce::TextButton removeButton { "Remove" };
    juce::TextButton lockButton { "Lock clip" };
    juce::TextButton fadesButton { "Apply fades" };
    juce::Viewport viewport;
    juce::Component content;
    juce::Label heading;
    juce::Label startBarCaption;
    juce::Label sourceOffsetCaption;
    juce::Label lengthCaption;
    juce::Label fadeInCaption;
    juce::Label fadeOutCaption;
    std::string lastClipId;
    std::string lastAssetId;
    std::uint64_t lastDocumentIdentity = 0;
    std::int64_t lastSourceStart = 0;
    std::int64_t lastSourceLength = 0;
    double lastSourceBpm = 0.0;
    juce::Label tempoStatus;
    juce::Label sourceLine;
    std::array<juce::String, 5> lastShownTexts;
    Waveform waveform { *this };

private:
    // The five fields a refresh protects, in order: start bar, source offset, length, fade in,
    // fade out.
    [[nodiscard]] std::array<juce::TextEditor*, 5> protectedFields();
    // The texts those fields show for `clip` now.
    [[nodiscard]] std::array<juce::String, 5> shownTexts(const AudioClip& clip) const;

    int syncs = 0;
};

} // namespace quillvane::desktop

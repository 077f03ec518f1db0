// The Audio panel's children, how they follow the selected clip, and its layout and waveform.

#include "workspace/panels/audio/AudioEditor.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/panels/audio/AudioEditorRules.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "project/media/AudioAssetReads.h"
#include "shell/PaletteColours.h"
#include "shell/TextEntry.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillvane::desktop
{
namespace
{

// Eight RGB values without alpha; Waveform::paint picks one by the selected track index modulo 8
// and ORs in full opacity.
constexpr std::array<std::uint32_t, 8> trackColours { 0xD8A164, 0xD57F72, 0xB6A16B, 0xB390D5,
                                                      0x6F91D5, 0x72BAA9, 0xD382A0, 0x83B5C4 };

// Only 1 and 2 get names; any other count, 0 included, reads as a number followed by " channels".
juce::String channelText(std::uint32_t channels)
{
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    return juce::String(channels) + " channels";
}

// One entry of the source line, for example a name, then "Stereo", then "48000 Hz", joined by " |
// ".
juce::String describeSource(const AudioAsset& asset)
{
    return toJuceString(asset.name) + " | " + channelText(asset.channels) + " | " +
           juce::String(asset.sampleRate) + " Hz";
}

// Two decimals, so 128 shows as "128.00"; a zero or negative tempo gives empty text, which
// hasPendingChanges also compares against.
juce::String bpmText(double bpm)
{
    return bpm > 0.0 ? juce::String(bpm, 2) : juce::String();
}

// The source frame window a clip plays: its tempo-follow block's, else its own.
std::pair<std::int64_t, std::int64_t> sourceWindow(const AudioClip& clip)
{
    // sync compares this pair with the previous one, so slipping or trimming the window counts as
    // a new source and reloads the BPM field.
    if (clip.tempoFollow.has_value())
        return { static_cast<std::int64_t>(clip.tempoFollow->sourceStartFrame),
                 static_cast<std::int64_t>(clip.tempoFollow->sourceFrameCount) };
    return { static_cast<std::int64_t>(clip.sourceStartFrame), static_cast<std::int64_t>(clip.frameCount) };
}

// One entry of the precision menu: its label, the default text put into amountField, and that
// field's tooltip.
struct PrecisionKind
{
    const char* text;
    const char* amount;
    const char* hover;
};

// Order matters: chooser ids are index + 1, so id 5, the last entry, is the kind that needs no
// amount and disables amountField.
constexpr std::array<PrecisionKind, 5> precisionKinds { {
    { "Slip source (ms)", "0", "Source offset change in milliseconds" },
    { "Gain (dB)", "0", "Clip gain in decibels" },
    { "Repeat (copies)", "2", "Number of copies, from 1 to 256" },
    { "Stretch to (beats)", "4", "New clip length in quarter-note beats" },
    { "Revert processing", "0", "No amount needed" },
} };

} // namespace

// Builds every child inside content, which the viewport scrolls. Nothing is placed until resized
// runs, and no clip is shown until sync runs.
Workspace::AudioEditor::AudioEditor(Workspace& owner)
    : workspace(owner)
{
    // false leaves ownership of content with this editor, because content is a member and must not
    // be deleted by the viewport.
    viewport.setViewedComponent(&content, false);
    // Vertical scroll bar only; resized sizes content to the width left beside that bar, so no
    // horizontal scrolling is needed.
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    for (auto* label : { &heading, &startBarCaption, &sourceOffsetCaption, &lengthCaption, &fadeInCaption,
                         &fadeOutCaption, &tempoStatus, &sourceLine })
    {
        setThemedColour(*label, juce::Label::textColourId, palette::text);
        content.addAndMakeVisible(*label);
    }
    heading.setFont(juce::Font(14.0f, juce::Font::bold));
    // These two lines can hold long text; top-left justification and a minimum horizontal scale of
    // 1 keep the glyphs at full width instead of squeezing them to fit.
    for (auto* label : { &tempoStatus, &sourceLine })
    {
        label->setFont(juce::Font(12.0f));
        label->setJustificationType(juce::Justification::topLeft);
        label->setMinimumHorizontalScale(1.0f);
    }
    startBarCaption.setText("START BAR", juce::dontSendNotification);
    // The escape is a UTF-8 byte sequence, so these captions go through fromUTF8; juce::String's
    // plain char* constructor expects ASCII.
    sourceOffsetCaption.setText(juce::String::fromUTF8("SOURCE OFFSET \xc2\xb7 SECONDS"),
                                juce::dontSendNotification);
    lengthCaption.setText(juce::String::fromUTF8("LENGTH \xc2\xb7 SECONDS"), juce::dontSendNotification);
    fadeInCaption.setText(juce::String::fromUTF8("FADE IN \xc2\xb7 SECONDS"), juce::dontSendNotification);
    fadeOutCaption.setText(juce::String::fromUTF8("FADE OUT \xc2\xb7 SECONDS"), juce::dontSendNotification);
    for (auto* caption :
         { &startBarCaption, &sourceOffsetCaption, &lengthCaption, &fadeInCaption, &fadeOutCaption })
        caption->setFont(juce::Font(11.0f, juce::Font::bold));

    startBarField.setName("Audio clip start bar");
    sourceOffsetField.setName("Audio source offset in seconds");
    lengthField.setName("Audio clip length in seconds");
    fadeInField.setName("Fade in seconds");
    fadeOutField.setName("Fade out seconds");
    sourceBpmField.setName("Original source tempo in BPM");
    amountField.setName("Precision edit amount");
    // Matches the first precision kind's default; the asynchronous selection at the end of the
    // constructor sets it again.
    amountField.setText("0", false);
    // The row gives this field 76 px; a slightly smaller face keeps its whole placeholder
    // readable there, and a typed tempo ("128.00") fits it with room to spare.
    sourceBpmField.setFont(juce::Font(13.0f));
    // Keeps the current top indent and narrows only the left one to 3 px, leaving more of the 76
    // px for the text.
    sourceBpmField.setIndents(3, sourceBpmField.getTopIndent());
    setPlaceholderText(sourceBpmField, "Source BPM");
    sourceBpmField.setTooltip(
        "Original source tempo in BPM. Enter it manually when no reliable tempo is known.");
    for (auto* field : { &startBarField, &sourceOffsetField, &lengthField, &fadeInField, &fadeOutField,
                         &sourceBpmField, &amountField })
        content.addAndMakeVisible(*field);

    // Ids run 1 to 5, so id - 1 indexes precisionKinds; id 0 means nothing is selected, which
    // precisionKindChosen clamps to kind 1.
    for (int kind = 1; kind <= 5; ++kind)
        precisionKindChooser.addItem(precisionKinds[static_cast<std::size_t>(kind - 1)].text, kind);
    precisionKindChooser.onChange = [this] { precisionKindChosen(); };
    clipChooser.setTooltip("Select an audio clip on the selected track");
    // Item ids are clip index + 1 as sync adds them, so an empty chooser gives index -1 and is
    // ignored; the bounds check also drops a stale id if the track's clip list shrank since the
    // last sync.
    clipChooser.onChange = [this]
    {
        const Track* track = workspace.selectedTrack();
        const int index = clipChooser.getSelectedId() - 1;
        if (track == nullptr || index < 0 || index >= static_cast<int>(track->audioClips.size()))
            return;
        // Stores the clip's id rather than its index, since selectedClip looks clips up by id.
        workspace.selectedClipId = track->audioClips[static_cast<std::size_t>(index)].id;
        workspace.refresh();
    };
    content.addAndMakeVisible(precisionKindChooser);
    content.addAndMakeVisible(clipChooser);

    moveButton.setTooltip("Move the selected clip to the entered start bar");
    trimButton.setTooltip("Apply the source offset and length without changing the source file");
    duplicateButton.setTooltip("Create a copy immediately after the selected clip");
    splitButton.setTooltip("Split the selected clip at the playhead");
    analyzeTempoButton.setTooltip("Analyze the selected audio and suggest its original tempo");
    followBpmButton.setTooltip("Stretch this clip to follow the song tempo using the entered source BPM");
    normalizeButton.setTooltip("Normalize the selected audio clip; Undo restores the previous audio");
    fadesButton.setTooltip("Apply the fade-in and fade-out times to the selected clip");
    cleanupButton.setTooltip("Review hum, isolated clicks or a noise-only profile. Preview privately; Apply "
                             "retains the original.");
    pitchButton.setTooltip(
        "Review monophonic notes, then correct audio or create a MIDI track. Chords are not supported.");
    grooveButton.setTooltip("Apply a saved timing groove to confirmed beat markers. Prepare privately, then "
                            "apply with one Undo.");
    beatMarkersButton.setTooltip(
        "Review source transients and confirm beat positions before audio groove editing.");

    moveButton.onClick = [this] { moveClip(); };
    trimButton.onClick = [this] { applyTrim(); };
    duplicateButton.onClick = [this] { duplicateAfter(); };
    removeButton.onClick = [this] { removeClip(); };
    lockButton.onClick = [this] { toggleLock(); };
    fadesButton.onClick = [this] { applyFades(); };
    reverseButton.onClick = [this] { reverse(); };
    normalizeButton.onClick = [this] { normalize(); };
    splitButton.onClick = [this] { split(); };
    analyzeTempoButton.onClick = [this] { analyzeTempo(); };
    followBpmButton.onClick = [this] { followBpm(); };
    precisionButton.onClick = [this] { applyPrecisionEdit(); };
    importButton.onClick = [this] { importAudio(); };
    cleanupButton.onClick = [this] { workspace.showWorkflowEditor(1); };
    pitchButton.onClick = [this] { workspace.showWorkflowEditor(2); };
    grooveButton.onClick = [this] { workspace.showWorkflowEditor(4); };
    beatMarkersButton.onClick = [this] { workspace.showWorkflowEditor(5); };
    for (auto* button :
         { &reverseButton, &normalizeButton, &splitButton, &analyzeTempoButton, &followBpmButton,
           &precisionButton, &cleanupButton, &pitchButton, &grooveButton, &beatMarkersButton, &importButton,
           &moveButton, &trimButton, &duplicateButton, &removeButton, &lockButton, &fadesButton })
        content.addAndMakeVisible(*button);
    content.addAndMakeVisible(waveform);

    // Asynchronous, so precisionKindChosen runs after the constructor has returned and sets
    // amountField's text, tooltip and enabled state for kind 1.
    precisionKindChooser.setSelectedId(1, juce::sendNotificationAsync);
}

// Runs on every kind change and resets the amount to that kind's default, so a typed amount is
// replaced. The field is disabled when no clip is selected or the kind is 5, which takes no
// amount.
void Workspace::AudioEditor::precisionKindChosen()
{
    const int kind = std::clamp(precisionKindChooser.getSelectedId(), 1, 5);
    const auto& chosen = precisionKinds[static_cast<std::size_t>(kind - 1)];
    amountField.setText(chosen.amount, false);
    amountField.setTooltip(chosen.hover);
    amountField.setEnabled(selectedClip() != nullptr && kind != 5);
}

// Returns null unless the selected track's trackKind is 1. A clip whose id matches selectedClipId
// wins; an empty id falls back to the first clip, while a non-empty id that matches nothing gives
// null.
const AudioClip* Workspace::AudioEditor::selectedClip() const
{
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->trackKind != 1)
        return nullptr;
    for (const auto& clip : track->audioClips)
        if (clip.id == workspace.selectedClipId)
            return &clip;
    if (workspace.selectedClipId.empty() && !track->audioClips.empty())
        return &track->audioClips[0];
    return nullptr;
}

// The five fields whose typed text sync preserves; the order must match shownTexts, since both
// arrays are walked by the same index.
std::array<juce::TextEditor*, 5> Workspace::AudioEditor::protectedFields()
{
    return { &startBarField, &sourceOffsetField, &lengthField, &fadeInField, &fadeOutField };
}

// Start bar to 4 decimals, then offset, length and fades in seconds to 6. The rate is held at 1 or
// more so a missing asset or a zero rate never divides by zero; a sourceStartFrame of 96000 at
// 48000 Hz shows 2 seconds.
std::array<juce::String, 5> Workspace::AudioEditor::shownTexts(const AudioClip& clip) const
{
    const Song& song = workspace.documentSession.song();
    const double rate = clip.asset != nullptr ? std::max<double>(clip.asset->sampleRate, 1.0) : 1.0;
    return { juce::String(audioStartBarAt(*song.meterMap(), clip.start), 4),
             juce::String(static_cast<double>(clip.sourceStartFrame) / rate, 6),
             juce::String(audioClipDurationSeconds(clip), 6), juce::String(clip.fadeInSeconds, 6),
             juce::String(clip.fadeOutSeconds, 6) };
}

// Refreshes the panel from the selected clip while keeping what the user typed: a field is
// rewritten only when the document identity, the clip or that field's computed text changed since
// the last sync, which the last* members remember. With no clip, it clears the labels and that
// memory.
void Workspace::AudioEditor::sync()
{
    ++syncs;
    // Cleared and refilled without notification so rebuilding the list doesn't fire onChange and
    // change the selection.
    clipChooser.clear(juce::dontSendNotification);
    const AudioClip* clip = selectedClip();
    const Track* track = workspace.selectedTrack();
    if (track != nullptr && track->trackKind == 1)
        for (std::size_t i = 0; i < track->audioClips.size(); ++i)
        {
            const auto& candidate = track->audioClips[i];
            clipChooser.addItem(toJuceString(candidate.name) + juce::String::fromUTF8(" \xc2\xb7 ") +
                                    juce::String(audioClipDurationSeconds(candidate), 2) + " s",
                                static_cast<int>(i) + 1);
            // The id is index + 1, matching the lookup in clipChooser.onChange.
            if (clip != nullptr && candidate.id == clip->id)
                clipChooser.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
        }

    const bool shown = clip != nullptr;
    // Every control that acts on one clip follows the selection; the four workflow buttons and the
    // import button are not in this list and keep their state.
    for (juce::Component*
             control : std::initializer_list<juce::Component*> {
                 &clipChooser,     &startBarField,   &sourceOffsetField,    &lengthField,
                 &moveButton,      &trimButton,      &duplicateButton,      &removeButton,
                 &lockButton,      &fadeInField,     &fadeOutField,         &fadesButton,
                 &reverseButton,   &normalizeButton, &splitButton,          &analyzeTempoButton,
                 &followBpmButton, &precisionButton, &precisionKindChooser, &sourceBpmField })
        control->setEnabled(shown);
    // Same rule as precisionKindChosen: kind 5 takes no amount.
    amountField.setEnabled(shown && precisionKindChooser.getSelectedId() != 5);

    const std::uint64_t identity = workspace.documentSession.identity();
    if (shown)
    {
        // A clip with no asset shows a rate of "0".
        const juce::String rate =
            clip->asset != nullptr ? juce::String(clip->asset->sampleRate) : juce::String("0");
        const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
        const juce::String title = "AUDIO CLIPS" + dot + toJuceString(clip->name) + dot + rate + " Hz" + dot +
                                   (clip->tempoFollow.has_value() ? "Follows tempo" : "Fixed duration");
        heading.setText(title, juce::dontSendNotification);
        heading.setTooltip(title);

        juce::StringArray entries;
        // Lists the clips of the first sourceHistory entry, using each one's tempo-follow original
        // in place of the stretched asset; when that gives nothing, the clip's own source is used.
        if (!clip->sourceHistory.empty())
            for (const auto& source : clip->sourceHistory.front().sourceClips)
            {
                const auto& audio =
                    source.tempoFollow.has_value() ? source.tempoFollow->originalSource : source.asset;
                if (audio != nullptr)
                    entries.add(describeSource(*audio));
            }
        if (entries.isEmpty())
        {
            const auto& audio =
                clip->tempoFollow.has_value() ? clip->tempoFollow->originalSource : clip->asset;
            if (audio != nullptr)
                entries.add(describeSource(*audio));
        }
        // One entry reads "Original source: X"; two read "Original sources: X; Y"; none leaves the
        // line empty.
        const juce::String sources =
            entries.isEmpty() ? juce::String()
                              : (entries.size() == 1 ? "Original source: " : "Original sources: ") +
                                    entries.joinIntoString("; ");
        sourceLine.setText(sources, juce::dontSendNotification);
        sourceLine.setTooltip(sources);
        sourceLine.setName(sources);

        const auto [lo, len] = sourceWindow(*clip);
        const std::string assetId = clip->asset != nullptr ? clip->asset->id : std::string();
        const double bpm = workspace.clipSourceTempo(*clip);
        // The BPM field is reloaded when the clip, asset, document or source window changed, or
        // the computed tempo moved by more than 1e-6; otherwise a tempo the user typed survives
        // the sync.
        const bool same = clip->id == lastClipId && assetId == lastAssetId &&
                          identity == lastDocumentIdentity && lo == lastSourceStart &&
                          len == lastSourceLength;
        if (!same || std::abs(bpm - lastSourceBpm) > 0.000001)
            sourceBpmField.setText(bpmText(bpm), false);
        // lastClipId and lastDocumentIdentity are not stored yet, because the field loop below
        // still compares against the previous values.
        lastAssetId = assetId;
        lastSourceBpm = bpm;
        lastSourceStart = lo;
        lastSourceLength = len;

        const juce::String tempo = workspace.clipSourceTempoText(*clip);
        tempoStatus.setText(tempo, juce::dontSendNotification);
        tempoStatus.setTooltip(tempo);

        const auto texts = shownTexts(*clip);
        const auto fields = protectedFields();
        for (std::size_t i = 0; i < fields.size(); ++i)
        {
            // A field keeps its typed text unless the document or clip changed or the value it
            // would show differs from last time; moving the clip to another bar changes texts[0]
            // and overwrites only the start-bar field.
            if (identity != lastDocumentIdentity || clip->id != lastClipId || texts[i] != lastShownTexts[i])
                fields[i]->setText(texts[i], false);
            // Recorded whether or not the field was rewritten, so the next sync compares with what
            // the document last gave.
            lastShownTexts[i] = texts[i];
        }
        lastDocumentIdentity = identity;
        lockButton.setButtonText(clip->locked ? "Unlock clip" : "Lock clip");
        lastClipId = clip->id;
    }
    else
    {
        heading.setText("Select an audio track and clip in the arrangement.", juce::dontSendNotification);
        heading.setTooltip(heading.getText());
        sourceLine.setText({}, juce::dontSendNotification);
        sourceLine.setTooltip({});
        sourceLine.setName({});
        tempoStatus.setText({}, juce::dontSendNotification);
        tempoStatus.setTooltip({});
        sourceBpmField.setText({}, false);
        // Clearing the remembered clip and identity makes the next sync with a clip see a change
        // and reload every field.
        lastClipId.clear();
        lastAssetId.clear();
        lastDocumentIdentity = 0;
        lastSourceBpm = 0.0;
        lastSourceStart = 0;
        lastSourceLength = 0;
    }
    // The waveform reads selectedClip when it paints, so it must repaint whenever the selection
    // may have changed.
    waveform.repaint();
    repaint();
}

// Returns false when no clip is selected or the selection differs from the clip last synced.
// Otherwise it returns true while a text entry in this panel is active, when any field differs
// from the text shownTexts gives now, or when the BPM field differs from the last loaded tempo.
bool Workspace::AudioEditor::hasPendingChanges() const
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr || clip->id != lastClipId)
        return false;
    if (isTextEntryActive(*this))
        return true;
    const auto texts = shownTexts(*clip);
    const std::array<const juce::TextEditor*, 5> fields { &startBarField, &sourceOffsetField, &lengthField,
                                                          &fadeInField, &fadeOutField };
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]->getText() != texts[i])
            return true;
    // Compared through bpmText, so an empty field matches a zero tempo.
    return sourceBpmField.getText() != bpmText(lastSourceBpm);
}

void Workspace::AudioEditor::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
}

// Lays the groups out top to bottom inside content, each starting from the bottom the previous one
// returned. content's height is the waveform's bottom plus a margin, or the panel height if that
// is larger, so the viewport scrolls only when the controls overflow.
void Workspace::AudioEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    // cw is the width beside the scroll bar, at least 160, and f is that width less two 14 px
    // margins; a 400 px panel with an 8 px bar gives cw 392 and f 364.
    const int cw = std::max(getWidth() - viewport.getScrollBarThickness(), 160);
    const int f = cw - 28;
    constexpr int left = 14;

    heading.setBounds(left, 10, f, 25);
    sourceLine.setBounds(left, 38, f, 38);
    tempoStatus.setBounds(left, 80, f, 36);

    // The clip chooser never asks for more than 380 px, so a wide panel keeps the import button on
    // the same row.
    const int firstBottom =
        layoutWrappedRow({ { &clipChooser, std::min(f, 380) }, { &importButton, 205 } }, left, 122, f, 28);
    const int c = layoutWrappedRow({ { &cleanupButton, 110 },
                                     { &pitchButton, 125 },
                                     { &beatMarkersButton, 130 },
                                     { &grooveButton, 100 } },
                                   left, firstBottom + 8, f, 28);

    // k columns for the three fields; each cell is f / k wide, with a 21 px caption above a 28 px
    // field 24 below it, and rows 62 apart.
    const int k = audioFieldColumns(f);
    const int cellWidth = f / k;
    const std::array<std::pair<juce::Label*, juce::TextEditor*>, 3> cells {
        { { &startBarCaption, &startBarField },
          { &sourceOffsetCaption, &sourceOffsetField },
          { &lengthCaption, &lengthField } }
    };
    for (int i = 0; i < 3; ++i)
    {
        // With k = 2, field 0 sits in column 0, field 1 in column 1, and field 2 wraps to column 0
        // of the second row, 62 lower.
        const int x = cellWidth * (i % k) + left;
        const int y = c + (i / k) * 62 + 14;
        cells[static_cast<std::size_t>(i)].first->setBounds(x, y, cellWidth - 8, 21);
        cells[static_cast<std::size_t>(i)].second->setBounds(x, y + 24, cellWidth - 12, 28);
    }

    // The bottom of the field grid: ceil(3 / k) rows of 62 plus 18 of padding, so c + 80 for k =
    // 3, c + 142 for k = 2 and c + 204 for k = 1.
    const int h = c + 14 + ((3 + k - 1) / k) * 62 + 4;
    // The fades sit 16 below the clip buttons, however many rows those wrapped into.
    const int clipButtonsBottom = layoutWrappedRow({ { &moveButton, 108 },
                                                     { &trimButton, 108 },
                                                     { &duplicateButton, 125 },
                                                     { &removeButton, 90 },
                                                     { &lockButton, 100 } },
                                                   left, h, f, 28);
    const int fadeTop = clipButtonsBottom + 16;

    // The fades use at most two columns; with one column the fade-out stacks 62 below the fade-in,
    // otherwise the two sit side by side.
    const int fadeWidth = f / std::min(k, 2);
    fadeInCaption.setBounds(left, fadeTop, fadeWidth - 8, 21);
    fadeInField.setBounds(left, fadeTop + 24, fadeWidth - 12, 28);
    const int fadeOutX = k == 1 ? left : fadeWidth + left;
    const int fadeOutY = k == 1 ? fadeTop + 62 : fadeTop;
    fadeOutCaption.setBounds(fadeOutX, fadeOutY, fadeWidth - 8, 21);
    fadeOutField.setBounds(fadeOutX, fadeOutY + 24, fadeWidth - 12, 28);
    fadesButton.setBounds(left, fadeOutY + 62, 125, 28);

    // Each later row starts 42 below the top of the last row of the one before.
    const int toolsTop = fadesButton.getY() + 42;
    const int toolsBottom = layoutWrappedRow({ { &reverseButton, 90 },
                                               { &normalizeButton, 100 },
                                               { &splitButton, 80 },
                                               { &analyzeTempoButton, 115 },
                                               { &sourceBpmField, 76 },
                                               { &followBpmButton, 115 } },
                                             left, toolsTop, f, 28);
    // toolsBottom - 28 is the top of the tools' last row, so the precision row starts 42 below it,
    // leaving a 14 px gap.
    const int precisionTop = toolsBottom - 28 + 42;
    const int precisionBottom =
        layoutWrappedRow({ { &precisionKindChooser, 200 }, { &amountField, 100 }, { &precisionButton, 185 } },
                         left, precisionTop, f, 28);
    const int lastRowTop = precisionBottom - 28;
    // The waveform sits 44 below the last row's top, a 16 px gap, and is 135 high; 44 + 135 + 14
    // of bottom margin gives the 193 used for content's height.
    waveform.setBounds(left, lastRowTop + 44, f, 135);
    content.setSize(cw, std::max(lastRowTop + 193, getHeight()));
}

// ---- The waveform

Workspace::AudioEditor::Waveform::Waveform(AudioEditor& owner)
    : editor(owner)
{
}

// Draws one peak line every 2 px across the clip's frames, each reading up to n / w frames from
// sourceStartFrame + d. With 48000 frames and w = 240, step is 200 and x = 10 reads frames 2000 to
// 2199; a reversed clip reads from the far end instead, so d becomes 45999.
void Workspace::AudioEditor::Waveform::paint(juce::Graphics& g)
{
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 5.0f);
    const AudioClip* clip = editor.selectedClip();
    const int w = getWidth();
    if (clip == nullptr || clip->asset == nullptr || w < 1)
        return;
    // A negative track index falls back to the first colour.
    const auto colour =
        trackColours[static_cast<std::size_t>(std::max(editor.workspace.selectedTrackIndex, 0)) % 8];
    g.setColour(juce::Colour(0xFF000000 | colour));
    const std::uint64_t n = clip->frameCount;
    // Held at 1 or more, so a clip with fewer frames than pixels still reads one frame per line.
    const std::uint64_t step = std::max<std::uint64_t>(n / static_cast<std::uint64_t>(w), 1);
    const auto height = static_cast<float>(getHeight());
    for (int x = 0; x < w; x += 2)
    {
        auto d = static_cast<std::uint64_t>(std::floor(static_cast<double>(x) / w * static_cast<double>(n)));
        // A clip with zero frames stops at x = 0 and draws only the background.
        if (d >= n)
            break;
        if (clip->reversed)
            d = n - d - 1;
        // min(n - d, step) keeps each read inside the clip's frames, which matters near the end of
        // a reversed clip.
        const float peak = audioAssetPeak(*clip->asset, clip->sourceStartFrame + d, std::min(n - d, step), 0);
        const auto [top, bottom] = waveformLineSpan(peak, height);
        g.drawVerticalLine(x, top, bottom);
    }
}

} // namespace quillvane::desktop

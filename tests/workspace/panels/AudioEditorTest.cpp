// The Audio panel: its pure arithmetic, and the panel inside a headless Workspace following the
// selected clip, keeping typed text and running its number commands.

#include "workspace/core/Workspace.h"

#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/audio/AudioEditorRules.h"
#include "workspace/support/VocalTrack.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "document/time/MeterMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Bar numbers are one-based and fractional, so bar 2.5 lies 1.5 bars after tick 0. In 4/4 that is
// 1.5 × 3,840 ticks = 5,760; in 3/4 it is 1.5 × 2,880 = 4,320. The reverse conversion must land
// back on 2.5 exactly.
TEST(AudioEditorRulesTest, StartBarsConvertBothWaysInTheSongsMeter)
{
    // An empty meter list behaves as 4/4 in these conversions, as the expected 5,760 shows.
    const auto fourFour = buildMeterMap({});
    const auto threeFour = buildMeterMap({ MeterPoint { 0, 3, 4, {} } });
    EXPECT_EQ(audioTickAtStartBar(fourFour, 2.5), 5'760);
    EXPECT_EQ(audioTickAtStartBar(threeFour, 2.5), 4'320);
    EXPECT_EQ(juce::String(audioStartBarAt(fourFour, 5'760), 4), "2.5000");
    EXPECT_EQ(juce::String(audioStartBarAt(threeFour, 4'320), 4), "2.5000");
    EXPECT_EQ(audioTickAtStartBar(fourFour, 1.0), 0);
}

TEST(AudioEditorRulesTest, GainColumnsAndWaveformSpans)
{
    // Anything at or below -100 dB is silence, exactly zero rather than a tiny gain. 6 dB gives
    // 10^(6/20) ≈ 1.9953, and 0 dB gives unity.
    EXPECT_EQ(audioGainOfDecibels(-100.0), 0.0f);
    EXPECT_EQ(audioGainOfDecibels(-250.0), 0.0f);
    EXPECT_NEAR(audioGainOfDecibels(6.0), 1.9953f, 0.0001f);
    EXPECT_FLOAT_EQ(audioGainOfDecibels(0.0), 1.0f);
    // Each boundary is checked from both sides: 620 and wider gives three columns, 380 to 619
    // gives two, and anything narrower gives one.
    EXPECT_EQ(audioFieldColumns(700), 3);
    EXPECT_EQ(audioFieldColumns(620), 3);
    EXPECT_EQ(audioFieldColumns(619), 2);
    EXPECT_EQ(audioFieldColumns(380), 2);
    EXPECT_EQ(audioFieldColumns(379), 1);
    // For a 135 px lane the span keeps 9.45 px clear at both the top and the bottom (135 −
    // 125.55). The panel's waveform uses this same height.
    const auto [top, bottom] = waveformLineSpan(1.5f, 135.0f);
    EXPECT_NEAR(top, 9.45f, 0.001f);
    EXPECT_NEAR(bottom, 125.55f, 0.001f);
}

class AudioEditorTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The vocal track is appended after the workspace's existing tracks, so its index is read
        // back rather than assumed.
        workspace.edit([](Song& song) { song.tracks.push_back(tests::vocalTrack(7'680, 48'000, 48'000)); });
        vocals = static_cast<int>(workspace.documentSession.song().tracks.size()) - 1;
        select(vocals, "a1");
        // Inner width 700.
        panel().setSize(700 + 28 + panel().viewport.getScrollBarThickness(), 600);
    }

    // The track is chosen and the workspace refreshed before the clip id is set. Then sync makes
    // the panel re-read both, as a posted refresh would.
    void select(int track, std::string clipId)
    {
        workspace.selectedTrackIndex = track;
        workspace.refresh();
        workspace.selectedClipId = std::move(clipId);
        panel().sync();
    }

    [[nodiscard]] Workspace::AudioEditor& panel() { return *workspace.audioEditor; }
    // Reads the committed document, not the panel's fields, so it shows only what an edit actually
    // stored.
    [[nodiscard]] const AudioClip& clip(std::size_t index = 0)
    {
        return workspace.documentSession.song().tracks[static_cast<std::size_t>(vocals)].audioClips[index];
    }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }

    Workspace workspace { true };
    int vocals = 0;
};

TEST_F(AudioEditorTest, ShowsTheSelectedClipOrExplainsWhatToSelect)
{
    EXPECT_EQ(panel().selectedClip()->id, "a1");
    EXPECT_EQ(panel().heading.getText(),
              juce::String::fromUTF8("AUDIO CLIPS \xc2\xb7 a1 \xc2\xb7 48000 Hz \xc2\xb7 Fixed duration"));
    EXPECT_EQ(panel().sourceLine.getText(), "Original source: a1 take | Mono | 48000 Hz");
    EXPECT_EQ(panel().startBarField.getText(), "1.0000");
    EXPECT_EQ(panel().lengthField.getText(), "1.000000");
    EXPECT_EQ(panel().clipChooser.getNumItems(), 2);
    EXPECT_TRUE(panel().moveButton.isEnabled());

    // An empty clip id falls back to the first clip, while an id that matches no clip leaves
    // nothing selected.
    select(vocals, "");
    EXPECT_EQ(panel().selectedClip()->id, "a1") << "no clip id: the first clip";
    select(vocals, "gone");
    EXPECT_EQ(panel().selectedClip(), nullptr);

    // Track 0 is not the vocal track, so the panel shows its hint and disables every clip control.
    // Import and cleanup stay enabled without a clip.
    select(0, "");
    EXPECT_EQ(panel().heading.getText(), "Select an audio track and clip in the arrangement.");
    for (const juce::Component* control : std::initializer_list<const juce::Component*> {
             &panel().moveButton, &panel().trimButton, &panel().fadesButton, &panel().startBarField,
             &panel().precisionButton, &panel().amountField, &panel().clipChooser })
        EXPECT_FALSE(control->isEnabled()) << control->getName();
    EXPECT_TRUE(panel().importButton.isEnabled());
    EXPECT_TRUE(panel().cleanupButton.isEnabled());
}

TEST_F(AudioEditorTest, LaysTheFieldsOutInColumnsOfTheInnerWidth)
{
    // These rectangles pin the layout at an inner width of 700, where audioFieldColumns gives
    // three columns. The waveform takes the full 700 px and is 135 px high, the height used in the
    // span test.
    EXPECT_EQ(panel().startBarField.getBounds(), juce::Rectangle<int>(14, 224, 221, 28));
    EXPECT_EQ(panel().fadeOutCaption.getPosition(), juce::Point<int>(364, 310));
    EXPECT_EQ(panel().fadesButton.getBounds(), juce::Rectangle<int>(14, 372, 125, 28));
    EXPECT_EQ(panel().waveform.getBounds(), juce::Rectangle<int>(14, 500, 700, 135));
}

TEST_F(AudioEditorTest, MovesTheClipToATypedStartBar)
{
    // Text set without a notification changes nothing until moveClip reads it. Bar 2.5 becomes
    // tick 5,760.
    panel().startBarField.setText("2.5", false);
    panel().moveClip();
    panel().sync(); // as the Workspace's posted refresh does
    EXPECT_EQ(clip().start, 5'760);
    EXPECT_EQ(panel().startBarField.getText(), "2.5000");

    // Bar 0 is before the first bar, so the move is refused with a range message and the clip
    // keeps its tick.
    panel().startBarField.setText("0", false);
    panel().moveClip();
    EXPECT_EQ(status(), "Enter start bar between 1.000000 and 1000000.000000.");
    EXPECT_EQ(clip().start, 5'760);
}

TEST_F(AudioEditorTest, RefusesBadAmountsBeforeAnyEdit)
{
    // Comparing the undo count before and after proves that no refused amount reached the
    // document.
    const auto steps = workspace.documentSession.undoStepCount();
    // Choosing kind 3 (repeat copies) resets the amount to its default of 2. Each typed value then
    // fails for a different reason: 0 is below 1, 257 is above 256, and 2.5 is not whole.
    panel().precisionKindChooser.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(panel().amountField.getText(), "2");
    for (const char* typed : { "0", "257", "2.5" })
    {
        panel().amountField.setText(typed, false);
        panel().applyPrecisionEdit();
        EXPECT_EQ(status(), "Repeat copies must be a whole number from 1 to 256.") << typed;
    }
    panel().precisionKindChooser.setSelectedId(1, juce::sendNotificationSync);
    // Text that does not parse gets its own message, separate from the range check that "1e8"
    // fails.
    panel().amountField.setText("abc", false);
    panel().applyPrecisionEdit();
    EXPECT_EQ(status(), "Enter a valid number for edit amount.");
    panel().amountField.setText("1e8", false);
    panel().applyPrecisionEdit();
    EXPECT_EQ(status(), "Enter edit amount between -10000000.000000 and 10000000.000000.");
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
    // A refused amount must not start a background job either.
    EXPECT_FALSE(workspace.jobRunning.load());

    // Kind 5 takes no amount, so the field is set to 0 and disabled.
    panel().precisionKindChooser.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(panel().amountField.getText(), "0");
    EXPECT_FALSE(panel().amountField.isEnabled());
}

TEST_F(AudioEditorTest, CapsFadesAtTheClipWithinHalfASample)
{
    // The clip's length shows as 1.000000 s, and half a sample at 48,000 Hz is about 0.0000104 s.
    // So 1.00001 is accepted and stored capped at 1.0.
    panel().fadeInField.setText("1.00001", false);
    panel().fadeOutField.setText("0.25", false);
    panel().applyFades();
    EXPECT_DOUBLE_EQ(clip().fadeInSeconds, 1.0);
    EXPECT_DOUBLE_EQ(clip().fadeOutSeconds, 0.25);

    // 1.000011 is past that tolerance, so it is refused, and the message shows the limit rounded
    // to 1.000010.
    panel().fadeInField.setText("1.000011", false);
    panel().applyFades();
    EXPECT_EQ(status(), "Enter fade in between 0.000000 and 1.000010.");
}

TEST_F(AudioEditorTest, TypedTextSurvivesAnUnrelatedEditButNotAnUndoOfTheClip)
{
    // Typed but uncommitted text counts as a pending change. It must survive a sync caused by an
    // unrelated edit, such as renaming track 0.
    panel().startBarField.setText("2", false);
    EXPECT_TRUE(panel().hasPendingChanges());
    workspace.edit([](Song& song) { song.tracks[0].name = "Beats"; });
    panel().sync();
    EXPECT_EQ(panel().startBarField.getText(), "2");
    EXPECT_TRUE(panel().hasPendingChanges());

    // Committing bar 2 moves the clip one 4/4 bar, to tick 3,840.
    panel().moveClip();
    panel().sync();
    ASSERT_EQ(clip().start, 3'840);
    panel().startBarField.setText("4", false);
    // Undoing the move changes the clip itself, so sync discards the typed "4" and shows the
    // restored start bar.
    workspace.applyHistory(false);
    panel().sync();
    EXPECT_EQ(clip().start, 0);
    EXPECT_EQ(panel().startBarField.getText(), "1.0000") << "the undo moved the clip";
    EXPECT_FALSE(panel().hasPendingChanges());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

// The beat marker editor on a virtual display, on a two-second clip of a 120 BPM song that does
// not follow tempo yet, behind a fake host that records what reaches it.

#include "workspace/workflow/GrooveTimingEditors.h"

#include "workspace/ui/WorkflowTestHost.h"

#include "audio/AudioTestSongs.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"
#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace ui = tests::ui;
using workflow_detail::Panel;

// Finds a descendant by component id and casts it to the wanted type. It throws with the id when
// nothing matches or the type differs, so a wrong id ends the test with a message instead of a
// null dereference.
template <typename Type>
Type& childAs(juce::Component& root, const juce::String& id)
{
    auto* found = dynamic_cast<Type*>(ui::findComponentWithId(root, id));
    if (found == nullptr)
        throw std::runtime_error(("no component of that type: " + id).toStdString());
    return *found;
}

juce::String statusOf(juce::Component& panel)
{
    // Reads the shared status label, the panel's one place for reports of refusals and progress.
    return childAs<juce::Label>(panel, "workflow.status").getText();
}

void press(juce::Component& panel, const char* id)
{
    // Calls the button's onClick directly, so the handler runs whatever the button's enabled
    // state. This is why a refused action can still be pressed here to read its status message.
    childAs<juce::Button>(panel, id).onClick();
}

void setField(juce::Component& panel, const char* id, const juce::String& text)
{
    // Sets the text with a change notification. The text editor posts that notification as a
    // message, so pending messages are dispatched for the panel's listener to see the new value.
    childAs<juce::TextEditor>(panel, id).setText(text, true);
    ui::dispatchPendingMessages();
}

juce::TableListBox& tableOf(juce::Component& panel)
{
    return childAs<juce::TableListBox>(panel, "timing.markers");
}

juce::Label& cellLabel(juce::Component& panel, int row, int column)
{
    // Updates the table both before and after scrolling to the row. The row count is then current
    // and the row's cell components exist on screen, where the lookup by
    // "timing.cell.<row>.<column>" finds them.
    auto& table = tableOf(panel);
    table.updateContent();
    table.scrollToEnsureRowIsOnscreen(row);
    table.updateContent();
    return childAs<juce::Label>(panel, "timing.cell." + juce::String(row) + "." + juce::String(column));
}

void typeInCell(juce::Component& panel, int row, int column, const juce::String& text)
{
    auto& label = cellLabel(panel, row, column);
    // Opens the label's editor and types into it without notifying. commitLabelEdits then commits
    // it the way leaving the cell would, and the panel validates that value.
    label.showEditor();
    ASSERT_NE(label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText(text, false);
    workflow_detail::commitLabelEdits(panel);
}

// Each row as "marker | seconds | beat".
std::vector<std::string> rowsOf(juce::Component& panel)
{
    std::vector<std::string> rows;
    // Takes the row count from the table model, then reads columns 1 to 3 of each row through
    // cellLabel, which also scrolls the row into view.
    const int count = tableOf(panel).getModel()->getNumRows();
    for (int row = 0; row < count; ++row)
        rows.push_back((cellLabel(panel, row, 1).getText() + " | " + cellLabel(panel, row, 2).getText() +
                        " | " + cellLabel(panel, row, 3).getText())
                           .toStdString());
    return rows;
}

bool confirmEnabled(juce::Component& panel)
{
    // Confirm counts as enabled only when both Apply and Preview are enabled.
    return childAs<juce::Button>(panel, "timing.apply").isEnabled() &&
           childAs<juce::Button>(panel, "timing.preview").isEnabled();
}

bool finishes(Panel& panel)
{
    // Pumps messages until the panel stops being busy. It returns false if dispatchUntil gives up
    // first.
    return ui::dispatchUntil([&] { return !panel.isBusy(); });
}

class TimingEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ui::requireDisplay());
        // Sets the dark appearance before the panel is built, so it is created in that mode.
        setAppearanceMode(appearanceDark);
        // The panel is built from the source song, track and clip, and reaches the test only
        // through the fake host's callbacks.
        panel = makeTimingEditor(source.song, source.trackId, source.clipId, host.callbacks());
    }

    tests::InstalledSongRulesScope rules;
    tests::WorkflowTestHost host;
    tests::WorkflowSourceClip source = tests::workflowSourceClip(tests::floatAsset("take", 96'000));
    std::unique_ptr<Panel> panel;
};

TEST_F(TimingEditorTest, AClipThatDoesNotFollowOpensFollowingAtTheProjectTempo)
{
    EXPECT_EQ(childAs<juce::TextEditor>(*panel, "timing.bpm").getText(), "120.000000");
    // At 120 BPM a beat lasts 0.5 s, so the 2 s clip spans four beats and its end lands on beat 1
    // + 4 = 5.
    EXPECT_EQ(rowsOf(*panel), (std::vector<std::string> { "Endpoint 1 | 0.000000 | 1.000000",
                                                          "Endpoint 2 | 2.000000 | 5.000000" }));
    EXPECT_FALSE(childAs<juce::ToggleButton>(*panel, "timing.pin.0").isEnabled());
    EXPECT_TRUE(childAs<juce::ToggleButton>(*panel, "timing.pin.1").getToggleState());
    EXPECT_TRUE(confirmEnabled(*panel));
    // Opening the editor only fills a draft. The source clip still has no tempoFollow.
    EXPECT_FALSE(source.song->tracks[0].audioClips[0].tempoFollow.has_value()) << "the project is untouched";
}

TEST_F(TimingEditorTest, BuildFromBpmLaysARegularGridAtTheTypedTempo)
{
    // 19 and 401 lie just outside the 20 to 400 range. Each refused value disables Confirm, and
    // both Build from BPM and Analyze report the same range.
    for (const char* refused : { "19", "401" })
    {
        setField(*panel, "timing.bpm", refused);
        EXPECT_FALSE(confirmEnabled(*panel)) << refused;
        for (const char* button : { "timing.linear", "timing.analyze" })
        {
            press(*panel, button);
            EXPECT_EQ(statusOf(*panel), "Source BPM must be from 20 to 400.") << refused << " " << button;
        }
    }
    // The field still holds 401, so Apply asks for a Build from BPM before a changed source tempo
    // can be used.
    press(*panel, "timing.apply");
    EXPECT_EQ(statusOf(*panel), "Click Build from BPM before applying the changed source tempo.");

    setField(*panel, "timing.bpm", "120");
    press(*panel, "timing.linear");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel),
              "Regular beat grid loaded from the entered source BPM. Review markers before Confirm timing.");
    // 120 BPM puts a marker every 0.5 s: 0, 0.5, 1, 1.5 and 2 s on beats 1 to 5. The two ends stay
    // endpoints and the three between are beats.
    EXPECT_EQ(rowsOf(*panel), (std::vector<std::string> {
                                  "Endpoint 1 | 0.000000 | 1.000000",
                                  "Beat 2 | 0.500000 | 2.000000",
                                  "Beat 3 | 1.000000 | 3.000000",
                                  "Beat 4 | 1.500000 | 4.000000",
                                  "Endpoint 5 | 2.000000 | 5.000000",
                              }));
    EXPECT_TRUE(confirmEnabled(*panel));
}

TEST_F(TimingEditorTest, MarkersAreAddedAndRemovedOnlyInsideTheSource)
{
    // Beats 1 and 5 are the endpoints' own beats and not strictly inside the source, so both are
    // refused.
    for (const char* beat : { "1", "5" })
    {
        setField(*panel, "timing.target-beat", beat);
        press(*panel, "timing.add");
        EXPECT_EQ(statusOf(*panel), "New markers must be strictly inside the source range.") << beat;
    }
    // 0.55 s on beat 2 falls between the endpoints, so it lands as row 1 of three.
    setField(*panel, "timing.source-seconds", "0.55");
    setField(*panel, "timing.target-beat", "2");
    press(*panel, "timing.add");
    EXPECT_EQ(rowsOf(*panel)[1], "Beat 2 | 0.550000 | 2.000000");

    // -1 stands for no selection, and rows 0 and 2 are the two endpoints. Each case gets the same
    // refusal and leaves all three rows.
    for (const int row : { -1, 0, 2 })
    {
        if (row < 0)
            tableOf(*panel).deselectAllRows();
        else
            tableOf(*panel).selectRow(row);
        press(*panel, "timing.remove");
        EXPECT_EQ(statusOf(*panel), "Select an interior marker. Source endpoints cannot be removed.") << row;
    }
    EXPECT_EQ(rowsOf(*panel).size(), 3u);
    // Row 1 is the only interior marker, and removing it leaves the two endpoints.
    tableOf(*panel).selectRow(1);
    press(*panel, "timing.remove");
    EXPECT_EQ(rowsOf(*panel).size(), 2u);
}

TEST_F(TimingEditorTest, ARefusedCellHoldsEverythingBackUntilCorrected)
{
    press(*panel, "timing.linear");
    ASSERT_TRUE(finishes(*panel));
    // Beat 9 lies past the end marker's beat 5. The cell keeps the refused text, and Confirm, Add
    // and Remove are held back until it is corrected.
    typeInCell(*panel, 1, 3, "9");
    EXPECT_EQ(statusOf(*panel), "Place the beat inside the source range.");
    EXPECT_EQ(cellLabel(*panel, 1, 3).getText(), "9");
    EXPECT_FALSE(confirmEnabled(*panel));
    press(*panel, "timing.add");
    EXPECT_EQ(statusOf(*panel), "Correct invalid timing table values before adding a marker.");
    tableOf(*panel).selectRow(2);
    press(*panel, "timing.remove");
    EXPECT_EQ(statusOf(*panel), "Correct invalid timing table values before removing a marker.");

    // Row 1 is the grid's beat 2, between beats 1 and 3, so 2.25 is accepted and shown again with
    // six decimals.
    typeInCell(*panel, 1, 3, "2.25");
    EXPECT_EQ(statusOf(*panel),
              "Marker draft updated. Confirm timing prepares the audio and publishes one Undo edit.");
    EXPECT_EQ(cellLabel(*panel, 1, 3).getText(), "2.250000");
    EXPECT_TRUE(confirmEnabled(*panel));
    // Nothing in the editing reached the host, neither a preview nor a commit.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TimingEditorTest, ConfirmRendersTheDraftAndCommitsItAsOneStep)
{
    press(*panel, "timing.linear");
    ASSERT_TRUE(finishes(*panel));
    // Preview renders the draft and hands it to the host's preview list only; the project is not
    // committed.
    press(*panel, "timing.preview");
    ASSERT_TRUE(finishes(*panel));
    EXPECT_EQ(statusOf(*panel),
              "Playing the private timing draft. Confirm timing is required to change the project.");
    ASSERT_EQ(host.previews.size(), 1u);

    press(*panel, "timing.apply");
    ASSERT_TRUE(finishes(*panel)) << statusOf(*panel);
    // Apply commits one song to the host and then closes the panel, which is the host's last
    // recorded call.
    ASSERT_EQ(host.commits.size(), 1u) << statusOf(*panel);
    EXPECT_EQ(host.calls.back(), "close");
    const auto& clip = host.commits.front().tracks[0].audioClips[0];
    ASSERT_TRUE(clip.tempoFollow.has_value());
    // The five committed warp markers are the five rows of the regular grid.
    EXPECT_EQ(clip.tempoFollow->warpMarkers.size(), 5u);
    EXPECT_EQ(clip.tempoFollow->renderedWarpMarkers, clip.tempoFollow->warpMarkers)
        << "rendered as confirmed";
}

TEST_F(TimingEditorTest, TimingShot)
{
    // Puts the panel in a shown window so the snapshot is painted at its laid-out size, with row 2
    // selected for the shot.
    ui::ShownWindow window(*panel);
    press(*panel, "timing.linear");
    ASSERT_TRUE(finishes(*panel));
    tableOf(*panel).selectRow(2);
    ui::dispatchPendingMessages();
    EXPECT_TRUE(ui::saveShot(ui::snapshotOf(*panel), "workflow-timing.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

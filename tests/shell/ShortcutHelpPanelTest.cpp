// The shortcut reference without a display: its catalogue, the rows a search shows and the
// layout at the sizes a user meets.

#include "shell/ShortcutHelpPanel.h"
#include "ThemeTesting.h"
#include "shell/ShortcutCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using ShortcutHelpPanelTest = tests::JuceComponentTest;

// What the rows show, read back from their labels: headings by their bold 13-px font and full
// width at x 0, each row as its keys label (x 4) followed by its description.
struct Shown
{
    // Text of the bold labels that are not at x 4, in the order they appear.
    std::vector<std::string> headings;
    // Each row as its keys text paired with its description text.
    std::vector<std::pair<std::string, std::string>> rows;
    // Height of each row's keys label, in row order.
    std::vector<int> rowHeights;
    // Text of the non-bold labels that are not at x 4, such as the no-match message.
    std::vector<std::string> plain;
};

// Walks the labels in order. A keys label at x 4 is always followed by its description, so the two
// are paired and the next index is skipped. labels.at throws if a keys label comes last, which
// turns a broken pairing into a test error.
Shown shownBy(const ShortcutHelpPanel::Rows& rows)
{
    Shown shown;
    const auto& labels = rows.labels();
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const auto& label = *labels[i];
        const std::string text = label.getText().toStdString();
        if (label.getX() == 4)
        {
            shown.rows.emplace_back(text, labels.at(i + 1)->getText().toStdString());
            shown.rowHeights.push_back(label.getHeight());
            ++i;
        }
        else if (label.getFont().isBold())
            shown.headings.push_back(text);
        else
            shown.plain.push_back(text);
    }
    return shown;
}

TEST(ShortcutCatalogue, FiftyFourRowsInSevenSectionsWithTheToolRowsFromTheTables)
{
    const auto rows = shortcutCatalogue();
    // Sections are found by counting changes of section between rows, so a section split into two
    // runs would be listed twice.
    ASSERT_EQ(rows.size(), 54u);
    std::vector<juce::String> sections;
    std::map<juce::String, int> counts;
    for (const auto& row : rows)
    {
        if (sections.empty() || sections.back() != row.section)
            sections.push_back(row.section);
        ++counts[row.section];
    }
    EXPECT_EQ(sections,
              (std::vector<juce::String> { "Projects and delivery", "Editing", "Steps and drum rows",
                                           "Loop and timeline focus", "Workspace and transport",
                                           "Timeline tools", "Piano roll tools" }));
    EXPECT_EQ(counts["Editing"], 10);
    EXPECT_EQ(counts["Timeline tools"], 13);
    EXPECT_EQ(counts["Piano roll tools"], 6);

    // The indices fix the order: row 34 closes the workspace section, rows 35 to 47 are the 13
    // timeline tools, and rows 48 to 53 are the six piano-roll tools.
    EXPECT_EQ(rows[34].keys, "Alt / F10");
    EXPECT_EQ(rows[34].description, "Access the native Windows menu bar");
    EXPECT_EQ(rows[35].keys, "1");
    EXPECT_EQ(rows[35].description, "Select");
    EXPECT_EQ(rows[38].keys, "4 / F");
    EXPECT_EQ(rows[38].description, "Fade (audio tracks)");
    EXPECT_EQ(rows[44].keys, "0");
    EXPECT_EQ(rows[44].description, "Time stretch (audio tracks)");
    EXPECT_EQ(rows[45].keys, "P / A");
    EXPECT_EQ(rows[47].keys, "Drag a track's lower edge");
    std::vector<juce::String> pianoKeys;
    for (std::size_t i = 48; i < 54; ++i)
        pianoKeys.push_back(rows[i].keys);
    EXPECT_EQ(pianoKeys, (std::vector<juce::String> { "1 / V", "2 / D", "3 / E", "4 / T", "5", "6 / B" }));
    EXPECT_EQ(rows[52].description, "Velocity: Drag a note up or down to change its velocity.");
}

TEST_F(ShortcutHelpPanelTest, ASearchShowsTheMatchingRowsUnderTheirHeadingsOnce)
{
    const auto catalogue = shortcutCatalogue();
    ShortcutHelpPanel::Rows rows;
    struct Case
    {
        const char* search;
        std::size_t rowCount;
        std::vector<std::string> headings;
        int height;
    };
    // Height is 32 per heading, 48 per row and 8 more: the full list gives 7 * 32 + 54 * 48 + 8 =
    // 2824, and CTRL+D gives 2 * 32 + 3 * 48 + 8 = 216. The lower-case search gives the same
    // result, so matching ignores case.
    const std::vector<Case> cases {
        { "",
          54,
          { "Projects and delivery", "Editing", "Steps and drum rows", "Loop and timeline focus",
            "Workspace and transport", "Timeline tools", "Piano roll tools" },
          2824 },
        { "CTRL+D", 3, { "Editing", "Steps and drum rows" }, 2 * 32 + 3 * 48 + 8 },
        { "ctrl+d", 3, { "Editing", "Steps and drum rows" }, 216 },
        { "audio tracks", 5, { "Timeline tools" }, 32 + 5 * 48 + 8 },
        // The section name matches all ten of its rows, and one more row mentions editing.
        { "Editing", 11, { "Editing", "Steps and drum rows" }, 2 * 32 + 11 * 48 + 8 },
        { "zzz", 0, {}, 48 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.search);
        // The same Rows object is rebuilt for each search, so any label left over from the
        // previous search would show up in these counts.
        rows.rebuild(catalogue, c.search, 694);
        const auto shown = shownBy(rows);
        EXPECT_EQ(shown.rows.size(), c.rowCount);
        EXPECT_EQ(shown.headings, c.headings);
        EXPECT_EQ(rows.getHeight(), c.height);
        EXPECT_EQ(rows.getWidth(), 694);
        // With no match there are no headings or rows, only the plain message in a list 48 px
        // high.
        if (c.rowCount == 0)
            EXPECT_EQ(shown.plain, (std::vector<std::string> { "No shortcuts match this search." }));
        else
            EXPECT_TRUE(shown.plain.empty());
    }

    rows.rebuild(catalogue, "audio tracks", 694);
    std::vector<std::string> tools;
    // The five audio-track tools appear in catalogue order.
    for (const auto& [keys, description] : shownBy(rows).rows)
        tools.push_back(description);
    EXPECT_EQ(tools, (std::vector<std::string> { "Fade (audio tracks)", "Slip source (audio tracks)",
                                                 "Clip gain (audio tracks)", "Loop / Repeat (audio tracks)",
                                                 "Time stretch (audio tracks)" }));
    rows.rebuild(catalogue, "Editing", 694);
    // The eleventh match is the extra row shown last, under Steps and drum rows, which matches
    // through its description.
    EXPECT_EQ(shownBy(rows).rows.back().second, "Rename the selected sound / scroll a wide editing range");
}

TEST_F(ShortcutHelpPanelTest, TheLayoutFollowsThePanelsSizeAndNeverScrollsSideways)
{
    ShortcutHelpPanel panel;
    // A new panel is 740 by 480. Its viewport sits 18 px in from each side and 138 px from the
    // top, leaving 704 by 324, and the rows take 694 of those 704 pixels.
    ASSERT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 740, 480));
    EXPECT_EQ(panel.listViewport().getBounds(), juce::Rectangle<int>(18, 138, 704, 324));
    auto& rows = panel.rowList();
    EXPECT_EQ(rows.getWidth(), 694);
    EXPECT_EQ(rows.getHeight(), 2824);
    auto shown = shownBy(rows);
    EXPECT_EQ(shown.rows.size(), 54u);
    for (int height : shown.rowHeights)
        ASSERT_EQ(height, 48);
    // Label 0 is the first heading, so the first row starts below its 32 px: the keys label is 177
    // wide at x 4, and the description runs from x 185 to 686.
    EXPECT_EQ(rows.labels()[1]->getBounds(), juce::Rectangle<int>(4, 32, 177, 48));   // keys
    EXPECT_EQ(rows.labels()[2]->getBounds(), juce::Rectangle<int>(185, 32, 501, 48)); // description

    panel.setSize(600, 480);
    EXPECT_EQ(rows.getWidth(), 554);
    // At 600 px wide the rows narrow to 554, each row grows from 48 to 56 px, and the description
    // starts a third of the way across, at 184.
    EXPECT_EQ(rows.getHeight(), 7 * 32 + 54 * 56 + 8);
    EXPECT_EQ(rows.getHeight(), 3256);
    EXPECT_EQ(rows.labels()[2]->getX(), 554 / 3);

    // A list narrower than 240 px keeps 240 and is clipped: no horizontal scroll bar.
    panel.setSize(200, 400);
    EXPECT_EQ(rows.getWidth(), 240);
    EXPECT_FALSE(panel.listViewport().isHorizontalScrollBarShown());
    // At 10 by 10 the viewport collapses to nothing while the rows keep their 240-px floor.
    panel.setSize(10, 10);
    EXPECT_EQ(panel.listViewport().getWidth(), 0);
    EXPECT_EQ(panel.listViewport().getHeight(), 0);
    EXPECT_EQ(rows.getWidth(), 240);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

/*
 * Exercises SessionGuard, which writes a small JSON marker recording whether a session ended
 * uncleanly and which plug-in it was loading. On reading an unclean marker, it moves the recovery
 * package aside under a new name. Each Fixture gets its own temporary folder holding the marker
 * and package paths, so tests share no files. Writes must replace the marker whole, even with
 * concurrent writers or a failing flush, and a missing, oversized or malformed file reads as a
 * clean session. Platform file faults make renames and flushes fail on cue, and safeStartMessage
 * turns a read marker into the text shown at a safe start.
 */
#include "shell/SessionGuard.h"

#include "platform/FileFaults.h"
#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

juce::File fileAt(const std::filesystem::path& path)
{
    // Built from the path's UTF-8 bytes, so names outside ASCII reach JUCE unchanged.
    return juce::File(juce::String::fromUTF8(path.string().c_str()));
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    // A missing file leaves the block empty, so this returns an empty string rather than failing.
    file.loadFileAsData(block);
    return { static_cast<const char*>(block.getData()), block.getSize() };
}

void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    // Writes through std::ofstream in binary mode, so the test sets every byte itself without
    // going through SessionGuard's own writer.
    std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << bytes;
}

struct Fixture
{
    tests::TemporaryDirectory folder;
    // The guard is built after both paths because members are initialised in declaration order;
    // moving it above them would hand it unset files.
    juce::File marker = fileAt(folder / "settings" / "Quillvane" / "Session.json");
    juce::File package = fileAt(folder / "Recording" / "Recovery.plvp");
    SessionGuard guard { marker, package };

    void makePackage()
    {
        // Only the manifest's text is checked later, to tell a moved package from a newly made
        // one.
        ASSERT_TRUE(package.createDirectory().wasOk());
        ASSERT_TRUE(package.getChildFile("manifest.json").replaceWithText("work"));
    }
    juce::Array<juce::File> keptPackages() const
    {
        // Kept packages sit beside the original and their names start with this prefix; the search
        // does not recurse into subfolders.
        return package.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false,
                                                           "Recovery before restart *");
    }
};

} // namespace QUILLVANE_FILE_LOCAL

TEST(SessionGuard, WritesTheFourMarkerLinesExactly)
{
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    fixture.guard.writeMarker(true, "");
    // The text uses CRLF line ends and a two-space indent, giving 3 + 27 + 23 + 1 = 54 bytes.
    const std::string clean = "{\r\n  \"uncleanSession\": true,\r\n  \"loadingPlugin\": \"\"\r\n}";
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker), clean);
    EXPECT_EQ(clean.size(), 54u);

    fixture.guard.writeMarker(false, "");
    // The word false is one character longer than true, hence 55 bytes.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker).size(), 55u);

    // The quote and the backslash each get a backslash in front, while é stays as its raw two
    // UTF-8 bytes.
    fixture.guard.writeMarker(true, juce::String::fromUTF8("Syn\"th\\ \xc3\xa9"));
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker),
              "{\r\n  \"uncleanSession\": true,\r\n  \"loadingPlugin\": \"Syn\\\"th\\\\ \xc3\xa9\"\r\n}");

    // Control characters are escaped as JSON readers expect, and the name reads back unchanged.
    const juce::String odd = juce::String::fromUTF8("a\x07"
                                                    "b\nc\td");
    fixture.guard.writeMarker(true, odd);
    EXPECT_NE(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker).find("a\\u0007b\\nc\\td"), std::string::npos);
    EXPECT_EQ(fixture.guard.readMarker().loadingPlugin, odd);

    // No hidden temporary is left beside the marker.
    EXPECT_EQ(fixture.marker.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories),
              1);
    EXPECT_EQ(fixture.marker.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(),
              0);
}

TEST(SessionGuard, ReadsMarkerContentsAsTheLastSession)
{
    struct Case
    {
        const char* content; // null: no file at all
        bool unclean;
        const char* plugin;
    };
    // Anything other than a complete JSON object reads as clean with no plug-in. Inside an object
    // each key is read on its own: a missing key falls back to false or empty, and the number 1
    // counts as true.
    const Case cases[] = {
        { nullptr, false, "" },
        { "", false, "" },
        { "{ \"uncleanSession\": tr", false, "" },
        { "[true, \"Synth\"]", false, "" },
        { "\"uncleanSession\"", false, "" },
        { "{\"uncleanSession\": 1, \"loadingPlugin\": \"Synth X\"}", true, "Synth X" },
        { "{\"uncleanSession\": false, \"loadingPlugin\": \"Synth X\"}", false, "Synth X" },
        { "{\"loadingPlugin\": \"Y\"}", false, "Y" },
        { "{\"uncleanSession\": true}", true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.content == nullptr ? "(missing)" : c.content);
        QUILLVANE_FILE_LOCAL::Fixture fixture;
        if (c.content != nullptr)
            QUILLVANE_FILE_LOCAL::writeBytes(fixture.marker, c.content);
        const auto previous = fixture.guard.readMarker();
        EXPECT_EQ(previous.uncleanSession, c.unclean);
        EXPECT_EQ(previous.loadingPlugin, juce::String(c.plugin));
        // These fixtures have no package, so nothing is ever moved aside.
        EXPECT_TRUE(previous.keptRecoveryPath.isEmpty());
    }

    // A file over 1 MiB is not a marker, whatever it starts with.
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    // The content is valid JSON followed by 1 MiB of spaces, so only its size can be what rejects
    // it.
    QUILLVANE_FILE_LOCAL::writeBytes(fixture.marker,
                                     "{\"uncleanSession\": true}" + std::string(1024 * 1024, ' '));
    EXPECT_FALSE(fixture.guard.readMarker().uncleanSession);
}

TEST(SessionGuard, ConcurrentWritersNeverTearTheMarker)
{
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    // Written first so that the reader never meets a missing marker before the writers start.
    fixture.guard.writeMarker(true, "");
    // Holds every text that a writer or the first write can leave. Anything else the reader sees
    // counts as torn, including the empty read of a file that is briefly absent.
    std::set<std::string> allowed;
    for (int t = 0; t < 4; ++t)
        allowed.insert(SessionGuard::markerText(true, "Plug-in " + juce::String(t)));
    allowed.insert(SessionGuard::markerText(true, ""));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread reader(
        [&]
        {
            // The reader keeps reading until all writers have joined, so its reads overlap every
            // write.
            while (!done.load())
                if (allowed.count(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker)) == 0)
                    ++torn;
        });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&fixture, t]
            {
                for (int i = 0; i < 500; ++i)
                    fixture.guard.writeMarker(true, "Plug-in " + juce::String(t));
            });
    for (auto& writer : writers)
        writer.join();
    // Set only after every writer has joined, so the final check reads settled bytes.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Whichever writer finishes last decides the text that remains, but that text must still be
    // one of the allowed ones.
    EXPECT_EQ(allowed.count(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker)), 1u);
}

TEST(SessionGuard, AnUncleanSessionKeepsItsRecoveryPackageAside)
{
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    fixture.makePackage();
    fixture.guard.writeMarker(true, "Synth X");

    const auto previous = fixture.guard.readMarker();
    EXPECT_TRUE(previous.uncleanSession);
    EXPECT_EQ(previous.loadingPlugin, "Synth X");
    // Reading the unclean marker moved the package: the original path is gone, and its contents
    // are under the kept path in the same folder.
    EXPECT_FALSE(fixture.package.exists());
    const juce::File kept(previous.keptRecoveryPath);
    EXPECT_EQ(kept.getParentDirectory(), fixture.package.getParentDirectory());
    EXPECT_EQ(kept.getChildFile("manifest.json").loadFileAsString(), "work");
    const juce::String name = kept.getFileName();
    EXPECT_TRUE(name.startsWith("Recovery before restart ")) << name;
    EXPECT_TRUE(name.endsWith(".plvp")) << name;
    // "YYYY-MM-DD HH-MM-SS xxxxxxxx"
    const juce::String middle =
        name.fromFirstOccurrenceOf("restart ", false, false).upToLastOccurrenceOf(".plvp", false, false);
    // The middle is 28 characters: a 10-character date, a space, an 8-character time, a space, and
    // 8 lower-case hex digits starting at index 20.
    ASSERT_EQ(middle.length(), 28) << middle;
    EXPECT_TRUE(middle.substring(20).containsOnly("0123456789abcdef")) << middle;
    EXPECT_EQ(middle[4], '-');
    EXPECT_EQ(middle[10], ' ');
    EXPECT_EQ(middle[13], '-');

    // The marker itself is left alone, and a second crash keeps a second package.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker), SessionGuard::markerText(true, "Synth X"));
    fixture.makePackage();
    const auto again = fixture.guard.readMarker();
    // The second read moves the new package to a different name, so both kept packages now exist
    // side by side.
    EXPECT_NE(again.keptRecoveryPath, previous.keptRecoveryPath);
    EXPECT_EQ(fixture.keptPackages().size(), 2);
    EXPECT_TRUE(kept.isDirectory());
}

TEST(SessionGuard, ACleanSessionOrNoPackageMovesNothing)
{
    QUILLVANE_FILE_LOCAL::Fixture clean;
    clean.makePackage();
    // A clean marker leaves an existing package where it is.
    clean.guard.writeMarker(false, "");
    EXPECT_TRUE(clean.guard.readMarker().keptRecoveryPath.isEmpty());
    EXPECT_TRUE(clean.package.isDirectory());

    QUILLVANE_FILE_LOCAL::Fixture noPackage;
    // An unclean marker with no package still reports the crash, but there is nothing to keep.
    noPackage.guard.writeMarker(true, "");
    const auto previous = noPackage.guard.readMarker();
    EXPECT_TRUE(previous.uncleanSession);
    EXPECT_TRUE(previous.keptRecoveryPath.isEmpty());
}

TEST(SessionGuard, AFailedMoveRefusesToStartAndKeepsThePackage)
{
    const tests::FileFaultScope faults;
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    fixture.makePackage();
    fixture.guard.writeMarker(true, "");
    // The next rename fails with EACCES, so the guard cannot move the package and must throw
    // instead of starting over it.
    platform::detail::armFileFault(platform::FileFault::rename, 1, EACCES);
    try
    {
        (void)fixture.guard.readMarker();
        FAIL() << "expected a refusal";
    }
    catch (const std::runtime_error& error)
    {
        // The refusal names the full path of the package that could not be kept.
        EXPECT_EQ(std::string(error.what()),
                  "Quillvane could not keep the unsaved work from the last session at " +
                      fixture.package.getFullPathName().toStdString() +
                      ". Move or back up that folder, then start Quillvane again.");
    }
    // After the refusal the package is still in place with its contents, and nothing was kept
    // beside it.
    EXPECT_EQ(fixture.package.getChildFile("manifest.json").loadFileAsString(), "work");
    EXPECT_TRUE(fixture.keptPackages().isEmpty());

    // A name already taken is drawn again rather than replaced.
    platform::detail::armFileFault(platform::FileFault::rename, 1, EEXIST, 3);
    const auto previous = fixture.guard.readMarker();
    EXPECT_TRUE(juce::File(previous.keptRecoveryPath).isDirectory());
    platform::detail::armFileFault(platform::FileFault::rename, 1, EEXIST, 10);
    fixture.makePackage();
    EXPECT_THROW((void)fixture.guard.readMarker(), std::runtime_error);
    EXPECT_TRUE(fixture.package.isDirectory());
}

TEST(SessionGuard, AFailedWriteKeepsTheOldMarker)
{
    const tests::FileFaultScope faults;
    QUILLVANE_FILE_LOCAL::Fixture fixture;
    fixture.guard.writeMarker(true, "Synth");
    // The new marker's flush fails with EIO, so writing the clean marker must leave the earlier
    // unclean one untouched and leave no temporary behind.
    platform::detail::armFileFault(platform::FileFault::fileFlush, 1, EIO);
    fixture.guard.writeMarker(false, "");
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(fixture.marker), SessionGuard::markerText(true, "Synth"));
    EXPECT_EQ(fixture.marker.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(),
              0);
}

TEST(SafeStartMessage, NamesWhatTheLastSessionLeft)
{
    // With all three fields set, the message opens with the unclean-session paragraph, names the
    // plug-in and ends with the kept path.
    LaunchRecovery::Previous crashed;
    crashed.uncleanSession = true;
    crashed.loadingPlugin = "Synth X";
    crashed.keptRecoveryPath = "/home/u/P";
    EXPECT_EQ(safeStartMessage(crashed),
              "Quillvane may not have closed normally last time. Nothing reopens automatically.\n\n"
              "Starting without outside plug-ins loads only Quillvane sounds for this session. Your "
              "projects keep every plug-in's saved settings; restart normally to use them again.\n\n"
              "The last session stopped while loading Synth X. This shows which load was "
              "interrupted, not a proven cause.\n\n"
              "Unsaved work from that session was kept at:\n/home/u/P");

    // Here uncleanSession stays false and no path is kept. The opening names the Shift key
    // instead, the plug-in sentence remains, and the kept-at paragraph is left out.
    LaunchRecovery::Previous shift;
    shift.loadingPlugin = "X";
    const juce::String text = safeStartMessage(shift);
    EXPECT_TRUE(text.startsWith("You held Shift while starting Quillvane.\n\n"));
    EXPECT_TRUE(text.endsWith("loading X. This shows which load was interrupted, not a proven cause."));
    EXPECT_FALSE(text.contains("kept at"));
}

} // namespace quillvane::desktop

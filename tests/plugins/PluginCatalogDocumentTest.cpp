/*
 * Tests the plug-in catalog's document layer and its file save. writePluginCatalogDocument and
 * pluginCatalogJsonText turn entries into file text. parseGuardedJsonText and
 * readPluginCatalogDocument turn that text back into entries, and the round trip must reproduce
 * the entries exactly. checkPluginDescriptorText vets each record's descriptor XML, and any bad
 * schema, count, record or descriptor refuses the whole document. savePluginCatalogFile writes the
 * entries with a folder list, creating parent folders, and returns an empty string on success or a
 * message on failure; failed saves leave the existing file as it was.
 */
#include "plugins/PluginTestSupport.h"

#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogFile.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginCatalogWriter.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Returns the refusal text, or "accepted", for a whole catalog text.
std::string documentRefusal(const std::string& json)
{
    return tests::runtimeRefusal([&] { (void)readPluginCatalogDocument(parseGuardedJsonText(json)); });
}

// Wraps one or more record texts in a valid schema 1 document, so only the records are judged.
std::string recordRefusal(const std::string& recordJson)
{
    return documentRefusal(R"({"schema": 1, "plugins": [)" + recordJson + "]}");
}

std::string descriptorRefusal(const std::string& xml)
{
    return tests::runtimeRefusal([&] { checkPluginDescriptorText(xml); });
}

// Parses and reads the text, letting any refusal propagate.
std::vector<PluginCatalogEntry> readBack(const std::string& text)
{
    return readPluginCatalogDocument(parseGuardedJsonText(text));
}

TEST(PluginCatalogDocument, WrittenRecordsReadBackEqual)
{
    PluginCatalogEntry plain;
    plain.name = "A";
    plain.identifier = "/a.vst3";
    PluginCatalogEntry extreme = tests::fullCatalogEntry();
    // The lowest lastUsed value, plus the longest name and identifier the reader accepts.
    extreme.lastUsed = INT64_MIN;
    extreme.name = std::string(4096, 'n');
    extreme.identifier = std::string(32768, 'i');

    const std::vector<PluginCatalogEntry> entries { tests::fullCatalogEntry(), plain, extreme };
    // Entries are compared with ==, so every field and the entry order must survive the round
    // trip.
    EXPECT_EQ(readBack(pluginCatalogJsonText(writePluginCatalogDocument(entries))), entries);
}

TEST(PluginCatalogDocument, FileTextIsUtf8WithCrLfAndKeysInFieldOrder)
{
    const std::string text = pluginCatalogJsonText(writePluginCatalogDocument({ tests::fullCatalogEntry() }));
    ASSERT_GE(text.size(), 3u);
    // No UTF-8 byte-order mark at the start.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.front(), '{');
    // Every LF must be preceded by CR, so every line ends in CRLF.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_NE(text.find("\r\n"), std::string::npos);

    // The keys in the order they must be written. find takes the first occurrence, and the
    // document holds a single record, so each record key is checked within that one record.
    const char* const keys[] = { "\"schema\"",       "\"plugins\"",         "\"name\"",
                                 "\"format\"",       "\"identifier\"",      "\"bundled\"",
                                 "\"kind\"",         "\"classIdentifier\"", "\"descriptionXml\"",
                                 "\"manufacturer\"", "\"version\"",         "\"architecture\"",
                                 "\"location\"",     "\"fingerprint\"",     "\"statusMessage\"",
                                 "\"status\"",       "\"favorite\"",        "\"lastUsed\"" };
    std::size_t previous = 0;
    for (const char* key : keys)
    {
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
    // lastUsed, 2^40 here, is written with all its digits, not in exponent form.
    EXPECT_NE(text.find("\"lastUsed\": 1099511627776"), std::string::npos);
}

TEST(PluginCatalogDocument, SchemaAndPluginsMustBeExact)
{
    const struct
    {
        const char* json;
        const char* expected;
    } cases[] = {
        { R"({"schema": 1, "plugins": []})", "accepted" },
        { R"({"schema": 1, "plugins": [], "folders": ["/x"], "other": {}})", "accepted" },
        { R"({"schema": 2, "plugins": []})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": "1", "plugins": []})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": 1.5, "plugins": []})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": 1.0, "plugins": []})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": 1})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": 1, "plugins": {}})", "Unsupported or invalid plug-in catalog." },
        { R"({"schema": 1, "plugins": [1]})", "Invalid plug-in catalog record." },
    };
    // Unknown extra keys pass. schema must be the integer 1, so the string "1", 1.5 and even 1.0
    // are refused, as are a missing plugins key and a plugins object that is not an array. A
    // non-object record gets the record message instead.
    for (const auto& c : cases)
        EXPECT_EQ(documentRefusal(c.json), c.expected) << c.json;
}

TEST(PluginCatalogDocument, AtMostFiftyThousandRecords)
{
    const auto document = [](std::size_t count)
    {
        std::string json = R"({"schema": 1, "plugins": [)";
        for (std::size_t i = 0; i < count; ++i)
            json += i == 0 ? R"({"name":"a","identifier":"b"})" : R"(,{"name":"a","identifier":"b"})";
        return json + "]}";
    };
    // 50,000 records is the most accepted; one more is refused at document level.
    EXPECT_EQ(documentRefusal(document(50'000)), "accepted");
    EXPECT_EQ(documentRefusal(document(50'001)), "Unsupported or invalid plug-in catalog.");
}

TEST(PluginCatalogDocument, RecordFieldsStayWithinTheirLimits)
{
    // The largest name and identifier lengths accepted; the cases add one character to each to
    // show where the limit lies.
    const std::string name4096(4096, 'n');
    const std::string identifier32768(32768, 'i');
    const struct
    {
        std::string record;
        const char* expected;
    } cases[] = {
        { R"({"name":"A","identifier":"/a"})", "accepted" },
        { R"({"name":"A","identifier":"/a","kind":"2","status":4})", "accepted" },
        { R"({"name":")" + name4096 + R"(","identifier":")" + identifier32768 + "\"}", "accepted" },
        { R"({"identifier":"/a"})", "Invalid plug-in catalog fields." },
        { R"({"name":"","identifier":"/a"})", "Invalid plug-in catalog fields." },
        { R"({"name":"A"})", "Invalid plug-in catalog fields." },
        { R"({"name":")" + name4096 + R"(n","identifier":"/a"})", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":")" + identifier32768 + "i\"}", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":"/a","kind":-1})", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":"/a","kind":3})", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":"/a","status":5})", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":"/a","status":-1})", "Invalid plug-in catalog fields." },
        { R"({"name":"A","identifier":"/a","descriptionXml":"<!-- x -->"})",
          "Invalid plug-in descriptor structure." },
    };
    // name must be present and non-empty. kind accepts the string "2" but refuses -1 and 3, and
    // status takes 4 but not -1 or 5. A record's descriptor goes through the descriptor rules.
    for (const auto& c : cases)
        EXPECT_EQ(recordRefusal(c.record), c.expected) << c.record.substr(0, 80);
}

TEST(PluginCatalogDocument, OneBadRecordRefusesTheWholeDocument)
{
    // The first record is valid, but kind 9 in the second refuses the whole document, not just
    // that record.
    EXPECT_EQ(recordRefusal(R"({"name":"A","identifier":"/a"}, {"name":"B","identifier":"/b","kind":9})"),
              "Invalid plug-in catalog fields.");
}

TEST(PluginCatalogDocument, DescriptorTextIsSmallAndPlain)
{
    // A typical JUCE plug-in description, including its XML declaration.
    const std::string jucePlugin =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PLUGIN name=\"Synth\" uniqueId=\"1\"/>";
    const struct
    {
        std::string xml;
        const char* expected;
    } cases[] = {
        { "", "accepted" },
        { jucePlugin, "accepted" },
        { "<A x=\"<<<<<<<<<<\" y='<<<<'>", "accepted" },
        { "<a><b><c><d></d></c></b></a>", "accepted" },
        { "<a><b><c><d></d></c></b></a><e>", "Invalid plug-in descriptor structure." },
        { jucePlugin + "<!-- note -->", "Invalid plug-in descriptor structure." },
        { "<!DOCTYPE x [<!ENTITY e \"e\">]><x/>", "Invalid plug-in descriptor structure." },
        { std::string("<x/>\0", 5), "Invalid plug-in descriptor size or text." },
        { std::string(1024 * 1024, ' '), "accepted" },
        { std::string(1024 * 1024 + 1, ' '), "Invalid plug-in descriptor size or text." },
    };
    // Quoted attribute values may hold any number of "<", and four nested elements pass. A
    // trailing unclosed <e>, a comment or a DOCTYPE is refused. 1 MiB is the largest descriptor
    // accepted; a NUL byte or one byte more is refused.
    for (const auto& c : cases)
        EXPECT_EQ(descriptorRefusal(c.xml), c.expected) << c.xml.substr(0, 60);
}

TEST(PluginCatalogFile, SavedCatalogReadsBackWithItsFolders)
{
    tests::TemporaryDirectory folder;
    // Two parent folders that do not exist yet, which the save must create.
    const auto path = folder / "nested" / "deeper" / "PluginCatalog.json";
    const std::vector<PluginCatalogEntry> entries { tests::fullCatalogEntry() };
    // A folder path with non-ASCII UTF-8, checked to come back unchanged.
    const std::vector<std::string> folders { "/opt/vst3", "/home/\xF0\x9F\x8E\xB8/vst3" };

    ASSERT_EQ(savePluginCatalogFile(path, entries, folders), "");
    const juce::var document = readGuardedJsonFile(juce::File(path.string()));
    EXPECT_EQ(readPluginCatalogDocument(document), entries);
    const juce::Array<juce::var>* savedFolders = document["folders"].getArray();
    ASSERT_NE(savedFolders, nullptr);
    ASSERT_EQ(savedFolders->size(), 2);
    EXPECT_EQ((*savedFolders)[1].toString().toStdString(), folders[1]);
    // plugins is written before folders.
    EXPECT_LT(tests::readTestFile(path).find("\"plugins\""), tests::readTestFile(path).find("\"folders\""));
    // Only the catalog is left in its folder after a successful save.
    for (const auto& item : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_EQ(item.path().filename(), "PluginCatalog.json") << "left-over temporary file";
}

TEST(PluginCatalogFile, FailedSavesKeepThePreviousFile)
{
    tests::TemporaryDirectory folder;
    const auto path = folder / "PluginCatalog.json";
    const std::vector<PluginCatalogEntry> entries { tests::fullCatalogEntry() };
    ASSERT_EQ(savePluginCatalogFile(path, entries, {}), "");
    const std::string previous = tests::readTestFile(path);

    // A folder that cannot be created (a file stands where it should be).
    tests::writeTestFile(folder / "blocker", "keep");
    // Folder creation fails because a plain file sits at the parent path, and that file is left
    // untouched.
    EXPECT_EQ(savePluginCatalogFile(folder / "blocker" / "PluginCatalog.json", entries, {}),
              "Cannot create the plug-in catalog folder.");
    EXPECT_EQ(tests::readTestFile(folder / "blocker"), "keep");

    // A catalog the reader would refuse is never written over a readable one.
    PluginCatalogEntry large = tests::fullCatalogEntry();
    large.descriptionXml = std::string(1024 * 1024, 'x');
    // 17 records with a 1 MiB descriptor each go past the 16 MiB read limit, so the save is
    // refused and the old file stays.
    const std::vector<PluginCatalogEntry> tooMany(17, large);
    EXPECT_EQ(savePluginCatalogFile(path, tooMany, {}),
              "Cannot save the plug-in catalog. Completed results remain available in this session.");
    EXPECT_EQ(tests::readTestFile(path), previous);

    // Nor one within 16 MiB that holds more than 2,000,000 counted values (every folder
    // counts two: its text and its comma).
    const std::vector<std::string> manyFolders(1'000'000, "a");
    // 1,000,000 folders already count 2,000,000 values before the entries and keys are added, so
    // the total is over the limit.
    EXPECT_EQ(savePluginCatalogFile(path, entries, manyFolders),
              "Cannot save the plug-in catalog. Completed results remain available in this session.");
    EXPECT_EQ(tests::readTestFile(path), previous);

    // A directory standing at the catalog's name is not replaced.
    std::filesystem::create_directory(folder / "taken.json");
    EXPECT_EQ(savePluginCatalogFile(folder / "taken.json", entries, {}),
              "Cannot save the plug-in catalog. Completed results remain available in this session.");
    // The directory is still there after the refused save.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.json"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

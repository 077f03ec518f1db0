/*
 * Pins down the journal text format and the name checks around it. The test compares the exact
 * six-line layout byte for byte and reads escaped quotes and backslashes back unchanged. A table
 * of damaged texts must all be refused. Further tables fix which kinds, states and names make a
 * journal actionable, which names count as single file names, and which staging names match a
 * reference.
 */
#include "persistence/RecoveryJournal.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

// The baseline journal puts fileIndex at the unsigned 64-bit maximum, so both the layout test and
// the "number beyond 64 bits" case sit at that limit. Its reference fingerprint and size keep
// their defaults, which compose as "" 0.
RecoveryJournal readyJournal()
{
    RecoveryJournal journal;
    journal.volume = 2049;
    journal.fileIndex = 18446744073709551615ULL;
    journal.workKind = "recovery";
    journal.referenceName = "Song.plvp";
    journal.heldName = "Song.plvp";
    journal.workState = "ready";
    journal.heldFingerprint = "123";
    journal.heldBytes = 4096;
    return journal;
}

TEST(RecoveryJournal, IsSixLinesOfQuotedFields)
{
    // The lines are the versioned header, then volume and file index, then the kind and the two
    // names, then the state, the held fingerprint and size, and last the reference fingerprint and
    // size.
    EXPECT_EQ(composeRecoveryJournal(readyJournal()), "QUILLVANE_RECOVERY_WORK 1\n"
                                                      "2049 18446744073709551615\n"
                                                      "\"recovery\" \"Song.plvp\" \"Song.plvp\"\n"
                                                      "\"ready\"\n"
                                                      "\"123\" 4096\n"
                                                      "\"\" 0\n");
}

TEST(RecoveryJournal, QuotesAndBackslashesRoundTrip)
{
    RecoveryJournal journal = readyJournal();
    journal.heldName = "a \"quoted\" \\ name\\";
    journal.referenceName = "\"";
    journal.referenceFingerprint = "\\\\";
    const std::string text = composeRecoveryJournal(journal);
    // A quote becomes backslash-quote and a backslash becomes two backslashes. As a result, the
    // name's trailing backslash cannot escape its closing quote.
    EXPECT_NE(text.find("\"a \\\"quoted\\\" \\\\ name\\\\\""), std::string::npos) << text;
    EXPECT_EQ(parseRecoveryJournal(text), journal);
}

TEST(RecoveryJournal, MalformedTextsAreNotRead)
{
    const std::string good = composeRecoveryJournal(readyJournal());
    const auto replaced = [&](const std::string& from, const std::string& to)
    {
        std::string text = good;
        // Each from string occurs in the composed text, and only its first occurrence is replaced.
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The header line must match exactly, so even a carriage return before its line feed is
    // refused. The fields after it accept any white space, as the final check shows.
    const struct
    {
        const char* label;
        std::string text;
    } cases[] = {
        { "wrong first line", replaced("WORK 1", "WORK 2") },
        { "carriage return", replaced("WORK 1\n", "WORK 1\r\n") },
        { "extra line", good + "\"more\"\n" },
        { "negative number", replaced("4096", "-1") },
        { "signed number", replaced("4096", "+1") },
        { "number beyond 64 bits", replaced("18446744073709551615", "18446744073709551616") },
        { "unclosed quote", replaced("\"\" 0", "\" 0") },
        { "missing last number", replaced("\"\" 0\n", "\"\"\n") },
        { "no line feed at all", "QUILLVANE_RECOVERY_WORK 1" },
        { "empty", "" },
    };
    // Each damaged text must be refused outright. The label names any case that was accepted.
    for (const auto& item : cases)
        EXPECT_FALSE(parseRecoveryJournal(item.text)) << item.label;

    // Formatted input allows white space of any kind between fields and after the end.
    EXPECT_EQ(parseRecoveryJournal(replaced("2049 ", "\t 2049\n\n ") + "  \n\n"), readyJournal());
}

TEST(RecoveryJournal, OnlyKnownWorkOnSimpleNamesIsActionable)
{
    EXPECT_TRUE(isActionableRecoveryJournal(readyJournal()));
    // Both ready and published states pass, as do the recovery, checkpoint and retirement kinds.
    // Held and reference names must be simple names, and an empty reference fails.
    const struct
    {
        const char* label;
        void (*change)(RecoveryJournal&);
        bool actionable;
    } cases[] = {
        { "published", [](RecoveryJournal& j) { j.workState = "published"; }, true },
        { "checkpoint", [](RecoveryJournal& j) { j.workKind = "checkpoint"; }, true },
        { "retirement", [](RecoveryJournal& j) { j.workKind = "retirement"; }, true },
        { "unknown state", [](RecoveryJournal& j) { j.workState = "done"; }, false },
        { "unknown kind", [](RecoveryJournal& j) { j.workKind = "backup"; }, false },
        { "backslash in held name", [](RecoveryJournal& j) { j.heldName = "a\\b"; }, false },
        { "parent as held name", [](RecoveryJournal& j) { j.heldName = ".."; }, false },
        { "empty reference", [](RecoveryJournal& j) { j.referenceName.clear(); }, false },
        { "path as reference", [](RecoveryJournal& j) { j.referenceName = "x/Song.plvp"; }, false },
    };
    // Each case changes a single field of the ready journal, so the expected result follows from
    // that change alone.
    for (const auto& item : cases)
    {
        RecoveryJournal journal = readyJournal();
        item.change(journal);
        EXPECT_EQ(isActionableRecoveryJournal(journal), item.actionable) << item.label;
    }
}

TEST(RecoveryNames, SimpleNamesAreSingleFileNames)
{
    // Dots are refused only as the whole name: a..b, ... and .hidden pass, while . and .. fail.
    for (const char* name : { "Song.plvp", "a..b", "...", ".hidden", "with space", "quote\"d" })
        EXPECT_TRUE(isSimpleRecoveryName(name)) << name;
    // The embedded null is built with an explicit length of 3, since a C string would end at it. A
    // slash is refused at the start, middle or end.
    for (const std::string& name :
         { std::string(), std::string("."), std::string(".."), std::string("a\\b"), std::string("a\0b", 3),
           std::string("a/b"), std::string("a/"), std::string("/a") })
        EXPECT_FALSE(isSimpleRecoveryName(name)) << name;
}

TEST(RecoveryNames, StagingNamesCarrySixLettersOrDigits)
{
    // The accepted form is a dot, the reference name, .save- and six letters or digits. Each
    // refused name breaks that pattern: no leading dot, a suffix of five or seven characters, a
    // hyphen in the suffix, another reference, or .sav.
    EXPECT_TRUE(isRecoveryStagingName(".Song.plvp.save-aZ09xY", "Song.plvp"));
    for (const char* name : { "Song.plvp.save-aZ09xY", ".Song.plvp.save-aZ09x", ".Song.plvp.save-aZ09xYz",
                              ".Song.plvp.save-aZ-9xY", ".Other.plvp.save-aZ09xY", ".Song.plvp.sav-aZ09xYz" })
        EXPECT_FALSE(isRecoveryStagingName(name, "Song.plvp")) << name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage

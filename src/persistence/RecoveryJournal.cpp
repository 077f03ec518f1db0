/*
 * Writes and reads the text journal of pending recovery work and checks the names used in it.
 * composeRecoveryJournal emits a fixed header line, then the volume and file index, the kind, the
 * reference and held names, the state, and each fingerprint followed by its byte count. Texts are
 * quoted, with backslash escapes for quotes and backslashes. parseRecoveryJournal reads the same
 * fields back through JournalCursor and refuses a different header or any trailing text.
 * isActionableRecoveryJournal and the name checks decide whether a parsed journal names plain
 * files and a known kind and state.
 */
#include "persistence/RecoveryJournal.h"

#include <array>
#include <filesystem>
#include <limits>

namespace quillvane::recovery_storage
{
namespace
{

constexpr std::string_view firstLine = "QUILLVANE_RECOVERY_WORK 1";

void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        // Escaping quotes and backslashes lets JournalCursor::quoted recover the exact text: a"b
        // is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) noexcept
{
    for (const std::string_view candidate : allowed)
    {
        if (text == candidate)
            return true;
    }
    return false;
}

// Reads the fields the way formatted stream input would (white space skipped before each
// field; a quoted field may also be a bare word), except that numbers are plain digits only:
// no sign, and a value beyond 64 bits is refused rather than clamped.
class JournalCursor
{
public:
    explicit JournalCursor(std::string_view input) noexcept
        : text(input)
    {
    }

    bool line(std::string& out)
    {
        // A final line without a newline counts as no line, and the position stays where it was.
        const auto end = text.find('\n', position);
        if (end == std::string_view::npos)
            return false;
        out.assign(text.substr(position, end - position));
        position = end + 1;
        return true;
    }

    bool number(std::uint64_t& out) noexcept
    {
        skipSpace();
        const std::size_t start = position;
        std::uint64_t value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9')
        {
            const auto digit = static_cast<std::uint64_t>(text[position] - '0');
            // Refuses a digit before the multiply would pass 2^64-1: from value
            // 1844674407370955161, digit 5 reaches the maximum exactly, while digit 6 is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++position;
        }
        out = value;
        // False when no digit was found, for example at a sign or a letter.
        return position > start;
    }

    bool quoted(std::string& out)
    {
        skipSpace();
        out.clear();
        if (position >= text.size())
            return false;
        // A bare word runs to the next white space and is always accepted.
        if (text[position] != '"')
        {
            while (position < text.size() && !isSpace(text[position]))
                out += text[position++];
            return true;
        }
        ++position;
        while (position < text.size())
        {
            char c = text[position++];
            if (c == '"')
                return true;
            // A backslash makes the next character literal; a backslash at the very end of the
            // text fails.
            if (c == '\\')
            {
                if (position >= text.size())
                    return false;
                c = text[position++];
            }
            out += c;
        }
        return false; // no closing quote
    }

    bool onlySpaceLeft() noexcept
    {
        skipSpace();
        return position == text.size();
    }

private:
    static bool isSpace(char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    void skipSpace() noexcept
    {
        while (position < text.size() && isSpace(text[position]))
            ++position;
    }

    std::string_view text;
    std::size_t position = 0;
};

} // namespace

std::string composeRecoveryJournal(const RecoveryJournal& journal)
{
    std::string out(firstLine);
    out += '\n';
    // Example: volume 5 and file index 9 give the line "5 9".
    out += std::to_string(journal.volume) + " " + std::to_string(journal.fileIndex) + "\n";
    appendQuoted(out, journal.workKind);
    out += ' ';
    appendQuoted(out, journal.referenceName);
    out += ' ';
    appendQuoted(out, journal.heldName);
    out += '\n';
    appendQuoted(out, journal.workState);
    out += '\n';
    appendQuoted(out, journal.heldFingerprint);
    out += " " + std::to_string(journal.heldBytes) + "\n";
    appendQuoted(out, journal.referenceFingerprint);
    out += " " + std::to_string(journal.referenceBytes) + "\n";
    return out;
}

std::optional<RecoveryJournal> parseRecoveryJournal(std::string_view text)
{
    JournalCursor cursor(text);
    std::string header;
    RecoveryJournal journal;
    // Only the header needs a line of its own. Every later field may be separated by any white
    // space, so line breaks after the header are not enforced.
    const bool parsed = cursor.line(header) && cursor.number(journal.volume) &&
                        cursor.number(journal.fileIndex) && cursor.quoted(journal.workKind) &&
                        cursor.quoted(journal.referenceName) && cursor.quoted(journal.heldName) &&
                        cursor.quoted(journal.workState) && cursor.quoted(journal.heldFingerprint) &&
                        cursor.number(journal.heldBytes) && cursor.quoted(journal.referenceFingerprint) &&
                        cursor.number(journal.referenceBytes) && cursor.onlySpaceLeft();
    // The header is compared only after all fields have been read.
    if (!parsed || header != firstLine)
        return std::nullopt;
    return journal;
}

bool isActionableRecoveryJournal(const RecoveryJournal& journal)
{
    // Both names must be plain file names, and the kind and the state must each come from its
    // fixed set; any other value leaves the journal not actionable.
    return isSimpleRecoveryName(journal.referenceName) && isSimpleRecoveryName(journal.heldName) &&
           isOneOf(journal.workKind, { "recovery", "checkpoint", "retirement" }) &&
           isOneOf(journal.workState, { "preparing", "ready", "published" });
}

bool isSimpleRecoveryName(std::string_view text)
{
    // Backslash and NUL are refused outright; the filename() comparison below refuses any other
    // separator.
    if (text.empty() || text == "." || text == ".." || text.find('\0') != std::string_view::npos ||
        text.find('\\') != std::string_view::npos)
        return false;
    return std::filesystem::path(text).filename().string() == text;
}

bool isRecoveryStagingName(std::string_view name, std::string_view held) noexcept
{
    constexpr std::string_view marker = ".save-";
    constexpr std::size_t suffixLength = 6;
    // The name must be "." + held + ".save-" + six letters or digits. For held "a.plv" that is 18
    // characters, such as ".a.plv.save-Ab12Cd".
    if (name.size() != 1 + held.size() + marker.size() + suffixLength || name.front() != '.' ||
        name.substr(1, held.size()) != held || name.substr(1 + held.size(), marker.size()) != marker)
        return false;
    for (const char c : name.substr(name.size() - suffixLength))
    {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

} // namespace quillvane::recovery_storage

/*
 * Reads and writes the ownership marker of a `Previous` folder as plain text: a fixed header line,
 * then white-space separated pairs of base digest and copy digest. Reading splits the text into
 * tokens and fills the map, refusing malformed, duplicate or excess entries. Writing rebuilds the
 * whole text from the map and hands it to the workspace-companion publisher.
 */
#include "document/folders/FolderRecoveryOwnership.h"

#include "document/folders/TrackFolderError.h"
#include "document/folders/WorkspaceCompanion.h"
#include "platform/Sha256.h"

#include <string_view>
#include <system_error>

namespace quillvane
{
namespace
{

constexpr std::string_view markerName = ".quillvane-owned";
constexpr std::string_view headerLine = "QUILLVANE_FOLDER_RECOVERY 1";

bool isWhiteSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next white-space separated token, empty at the end of the text.
std::string_view nextToken(std::string_view text, std::size_t& position) noexcept
{
    while (position < text.size() && isWhiteSpace(text[position]))
        ++position;
    const std::size_t start = position;
    while (position < text.size() && !isWhiteSpace(text[position]))
        ++position;
    return text.substr(start, position - start);
}

} // namespace

FolderRecoveryOwnership readFolderRecoveryOwnership(const std::filesystem::path& previousFolder)
{
    const auto marker = previousFolder / markerName;
    std::error_code error;
    // symlink_status does not follow a link, so a marker that is a symbolic link is examined as
    // the link itself.
    const auto status = std::filesystem::symlink_status(marker, error);
    // Tested before the error code, because a missing path is reported as not_found and simply
    // means no entries.
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (error)
        throw std::filesystem::filesystem_error("symlink_status", marker, error);

    const std::string text = companion::readWorkspaceCompanion(marker);
    // Only the text before the first line feed is compared. With no line feed at all, the whole
    // text must equal the header, and such a marker yields no entries.
    const auto lineEnd = text.find('\n');
    const std::string_view firstLine = std::string_view(text).substr(0, lineEnd);
    if (firstLine != headerLine)
        throw TrackFolderError("Unknown folder recovery ownership; preserve this directory.");

    FolderRecoveryOwnership ownership;
    const std::string_view rest =
        lineEnd == std::string::npos ? std::string_view() : std::string_view(text).substr(lineEnd + 1);
    std::size_t position = 0;
    // Tokens are taken in pairs regardless of line breaks. The loop ends when no base token
    // remains.
    for (;;)
    {
        const auto base = nextToken(rest, position);
        if (base.empty())
            break;
        const auto digest = nextToken(rest, position);
        // Each pair is checked before it is stored. Both tokens must pass the lower-case SHA-256
        // check. Once 1,024 entries are held, the next pair fails. emplace's second is false for a
        // base already present, so a repeated base also fails as invalid.
        if (!platform::isLowerHexSha256(base) || !platform::isLowerHexSha256(digest) ||
            ownership.entries.size() >= maxFolderRecoveryEntries ||
            !ownership.entries.emplace(std::string(base), std::string(digest)).second)
            throw TrackFolderError("Invalid folder recovery ownership.");
    }
    return ownership;
}

void writeFolderRecoveryOwnership(const std::filesystem::path& previousFolder,
                                  const FolderRecoveryOwnership& ownership)
{
    // The same limit the reader enforces; exactly 1,024 entries is still written.
    if (ownership.entries.size() > maxFolderRecoveryEntries)
        throw TrackFolderError("Folder recovery storage is full. Use Save As.");
    std::string text(headerLine);
    text.push_back('\n');
    // std::map iterates in ascending key order, which gives the ascending base order of the
    // format.
    for (const auto& [base, digest] : ownership.entries)
    {
        // A bad entry throws here, before anything is published.
        if (!platform::isLowerHexSha256(base) || !platform::isLowerHexSha256(digest))
            throw TrackFolderError("Invalid folder recovery ownership.");
        text += base;
        text.push_back(' ');
        text += digest;
        text.push_back('\n');
    }
    // The same path the reader opens.
    companion::publishWorkspaceCompanion(previousFolder / markerName, text);
}

} // namespace quillvane

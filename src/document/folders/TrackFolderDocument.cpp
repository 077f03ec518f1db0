/*
 * Converts between TrackFolderDocument and its Folders.json text. Writing checks the fingerprint
 * and the folder structure, then builds the text by hand in one fixed field order. Reading hands
 * the text to FolderJsonReader. It then requires every object to have exactly its expected fields
 * with the expected kinds, rebuilds the state in array order and validates it without a song. Both
 * directions refuse text above maxFolderJsonBytes and report every problem as TrackFolderError.
 */
#include "document/folders/TrackFolderDocument.h"

#include "document/folders/FolderJsonReader.h"
#include "document/folders/TrackFolderError.h"
#include "platform/Sha256.h"

namespace quillvane
{
namespace
{

// Must match the name and version written literally by writeTrackFolderDocument, or the program's
// own output would be refused on reading.
constexpr std::string_view formatName = "quillvane.track-folders";
constexpr std::uint64_t formatVersion = 1;

[[noreturn]] void fail(const char* message)
{
    throw TrackFolderError(message);
}

void appendQuoted(std::string& out, std::string_view value)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20)
        {
            out += "\\u00";
            out.push_back(hexDigits[byte >> 4]);
            out.push_back(hexDigits[byte & 0x0F]);
        }
        else if (c == '"' || c == '\\')
        {
            // Only the quote and the backslash take a backslash. Every byte from 0x20 up, UTF-8
            // sequences included, passes through unchanged.
            out.push_back('\\');
            out.push_back(c);
        }
        else
        {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

void appendChildren(std::string& out, const std::vector<TrackFolderChild>& children)
{
    out.push_back('[');
    bool first = true;
    for (const auto& child : children)
    {
        if (!first)
            out.push_back(',');
        first = false;
        // Kind is written before id, the two fields readChildren accepts.
        out += child.kind == TrackFolderChildKind::folder ? R"({"kind":"folder","id":)"
                                                          : R"({"kind":"track","id":)";
        appendQuoted(out, child.id);
        out.push_back('}');
    }
    out.push_back(']');
}

// Separates the two refusals: an absent key fails as missing, a present key of another kind as a
// wrong type.
const FolderJsonValue& field(const FolderJsonValue& object, std::string_view key, FolderJsonValue::Kind kind)
{
    const auto* value = object.find(key);
    if (value == nullptr)
        fail("Missing folder JSON field.");
    if (value->kind != kind)
        fail("Wrong folder JSON field type.");
    return *value;
}

const std::string& stringField(const FolderJsonValue& object, std::string_view key)
{
    return field(object, key, FolderJsonValue::Kind::string).string;
}

std::vector<TrackFolderChild> readChildren(const FolderJsonValue& value)
{
    if (value.kind != FolderJsonValue::Kind::array)
        fail("Wrong folder JSON field type.");
    std::vector<TrackFolderChild> children;
    children.reserve(value.array.size());
    for (const auto& item : value.array)
    {
        if (item.kind != FolderJsonValue::Kind::object)
            fail("Wrong folder JSON field type.");
        // The reader keeps keys unique, so two members plus successful lookups of kind and id
        // leave no room for another field. A child with kind and some other key fails on the id
        // lookup as missing.
        if (item.object.size() != 2)
            fail("Unknown folder child field.");
        // Kind is checked before id, so an unknown kind is reported even when id is also wrong.
        const auto& kind = stringField(item, "kind");
        TrackFolderChild child;
        if (kind == "track")
            child.kind = TrackFolderChildKind::track;
        else if (kind == "folder")
            child.kind = TrackFolderChildKind::folder;
        else
            fail("Unknown folder child kind.");
        child.id = stringField(item, "id");
        children.push_back(std::move(child));
    }
    return children;
}

} // namespace

std::string writeTrackFolderDocument(const TrackFolderDocument& document)
{
    // The same fingerprint and song-free structure checks that parsing applies, so written text
    // passes them when read back. nullptr skips every comparison with a song.
    if (!platform::isLowerHexSha256(document.baseSha256))
        fail("Invalid folder document SHA-256.");
    validateTrackFolderStructure(document.state, nullptr);

    std::string out;
    // The field order is fixed here, but parsing looks fields up by key and so accepts any order.
    out += R"({"format":"quillvane.track-folders","version":1,"baseSha256":)";
    appendQuoted(out, document.baseSha256);
    out += R"(,"roots":)";
    appendChildren(out, document.state.roots);
    out += R"(,"folders":[)";
    bool first = true;
    for (const auto& folder : document.state.folders)
    {
        if (!first)
            out.push_back(',');
        first = false;
        out += R"({"id":)";
        appendQuoted(out, folder.id);
        out += R"(,"name":)";
        appendQuoted(out, folder.name);
        out += R"(,"children":)";
        appendChildren(out, folder.children);
        out.push_back('}');
    }
    out += R"(],"collapsed":[)";
    first = true;
    for (const auto& id : document.state.collapsed)
    {
        if (!first)
            out.push_back(',');
        first = false;
        appendQuoted(out, id);
    }
    out += "]}\n";
    // Checked after building because escaping changes the length. A larger text would be refused
    // by parseTrackFolderDocument.
    if (out.size() > maxFolderJsonBytes)
        fail("Folder JSON exceeds its byte limit.");
    return out;
}

TrackFolderDocument parseTrackFolderDocument(std::string_view text)
{
    // The limit is tested before parsing, so over-long text costs no reader work.
    if (text.size() > maxFolderJsonBytes)
        fail("Folder JSON exceeds its byte limit.");
    const auto root = FolderJsonReader(text).parseDocument();
    if (root.kind != FolderJsonValue::Kind::object)
        fail("Wrong folder JSON field type.");
    // Keys are unique, so six members plus the six successful lookups below mean no unknown field
    // is present.
    if (root.object.size() != 6)
        fail("Unknown folder document field.");

    const auto& format = stringField(root, "format");
    const auto version = field(root, "version", FolderJsonValue::Kind::integer).integer;
    // Format and version are checked before any other field, so text of another format fails with
    // this message rather than with a field error.
    if (format != formatName || version != formatVersion)
        fail("Unsupported track folder format or version.");

    TrackFolderDocument document;
    document.baseSha256 = stringField(root, "baseSha256");
    if (!platform::isLowerHexSha256(document.baseSha256))
        fail("Invalid folder document SHA-256.");

    auto& state = document.state;
    // Arrays keep their text order, so roots, folders and children come back in the order written;
    // only object members are sorted by the reader.
    state.roots = readChildren(field(root, "roots", FolderJsonValue::Kind::array));
    for (const auto& item : field(root, "folders", FolderJsonValue::Kind::array).array)
    {
        if (item.kind != FolderJsonValue::Kind::object)
            fail("Wrong folder JSON field type.");
        if (item.object.size() != 3)
            fail("Unknown folder field.");
        TrackFolder folder;
        folder.id = stringField(item, "id");
        folder.name = stringField(item, "name");
        // Looked up without a kind; readChildren itself refuses a value that is not an array.
        const auto* children = item.find("children");
        if (children == nullptr)
            fail("Missing folder JSON field.");
        folder.children = readChildren(*children);
        state.folders.push_back(std::move(folder));
    }
    for (const auto& item : field(root, "collapsed", FolderJsonValue::Kind::array).array)
    {
        if (item.kind != FolderJsonValue::Kind::string)
            fail("Wrong folder JSON field type.");
        // A repeated identity is refused rather than silently merged by the set.
        if (!state.collapsed.insert(item.string).second)
            fail("Duplicate collapsed folder identity.");
    }
    // Checks ids, names, limits, reachability, duplicates and that collapsed names existing
    // folders. Without a song, track coverage is not checked.
    validateTrackFolderStructure(state, nullptr);
    return document;
}

} // namespace quillvane

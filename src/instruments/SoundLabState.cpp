/*
 * Converts Vuzuz Odi patches to and from the two saved forms. One is a little-endian binary blob
 * that writeSoundLabState emits and readBlob reads back field for field; the other is a QUILLVANE
 * description that starts from a factory preset and overrides parameters through PARAM children.
 * parseSoundLabState checks the slot's identity fields and always parses the description. It then
 * returns either that patch or, when a Base64 state is present, the decoded blob, which replaces
 * it entirely. Each reader reports failure through soundlab::require and runs
 * validateSoundLabPatch before returning.
 */
#include "instruments/SoundLabState.h"

#include "instruments/SoundLabPatches.h"

#include <array>
#include <cstring>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

using soundlab::require;

// The first four blob bytes, written little-endian; readBlob refuses any blob whose first four
// bytes differ.
constexpr std::uint32_t blobMagic = 0x41495359;
// 1,398,104 characters are 349,526 four-character groups, so the decoded output is at most
// 1,048,578 bytes.
constexpr std::size_t maximumBase64Length = 1398104;
// Cap on a single blob text. Because the check runs before each push, a text can hold at most 256
// bytes before its NUL.
constexpr std::size_t maximumBlobText = 256;

// Writes the low `bytes` bytes of `value`, lowest byte first. For example, 0x1234 with 2 bytes
// appends 0x34 then 0x12.
void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putText(std::vector<std::uint8_t>& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A forward-only cursor over a vector it borrows by reference, so the vector must outlive the
// reader. Every read checks the bytes left before touching them, so truncated input throws instead
// of reading past the end.
class BlobReader
{
public:
    explicit BlobReader(const std::vector<std::uint8_t>& bytes)
        : bytes_(bytes)
    {
    }

    std::uint64_t little(std::size_t count)
    {
        // at_ never passes size(), so this subtraction cannot wrap around.
        require(bytes_.size() - at_ >= count, "Incomplete Vuzuz Odi state.");
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
        at_ += count;
        return value;
    }

    // Reads bytes up to a NUL and consumes the terminator. Missing terminators and texts longer
    // than maximumBlobText both throw.
    std::string text()
    {
        std::string result;
        for (;;)
        {
            require(at_ < bytes_.size(), "Incomplete Vuzuz Odi state text.");
            const std::uint8_t byte = bytes_[at_++];
            if (byte == 0)
                return result;
            require(result.size() < maximumBlobText, "Vuzuz Odi state text is too long.");
            result.push_back(static_cast<char>(byte));
        }
    }

    [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - at_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

// Reads fields in exactly the order writeSoundLabState writes them. Requiring the count to equal
// the table size before the loop bounds the loop. Ids not in the table, and out-of-range values,
// are left to validateSoundLabPatch.
SoundLabPatch readBlob(const std::vector<std::uint8_t>& bytes)
{
    BlobReader reader(bytes);
    require(reader.little(4) == blobMagic, "Not a Vuzuz Odi saved patch.");
    SoundLabPatch patch;
    // Going through uint32 turns stored 0xFFFFFFFF into -1 rather than an out-of-range conversion;
    // validation then checks the version.
    patch.version = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.little(4)));
    patch.seed = static_cast<std::int64_t>(reader.little(8));
    patch.name = reader.text();
    const std::uint64_t count = reader.little(4);
    require(count == soundLabParameterTable().size(), "Unresolved Vuzuz Odi state parameters.");
    for (std::uint64_t i = 0; i < count; ++i)
    {
        std::string id = reader.text();
        require(reader.remaining() >= 4, "Incomplete Vuzuz Odi state.");
        const auto bits = static_cast<std::uint32_t>(reader.little(4));
        float value = 0.0f;
        // Reinterprets the stored bit pattern as a float, mirroring the writer. NaN and infinity
        // pass through here and are refused by validation.
        std::memcpy(&value, &bits, sizeof value);
        require(patch.values.emplace(std::move(id), value).second, "Duplicate Vuzuz Odi saved parameter.");
    }
    // Trailing bytes after the last pair are refused, not ignored.
    require(reader.remaining() == 0, "Unexpected Vuzuz Odi state data.");
    validateSoundLabPatch(patch);
    return patch;
}

// The description dialect: a root element QUILLVANE with attributes and optional PARAM children.
class DescriptionReader
{
public:
    // The view is not owned. at_ is a byte cursor that only moves forward and never passes
    // text_.size().
    explicit DescriptionReader(std::string_view text)
        : text_(text)
    {
    }

    // Accepts an optional "<?xml ... ?>" header skipped to its first "?>", then a QUILLVANE root
    // whose instrument attribute must be "aisynth". Anything other than whitespace after the root
    // element is refused.
    SoundLabPatch read()
    {
        skipWhitespace();
        if (startsWith("<?xml"))
        {
            const std::size_t end = text_.find("?>", at_);
            require(end != std::string_view::npos, "Invalid Vuzuz Odi XML header.");
            at_ = end + 2;
        }
        skipWhitespace();
        require(consume('<'), "Invalid Vuzuz Odi descriptor.");
        skipWhitespace();
        require(readName() == "QUILLVANE", "Invalid Vuzuz Odi descriptor.");
        const auto attributes = readAttributes();
        const auto instrument = attributes.find("instrument");
        require(instrument != attributes.end() && instrument->second == "aisynth",
                "Invalid Vuzuz Odi instrument descriptor.");
        // A missing or empty preset attribute selects index 2, the same patch as "aisynth-3".
        std::int32_t index = 2;
        if (const auto preset = attributes.find("preset");
            preset != attributes.end() && !preset->second.empty())
        {
            const std::string_view value = preset->second;
            require(value.size() == 9 && value.substr(0, 8) == "aisynth-" && value[8] >= '1' &&
                        value[8] <= '8',
                    "Unknown Vuzuz Odi preset.");
            // "aisynth-1" through "aisynth-8" map to indexes 0 to 7. For example, "aisynth-5"
            // gives '5' - '1' = 4.
            index = value[8] - '1';
        }
        SoundLabPatch patch = makeSoundLabFactoryPatch(index);
        skipWhitespace();
        // "/>" closes the root with no children. Otherwise a '>' must follow, then PARAM children
        // and the closing tag.
        if (!consume("/>"))
        {
            require(consume('>'), "Invalid Vuzuz Odi descriptor body.");
            readChildren(patch);
        }
        skipWhitespace();
        require(at_ == text_.size(), "Unexpected Vuzuz Odi descriptor data.");
        validateSoundLabPatch(patch);
        return patch;
    }

private:
    static bool isWhitespace(char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static bool isNameCharacter(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    }

    void skipWhitespace() noexcept
    {
        while (at_ < text_.size() && isWhitespace(text_[at_]))
            ++at_;
    }
    // substr(at_) is valid even at the end of the text, where it yields an empty view, so this
    // works at any cursor position.
    [[nodiscard]] bool startsWith(std::string_view prefix) const noexcept
    {
        return text_.substr(at_).substr(0, prefix.size()) == prefix;
    }
    bool consume(std::string_view prefix) noexcept
    {
        if (!startsWith(prefix))
            return false;
        at_ += prefix.size();
        return true;
    }
    bool consume(char c) noexcept { return consume(std::string_view(&c, 1)); }
    // The end of the text also stops the loop. The caller's next consume then fails and reports
    // the error.
    [[nodiscard]] bool atEndOfAttributes() const noexcept
    {
        return at_ == text_.size() || text_[at_] == '>' || text_[at_] == '/';
    }

    // Returns a view into text_. An empty name, such as "<" followed by a space-free symbol,
    // throws.
    std::string_view readName()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && isNameCharacter(text_[at_]))
            ++at_;
        require(at_ > start, "Invalid Vuzuz Odi descriptor name.");
        return text_.substr(start, at_ - start);
    }

    // Values take either quote character and run to the next identical quote, with no entity
    // decoding. For example, name='a"b' yields a"b. A repeated name throws instead of overwriting.
    std::map<std::string, std::string, std::less<>> readAttributes()
    {
        std::map<std::string, std::string, std::less<>> attributes;
        skipWhitespace();
        while (!atEndOfAttributes())
        {
            skipWhitespace();
            const std::string_view name = readName();
            skipWhitespace();
            require(consume('='), "Invalid Vuzuz Odi descriptor attribute.");
            skipWhitespace();
            require(at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\''),
                    "Invalid Vuzuz Odi descriptor quote.");
            const char quote = text_[at_++];
            const std::size_t end = text_.find(quote, at_);
            require(end != std::string_view::npos, "Incomplete Vuzuz Odi descriptor.");
            require(attributes.emplace(std::string(name), std::string(text_.substr(at_, end - at_))).second,
                    "Duplicate Vuzuz Odi descriptor attribute.");
            at_ = end + 1;
            skipWhitespace();
        }
        return attributes;
    }

    // Each child must be a self-closing PARAM with exactly the attributes id and value. The id
    // must already exist in the factory patch and may appear only once, so children can change
    // values but never add ids.
    void readChildren(SoundLabPatch& patch)
    {
        std::set<std::string, std::less<>> seen;
        for (;;)
        {
            skipWhitespace();
            if (text_.size() - at_ >= 12 && consume("</QUILLVANE>"))
                return;
            require(consume('<'), "Invalid Vuzuz Odi parameter descriptor.");
            skipWhitespace();
            require(readName() == "PARAM", "Invalid Vuzuz Odi parameter descriptor.");
            const auto attributes = readAttributes();
            const auto id = attributes.find("id");
            const auto value = attributes.find("value");
            skipWhitespace();
            require(attributes.size() == 2 && id != attributes.end() && value != attributes.end() &&
                        consume("/>"),
                    "Invalid Vuzuz Odi initial parameter.");
            const auto target = patch.values.find(id->second);
            require(target != patch.values.end() && seen.insert(id->second).second,
                    "Unknown or repeated Vuzuz Odi initial parameter.");
            // The double is narrowed to float here; range and step checks happen once the whole
            // description has been read.
            target->second = static_cast<float>(parseValue(value->second));
        }
    }

    // The classic locale fixes '.' as the decimal separator. Turning off skipws makes leading
    // whitespace fail, and requiring eof refuses trailing text. So "0.5" and "1e3" pass, while "
    // 0.5" and "0.5x" throw.
    static double parseValue(const std::string& text)
    {
        std::istringstream stream(text);
        stream.imbue(std::locale::classic());
        stream.unsetf(std::ios::skipws);
        double number = 0.0;
        stream >> number;
        require(!stream.fail() && stream.eof(), "Invalid Vuzuz Odi initial value.");
        return number;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

// Does not validate. It writes whatever the patch holds, in the order patch.values iterates, with
// the count truncated to 32 bits.
std::vector<std::uint8_t> writeSoundLabState(const SoundLabPatch& patch)
{
    std::vector<std::uint8_t> out;
    putLittle(out, blobMagic, 4);
    putLittle(out, static_cast<std::uint32_t>(patch.version), 4);
    putLittle(out, static_cast<std::uint64_t>(patch.seed), 8);
    putText(out, patch.name);
    putLittle(out, static_cast<std::uint32_t>(patch.values.size()), 4);
    for (const auto& [id, value] : patch.values)
    {
        putText(out, id);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        putLittle(out, bits, 4);
    }
    return out;
}

// Requires a non-empty length that is a multiple of 4 and within the cap. '=' is allowed only in
// the final group. For example, "QQ==" decodes to the single byte 0x41, while "QR==" is refused
// because its unused low bits are not zero.
std::vector<std::uint8_t> decodeSoundLabBase64(std::string_view text)
{
    require(!text.empty() && text.size() % 4 == 0 && text.size() <= maximumBase64Length,
            "Invalid Vuzuz Odi encoded state.");
    const auto decode = [](char c) -> int
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4)
    {
        const bool last = group + 4 == text.size();
        const char third = text[group + 2];
        const char fourth = text[group + 3];
        // '=' in the third position means two padding characters and requires '=' in the fourth as
        // well. '=' only in the fourth position means one.
        const int padding = third == '=' ? 2 : fourth == '=' ? 1 : 0;
        require(!(third == '=' && fourth != '=') && (padding == 0 || last), "Invalid Vuzuz Odi base64.");
        std::array<int, 4> values {};
        // Padded positions are never decoded and keep the 0 from value-initialisation, so they add
        // nothing to `bits`.
        for (int i = 0; i < 4 - padding; ++i)
        {
            values[static_cast<std::size_t>(i)] = decode(text[group + static_cast<std::size_t>(i)]);
            require(values[static_cast<std::size_t>(i)] >= 0, "Invalid Vuzuz Odi base64.");
        }
        require(!(padding == 2 && (values[1] & 0x0F) != 0) && !(padding == 1 && (values[2] & 0x03) != 0),
                "Invalid Vuzuz Odi base64.");
        // Packs four 6-bit values into 24 bits and emits 3 minus `padding` bytes from the top
        // down.
        const std::uint32_t bits =
            static_cast<std::uint32_t>(values[0]) << 18 | static_cast<std::uint32_t>(values[1]) << 12 |
            static_cast<std::uint32_t>(values[2]) << 6 | static_cast<std::uint32_t>(values[3]);
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(bits));
    }
    return out;
}

// The description is parsed and validated even when a blob is present, so a bad description
// refuses the slot regardless of the blob.
SoundLabPatch parseSoundLabState(const PluginState& state)
{
    require(state.format == "Quillvane" && state.instrument &&
                state.identifier == "quillvane.instrument.aisynth",
            "Not a Quillvane Vuzuz Odi state.");
    require(!state.description.empty() && state.description.size() <= 65535,
            "Invalid Vuzuz Odi descriptor size.");
    SoundLabPatch described = DescriptionReader(state.description).read();
    if (state.state.empty())
        return described;
    return readBlob(decodeSoundLabBase64(state.state));
}

bool isSoundLabDrumKit(const PluginState& state) noexcept
{
    // Bypass is checked before any parsing.
    if (state.bypassed)
        return false;
    try
    {
        // The catch turns every failure, whether from parsing, validation or a missing "mode" in
        // at(), into false, which keeps the noexcept promise.
        return parseSoundLabState(state).values.at("mode") == 0.0f;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace quillvane

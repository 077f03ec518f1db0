#include "project/serialization/ProjectSerialization.h"

#include "project/packages/RuntimeErrors.h"
#include "project/serialization/ProjectText.h"
#include "project/text/ListSegmentMeasures.h"
#include "project/text/ProjectTextFormat.h"

#include <ostream>
#include <streambuf>

namespace quillvane
{
namespace
{

// A stream buffer that stores nothing: it counts what is written, counts a forward seek from
// the current position as that many bytes, and refuses the write that would take the count past
// its limit. Its memory use is constant whatever the song holds.
class ProjectSizeBuffer final : public std::streambuf
{
public:
    ProjectSizeBuffer(std::uint64_t byteLimit, const char* refusalText)
        : limit(byteLimit)
        , refusal(refusalText)
    {
    }
    ~ProjectSizeBuffer() override = default;

    [[nodiscard]] std::uint64_t size() const noexcept { return bytes; }

protected:
    int_type overflow(int_type character) override
    {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return traits_type::not_eof(character);
        count(1);
        return character;
    }

    std::streamsize xsputn(const char_type*, std::streamsize length) override
    {
        if (length > 0)
            count(static_cast<std::uint64_t>(length));
        return length;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction != std::ios_base::cur || offset < 0)
            return pos_type(off_type(-1));
        count(static_cast<std::uint64_t>(offset));
        return pos_type(static_cast<off_type>(bytes));
    }

private:
    void count(std::uint64_t length)
    {
        requireOrThrow(length <= limit - bytes, refusal);
        bytes += length;
    }

    std::uint64_t limit;
    const char* refusal;
    std::uint64_t bytes = 0;
};

} // namespace

std::uint64_t measureProjectText(const Song& song, const std::filesystem::path& packagePath,
                                 std::int32_t version, std::uint64_t limit, const char* refusal)
{
    ProjectSizeBuffer buffer(limit, refusal);
    std::ostream counter(&buffer);
    // An exception the buffer throws leaves the stream as that same exception.
    counter.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    markMeasuringStream(counter);
    (void)writeProjectText(song, packagePath, &counter, version, nullptr);
    return buffer.size();
}

void validateProjectSerialization(const Song& song)
{
    const std::filesystem::path packagePath =
        song.arrangementBars > 0 || !song.patterns.empty() ? "validation.plvp" : std::filesystem::path {};
    (void)measureProjectText(song, packagePath, newestProjectTextVersion, projectTextByteLimit,
                             "The serialized project exceeds the 128 MiB project limit.");
}

std::string fullProjectText(const Song& song)
{
    return writeProjectText(song, {}, nullptr, newestProjectTextVersion, nullptr);
}

} // namespace quillvane

/*
 * Answers whether a FLAC file really contains its declared last sample by running a libFLAC stream
 * decoder whose callbacks read the descriptor at a private offset. Metadata processing records the
 * STREAMINFO sample count. An absolute seek to the final sample then makes libFLAC decode the
 * frame holding it, and the frame callback flags it. Decoded samples themselves are discarded.
 */
#include "audio/import/FlacStreamEnd.h"

#include "platform/FileDescriptors.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

namespace quillvane
{
namespace
{

// Callback state reached by every libFLAC callback through the client pointer; offset is the
// decoder's own read position, independent of the descriptor's file position.
struct FlacFile
{
    int descriptor = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t declaredSamples = 0;
    bool lastSampleDecoded = false;
};

FlacFile& fileOf(void* client)
{
    return *static_cast<FlacFile*>(client);
}

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* client)
{
    FlacFile& file = fileOf(client);
    const std::int64_t got =
        platform::readAtOffset(file.descriptor, buffer, *bytes, static_cast<std::int64_t>(file.offset));
    // A read error aborts decoding, while zero bytes read signals the end of the stream.
    if (got < 0)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(got);
    file.offset += static_cast<std::uint64_t>(got);
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    // Any offset is accepted, even one past length; reads there return nothing and end the stream.
    fileOf(client).offset = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    *offset = fileOf(client).offset;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthOf(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    *length = fileOf(client).length;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd(const FLAC__StreamDecoder*, void* client)
{
    const FlacFile& file = fileOf(client);
    return file.offset >= file.length;
}

FLAC__StreamDecoderWriteStatus takeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const[], void* client)
{
    FlacFile& file = fileOf(client);
    // Example: with 1,000,000 samples declared, a frame starting at sample 996,352 that holds
    // 3,648 samples reaches 1,000,000 and counts as holding the last sample.
    if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && file.declaredSamples > 0 &&
        frame->header.number.sample_number + frame->header.blocksize >= file.declaredSamples)
        file.lastSampleDecoded = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void takeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        fileOf(client).declaredSamples = metadata->data.stream_info.total_samples;
}

// Decoding errors are ignored here; the result rests on the seek's success and the frame flag.
void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder* decoder) const noexcept { FLAC__stream_decoder_delete(decoder); }
};

} // namespace

bool flacStreamReachesDeclaredEnd(int descriptor)
{
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
        return false;
    FlacFile file;
    file.descriptor = descriptor;
    // The length comes from fstat rather than from the caller, so it is the file's size at the
    // time of the check.
    file.length = static_cast<std::uint64_t>(status.st_size);

    const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (decoder == nullptr || FLAC__stream_decoder_init_stream(
                                  decoder.get(), &readBytes, &seekTo, &tell, &lengthOf, &atEnd, &takeFrame,
                                  &takeMetadata, &ignoreError, &file) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool reached = false;
    if (FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()))
        reached = file.declaredSamples == 0 ||
                  (FLAC__stream_decoder_seek_absolute(decoder.get(), file.declaredSamples - 1) &&
                   file.lastSampleDecoded);
    FLAC__stream_decoder_finish(decoder.get());
    return reached;
}

} // namespace quillvane

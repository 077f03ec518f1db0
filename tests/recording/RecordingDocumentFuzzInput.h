#pragma once

#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateError.h"

#include <cstdlib>
#include <string_view>

namespace quillvane::testing
{

// Feeds one untrusted input to every reader of the recording documents. A refusal must be a
// RecordingStateError (anything else escapes and fails the run); whatever is accepted must
// write and read back to the same bytes. Shared by the fuzzer and the corpus test.
inline void fuzzRecordingDocuments(std::string_view input)
{
    try
    {
        (void)parseRecordingJsonDocument(input);
    }
    catch (const RecordingStateError&)
    {
    }
    try
    {
        const RecordingState state = parseRecordingState(input);
        const std::string text = serializeRecordingState(state);
        if (serializeRecordingState(parseRecordingState(text)) != text || parseRecordingState(text) != state)
            std::abort();
    }
    catch (const RecordingStateError&)
    {
    }
    try
    {
        const RecordingIndex index = parseRecordingIndex(input);
        const std::string text = serializeRecordingIndex(index);
        if (serializeRecordingIndex(parseRecordingIndex(text)) != text)
            std::abort();
    }
    catch (const RecordingStateError&)
    {
    }
}

} // namespace quillvane::testing

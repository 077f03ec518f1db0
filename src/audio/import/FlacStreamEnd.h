#pragma once

namespace quillvane
{

// JUCE's FLAC reader believes the sample count of the stream's header and fills whatever a
// cut-short file cannot deliver with silence. This check asks libFLAC itself to seek to the
// last sample the header declares, which only succeeds when the frame holding it is in the
// file. True when it is, or when the header declares no count (the reader then counts the
// samples by decoding them). Reads the open descriptor with positional reads only.
[[nodiscard]] bool flacStreamReachesDeclaredEnd(int descriptor);

} // namespace quillvane

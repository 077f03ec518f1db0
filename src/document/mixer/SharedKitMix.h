#pragma once

namespace quillvane
{

struct Song;

// The engine form of a song with split drum kits. In the document a kit owner holds the
// instrument with its effects, sends and mixer settings, and each drum part holds one pad's
// MIDI. The engine plays all of a kit's notes through the owner's one instrument, which delivers
// each pad separately: each pad passes through its part's strip, and all parts feed one kit-mix
// bus ("__kit_mix_" + the owner's id) that carries what the owner had on its own strip. Audio
// sent or routed to the owner reaches that bus, and so do its volume, pan, send-level and effect
// automation; the instrument's own parameters and MIDI lanes stay on the owner.
//
// Every song the engines play, render, bounce, freeze or record passes through this. The result
// is engine-only (the project writer refuses it) and is never committed; applying this to its
// own result returns an unchanged copy. A song without kits costs one copy and one validation.
// Throws the shared-kit rules' std::runtime_error, and pattern rendering's refusals; the given
// song is only read.
[[nodiscard]] Song withSharedKitMix(const Song& song);

} // namespace quillvane

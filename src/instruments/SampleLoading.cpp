/*
 * Chooses the note a newly loaded sample will answer and builds the sampler a track gets once the
 * sample is in it. sampleTargetNote reads the note from the track's sampler or, if it has none,
 * from its channel, role and notes. samplerWithLoadedSample checks that the track can take a
 * sample, uses that note to find the zone or pad to replace and carries over its place in the mix.
 * It returns a validated copy and leaves the track unchanged.
 */
#include "instruments/SampleLoading.h"

#include "document/model/Track.h"
#include "instruments/SamplerBuilders.h"
#include "instruments/SamplerRules.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// Zero-based channel 9 is MIDI channel 10, the General MIDI percussion channel; 36, 38 and 42 are
// the GM kick, snare and closed hi-hat, and 60 is middle C.
constexpr int drumChannel = 9;
constexpr int defaultKickNote = 36;
constexpr int snareNote = 38;
constexpr int closedHatNote = 42;
constexpr int melodicDefaultNote = 60;

bool isDrumTrack(const Track& track) noexcept
{
    // A role of 0-2 makes a drum track even when it is not on channel 10.
    return track.midiChannel == drumChannel || (track.role >= 0 && track.role <= 2);
}

bool isDrumRack(const SamplerState& sampler) noexcept
{
    return sampler.type == 1;
}

bool isMidiNote(int note) noexcept
{
    return note >= 0 && note <= 127;
}

// The pitch every note of the track shares, or -1 when the track has no notes or several pitches.
int sharedNotePitch(const Track& track)
{
    if (track.notes.empty())
        return -1;
    const int pitch = track.notes.front().pitch;
    // Notes at 36, 36 and 36 give 36; notes at 36 and 38 give -1, and the caller then falls back
    // to the role.
    const bool allSame = std::all_of(track.notes.begin(), track.notes.end(),
                                     [pitch](const Note& note) { return note.pitch == pitch; });
    return allSame ? pitch : -1;
}

} // namespace

int sampleTargetNote(const Track& track, int padNote)
{
    if (track.sampler.has_value())
    {
        const auto& sampler = *track.sampler;
        // A melodic sampler keeps its root key, so the new sample plays at the pitch the track
        // already used.
        if (!isDrumRack(sampler))
            return sampler.zone.rootKey;
        if (isMidiNote(padNote))
            return padNote;
        // A pad note outside 0-127, such as -1, falls back to the rack's first pad, or to 36 for
        // an empty rack.
        return sampler.pads.empty() ? defaultKickNote : sampler.pads.front().note;
    }

    if (!isDrumTrack(track))
        return melodicDefaultNote;
    if (const int pitch = sharedNotePitch(track); pitch >= 0)
        return pitch;
    if (track.role == 1)
        return snareNote;
    if (track.role == 2)
        return closedHatNote;
    return defaultKickNote;
}

SamplerState samplerWithLoadedSample(const Track& track, std::shared_ptr<const AudioAsset> audio, int padNote,
                                     bool keepRoot)
{
    if (track.trackKind != 0 || track.locked)
        throw std::invalid_argument("Choose an unlocked MIDI track to load a sample.");
    if (!track.sharedKitOwnerID.empty())
        throw std::invalid_argument(
            "This part shares a drum kit. Select the kit owner and its pad in Sound to replace the sample.");
    // A shared kit may take a sample only when it is already a Drum Rack sampler; otherwise the
    // load is refused.
    if (track.sharedKit && !(track.sampler.has_value() && isDrumRack(*track.sampler)))
        throw std::invalid_argument(
            "Restore the shared synth kit before replacing its instrument with a sample.");
    if (audio == nullptr)
        throw std::invalid_argument("Choose a source sample.");
    // -1 means no pad was chosen; any other value must be a MIDI note.
    if (padNote != -1 && !isMidiNote(padNote))
        throw std::invalid_argument("Choose a valid MIDI pad.");

    const int note = sampleTargetNote(track, padNote);
    // With a sampler, its type decides; without one, a drum track gets a rack.
    const bool drum = track.sampler.has_value() ? isDrumRack(*track.sampler) : isDrumTrack(track);

    SamplerState state = track.sampler.value_or(SamplerState {});
    // Only a track without a sampler reaches this, because a track with one takes drum from its
    // own type; the fresh state becomes an empty Drum Rack.
    if (drum && !isDrumRack(state))
    {
        state = SamplerState {};
        state.type = 1;
    }

    // The slot the sample replaces, whose placement in the mix survives the load.
    const SamplerZone* replaced = nullptr;
    SamplerPad* replacedPad = nullptr;
    if (drum)
    {
        // The first pad on the target note is the one replaced; if there is none, a new pad is
        // appended below.
        const auto pad = std::find_if(state.pads.begin(), state.pads.end(),
                                      [note](const SamplerPad& candidate) { return candidate.note == note; });
        if (pad != state.pads.end())
        {
            // These pointers into state.pads stay valid because nothing is pushed into the vector
            // while they are still in use.
            replacedPad = &*pad;
            replaced = &pad->zone;
        }
    }
    else if (track.sampler.has_value())
    {
        replaced = &state.zone;
    }

    SamplerZone zone;
    zone.source = audio;
    // With no slot being replaced there is no root to keep, so keepRoot is ignored and the root
    // becomes the target note.
    const bool keep = keepRoot && replaced != nullptr;
    zone.rootKey = keep ? replaced->rootKey : note;
    zone.tune = keep ? replaced->tune : 0.0f;
    zone.attack = 0.0f;
    zone.decay = 0.0f;
    zone.sustain = 1.0f;
    zone.release = 0.08f;
    if (replaced != nullptr)
    {
        zone.gain = replaced->gain;
        zone.pan = replaced->pan;
        zone.chokeGroup = replaced->chokeGroup;
        zone.output = replaced->output;
    }
    // Validates the zone and, for a disk-backed source, swaps in a resident window; its
    // resident-memory refusals are thrown here, before anything is returned.
    zone = makeResidentZone(zone);

    if (!drum)
    {
        state.zone = std::move(zone);
    }
    else if (replacedPad != nullptr)
    {
        replacedPad->name = audio->name;
        replacedPad->zone = std::move(zone);
    }
    else
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = audio->name;
        pad.zone = std::move(zone);
        pad.oneShot = true;
        state.pads.push_back(std::move(pad));
    }

    // Checks the whole sampler with the new zone in place and throws the sampler rules' text if
    // any rule fails.
    validateSampler(state);
    return state;
}

} // namespace quillvane

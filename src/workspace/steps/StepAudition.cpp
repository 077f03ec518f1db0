// A row's audition: a short note on the live track at the new-hit velocity. Each pitch counts its
// auditions, so a release timer that finds a newer audition of its pitch leaves the note to it.

#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"

namespace quillvane::desktop
{
namespace
{

// How long an audition note lasts before its release runs.
constexpr int auditionMilliseconds = 160;

} // namespace

Workspace::ChannelRack::~ChannelRack()
{
    // Any notes still held are ended, and pending releases are made void.
    releaseAuditionNotes();
}

void Workspace::ChannelRack::noteSent(bool on, int pitch, int velocity)
{
    // A sink, when one is set, takes the note events in place of the live engine.
    if (auditionNoteSink)
        auditionNoteSink(on, pitch, velocity);
    else if (on)
        workspace.liveEngine.noteOn(pitch, velocity);
    else
        workspace.liveEngine.noteOff(pitch);
}

void Workspace::ChannelRack::audition(int pitch)
{
    const Track* track = workspace.selectedTrack();
    // Only the shown track of the shown document can be auditioned, and only while editing is
    // allowed.
    if (!workspace.editingAllowed() || track == nullptr || track->id != shownTrackId ||
        workspace.documentSession.identity() != shownDocumentIdentity)
        return;
    const int sounding = rowPitchFor(pitch);
    // A sounding pitch outside the MIDI range 0 to 127 is not played.
    if (sounding < 0 || sounding > 127)
        return;
    workspace.attempt(
        [&]
        {
            workspace.prepareTransport();
            const std::string liveTrack = workspace.liveEngine.liveTrackId();
            // The live track has changed, so notes held on the old one are released before playing
            // on the new one.
            if (liveTrack != auditionTrackId)
                releaseAuditionNotes();
            // Retriggering a held pitch ends the old note first, so the new note-on is not stacked
            // on it.
            if (heldAuditionPitches.contains(sounding))
                noteSent(false, sounding, 0);
            auditionTrackId = liveTrack;
            heldAuditionPitches.insert(sounding);
            noteSent(true, sounding, workspace.newNoteVelocity);
            // Example: auditions of one pitch at 0 ms and 100 ms give generations 1 and 2. The
            // first timer fires at 160 ms, sees 2, and leaves the note; the second ends it at 260
            // ms.
            const std::int64_t generation = ++auditionGeneration[static_cast<std::size_t>(sounding)];
            const std::uint64_t identity = workspace.documentSession.identity();

            auto release =
                [editor = juce::WeakReference<ChannelRack>(this), sounding, generation, identity, liveTrack]
            {
                auto* self = editor.get();
                // The release is skipped if the rack is gone, a newer audition of the pitch
                // exists, or the document or live track has changed since the note started.
                if (self == nullptr ||
                    self->auditionGeneration[static_cast<std::size_t>(sounding)] != generation ||
                    self->workspace.documentSession.identity() != identity ||
                    self->workspace.liveEngine.liveTrackId() != liveTrack)
                    return;
                self->noteSent(false, sounding, 0);
                self->heldAuditionPitches.erase(sounding);
            };
            // A scheduler, when one is set, replaces the message-thread timer.
            if (auditionScheduler)
                auditionScheduler(auditionMilliseconds, std::move(release));
            else
                juce::Timer::callAfterDelay(auditionMilliseconds, std::move(release));
        });
}

void Workspace::ChannelRack::releaseAuditionNotes()
{
    // Note-offs go out only while the live track is still the one the notes were played on.
    if (workspace.liveEngine.liveTrackId() == auditionTrackId)
        for (const int pitch : heldAuditionPitches)
            noteSent(false, pitch, 0);
    heldAuditionPitches.clear();
    auditionTrackId.clear();
    // Bumping every pitch's generation makes all pending release timers do nothing.
    for (auto& generation : auditionGeneration)
        ++generation;
}

} // namespace quillvane::desktop

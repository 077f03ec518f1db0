#pragma once

#include "document/model/Song.h"

namespace quillvane
{
class PreparedDelivery;
struct DeliveryResult;
struct EditContext;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// The song a finished project bounce commits: the bounced song with the originals the user asked
// to mute muted through the mixer's own rules, and with "add muted audio" the new tracks muted
// and not soloed. Throws "Bounce did not produce completed audio." without a bounced song, and
// the mixer's refusal of a mute; nothing is committed then.
[[nodiscard]] Song applyProjectBounce(const PreparedDelivery& delivery, bool addMuted);

// The message-thread ends of an audio export and of a bounce into the project, after their job.
// A cancelled result (or a cancel request) only says so in the status line; a completed one is
// published: the export renames its staged files into place, the bounce commits one undo step
// for `context` and selects the new audio. Anything else throws the command's failure text.
void completeAudioExport(Workspace& workspace, const DeliveryResult& result);
void completeProjectBounce(Workspace& workspace, const DeliveryResult& result, const EditContext& context,
                           bool addMuted);

} // namespace quillvane::desktop

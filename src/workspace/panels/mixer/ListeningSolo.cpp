// Listening to a bus or return alone. The solo lives in the playing engine's solo-audition list
// only: the song never holds it, so a save, an export or a render never carries it, and opening
// another project empties the list.

#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"

#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{

void Workspace::toggleRoutingSolo(const std::string& nodeId)
{
    if (jobRunning.load())
        return;
    attempt(
        [this, &nodeId]
        {
            if (documentSession.song().findRoutingNode(nodeId) == nullptr)
                throw std::runtime_error("That bus or return is no longer in this project.");
            ensureAudioOutput();
            std::vector<std::string> soloed = engine.soloAudition();
            const auto listed = std::find(soloed.begin(), soloed.end(), nodeId);
            if (listed != soloed.end())
                soloed.erase(std::remove(soloed.begin(), soloed.end(), nodeId), soloed.end());
            else
                soloed.push_back(nodeId);
            engine.setSoloAudition(soloed);
            setStatusText(
                soloed.empty()
                    ? "Bus/return listening Solo cleared."
                    : "Bus/return Solo is for listening only; it is not saved or included in exports.");
            mixer->rebuild();
            routingEditor->sync();
        });
}

bool Workspace::isRoutingSoloed(const std::string& nodeId) const
{
    const std::vector<std::string> soloed = engine.soloAudition();
    return std::find(soloed.begin(), soloed.end(), nodeId) != soloed.end();
}

} // namespace quillvane::desktop

#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The keys beside the piano roll, which audition the selected instrument.
class Workspace::PianoKeys : public PlaceholderPanel, public juce::SettableTooltipClient
{
public:
    explicit PianoKeys(Workspace& owner)
        : PlaceholderPanel("Piano keys")
        , workspace(owner)
    {
        setTooltip("Click or drag over keys to audition the selected instrument. No notes are added. Drum "
                   "racks sound on their mapped pad pitches.");
    }

    // Lets go of the key being auditioned; no key is ever held until the keys arrive.
    void releaseAuditionedKey() {}

    // A key per row of the roll beside it, white and black, the song's scale marked at the keys'
    // right ends and every C named.
    void paint(juce::Graphics& g) override;

private:
    Workspace& workspace;
};

} // namespace quillvane::desktop

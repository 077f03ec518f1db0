#pragma once

#include "workspace/core/Workspace.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quillvane::desktop
{

// The keys beside the piano roll: clicking or dragging over them sounds the pitch on the selected
// instrument track, one pitch at a time, until the button goes up, the pointer leaves them or
// they are hidden. They add no notes.
class Workspace::PianoKeys : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PianoKeys(Workspace& owner);
    ~PianoKeys() override;

    // Lets go of the key being auditioned, if any.
    void releaseAuditionedKey();
    // Plays the key under the event when it may sound and is not the one held already; else
    // lets go of the held key.
    void audition(const juce::MouseEvent& event);
    // The pitch of the key row under y (in the strip), or -1 above the top key.
    [[nodiscard]] int pitchAt(float y) const;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    // A key per row of the roll beside it, white and black, the held keys lit, the song's scale
    // marked at the keys' right ends and every C named (middle C is "C3").
    void paint(juce::Graphics& g) override;

    // Where auditions start and stop; the selected track's instrument in the arrangement engine
    // unless replaced (a test records them instead).
    std::function<std::uint64_t(const std::string& trackId, int pitch, int velocity)> startAudition;
    std::function<void(std::uint64_t handle)> stopAudition;

    int heldPitch = -1;
    std::uint64_t auditionId = 0;

private:
    Workspace& workspace;
};

} // namespace quillvane::desktop

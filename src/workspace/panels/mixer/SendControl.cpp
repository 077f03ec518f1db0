/*
 * Edits the level of one send on a track through a horizontal slider, treating each drag or
 * keyboard step as a single gesture. A gesture begins by copying the send into `snapshot` and
 * capturing an edit context. While it runs, the engine only previews the slider's gain. Finishing
 * re-checks that the song still holds the snapshot, then commits a song copy with the new level as
 * one edit. An invalid gesture, a hide mid-gesture or destruction cancels it instead: the engine
 * goes back to the document's level and the preview is cleared.
 */
#include "workspace/panels/mixer/Mixer.h"

#include "workspace/panels/mixer/MixerRules.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "shell/controls/ThemedControls.h"

#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

Workspace::Mixer::SendControl::SendControl(Mixer& owner, std::string ownerTrack, std::string send)
    : mixer(owner)
    , workspace(owner.workspace)
    , ownerId(std::move(ownerTrack))
    , sendId(std::move(send))
{
    setThemedColour(label, juce::Label::textColourId, palette::secondaryText);
    label.setFont(juce::Font(12.0f));
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    // The value is a linear gain from 0 to 2.0 in 0.001 steps. The text box converts it both ways
    // through gainDecibelText and sendGainFromText.
    slider.setRange(0.0, 2.0, 0.001);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 22);
    slider.textFromValueFunction = [](double value) { return juce::String(gainDecibelText(value)); };
    slider.valueFromTextFunction = [](const juce::String& text)
    { return sendGainFromText(text.toStdString()); };
    slider.onDragStart = [this]
    {
        dragging = true;
        beginGesture();
    };
    slider.onValueChange = [this]
    {
        // During a drag the engine is only previewed; the song is committed once, in onDragEnd.
        if (dragging)
        {
            preview();
            return;
        }
        // A value change outside a drag (an arrow key on the focused slider) is one whole edit.
        if (beginGesture())
        {
            preview();
            finishGesture();
        }
        else
            mixer.requestRefresh();
    };
    slider.onDragEnd = [this]
    {
        dragging = false;
        finishGesture();
    };
    addAndMakeVisible(label);
    addAndMakeVisible(slider);
    sync();
}

Workspace::Mixer::SendControl::~SendControl()
{
    cancelGesture();
}

bool Workspace::Mixer::SendControl::isHeld() const
{
    // A pressed mouse button counts as held even before onDragStart has fired.
    return dragging || snapshot.has_value() || slider.isMouseButtonDown();
}

bool Workspace::Mixer::SendControl::canEdit() const
{
    const Song& song = workspace.documentSession.song();
    const Track* track = findTrack(song, ownerId);
    if (track == nullptr || !workspace.editingAllowed() || track->locked || anySectionLocked(song) ||
        sendHasReadAutomation(song, ownerId, sendId))
        return false;
    const Track* selected = workspace.selectedTrack();
    return selected != nullptr && selected->id == ownerId;
}

bool Workspace::Mixer::SendControl::gestureIsValid() const
{
    if (!snapshot.has_value() || !context.has_value() || !workspace.documentSession.isCurrent(*context) ||
        !canEdit())
        return false;
    const Send* now = findTrackSend(workspace.documentSession.song(), ownerId, sendId);
    // Any change to the send since the gesture began, by anyone, makes the gesture invalid, so a
    // stale snapshot is never written back.
    return now != nullptr && *now == *snapshot;
}

bool Workspace::Mixer::SendControl::beginGesture()
{
    const Send* send = findTrackSend(workspace.documentSession.song(), ownerId, sendId);
    if (send == nullptr || !canEdit())
        return false;
    snapshot = *send;
    context = workspace.documentSession.captureEditContext({}, false);
    return true;
}

void Workspace::Mixer::SendControl::preview()
{
    if (gestureIsValid())
    {
        workspace.attempt(
            [this]
            { workspace.engine.previewSendGain(ownerId, sendId, static_cast<float>(slider.getValue())); });
        return;
    }
    cancelGesture();
    mixer.requestRefresh();
}

void Workspace::Mixer::SendControl::finishGesture()
{
    if (gestureIsValid())
    {
        // These copies give commit fixed values, apart from the optionals that cancelGesture
        // resets just after.
        const Send held = *snapshot;
        const EditContext editContext = *context;
        const double value = slider.getValue();
        workspace.attempt([&] { commit(editContext, held, value); });
    }
    cancelGesture();
    mixer.requestRefresh();
}

void Workspace::Mixer::SendControl::commit(const EditContext& editContext, const Send& held, double value)
{
    // Throwing here leaves the song unchanged; the cancelGesture that follows restores the
    // engine's gain.
    if (!workspace.engine.savePluginEditorChanges())
        throw std::runtime_error("Apply plug-in edits before changing a send.");
    DocumentSession& session = workspace.documentSession;
    if (!session.isCurrent(editContext) || !canEdit())
        return;
    // The edit works on a copy of the song. Only when commitEdit accepts it does the engine get
    // the committed level and lose the preview.
    Song copy = session.song();
    Send edited = held;
    edited.level = static_cast<float>(value);
    updateSend(copy, ownerId, held, edited);
    if (session.commitEdit(std::move(copy), editContext, {}))
    {
        workspace.engine.setSendGain(ownerId, sendId, edited.level);
        workspace.engine.previewSendGain(ownerId, sendId, std::nullopt);
        workspace.updateEngine();
    }
}

void Workspace::Mixer::SendControl::cancelGesture()
{
    try
    {
        // If the send still exists, the engine returns to the committed level. Otherwise only the
        // preview is cleared.
        if (const Send* send = findTrackSend(workspace.documentSession.song(), ownerId, sendId))
            workspace.engine.setSendGain(ownerId, sendId, send->level);
        workspace.engine.previewSendGain(ownerId, sendId, std::nullopt);
    }
    catch (...)
    {
        // The document stays the truth; the next refresh shows it.
    }
    snapshot.reset();
    context.reset();
}

void Workspace::Mixer::SendControl::resized()
{
    label.setBounds(0, 0, getWidth(), 23);
    slider.setBounds(0, 25, getWidth(), 26);
}

void Workspace::Mixer::SendControl::visibilityChanged()
{
    // This acts only when the control is hidden in the middle of a drag or gesture; otherwise it
    // returns at once.
    if (isShowing() || (!dragging && !snapshot.has_value()))
        return;
    cancelGesture();
    dragging = false;
    mixer.requestRefresh();
}

} // namespace quillvane::desktop

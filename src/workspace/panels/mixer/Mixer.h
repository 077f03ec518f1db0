#pragma once

#include "workspace/core/Workspace.h"

#include "document/mixer/MixerValues.h"
#include "document/model/RoutingNode.h"
#include "document/session/EditContext.h"
#include "shell/controls/StateButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{

// The "Mixer" panel: one strip per track and per bus or return in a scrolling row, the master
// strip pinned at the right, and an optional sends area with one level control per send of the
// selected track. It keeps no copy of the song: every strip keeps only its channel id and reads
// its values again at each sync. Fader, pan and send drags play into the engine while they move
// and commit once on release, so a drag is heard at once and leaves exactly one undo step; a
// refresh that would replace a control under the user's hand waits until the hand lets go.
// Message thread only.
class Workspace::Mixer : public juce::Component, private juce::AsyncUpdater
{
public:
    class Strip;
    class SendControl;

    explicit Mixer(Workspace& owner);
    ~Mixer() override;

    // Brings strips and send controls up to date with the current song: recreates them only when
    // the channels, their inserts or the selected track's sends changed; re-syncs them otherwise.
    void rebuild();
    // The light refresh while playing: re-syncs the master, the visible strips and the send
    // controls and repaints only their meters. Creates and deletes nothing.
    void refreshLiveValues();
    void syncVisibleStrips() { refreshLiveValues(); }

    // Whether the user holds a fader, pan or send control (dragging, a gesture, or the mouse down).
    [[nodiscard]] bool isInteracting() const;
    // The slider of the first send control, or null.
    [[nodiscard]] juce::Slider* firstSendSlider() const;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // Asks for a Workspace refresh once nothing is held any more.
    void requestRefresh();
    // Drops a refresh asked for and not yet run, for a caller that replaces the document under
    // the Mixer and refreshes it itself. A gesture still held asks again when it ends.
    void cancelPendingRefresh() noexcept;

    // Read by the self-checks and tests.
    [[nodiscard]] const std::vector<std::unique_ptr<Strip>>& stripList() const noexcept { return strips; }
    [[nodiscard]] Strip* master() const noexcept { return masterStrip.get(); }
    [[nodiscard]] const std::vector<std::unique_ptr<SendControl>>& sendList() const noexcept
    {
        return sendControls;
    }
    [[nodiscard]] bool isRefreshPending() const noexcept { return refreshPending; }
    [[nodiscard]] bool areSendsExpanded() const noexcept { return sendsExpanded; }
    [[nodiscard]] juce::TextButton& sendsToggle() noexcept { return sendsButton; }
    [[nodiscard]] juce::TextButton& routingButton() noexcept { return editRoutingButton; }
    [[nodiscard]] juce::Viewport& stripViewport() noexcept { return stripView; }
    [[nodiscard]] juce::Viewport& sendsViewport() noexcept { return sendsView; }
    [[nodiscard]] juce::Rectangle<int> sendsAreaBounds() const noexcept { return sendsArea; }
    // How many times the live refresh synced a (non-master) strip; lets a check see what it skipped.
    [[nodiscard]] int liveStripSyncCount() const noexcept { return liveStripSyncs; }
    // How many times the Workspace asked the mixer to follow the document.
    [[nodiscard]] int rebuildCount() const noexcept { return rebuilds; }

    Workspace& workspace;

private:
    void handleAsyncUpdate() override;
    void setSendsExpanded(bool expanded);
    void layOutSendControls();

    std::vector<std::unique_ptr<Strip>> strips;
    std::unique_ptr<Strip> masterStrip;
    juce::Viewport stripView;
    juce::Viewport masterView;
    juce::Component stripRow;
    juce::TextButton editRoutingButton { "Edit Routing..." };
    juce::TextButton sendsButton { "Sends" };
    bool sendsExpanded = false;
    std::vector<std::unique_ptr<SendControl>> sendControls;
    juce::Viewport sendsView;
    juce::Component sendsContent;
    std::string sendSignature;
    juce::Rectangle<int> sendsArea;
    std::string routingSignature;
    bool refreshPending = false;
    bool hasRouting = false;
    int liveStripSyncs = 0;
    int rebuilds = 0;
};

// One channel strip: a track, a bus or return, or the master (empty id).
class Workspace::Mixer::Strip : public juce::Component
{
public:
    Strip(Mixer& owner, std::string channel, int position, bool master);
    ~Strip() override;

    // Texts, values, ranges and enabled states from the current song.
    void sync();

    void beginGesture(MixParameter p);
    void preview(MixParameter p, double value);
    void finishGesture();
    void cancelGesture();
    void cancelStaleGesture();
    void restoreLiveMix();
    // What a choice of an insert's menu does; nothing when the Workspace is gone, editing is not
    // allowed, another project was opened meanwhile or the effect is gone.
    static void applyInsertChoice(juce::Component::SafePointer<Workspace> owner, const std::string& id,
                                  const std::string& slotId, std::uint64_t identity, int result);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    void setCompact(bool isCompact);
    [[nodiscard]] bool isCompact() const noexcept { return compact; }
    [[nodiscard]] bool isDragging() const noexcept { return dragging; }
    [[nodiscard]] bool holdsGesture() const noexcept { return snapshot.has_value(); }
    [[nodiscard]] bool isHeld() const;
    [[nodiscard]] bool recordArmShown() const;
    [[nodiscard]] int neededHeight() const;
    [[nodiscard]] const std::string& id() const noexcept { return channelId; }
    [[nodiscard]] int position() const noexcept { return index; }
    [[nodiscard]] juce::Rectangle<int> meter() const noexcept { return meterArea; }
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    Mixer& mixer;
    Workspace& workspace;
    const std::string channelId;
    const int index;
    const bool isMaster;

    juce::Label nameLabel;
    juce::Label kindLabel;
    juce::Label levelLabel;
    juce::TextButton instrumentButton { "Instrument" };
    juce::TextButton addEffectButton { "+ Effect" };
    juce::TextButton outputButton { "Output / sends" };
    juce::TextButton monitorButton { "Monitor: Auto" };
    RecordArmButton recordArm;
    ModelStateButton instrumentSwitch { "On", "Enabled", "Bypassed" };
    juce::Label emptyInsertsLabel;
    juce::Label soloStatusLabel;
    juce::Slider fader;
    juce::Slider pan;
    juce::ToggleButton muteButton { "M" };
    juce::ToggleButton soloButton { "S" };
    juce::Viewport insertsView;
    juce::Component insertsContent;
    std::vector<std::unique_ptr<juce::TextButton>> insertButtons;
    std::vector<std::unique_ptr<ModelStateButton>> insertSwitches;

private:
    void commit(const EditContext& editContext, const MixerChannelState& state, MixParameter p, double value);
    // The record arm and input buttons of a track strip (hidden on other strips).
    void syncArmAndInput(const Song& song, const Track* track, const juce::String& name, bool allowed);
    void showInsertMenu(std::size_t insert);
    void flipInsertBypass(const std::string& slotId);
    void openInstrument();
    void layOutInserts();

    bool dragging = false;
    bool compact = false;
    juce::Rectangle<int> meterArea;
    juce::Rectangle<int> insertsHeaderArea;
    std::vector<std::string> insertSlotIds;
    std::optional<MixerChannelState> snapshot;
    std::optional<EditContext> context;
    MixParameter parameter = MixParameter::gain;
    int syncs = 0;
};

// The level of one send of the selected track: a label naming the destination and a slider with
// an editable decibel text box.
class Workspace::Mixer::SendControl : public juce::Component
{
public:
    SendControl(Mixer& owner, std::string owner_track, std::string send);
    ~SendControl() override;

    void sync();
    bool beginGesture();
    void preview();
    void finishGesture();
    void cancelGesture();
    [[nodiscard]] bool canEdit() const;
    [[nodiscard]] bool gestureIsValid() const;
    [[nodiscard]] bool isHeld() const;

    void resized() override;
    void visibilityChanged() override;

    Mixer& mixer;
    Workspace& workspace;
    const std::string ownerId;
    const std::string sendId;
    juce::Label label;
    juce::Slider slider;

private:
    void commit(const EditContext& editContext, const Send& sent, double value);

    std::optional<Send> snapshot;
    std::optional<EditContext> context;
    bool dragging = false;
};

} // namespace quillvane::desktop

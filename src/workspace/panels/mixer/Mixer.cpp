/*
 * Hosts the mixer panel: a scrolling row of channel strips, the master strip in its own viewport
 * at the right, and a collapsible sends area for the selected track. rebuild is the full update.
 * It drops gestures that went stale and defers itself by leaving refreshPending set while a
 * control is held. It recreates strips or send controls only when their signature string changes,
 * and re-syncs them otherwise. refreshLiveValues is the cheap path that syncs and repaints the
 * meters on screen. requestRefresh and handleAsyncUpdate turn requests into one later Workspace
 * refresh.
 */
#include "workspace/panels/mixer/Mixer.h"

#include "workspace/panels/mixer/MixerRules.h"

#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>

namespace quillvane::desktop
{

// The viewports show member components without owning them (the false argument). The sends
// viewport starts hidden, and only resized shows it, when the sends area is expanded.
Workspace::Mixer::Mixer(Workspace& owner)
    : workspace(owner)
{
    stripView.setViewedComponent(&stripRow, false);
    stripView.setScrollBarsShown(true, true);
    masterView.setScrollBarsShown(true, false);
    sendsView.setViewedComponent(&sendsContent, false);
    sendsView.setScrollBarsShown(true, false);
    addAndMakeVisible(stripView);
    addAndMakeVisible(masterView);
    addAndMakeVisible(editRoutingButton);
    addAndMakeVisible(sendsButton);
    addChildComponent(sendsView);

    editRoutingButton.setTooltip("Edit outputs, sends, buses and returns");
    // Opens the Workspace editor panel with index 7, the same call the strips' output buttons
    // make.
    editRoutingButton.onClick = [this] { workspace.setEditorPanel(7); };
    sendsButton.setClickingTogglesState(true);
    sendsButton.setTooltip("Show or hide send levels for the selected track");
    sendsButton.onClick = [this] { setSendsExpanded(sendsButton.getToggleState()); };
}

Workspace::Mixer::~Mixer()
{
    // A queued async update would otherwise call handleAsyncUpdate on a destroyed panel. Send
    // controls and strips are cleared before the containers they sit in. The master strip is
    // detached from its viewport before it is destroyed.
    cancelPendingUpdate();
    sendControls.clear();
    strips.clear();
    masterView.setViewedComponent(nullptr, false);
    masterStrip.reset();
}

void Workspace::Mixer::rebuild()
{
    ++rebuilds;
    // Stale gestures are dropped first, so a gesture whose edit context stopped being current
    // cannot keep isInteracting true and block the rebuild below.
    for (auto& strip : strips)
        strip->cancelStaleGesture();
    if (masterStrip != nullptr)
        masterStrip->cancelStaleGesture();
    for (auto& control : sendControls)
        if (control->isHeld() && !control->gestureIsValid())
            control->cancelGesture();

    if (isInteracting())
    {
        // Nothing is replaced under the user's hand; the strip's finishGesture or
        // visibilityChanged calls requestRefresh once the hold ends.
        refreshPending = true;
        return;
    }
    refreshPending = false;

    const Song& song = workspace.documentSession.song();
    std::string signature = mixerRoutingSignature(song);
    if (signature != routingSignature || masterStrip == nullptr)
    {
        routingSignature = std::move(signature);
        strips.clear();
        // Positions run over tracks first, then routing nodes, and the master takes the next one:
        // three tracks and two buses give positions 0 to 4 and master 5.
        int index = 0;
        // Ids are copied: the strips read the song again at every sync, never keep it.
        std::vector<std::string> ids;
        for (const Track& track : song.tracks)
            ids.push_back(track.id);
        for (const RoutingNode& node : song.routingNodes)
            ids.push_back(node.id);
        for (const std::string& id : ids)
            strips.push_back(std::make_unique<Strip>(*this, id, index++, false));
        // Detaching before the new master replaces the old keeps the viewport from ever pointing
        // at a destroyed strip.
        masterView.setViewedComponent(nullptr, false);
        auto master = std::make_unique<Strip>(*this, std::string(), index, true);
        masterStrip = std::move(master);
        masterView.setViewedComponent(masterStrip.get(), false);
        for (auto& strip : strips)
            stripRow.addAndMakeVisible(*strip);
    }

    // Sync runs whether or not the strips were just recreated, so values and texts that leave the
    // signature unchanged still reach them.
    for (auto& strip : strips)
        strip->sync();
    masterStrip->sync();

    std::string sends = mixerSendSignature(workspace.selectedTrack());
    if (sends != sendSignature)
    {
        sendSignature = std::move(sends);
        sendControls.clear();
        if (const Track* track = workspace.selectedTrack())
        {
            const std::string ownerId = track->id;
            std::vector<std::string> sendIds;
            for (const Send& send : track->sends)
                sendIds.push_back(send.id);
            for (const std::string& sendId : sendIds)
            {
                sendControls.push_back(std::make_unique<SendControl>(*this, ownerId, sendId));
                sendsContent.addAndMakeVisible(*sendControls.back());
            }
        }
    }
    for (auto& control : sendControls)
        control->sync();
    // The sends button text carries the control count, and the strip and send counts drive the
    // layout, so both are redone.
    resized();
    repaint();
}

void Workspace::Mixer::refreshLiveValues()
{
    // Skipped while the panel is hidden. A strip is synced only when its bounds meet the strip
    // viewport's view area, both measured in the row's coordinates.
    if (!isShowing())
        return;
    for (auto& control : sendControls)
        control->sync();
    if (masterStrip != nullptr)
        masterStrip->sync();
    const juce::Rectangle<int> visible = stripView.getViewArea();
    // Grows a meter rectangle by 2 pixels on each side for the repaint: {8, 89, 152, 11} becomes
    // {6, 87, 156, 15}.
    const auto grown = [](juce::Rectangle<int> area)
    {
        return juce::Rectangle<int>(area.getX() - 2, area.getY() - 2, std::max(0, area.getWidth() + 4),
                                    std::max(0, area.getHeight() + 4));
    };
    for (auto& strip : strips)
    {
        const juce::Rectangle<int> bounds = strip->getBounds();
        if (bounds.isEmpty() || visible.isEmpty() || !bounds.intersects(visible))
            continue;
        strip->sync();
        ++liveStripSyncs;
        strip->repaint(grown(strip->meter()));
    }
    if (masterStrip != nullptr)
        masterStrip->repaint(grown(masterStrip->meter()));
}

bool Workspace::Mixer::isInteracting() const
{
    const auto held = [](const Strip* strip) { return strip != nullptr && strip->isHeld(); };
    if (held(masterStrip.get()))
        return true;
    for (const auto& strip : strips)
        if (held(strip.get()))
            return true;
    for (const auto& control : sendControls)
        if (control->isHeld())
            return true;
    return false;
}

juce::Slider* Workspace::Mixer::firstSendSlider() const
{
    return sendControls.empty() ? nullptr : &sendControls.front()->slider;
}

void Workspace::Mixer::requestRefresh()
{
    // Repeated requests before the callback runs collapse into one async update.
    refreshPending = true;
    triggerAsyncUpdate();
}

void Workspace::Mixer::cancelPendingRefresh() noexcept
{
    cancelPendingUpdate();
    refreshPending = false;
}

void Workspace::Mixer::handleAsyncUpdate()
{
    // While something is still held, the flag stays set and the request stays open; the gesture's
    // end asks again.
    if (!refreshPending || isInteracting())
        return;
    refreshPending = false;
    workspace.attempt([this] { workspace.refresh(); });
}

void Workspace::Mixer::setSendsExpanded(bool expanded)
{
    sendsExpanded = expanded;
    resized();
    repaint();
}

void Workspace::Mixer::resized()
{
    // The header is the top 29 pixels. From the right come the routing button (134 wide), a
    // 6-pixel gap and the sends button (100 wide).
    const juce::Rectangle<int> header = getLocalBounds().removeFromTop(29).reduced(4, 2);
    juce::Rectangle<int> headerRow = header;
    editRoutingButton.setBounds(headerRow.removeFromRight(134));
    headerRow.removeFromRight(6);
    sendsButton.setBounds(headerRow.removeFromRight(100));

    sendsButton.setButtonText("Sends (" + juce::String(static_cast<int>(sendControls.size())) + ")");
    sendsButton.setToggleState(sendsExpanded, juce::dontSendNotification);
    sendsButton.setName(sendsExpanded ? "Sends: Expanded" : "Sends: Collapsed");
    sendsButton.setDescription(sendsExpanded ? "Expanded. Press to hide send levels."
                                             : "Collapsed. Press to show send levels.");

    juce::Rectangle<int> body = getLocalBounds().withTrimmedTop(29);
    masterView.setBounds(body.removeFromRight(182).reduced(4, 0));
    sendsArea = {};
    sendsView.setVisible(sendsExpanded);
    if (sendsExpanded)
    {
        // The sends viewport sits 8 pixels in from each side and 27 below the area's top, under
        // the 26-pixel title that paint draws.
        const int height = sendsAreaHeight(body.getHeight());
        sendsArea = body.removeFromBottom(height).reduced(3, 2);
        sendsView.setBounds(sendsArea.getX() + 8, sendsArea.getY() + 27,
                            std::max(0, sendsArea.getWidth() - 16), std::max(0, sendsArea.getHeight() - 28));
    }
    stripView.setBounds(body);

    const int available = std::max(0, stripView.getHeight() - stripView.getScrollBarThickness());
    // Below 180 usable pixels, once the horizontal scroll bar is taken off, every strip and the
    // master switch to the compact layout.
    const bool compact = available < 180;
    for (auto& strip : strips)
        strip->setCompact(compact);
    if (masterStrip != nullptr)
        masterStrip->setCompact(compact);

    // The row is as tall as the tallest strip needs, so a short panel scrolls instead of clipping.
    // With 300 pixels available and full strips without record arm needing 366, the row is 366
    // tall.
    int rowHeight = available;
    for (auto& strip : strips)
        rowHeight = std::max(rowHeight, strip->neededHeight());
    stripRow.setSize(static_cast<int>(strips.size()) * 174, rowHeight);
    // Strips sit 174 pixels apart and 168 wide, starting at x 3: position 2 starts at 351.
    for (auto& strip : strips)
        strip->setBounds(3 + 174 * strip->position(), 0, 168, rowHeight);
    if (masterStrip != nullptr)
        masterStrip->setBounds(0, 0,
                               std::max(150, masterView.getWidth() - masterView.getScrollBarThickness()),
                               std::max(masterStrip->neededHeight(), masterView.getHeight()));
    layOutSendControls();
}

void Workspace::Mixer::layOutSendControls()
{
    // Cells are 245 by 61 pixels and hold 230 by 51 controls. With a 500-pixel width the grid has
    // two columns, and control 3 lands at (245, 61).
    const int width = std::max(230, sendsView.getWidth() - sendsView.getScrollBarThickness());
    const SendGrid grid = sendGrid(width, static_cast<int>(sendControls.size()));
    sendsContent.setSize(width, grid.height);
    for (std::size_t i = 0; i < sendControls.size(); ++i)
    {
        const int n = static_cast<int>(i);
        sendControls[i]->setBounds((n % grid.columns) * 245, (n / grid.columns) * 61, 230, 51);
    }
}

void Workspace::Mixer::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    drawPanelText(g, "MIXER", { 8, 0, 66, 25 }, 12.0f);
    drawPanelText(g, "Scroll below the faders for instruments and inserts",
                  { 76, 0, std::max(0, getWidth() - 330), 25 }, 11.0f);
    // The sends box is painted behind the sends viewport. It is titled with the selected track's
    // name and shows a hint when the track has no sends.
    if (sendsExpanded && !sendsArea.isEmpty())
    {
        g.setColour(opaquePaletteColour(palette::panel));
        g.fillRoundedRectangle(sendsArea.toFloat(), 4.0f);
        const Track* track = workspace.selectedTrack();
        const juce::String name =
            track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : "Select a track";
        drawPanelText(g, "SENDS | " + name,
                      { sendsArea.getX() + 10, sendsArea.getY(), sendsArea.getWidth() - 20, 26 }, 12.0f);
        if (sendControls.empty())
            drawPanelText(g, "Add sends in Routing.",
                          { sendsArea.getX() + 10, sendsArea.getY() + 26, sendsArea.getWidth() - 20,
                            sendsArea.getHeight() - 26 },
                          11.0f);
    }
}

} // namespace quillvane::desktop

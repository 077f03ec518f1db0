// The parts of the Workspace that later work builds, in the form a Workspace without them has:
// the timer only counts its ticks, keys and dropped files are not taken, track rows open no
// menus, and the window shows its hosted components in a plain provisional arrangement. Each
// part leaves this file when it is built for real.

#include "workspace/core/Workspace.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane::desktop
{
namespace
{

constexpr int topBarHeight = 48;
constexpr int statusHeight = 28;
constexpr int rulerHeight = 26;
constexpr int trackListWidth = 200;
constexpr int gap = 6;

} // namespace

void Workspace::timerCallback()
{
    ++tickCount;
}

void Workspace::handleNoteOn(juce::MidiKeyboardState*, int, int, float) {}

void Workspace::handleNoteOff(juce::MidiKeyboardState*, int, int, float) {}

bool Workspace::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void Workspace::filesDropped(const juce::StringArray&, int, int) {}

void Workspace::selectTrack(int) {}

void Workspace::showTrackFolderMenu(const std::string&) {}

void Workspace::showTrackMenu() {}

void Workspace::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    auto bar = getLocalBounds().removeFromTop(topBarHeight);
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(bar);
    g.setColour(opaquePaletteColour(palette::subtleLine));
    g.fillRect(bar.removeFromBottom(1));
    if (logo.isValid())
        g.drawImage(logo, juce::Rectangle<float>(12.0f, 8.0f, 32.0f, 32.0f),
                    juce::RectanglePlacement::centred);
    g.setColour(opaquePaletteColour(palette::text));
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText("Quillvane", 54, 8, 160, 32, juce::Justification::centredLeft);
}

void Workspace::resized()
{
    layOutProvisionally();
}

void Workspace::layOutProvisionally()
{
    auto area = getLocalBounds();
    area.removeFromTop(topBarHeight);
    statusLine.setBounds(area.removeFromBottom(statusHeight).reduced(10, 2));
    area.reduce(gap, gap);

    browser->setVisible(browserVisible);
    if (browserVisible)
    {
        browser->setBounds(area.removeFromLeft(std::min(browserWidth, area.getWidth() / 2)));
        area.removeFromLeft(gap);
    }
    loopRuler->setBounds(area.removeFromTop(rulerHeight).withTrimmedLeft(trackListWidth + gap));
    area.removeFromTop(gap);
    // The track list has no rows until the timeline builds them; its frame shows where they go.
    trackList.setColour(juce::ListBox::outlineColourId, opaquePaletteColour(palette::subtleLine));
    trackList.setOutlineThickness(1);
    trackList.setBounds(area.removeFromLeft(std::min(trackListWidth, area.getWidth())));
    area.removeFromLeft(gap);
    timelineViewport.setBounds(area);
    timeline->setSize(std::max(area.getWidth(), 0), std::max(area.getHeight(), 0));
    pianoRoll->setSize(std::max(area.getWidth(), 0), pianoRoll->getHeight());
}

} // namespace quillvane::desktop

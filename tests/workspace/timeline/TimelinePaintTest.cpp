#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The timeline of a headless Workspace over the starter song at a twentieth of a pixel per tick,
// painted into images.
class TimelinePaintTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        const Song& current = workspace.documentSession.song();
        for (std::size_t i = 0; i < current.tracks.size(); ++i)
        {
            if (current.tracks[i].trackKind == 1 && audioTrack < 0)
                audioTrack = static_cast<int>(i);
            if (current.tracks[i].trackKind != 1 && !current.tracks[i].midiClips.empty() && midiTrack < 0)
                midiTrack = static_cast<int>(i);
        }
        ASSERT_GE(audioTrack, 0);
        ASSERT_GE(midiTrack, 0);
        end = arrangementEndTick(current);
        timeline.setBounds(0, 0, static_cast<int>(static_cast<float>(end) * scale) + 400, 500);
        timeline.pixelsPerTick = scale;
        timeline.rebuildRows(false);
    }

    [[nodiscard]] juce::Image painted()
    {
        return timeline.createComponentSnapshot(timeline.getLocalBounds());
    }
    [[nodiscard]] int rowY(int trackIndex) const { return timeline.trackRowY(trackIndex); }

    // Whether text is drawn in the area: a pixel brighter than the background and the bar lines.
    static bool anyTextIn(const juce::Image& image, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt(x, y).getRed() > 75)
                    return true;
        return false;
    }

    static constexpr float scale = 0.05f;
    Workspace workspace { true };
    Workspace::Timeline& timeline = *workspace.timeline;
    int audioTrack = -1;
    int midiTrack = -1;
    std::int64_t end = 0;
};

TEST_F(TimelinePaintTest, ATinyMidiClipIsStillAnEightPixelBoxAndAMutedTrackFades)
{
    // A MIDI clip of 10 ticks at tick 3,000 (150 px) on the first MIDI track's row, drawn alone on
    // a clean row: the other clips are moved out of the way.
    workspace.edit(
        [&](Song& song)
        {
            auto& clips = song.tracks[static_cast<std::size_t>(midiTrack)].midiClips;
            MidiClip tiny = clips.front();
            tiny.id = "tiny";
            tiny.start = 3'000;
            tiny.length = 10;
            clips.clear();
            clips.push_back(tiny);
        });
    const juce::Image image = painted();
    const int y = rowY(midiTrack) + 10;
    const juce::Colour row = image.getPixelAt(140, y);
    int first = -1;
    int last = -1;
    for (int x = 140; x < 170; ++x)
        if (image.getPixelAt(x, y) != row)
        {
            first = first < 0 ? x : first;
            last = x;
        }
    EXPECT_EQ(first, 151);
    EXPECT_EQ(last - first + 1, 8);

    // Muted, its box's fill shows at 0.35 of its strength.
    const auto strength = [&](const juce::Image& shot)
    {
        const juce::Colour fill = shot.getPixelAt(154, rowY(midiTrack) + 10);
        return std::abs(fill.getRed() - row.getRed()) + std::abs(fill.getGreen() - row.getGreen()) +
               std::abs(fill.getBlue() - row.getBlue());
    };
    const int loud = strength(image);
    workspace.edit([&](Song& song) { song.tracks[static_cast<std::size_t>(midiTrack)].mute = true; });
    const int quiet = strength(painted());
    ASSERT_GT(loud, 40);
    EXPECT_NEAR(static_cast<double>(quiet) / loud, 0.38, 0.06) << loud << " " << quiet;
}

TEST_F(TimelinePaintTest, TheSongEndHintGivesWayToANearbyMarker)
{
    const int endX = static_cast<int>(static_cast<float>(end) * scale);
    // Where only the hint's text can draw: right of the end line, clear of a marker's name.
    const juce::Rectangle<int> hint(endX + 24, 14, 150, 14);
    EXPECT_TRUE(anyTextIn(painted(), hint));

    const auto withMarkerAt = [&](int pixelsBefore)
    {
        workspace.edit(
            [&](Song& song)
            {
                song.markers.clear();
                Marker marker;
                marker.id = "marker";
                marker.name = "Outro";
                marker.tick = end - static_cast<std::int64_t>(static_cast<float>(pixelsBefore) / scale);
                song.markers.push_back(marker);
            });
        return anyTextIn(painted(), hint);
    };
    EXPECT_FALSE(withMarkerAt(100));
    EXPECT_TRUE(withMarkerAt(120));
}

TEST_F(TimelinePaintTest, AnAudioClipWithoutFramesPaintsWithoutWaveformOrFault)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "empty";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    workspace.edit(
        [&](Song& song)
        {
            AudioClip clip;
            clip.id = "empty-clip";
            clip.name = "Empty";
            clip.start = 1'920;
            clip.asset = asset;
            clip.frameCount = 0;
            clip.fadeInSeconds = 0.0;
            song.tracks[static_cast<std::size_t>(audioTrack)].audioClips.push_back(clip);
        });
    const juce::Image image = painted();
    EXPECT_TRUE(image.isValid());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop

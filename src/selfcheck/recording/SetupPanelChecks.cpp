// Recording Setup over a mixed-meter song: nothing leaves before Apply, bar.beat.tick positions
// resolve exactly or are refused, the pass limit holds 1 to 256, the timeline shortcuts copy their
// ranges exactly, and looping follows the main Loop button alone.

#include "selfcheck/recording/NamedComponent.h"
#include "selfcheck/recording/RecordingPanelChecks.h"

#include "document/model/Song.h"
#include "recording/plan/RecordingSettings.h"
#include "workspace/recording/RecordingSetupPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop::recordingpanels
{
namespace
{

// Control names used to find each control in the panel by name.
const juce::String passesField = "Maximum recording passes, 1 through 256";
const juce::String punchSwitch = "Enable punch recording";
const juce::String punchInField = "Punch in, bar beat tick";
const juce::String punchOutField = "Exclusive punch out, bar beat tick";
const juce::String useSelection = "Use timeline selection for punch";
const juce::String useLoop = "Use timeline loop for punch";
const juce::String applySetup = "Apply recording setup";
const juce::String cancelSetup = "Cancel recording setup";
// A loop switch of the setup's own would let recording loop while the main Loop is off.
const juce::String secondLoopSwitch = "Keep loop recording passes";

// Bar 1 in 4/4, bar 2 in 3/4, bars 3 on in 6/8 (480-tick beats); eight bars to tick 30,720.
Song mixedMeterSong()
{
    // Meter positions at 960 ticks per quarter: bar 2 starts at 3,840 (four quarters), bar 3 at
    // 3,840 + 3 × 960 = 6,720.
    Song song;
    song.settings.tempo = 120.0;
    song.meters = { { 0, 4, 4, {} }, { 3'840, 3, 4, {} }, { 6'720, 6, 8, {} } };
    song.explicitEndTick = 30'720;
    song.arrangementBars = 8;
    return song;
}

// Builds the whole settings value a panel is expected to report, so one comparison checks every
// field.
RecordingSettings settingsOf(std::uint64_t identity, bool loop, bool punch, std::int64_t punchIn,
                             std::int64_t punchOut, std::uint32_t passes)
{
    RecordingSettings settings;
    settings.projectIdentity = identity;
    settings.loop = loop;
    settings.punch = punch;
    settings.punchIn = punchIn;
    settings.punchOut = punchOut;
    settings.maximumPasses = passes;
    return settings;
}

bool applyEnabled(juce::Component& panel)
{
    // A refused input shows as a disabled Apply button, so every refusal below is read this way.
    return findPanelButton(panel, applySetup).isEnabled();
}

} // namespace

void setupPanelChecks()
{
    const Song song = mixedMeterSong();
    const Song original = song;
    // Starting settings carry identity 0; each Apply must report the identity passed to the panel
    // instead, 701 here.
    const RecordingSettings initial = settingsOf(0, false, false, 0, 3'840, 256);
    int applied = 0;
    int cancelled = 0;
    RecordingSettings last = initial;

    // The fifth argument is the loop range and the sixth the timeline selection, as the Use Loop
    // and Use Selection results show; the last argument decides whether applied settings loop.
    RecordingSetupPanel first(
        song, initial, 701, 0, { 0, 30'720 }, TimelineLoopRange { 4'800, 7'680 },
        [&](const RecordingSettings& settings)
        {
            ++applied;
            last = settings;
        },
        [&] { ++cancelled; }, true);
    first.setSize(600, 414);
    expectPanelCheck(findNamedComponent(first, secondLoopSwitch) == nullptr,
                     "Setup retained a second loop recording switch.");

    // Typed values stay inside the panel: nothing is applied and the song is unchanged until
    // Apply.
    typePanelText(first, passesField, "4");
    setPanelToggle(first, punchSwitch, true);
    typePanelText(first, punchInField, "2.3.959");
    typePanelText(first, punchOutField, "3.6.479");
    expectPanelCheck(applied == 0 && song == original,
                     "Setup controls changed accepted settings or music before Apply.");
    clickPanelButton(first, applySetup);
    // 2.3.959 resolves to 3,840 + 2 × 960 + 959 = 6,719 and 3.6.479 to 6,720 + 5 × 480 + 479 =
    // 9,599; loop is true because the panel was built with true as its last argument.
    expectPanelCheck(applied == 1 && last == settingsOf(701, true, true, 6'719, 9'599, 4),
                     "Mixed-meter punch positions were rounded or misinterpreted.");

    // Bar 2 is in 3/4, so it has no fourth beat.
    typePanelText(first, punchInField, "2.4.0");
    expectPanelCheck(!applyEnabled(first), "A nonexistent mixed-meter beat was accepted.");
    typePanelText(first, punchInField, "2.3.959");
    // In 6/8 a beat is 480 ticks, so its ticks run 0 to 479.
    typePanelText(first, punchOutField, "3.6.480");
    expectPanelCheck(!applyEnabled(first), "A compound-meter tick beyond its beat was accepted.");
    typePanelText(first, punchOutField, "3.6.479");
    // Both sides of the 1 to 256 pass range are refused; 256 itself is accepted just after.
    for (const char* passes : { "0", "257" })
    {
        typePanelText(first, passesField, passes);
        expectPanelCheck(!applyEnabled(first), "An out-of-range pass count was accepted.");
    }
    typePanelText(first, passesField, "256");
    expectPanelCheck(applyEnabled(first), "A valid maximum pass count was rejected.");

    // Use Selection must copy the 4,800 to 7,680 selection into the punch range without rounding.
    clickPanelButton(first, useSelection);
    clickPanelButton(first, applySetup);
    expectPanelCheck(applied == 2 && last.punchIn == 4'800 && last.punchOut == 7'680,
                     "Use timeline selection changed exact punch boundaries.");
    // Use Loop must copy the loop range 0 to 30,720 exactly.
    clickPanelButton(first, useLoop);
    clickPanelButton(first, applySetup);
    expectPanelCheck(applied == 3 && last.punchIn == 0 && last.punchOut == 30'720,
                     "Use timeline loop changed exact punch boundaries.");
    // Cancel runs only the cancel callback; the apply count stays at 3.
    clickPanelButton(first, cancelSetup);
    expectPanelCheck(cancelled == 1 && applied == 3 && song == original,
                     "Cancel changed music or committed setup.");

    // Loop range 0 to 3,840 and no selection; with empty callbacks this panel is only inspected.
    RecordingSetupPanel second(song, initial, 702, 0, { 0, 3'840 }, std::nullopt, {}, {}, true);
    setPanelToggle(second, punchSwitch, true);
    // Punch 1.2.0 to 2.2.0 is ticks 960 to 4,800, past the loop end at 3,840.
    typePanelText(second, punchInField, "1.2.0");
    typePanelText(second, punchOutField, "2.2.0");
    expectPanelCheck(!applyEnabled(second), "Loop punch extending outside its loop was accepted.");
    expectPanelCheck(!findPanelButton(second, useSelection).isEnabled(),
                     "Absent timeline selection is enabled.");

    // Settings with loop true, given to a panel built with false as its last argument, to show the
    // flag is not inherited.
    RecordingSettings looping = last;
    looping.loop = true;
    int appliedLater = 0;
    RecordingSettings later = initial;
    RecordingSetupPanel third(
        song, looping, 701, 0, { 0, 3'840 }, std::nullopt,
        [&](const RecordingSettings& settings)
        {
            ++appliedLater;
            later = settings;
        },
        {}, false);
    expectPanelCheck(findNamedComponent(third, secondLoopSwitch) == nullptr && !third.readSettings().loop &&
                         findPanelTextEditor(third, passesField).isEnabled(),
                     "Loop-off setup inherited an independent loop flag or disabled the next pass limit.");
    setPanelToggle(third, punchSwitch, false);
    // With punch off the pass limit is still validated: empty, 0 and 257 are all refused.
    for (const char* passes : { "", "0", "257" })
    {
        typePanelText(third, passesField, passes);
        expectPanelCheck(!applyEnabled(third),
                         "Loop-off setup accepted an invalid next recording pass limit.");
    }
    typePanelText(third, passesField, "7");
    clickPanelButton(third, applySetup);
    expectPanelCheck(appliedLater == 1 && !later.loop && later.maximumPasses == 7,
                     "Loop-off Apply enabled looping or lost its accepted next pass limit.");
}

} // namespace quillvane::desktop::recordingpanels

/*
 * Builds the pieces the recording panel checks share and then runs the checks. It provides a
 * fixture state with one linked take group, which a check can alter through stateWithComp; that
 * call swaps the comp and validates the result again. It also provides finders that look up
 * controls by accessible name with a depth-first search, and gestures that confirm a control is
 * enabled before calling its handler the way the panel would receive it. Every failure is a
 * std::runtime_error that starts with "Recording panel check: ". runRecordingPanelChecks refuses
 * to start off the message thread, then runs the five checks in a fixed order.
 */
#include "selfcheck/recording/RecordingPanelChecks.h"

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/recording/NamedComponent.h"

#include "recording/RecordingStateValidation.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{

// Searches depth-first: the root first, then each child's whole subtree before the next sibling.
// Returns the first component whose name matches, or null when none does, so a deep match under an
// earlier child wins over a shallow match under a later child.
juce::Component* findNamedComponent(juce::Component& component, const juce::String& name)
{
    if (component.getName() == name)
        return &component;
    for (juce::Component* child : component.getChildren())
        if (juce::Component* found = findNamedComponent(*child, name))
            return found;
    return nullptr;
}

namespace recordingpanels
{
namespace
{

constexpr const char* prefix = "Recording panel check: ";

[[noreturn]] void failPanelCheck(const std::string& text)
{
    throw std::runtime_error(prefix + text);
}

// The first component of that name, as the kind the check expects; no fallback to a later one.
template <typename Control>
Control& findPanelControl(juce::Component& panel, const juce::String& name)
{
    // dynamic_cast gives null both when no component has the name and when the first match is of
    // another kind, so both cases fail with the same text.
    auto* control = dynamic_cast<Control*>(findNamedComponent(panel, name));
    if (control == nullptr)
        failPanelCheck("missing accessible control: " + name.toStdString());
    return *control;
}

} // namespace

std::string fixtureUuid(int n)
{
    // Sixteen bytes hold the twelve digits plus the terminator. For example, n = 10 gives
    // "00000000000a" and the id "30000000-0000-4000-8000-00000000000a". The fixture numbers its
    // ids by this scheme: 1 and 2 for the document, 10 for the group, 20 to 23 for the passes, 30
    // for the comp, 40 and 41 for the sources, 50 to 55 for the takes, 60 to 65 for the lanes and
    // 70 for the segment.
    char digits[16] {};
    std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(n));
    return std::string("30000000-0000-4000-8000-") + digits;
}

RecordingState linkedTakeState(bool midi)
{
    const std::uint64_t length = midi ? 3'840 : 48'000;
    const std::string destinations[] = { "left-input", "right-input" };

    RecordingState state;
    state.documentId = fixtureUuid(1);
    state.generationId = fixtureUuid(2);
    state.baseSha256 = std::string(64, 'a');

    RecordingGroup group;
    group.id = fixtureUuid(10);
    group.name = midi ? "Linked MIDI takes" : "Linked audio takes";
    group.kind = midi ? RecordingMediaKind::midi : RecordingMediaKind::audio;
    group.destinationTrackIds = { destinations[0], destinations[1] };
    group.unit = midi ? RecordingTimeUnit::ticks : RecordingTimeUnit::frames;
    group.sampleRate = midi ? 0 : 48'000;
    group.startTick = 0;
    group.length = length;
    group.passes = { { fixtureUuid(20), "Take 1", fixtureUuid(200) },
                     { fixtureUuid(21), "Take 2", fixtureUuid(201) },
                     { fixtureUuid(22), "Partial linked take", fixtureUuid(202) },
                     { fixtureUuid(23), "Missing linked input", fixtureUuid(203) } };
    group.compIds = { fixtureUuid(30) };
    group.activeCompId = fixtureUuid(30);

    // Each destination gets one source plus a take and a lane for passes 0 to 2; pass 3, "Missing
    // linked input", gets no take or lane on either destination.
    for (int d = 0; d < 2; ++d)
    {
        const std::string sourceId = fixtureUuid(40 + d);
        if (midi)
            state.midiSources.push_back(
                { sourceId, "Immutable MIDI original", std::string(64, d == 0 ? 'e' : 'd') });
        else
        {
            RecordingAudioSource source;
            source.id = sourceId;
            source.assetId = "audio-original-" + std::to_string(d);
            source.name = "Immutable original";
            source.sha256 = std::string(64, d == 0 ? 'c' : 'b');
            source.sampleFormat = RecordingSampleFormat::f32le;
            source.sampleRate = 48'000;
            // The left source is mono and the right one stereo. byteCount allows four bytes per
            // f32le sample, so the audio right source is 146,000 × 2 × 4 = 1,168,000 bytes.
            source.channels = static_cast<std::uint32_t>(d + 1);
            // Leaves room for three back-to-back takes after a 1,000-frame lead: the last audio
            // take spans frames 97,000 to 145,000 of the 146,000.
            source.frameCount = 3 * length + 2'000;
            source.byteCount = source.frameCount * source.channels * 4;
            state.audioSources.push_back(std::move(source));
        }
        for (int p = 0; p < 3; ++p)
        {
            const std::string takeId = fixtureUuid(50 + 3 * d + p);
            // Only the right input's third pass is cut to half, which makes "Partial linked take"
            // partial: 24,000 frames or 1,920 ticks.
            const std::uint64_t takeLength = d == 1 && p == 2 ? length / 2 : length;
            const auto pass = static_cast<std::uint64_t>(p);
            // MIDI takes start at pass × length in their source and name their destination; audio
            // takes start 1,000 frames further in.
            if (midi)
                state.takes.emplace_back(
                    RecordingMidiTake { takeId, sourceId, destinations[d], pass * length, takeLength });
            else
                state.takes.emplace_back(
                    RecordingAudioTake { takeId, sourceId, pass * length + 1'000, takeLength });
            RecordingLane lane;
            lane.id = fixtureUuid(60 + 3 * d + p);
            lane.groupId = group.id;
            // The lane links this take to the pass with the same index, so lanes 60 to 62 and
            // lanes 63 to 65 both point at passes 20 to 22.
            lane.passId = group.passes[static_cast<std::size_t>(p)].id;
            lane.destinationTrackId = destinations[d];
            lane.takeId = takeId;
            lane.name = "Retained original";
            lane.collapsed = false;
            group.laneIds.push_back(lane.id);
            state.lanes.push_back(std::move(lane));
        }
    }

    RecordingComp comp;
    comp.id = fixtureUuid(30);
    comp.groupId = group.id;
    comp.name = "Current comp";
    comp.segments.push_back({ fixtureUuid(70), 0, length, fixtureUuid(20), 0 });

    state.groups = { std::move(group) };
    state.comps = { std::move(comp) };
    // Validation runs before returning, so a fixture that fails validation is never handed to a
    // check.
    validateRecordingState(state);
    return state;
}

RecordingState stateWithComp(const RecordingState& state, const RecordingComp& comp)
{
    RecordingState copy = state;
    // A state without comps gains `comp`; otherwise only the first comp is replaced and any later
    // comps stay as they were.
    if (copy.comps.empty())
        copy.comps.push_back(comp);
    else
        copy.comps.front() = comp;
    validateRecordingState(copy);
    return copy;
}

void expectPanelCheck(bool condition, const std::string& text)
{
    if (!condition)
        failPanelCheck(text);
}

juce::Button& findPanelButton(juce::Component& panel, const juce::String& name)
{
    return findPanelControl<juce::Button>(panel, name);
}

juce::ComboBox& findPanelComboBox(juce::Component& panel, const juce::String& name)
{
    return findPanelControl<juce::ComboBox>(panel, name);
}

juce::TextEditor& findPanelTextEditor(juce::Component& panel, const juce::String& name)
{
    return findPanelControl<juce::TextEditor>(panel, name);
}

juce::Label& findPanelLabel(juce::Component& panel, const juce::String& name)
{
    return findPanelControl<juce::Label>(panel, name);
}

void clickPanelButton(juce::Component& panel, const juce::String& name)
{
    juce::Button& button = findPanelButton(panel, name);
    // Requires both the enabled state and an installed handler. onClick is then called directly,
    // so the button's own click handling, such as flipping a toggle, does not run.
    expectPanelCheck(button.isEnabled() && button.onClick != nullptr,
                     "An expected button action is disabled.");
    button.onClick();
}

void choosePanelItem(juce::Component& panel, const juce::String& name, int itemId)
{
    juce::ComboBox& box = findPanelComboBox(panel, name);
    // The item must exist (indexOfItemId ≥ 0) and be enabled. The synchronous notification means
    // the box's change handler has finished by the time this returns.
    expectPanelCheck(box.isEnabled() && box.indexOfItemId(itemId) >= 0 && box.isItemEnabled(itemId),
                     "An expected menu choice is disabled.");
    box.setSelectedId(itemId, juce::sendNotificationSync);
}

void typePanelText(juce::Component& panel, const juce::String& name, const juce::String& text)
{
    juce::TextEditor& editor = findPanelTextEditor(panel, name);
    expectPanelCheck(editor.isEnabled(), "An expected text field is disabled.");
    // No change message is sent here; one explicit onTextChange call follows, so the handler runs
    // exactly once per typed text, or not at all when none is set.
    editor.setText(text, false);
    if (editor.onTextChange)
        editor.onTextChange();
}

void setPanelToggle(juce::Component& panel, const juce::String& name, bool on)
{
    auto& toggle = findPanelControl<juce::ToggleButton>(panel, name);
    expectPanelCheck(toggle.isEnabled(), "An expected toggle is disabled.");
    // Setting the state without notification and then calling onClick lets the handler see the new
    // state exactly once; a handler that listens only to state-change notifications is not
    // triggered.
    toggle.setToggleState(on, juce::dontSendNotification);
    if (toggle.onClick)
        toggle.onClick();
}

} // namespace recordingpanels

void runRecordingPanelChecks()
{
    // getInstanceWithoutCreating does not create a MessageManager, so a process without one fails
    // here instead of gaining one.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || !messages->isThisTheMessageThread())
        throw std::runtime_error(std::string(recordingpanels::prefix) +
                                 "Panel checks must run on the message thread.");
    recordingpanels::takePanelChecks();
    recordingpanels::groupSelectionChecks();
    recordingpanels::midiPanelChecks();
    recordingpanels::staleDraftChecks();
    recordingpanels::setupPanelChecks();
}

} // namespace quillvane::desktop

/*
 * Tests the controller bookkeeping behind comp expression. ControllerState starts with the three
 * pedals released and the bend centred, then applies events in order: controller 121 resets it,
 * and 123 releases only sustain. CompExpression::append records controller changes and pitch bends
 * under one shared event limit. trackExpressionEvents merges a track's controllers and its
 * pitch-bend lane points into one list sorted by tick.
 */
#include "recording/comps/CompExpression.h"

#include "document/model/Song.h"
#include "recording/RecordingStateError.h"

#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The fourth field false marks a controller change; the bend events written as literals below set
// it to true instead.
ExpressionEvent controllerAt(std::int64_t tick, std::int32_t controller, std::int32_t value)
{
    return { tick, controller, value, false };
}

TEST(CompControllerState, StartsReleasedAndCentred)
{
    // A default state holds exactly sustain (64), sostenuto (66) and Hold 2 (69), each at zero,
    // with the bend at the 14-bit centre.
    const ControllerState state;
    EXPECT_EQ(state.values, (std::map<std::int32_t, std::int32_t> { { 64, 0 }, { 66, 0 }, { 69, 0 } }));
    EXPECT_EQ(state.pitchBend, 8192);
    EXPECT_TRUE(state.orderedControllers.empty());
}

TEST(CompControllerState, ResetAllControllersReleasesPedalsAndCentresBend)
{
    ControllerState state;
    // The bend event sets pitchBend to 100 and controller 1 is set to 40, yet the reset at tick 4
    // wipes both: what remains is the default state plus one ordered entry recording the reset
    // itself.
    for (const auto& event : { controllerAt(0, 64, 127), controllerAt(1, 66, 100), controllerAt(2, 1, 40),
                               ExpressionEvent { 3, 0, 100, true }, controllerAt(4, 121, 0) })
        state.apply(event);
    EXPECT_EQ(state.values, (std::map<std::int32_t, std::int32_t> { { 64, 0 }, { 66, 0 }, { 69, 0 } }));
    EXPECT_EQ(state.pitchBend, 8192);
    EXPECT_EQ(state.orderedControllers, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 121, 0 } }));
}

TEST(CompControllerState, AllNotesOffReleasesOnlySustainAndOrderedControllersKeepTheirOrder)
{
    ControllerState state;
    // All-notes-off (123) zeroes sustain but leaves 66 at 127. Controllers 0, 32, 123 and 101 are
    // ordered, so each is appended to orderedControllers in apply order and never enters values.
    for (const auto& event : { controllerAt(0, 64, 127), controllerAt(0, 66, 127), controllerAt(1, 0, 2),
                               controllerAt(1, 32, 5), controllerAt(2, 123, 0), controllerAt(3, 101, 0) })
        state.apply(event);
    EXPECT_EQ(state.values, (std::map<std::int32_t, std::int32_t> { { 64, 0 }, { 66, 127 }, { 69, 0 } }));
    EXPECT_EQ(state.orderedControllers, (std::vector<std::pair<std::int32_t, std::int32_t>> {
                                            { 0, 2 }, { 32, 5 }, { 123, 0 }, { 101, 0 } }));
}

TEST(CompControllerState, OrderedControllers)
{
    // The ordered set covers the bank-select and data-entry pairs, 96–101, and the channel-mode
    // numbers 120–123 and 127; the numbers next to these are checked as outside it.
    for (const std::int32_t controller : { 0, 6, 32, 38, 96, 97, 98, 99, 100, 101, 120, 121, 122, 123, 127 })
        EXPECT_TRUE(isOrderedController(controller)) << controller;
    for (const std::int32_t controller : { 1, 5, 7, 31, 33, 64, 66, 69, 95, 102, 119 })
        EXPECT_FALSE(isOrderedController(controller)) << controller;
}

TEST(CompExpressionAppend, BendAtTheSameTickReplacesTheLastPoint)
{
    CompExpression expression;
    // append takes (tick, number, value, isBend). A second bend at tick 10 overwrites the point
    // instead of adding one, and the overwrite clears the id set in between.
    expression.append(10, 0, 0, true);
    expression.pitchBends.back().id = "kept-id";
    expression.append(10, 0, 16383, true);
    expression.append(20, 64, 127, false);
    ASSERT_EQ(expression.pitchBends.size(), 1u);
    EXPECT_EQ(expression.pitchBends[0].tick, 10);
    // Bends are stored normalised as raw / 8191.5 - 1.0, so 16383 maps to 1.0 and the centre 8192
    // to just above zero; the state keeps the raw value.
    EXPECT_DOUBLE_EQ(expression.pitchBends[0].value, 16383.0 / 8191.5 - 1.0);
    EXPECT_EQ(expression.pitchBends[0].curve, AutomationCurve::hold);
    EXPECT_TRUE(expression.pitchBends[0].id.empty());
    EXPECT_EQ(expression.state.pitchBend, 16383);
    ASSERT_EQ(expression.controllers.size(), 1u);
    EXPECT_EQ(expression.controllers[0], (ControllerEvent { 20, 64, 127, {}, {} }));
    EXPECT_EQ(expression.state.values.at(64), 127);
}

TEST(CompExpressionAppend, RefusesTheEventPastTheLimit)
{
    CompExpression expression;
    // Limit-1 controllers plus one bend reach the limit exactly. The next controller is refused,
    // and the total shows the refused call added nothing.
    expression.controllers.resize(compEventLimit - 1);
    expression.append(0, 0, 8192, true);
    EXPECT_EQ(tests::refusal([&] { expression.append(1, 7, 100, false); }),
              "Comp expression exceeds the project event limit.");
    EXPECT_EQ(expression.controllers.size() + expression.pitchBends.size(), compEventLimit);
}

TEST(CompTrackExpression, ControllersThenLaneEventsSortedWithControllersFirstAtATick)
{
    Song song = test::patternSong();
    // Track controllers are given out of tick order. The two at 480 keep their given order, and
    // the lane's bend at 480 comes after both of them.
    song.tracks[0].controllers = { test::controllerEvent(480, 64, 127), test::controllerEvent(0, 1, 10),
                                   test::controllerEvent(480, 1, 20) };
    AutomationLane bend;
    bend.id = "bend";
    bend.target = AutomationTarget::pitchBend;
    bend.targetId = "t1";
    bend.points = { AutomationPoint { 480, 0.0, AutomationCurve::hold, "p1" } };
    song.automationLanes.push_back(bend);

    const auto events = trackExpressionEvents(song, "t1");
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], controllerAt(0, 1, 10));
    EXPECT_EQ(events[1], controllerAt(480, 64, 127));
    EXPECT_EQ(events[2], controllerAt(480, 1, 20));
    EXPECT_TRUE(events[3].pitchBend);
    EXPECT_EQ(events[3].tick, 480);
    // The bend point's normalised 0.0 converts back to (0.0 + 1.0) * 8191.5 = 8191.5, which is
    // reported as 8192.
    EXPECT_EQ(events[3].value, 8192);

    // An unknown track id and a source longer than compEventLimit are refused with different
    // messages.
    EXPECT_EQ(tests::refusal([&] { (void)trackExpressionEvents(song, "gone"); }),
              "The armed MIDI track no longer exists. The take is retained for recovery.");
    song.tracks[0].controllers = std::vector<ControllerEvent>(compEventLimit + 1);
    EXPECT_EQ(tests::refusal([&] { (void)trackExpressionEvents(song, "t1"); }),
              "Comp source expression exceeds the event limit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

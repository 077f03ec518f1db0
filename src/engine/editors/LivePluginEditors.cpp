/*
 * Opens, or brings to the front, a window onto a plug-in instance that plays in the engine's
 * graph, and gives tests direct access to such an instance. showPluginEditor reuses a live window
 * already open on the same node and slot. Otherwise it finds the live slot and wires the window's
 * actions to the engine: a save captures the slot's preset and hands it to the caller, and a
 * discard restores the saved presets. It then lists the window through a LiveEditorEntry. A stock
 * limiter also gets the input gain insert just before it, and an outside instrument flags its node
 * to keep rendering until the close action clears the flag.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/capture/LiveSlot.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "engine/graph/LimiterInputGain.h"

#include "instruments/BuiltinInstrumentProcessor.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace quillvane
{
namespace
{

using arrangement_detail::LiveEditorActions;
using arrangement_detail::LivePluginEditorWindow;

// The engine's list entry for one live editor window; the list owns it, and through it the
// window.
struct LiveEditorEntry final : ArrangementEngine::Impl::EditorWindow
{
    // Every forwarding member below dereferences this without a check; showPluginEditor sets it
    // right after making the entry.
    std::unique_ptr<LivePluginEditorWindow> window;

    [[nodiscard]] bool hasUnsavedChanges() const override { return window->hasUnsavedChanges(); }
    bool saveLiveChanges() override { return window->saveLiveChanges(); }
    void discardLiveChanges() override { window->discardLiveChanges(); }
    [[nodiscard]] bool contentExists() const override { return window->content() != nullptr; }
};

constexpr int firstPadNote = 36;
constexpr int padCount = 16;
constexpr int padAuditionVelocity = 100;

// A built-in instrument's pads audition notes 36-51 on the node; a second press of a sounding
// pad starts nothing.
void installPadAudition(ArrangementEngine& engine, BuiltinInstrumentProcessor& instrument,
                        const std::string& nodeId)
{
    // One audition handle per pad, where 0 means nothing is sounding. It is shared so that it
    // lives as long as the handler that captures it. For example, note 40 uses slot 4.
    auto handles = std::make_shared<std::array<std::uint64_t, padCount>>();
    handles->fill(0);
    instrument.setPadAuditionHandler(
        [&engine, nodeId, handles](int note, bool pressed)
        {
            if (note < firstPadNote || note >= firstPadNote + padCount)
                return;
            std::uint64_t& handle = (*handles)[static_cast<std::size_t>(note - firstPadNote)];
            // Called from a button's state change: an audition that cannot start (no healthy
            // graph, every voice taken) stays silent rather than throwing into the message loop.
            try
            {
                // A press on a pad that already holds a handle starts nothing, and a release
                // without a handle stops nothing, so repeated presses never stack auditions.
                if (pressed && handle == 0)
                    handle = engine.startNoteAudition(nodeId, note, padAuditionVelocity);
                else if (!pressed && handle != 0)
                {
                    engine.stopNoteAudition(handle);
                    handle = 0;
                }
            }
            catch (const std::exception&)
            {
            }
        });
}

// The live instance of the limiter's input gain insert and its slot id, when the insert sits
// directly before the limiter, is not bypassed and plays.
std::pair<juce::AudioPluginInstance*, std::string> linkedInputGain(GraphNode& node,
                                                                   const std::string& limiterId)
{
    const std::vector<PluginState>& effects = node.track.effects;
    const auto limiter =
        std::find_if(effects.begin(), effects.end(), [&](const PluginState& s) { return s.id == limiterId; });
    // When the limiter is missing, or is first in the list, no insert can sit before it.
    if (limiter == effects.end() || limiter == effects.begin())
        return {};
    const PluginState& previous = *(limiter - 1);
    if (previous.bypassed || !isLimiterInputGainFor(previous, limiterId))
        return {};
    // A matching state is not enough: the insert also needs a loaded processor in the node's
    // chain, found by its slot id.
    for (PluginSlot& slot : node.chain)
        if (slot.slotId == previous.id && slot.processor != nullptr)
            return { slot.processor.get(), previous.id };
    return {};
}

} // namespace

bool ArrangementEngine::showPluginEditor(const std::string& ownerId, const std::string& slotId,
                                         std::function<void(const PluginState&)> onCommit,
                                         std::function<void()> onAddInputGain, std::function<bool()> canSave)
{
    const std::string nodeId = impl->resolveNodeId(ownerId, slotId);
    impl->requireMessageThread();

    // Entries whose window content is gone are dropped first, so a closed window is replaced by a
    // new one instead of being brought to the front.
    std::erase_if(impl->editorWindows,
                  [](const auto& entry) { return entry == nullptr || !entry->contentExists(); });
    // Only live entries on the same node and slot are reused; other kinds of editor window in the
    // list are skipped.
    for (const auto& entry : impl->editorWindows)
        if (const auto* live = dynamic_cast<const LiveEditorEntry*>(entry.get());
            live != nullptr && live->window->nodeId() == nodeId && live->window->slotId() == slotId)
        {
            live->window->setVisible(true);
            live->window->toFront(true);
            return true;
        }

    const LiveSlot live = findLiveSlot(*impl, nodeId, slotId);
    if (live.slot == nullptr)
        return false;
    GraphNode& node = *live.node;
    juce::AudioPluginInstance& instance = *live.slot->processor;
    // A copy, so the window is built from the slot's state as it stands at this moment.
    const PluginState state = *live.state;

    if (auto* builtin = dynamic_cast<BuiltinInstrumentProcessor*>(&instance))
        installPadAudition(*this, *builtin, nodeId);

    juce::AudioPluginInstance* linkedProcessor = nullptr;
    std::string linkedSlotId;
    // The link is looked up only when the caller supplied an add-input-gain handler. Otherwise
    // linkedProcessor stays null and no saveLinked action is set.
    if (isStockLimiter(state) && onAddInputGain)
        std::tie(linkedProcessor, linkedSlotId) = linkedInputGain(node, slotId);

    // An outside instrument keeps its node rendering while its window is open.
    const bool mark = node.track.instrument.has_value() && !node.chain.empty() &&
                      &node.chain.front() == live.slot && live.slot->instrument &&
                      state.format != "Quillvane";

    LiveEditorActions actions;
    // One lambda serves both the main and the linked slot. It captures that slot's preset from the
    // engine, then passes it on when onCommit is set.
    const auto commit = [this, nodeId, onCommit](const std::string& slot)
    {
        PluginState captured = capturePluginPreset(nodeId, slot);
        if (onCommit)
            onCommit(captured);
    };
    actions.saveMain = [commit, slotId] { commit(slotId); };
    if (!linkedSlotId.empty())
        actions.saveLinked = [commit, linkedSlotId] { commit(linkedSlotId); };
    // The discard holds the engine's Impl rather than this. Each flag restores only its own slot,
    // and the linked flag does nothing without a linked slot id.
    actions.discardAction = [engine = impl.get(), nodeId, slotId, linkedSlotId](bool main, bool linked)
    {
        if (main)
            engine->restoreSavedPluginPreset(nodeId, slotId);
        if (linked && !linkedSlotId.empty())
            engine->restoreSavedPluginPreset(nodeId, linkedSlotId);
    };
    // Clears the flag that is set below, once the window exists; the node is held by reference.
    if (mark)
        actions.closeAction = [&node] { node.render.liveEditorOpen.store(false, std::memory_order_relaxed); };
    // Moved only after the lookup above has read onAddInputGain.
    if (isStockLimiter(state))
        actions.onAddInputGain = std::move(onAddInputGain);
    actions.canSave = std::move(canSave);

    // Without a clock set on the engine, the window falls back to the framework's millisecond
    // counter.
    auto entry = std::make_shared<LiveEditorEntry>();
    entry->window = std::make_unique<LivePluginEditorWindow>(
        nodeId, slotId, instance, state, linkedProcessor, std::move(actions),
        impl->liveEditorClock != nullptr ? impl->liveEditorClock
                                         : &arrangement_detail::frameworkMillisecondCounter);
    impl->editorWindows.push_back(std::move(entry));
    // Set only after the window is built and listed, so a throw while constructing it leaves the
    // flag untouched.
    if (mark)
        node.render.liveEditorOpen.store(true, std::memory_order_relaxed);
    return true;
}

juce::AudioPluginInstance& ArrangementEngine::testPluginInstance(const std::string& ownerId,
                                                                 const std::string& slotId)
{
    impl->requireMessageThread();
    // Device-backed graphs are refused with a logic error. A slot without a processor counts as
    // absent and ends in the invalid_argument below.
    if (impl->deviceBacked)
        throw std::logic_error("Plugin test access cannot run on a hardware graph.");
    const std::string nodeId = impl->resolveNodeId(ownerId, slotId);
    for (const auto& node : impl->nodes)
    {
        if (node->track.id != nodeId)
            continue;
        for (PluginSlot& slot : node->chain)
            if (slot.slotId == slotId && slot.processor != nullptr)
                return *slot.processor;
    }
    throw std::invalid_argument("The requested test plug-in is not present in this graph.");
}

} // namespace quillvane

/*
 * Builds the audio processor for a built-in Quillvane slot from its saved PluginState, and checks
 * the state on the way. createBuiltinProcessor checks the format and the identifier, and hands the
 * aisynth identifier to its own patch parser. For other identifiers it confirms the kind is known,
 * parses the description XML and only then constructs a BuiltinInstrumentProcessor or
 * StockProcessor. It then layers parameter values through applyParameterValues, each layer
 * overriding the one before: a factory or default preset, the version-1 character reset, the
 * description's PARAM entries and finally the wet switch. Every check throws
 * std::invalid_argument, and the unique_ptr that owns the processor frees it if a later step
 * throws.
 */
#include "instruments/BuiltinProcessorCreation.h"

#include "instruments/AISynthProcessor.h"
#include "instruments/BuiltinInstrumentParameters.h"
#include "instruments/BuiltinInstrumentProcessor.h"
#include "instruments/FactoryPresets.h"
#include "instruments/SoundLabState.h"
#include "instruments/StockEffectParameters.h"
#include "instruments/StockProcessor.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillvane
{

namespace
{

constexpr std::string_view instrumentPrefix = "quillvane.instrument.";
constexpr std::string_view stockPrefix = "quillvane.stock.";

bool startsWith(std::string_view text, std::string_view prefix) noexcept
{
    // substr clamps its length, so a text shorter than the prefix just compares unequal instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// JUCE's parser expands the entities of an internal document type declaration, so a nested
// definition can grow a short text without bound. Our forms never hold "<!"; only comments,
// which the grammar accepts, may.
bool holdsMarkupDeclaration(std::string_view text) noexcept
{
    // Each search resumes two characters past the last match, so only "<!--" passes; "<!DOCTYPE",
    // "<![CDATA[" or a bare "<!" at the very end (substr then yields fewer than four characters)
    // returns true.
    for (auto at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2))
        if (text.substr(at, 4) != "<!--")
            return true;
    return false;
}

std::unique_ptr<juce::XmlElement> parseDescription(const std::string& description)
{
    if (holdsMarkupDeclaration(description))
        refuse("Invalid Quillvane built-in description.");
    auto root =
        juce::parseXML(juce::String::fromUTF8(description.data(), static_cast<int>(description.size())));
    // The root tag is matched ignoring case, so "quillvane" passes as well; a failed parse returns
    // null and gets the same refusal.
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("QUILLVANE"))
        refuse("Invalid Quillvane built-in description.");
    return root;
}

ParameterValues initialParameters(const juce::XmlElement& root)
{
    ParameterValues values;
    for (int i = 0; i < root.getNumChildElements(); ++i)
    {
        const auto* child = root.getChildElement(i);
        if (child->isTextElement() || !child->getTagName().equalsIgnoreCase("PARAM"))
            refuse("Unknown Quillvane initial parameter entry.");
        auto id = child->getStringAttribute("id").toStdString();
        // A missing value attribute becomes NaN, which applyParameterValues rejects as not finite,
        // so a PARAM without a value fails instead of setting 0.
        const auto value =
            static_cast<float>(child->getDoubleAttribute("value", std::numeric_limits<double>::quiet_NaN()));
        // emplace keeps the first value and reports false for a repeated id, so a second entry is
        // refused rather than silently overriding the first.
        if (!values.emplace(std::move(id), value).second)
            refuse("Duplicate Quillvane initial parameter.");
    }
    return values;
}

std::string_view defaultInstrumentPreset(std::string_view kind) noexcept
{
    if (kind == "polysynth")
        return "polysynth-2";
    if (kind == "fmkeys")
        return "fmkeys-1";
    return "drumsynth-1";
}

} // namespace

void applyParameterValues(juce::AudioProcessor& processor, const ParameterValues& values)
{
    if (values.empty())
        return;
    // The first float parameter with each id, in the processor's order.
    std::unordered_map<std::string, juce::AudioParameterFloat*> byId;
    for (auto* parameter : processor.getParameters())
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter))
            byId.emplace(floatParameter->getParameterID().toStdString(), floatParameter);

    std::vector<std::pair<juce::AudioParameterFloat*, float>> changes;
    changes.reserve(values.size());
    for (const auto& [id, value] : values)
    {
        const auto found = byId.find(id);
        if (found == byId.end())
            throw std::invalid_argument("Unresolved factory parameter: " + id);
        auto* parameter = found->second;
        const auto& range = parameter->range;
        // Checked against the plain range before snapping: with a 0 to 10 range, 10.5 is refused
        // while 3.4 is snapped to a legal value and stored normalised.
        if (!std::isfinite(value) || value < range.start || value > range.end)
            throw std::invalid_argument("Invalid factory parameter: " + id);
        changes.emplace_back(parameter, range.convertTo0to1(range.snapToLegalValue(value)));
    }
    // Runs only after every entry has passed, so a refusal leaves all of the processor's
    // parameters as they were.
    for (const auto& [parameter, normalised] : changes)
        parameter->setValueNotifyingHost(normalised);
}

std::unique_ptr<juce::AudioPluginInstance> createBuiltinProcessor(const PluginState& state)
{
    if (state.format != "Quillvane")
        refuse("Invalid Quillvane built-in identity.");

    const std::string_view identifier = state.identifier;
    // This path skips the description checks below; for it, parseSoundLabState does the refusing.
    if (state.instrument && identifier == "quillvane.instrument.aisynth")
    {
        // The Vuzuz Odi reads its description (and blob) in its own strict dialect.
        const SoundLabPatch patch = parseSoundLabState(state);
        auto synth = std::make_unique<AISynthProcessor>();
        synth->applyPatch(patch);
        return synth;
    }
    // The instrument flag must agree with the prefix, so an instrument identifier on an effect
    // slot (or the reverse) is refused.
    const bool instrument = state.instrument && startsWith(identifier, instrumentPrefix);
    const bool effect = !state.instrument && startsWith(identifier, stockPrefix);
    if (!instrument && !effect)
        refuse("Invalid Quillvane instrument/effect identity.");
    const auto kind = std::string(identifier.substr((instrument ? instrumentPrefix : stockPrefix).size()));
    // The constructors' own refusals, checked first so that a refused description costs no
    // processor.
    if (instrument && builtinInstrumentDisplayName(kind).empty())
        refuse("Unknown Quillvane instrument.");
    if (effect && stockEffectParameters(kind).empty())
        refuse("Unknown Quillvane effect.");

    const auto root = parseDescription(state.description);
    const char* kindAttribute = instrument ? "instrument" : "effect";
    // An exact string comparison, so an attribute naming another kind, or differing only in case,
    // is refused.
    if (!root->hasAttribute(kindAttribute) || root->getStringAttribute(kindAttribute).toStdString() != kind)
        refuse("Mismatched Quillvane built-in description.");

    std::unique_ptr<juce::AudioPluginInstance> processor;
    StockProcessor* stock = nullptr;
    if (instrument)
        processor = std::make_unique<BuiltinInstrumentProcessor>(kind);
    else
    {
        auto made = std::make_unique<StockProcessor>(kind);
        stock = made.get();
        processor = std::move(made);
    }

    // A description without soundVersion counts as version 1.
    const int version = root->getIntAttribute("soundVersion", 1);
    const auto preset = root->getStringAttribute("preset").toStdString();
    // The layers below run in this order so that later ones win; the description's own PARAM
    // entries override any preset.
    if (!preset.empty())
    {
        if (factoryPreset(preset).kind != kind)
            refuse("Mismatched factory preset identity.");
        applyParameterValues(*processor,
                             version < 2 ? legacyFactoryPresetValues(preset) : factoryPresetValues(preset));
    }
    else if (state.instrument && version >= 2)
        applyParameterValues(*processor, factoryPresetValues(defaultInstrumentPreset(kind)));

    // Runs after the preset, so a version-1 state ends with character at 0 unless one of its PARAM
    // entries sets it again.
    if (version < 2)
        applyParameterValues(*processor, { { "character", 0.0f } });

    applyParameterValues(*processor, initialParameters(*root));

    // Only stock delay and reverb honour wet. It sets the parameter at index 2 of the processor's
    // list to normalised 1.0 after the PARAM entries have been applied, so it overrides them.
    if (stock != nullptr && root->getBoolAttribute("wet", false) &&
        (stock->getEffectId() == "delay" || stock->getEffectId() == "reverb"))
        stock->getParameterList()[2]->setValueNotifyingHost(1.0f);
    return processor;
}

} // namespace quillvane

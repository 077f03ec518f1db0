/*
 * Turns model state into short display strings: a slot's name with the former instrument name
 * rewritten to the current one, a project's name taken from its file or song title, and a one-line
 * summary of what a track plays. describeTrackContent reuses pluginDisplayName for instrument
 * tracks. Both project-name paths pass through NFC normalisation before becoming a juce::String.
 */
#include "instruments/DisplayNames.h"

#include "platform/UnicodeNormalization.h"

#include <string_view>

namespace quillvane
{

namespace
{

constexpr std::string_view formerName = "Quillvane AI Synth";
constexpr std::string_view currentName = "Quillvane Vuzuz Odi";
constexpr std::string_view separator = " \xE2\x80\x94 ";
constexpr std::string_view formerPrefix = "AI Synth \xC2\xB7 ";
constexpr std::string_view currentPrefix = "Vuzuz Odi \xC2\xB7 ";

bool startsWith(std::string_view text, std::string_view prefix) noexcept
{
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

juce::String normalised(const std::string& text)
{
    const auto composed = platform::normalizeNfc(text);
    return juce::String::fromUTF8(composed.data(), static_cast<int>(composed.size()));
}

} // namespace

std::string pluginDisplayName(const PluginState& state)
{
    // Only instrument slots with this format and identifier are rewritten; every other slot keeps
    // its stored name.
    if (state.format != "Quillvane" || state.identifier != "quillvane.instrument.aisynth" ||
        !state.instrument)
        return state.name;
    const std::string_view name = state.name;
    if (name == formerName)
        return std::string(currentName);
    const std::string formerHead = std::string(formerName) + std::string(separator);
    if (!startsWith(name, formerHead))
        return state.name;
    // Example: formerName, separator, formerPrefix, "Pad" becomes currentName, separator,
    // currentPrefix, "Pad". A rest without formerPrefix is kept as it is.
    std::string_view rest = name.substr(formerHead.size());
    std::string result = std::string(currentName) + std::string(separator);
    if (startsWith(rest, formerPrefix))
    {
        result += currentPrefix;
        rest.remove_prefix(formerPrefix.size());
    }
    return result + std::string(rest);
}

juce::String projectDisplayName(const Song& song, const std::optional<std::filesystem::path>& projectPath)
{
    if (projectPath.has_value() && !projectPath->empty())
    {
        // stem() drops only the last extension, so "mix.final.qv" gives "mix.final"; an empty stem
        // falls through to the title.
        const auto stem = normalised(projectPath->filename().stem().string());
        if (stem.isNotEmpty())
            return stem;
    }
    // The title is trimmed before normalising, so a title of only spaces ends at the fallback
    // name.
    const auto title = juce::String::fromUTF8(song.title.data(), static_cast<int>(song.title.size())).trim();
    const auto result = normalised(title.toStdString());
    if (result.isNotEmpty())
        return result;
    return "Untitled project";
}

std::string describeTrackContent(const Song& song, const Track& track)
{
    if (track.trackKind == 1)
        return "Audio clips";
    const Track* described = &track;
    // A drum part track names its kit track by id, and the first track with that id is used.
    if (!track.sharedKitOwnerID.empty())
    {
        described = nullptr;
        for (const auto& candidate : song.tracks)
            if (candidate.id == track.sharedKitOwnerID)
            {
                described = &candidate;
                break;
            }
        // The target must be a non-audio shared kit that is not itself a part of another kit, so
        // only one level of indirection is followed.
        if (described == nullptr || !described->sharedKit || described->trackKind == 1 ||
            !described->sharedKitOwnerID.empty())
            return "MIDI \xC2\xB7 Missing kit";
    }
    if (described->instrument.has_value())
    {
        auto name = pluginDisplayName(*described->instrument);
        return name.empty() ? "MIDI instrument" : name;
    }
    if (!described->sampler.has_value())
        return "MIDI clips";
    const auto& sampler = *described->sampler;
    if (sampler.type == 1)
        return "Drum rack \xC2\xB7 " + std::to_string(sampler.pads.size()) + " pads";
    if (sampler.zone.source == nullptr)
        return "Empty sampler";
    return sampler.zone.source->name.empty() ? "Sampler" : sampler.zone.source->name;
}

} // namespace quillvane

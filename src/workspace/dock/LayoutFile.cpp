// The layout file is a convenience: nothing in it may keep the program from starting. So the
// reader trusts nothing: the size and the nesting are checked before the JSON parser sees the
// text, and every value goes through a converter of its own that cannot throw and never reads
// more into a value than the text plainly says.

#include "workspace/dock/LayoutFile.h"

#include "shell/Appearance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

// Whether arrays and objects nest deeper than the limit, counting brackets outside strings.
bool nestsTooDeep(const juce::String& text)
{
    // Closing brackets at depth 0 are ignored, so stray closers cannot drive the count negative
    // and hide later nesting.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        // Inside a string, an escaped quote does not end it, and brackets are not counted.
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // The scan stops at the first bracket that passes the limit, whatever closes later.
            if (++depth > maximumLayoutNesting)
                return true;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return false;
}

// A whole integer: optional blanks, an optional sign, digits, optional blanks.
std::optional<juce::int64> wholeInteger(const juce::String& text)
{
    const juce::String trimmed = text.trim();
    const juce::String digits =
        trimmed.startsWithChar('-') || trimmed.startsWithChar('+') ? trimmed.substring(1) : trimmed;
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return std::nullopt;
    // Nineteen or more digits can pass the int64 range, so they are not parsed.
    if (digits.length() > 18)
        return std::numeric_limits<juce::int64>::max(); // non-zero is all that matters here
    // The sign was stripped only for the digit check; the parse reads the trimmed text with its
    // sign.
    return trimmed.getLargeIntValue();
}

bool toBool(const juce::var& value)
{
    // Numbers and bools convert directly: any non-zero integer is true.
    if (value.isBool() || value.isInt() || value.isInt64())
        return static_cast<bool>(value);
    if (value.isDouble())
        return static_cast<double>(value) != 0.0;
    if (value.isString())
    {
        const juce::String text = value.toString();
        // Example: " TRUE " and "7" are true, while "yes", "1.0" and "0" are false.
        if (text.trim().equalsIgnoreCase("true"))
            return true;
        const auto number = wholeInteger(text);
        return number.has_value() && *number != 0;
    }
    // Arrays, objects and other non-values read as false.
    return false;
}

// A number by truncation (a string by its leading digits, as "300px" gives 300), or nothing
// for what holds no number.
std::optional<double> toNumber(const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double>(value);
    // getDoubleValue reads a leading number; text that starts with none reads as 0.
    if (value.isString())
        return value.toString().trim().getDoubleValue();
    return std::nullopt;
}

int toClampedInt(const juce::var& value, int fallback, int lowest, int highest)
{
    const auto number = toNumber(value);
    // NaN falls back, while infinities reach the clamp below and end at lowest or highest.
    if (!number.has_value() || std::isnan(*number))
        return fallback;
    // Clamping to ±1e9 before the cast keeps the conversion to int in range. Example: "300.9px"
    // gives 300.9, truncated to 300; "1e12" gives 1e9, which the range then clamps.
    const double truncated = std::trunc(std::clamp(*number, -1.0e9, 1.0e9));
    return std::clamp(static_cast<int>(truncated), lowest, highest);
}

std::string toText(const juce::var& value)
{
    // Containers and non-values give empty text rather than their string forms.
    if (value.isArray() || value.isObject() || value.isVoid() || value.isUndefined() || value.isMethod() ||
        value.isBinaryData())
        return {};
    return value.toString().toStdString();
}

// Applies `read` to the property when the object has it.
template <typename Read>
void ifPresent(const juce::DynamicObject& object, const char* key, Read&& read)
{
    const juce::Identifier name(key);
    // An absent key leaves the setting at its default.
    if (object.hasProperty(name))
        read(object.getProperty(name));
}

// Four integers separated by any run of commas, semicolons and blanks; missing ones read as 0.
juce::Rectangle<int> boundsFrom(const juce::String& text)
{
    juce::StringArray numbers;
    // Separators may repeat, and removeEmptyStrings drops the empty tokens this makes. Example:
    // "10, 20;;300 400" gives (10, 20, 300, 400).
    numbers.addTokens(text, ",; \t\r\n", "");
    numbers.removeEmptyStrings();
    // An index past the end gives an empty string, which reads as 0, as does any non-numeric
    // token.
    const auto at = [&numbers](int i) { return numbers[i].getIntValue(); };
    return { at(0), at(1), at(2), at(3) };
}

juce::String boundsText(juce::Rectangle<int> bounds)
{
    // Space-separated, which boundsFrom reads back.
    return juce::String(bounds.getX()) + " " + juce::String(bounds.getY()) + " " +
           juce::String(bounds.getWidth()) + " " + juce::String(bounds.getHeight());
}

} // namespace

juce::File workspaceLayoutFile()
{
    // A fixed file name in a folder under the user's application data directory.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quillvane")
        .getChildFile("WorkspaceLayout.json");
}

std::optional<WorkspaceLayoutSettings> parseWorkspaceLayout(const juce::String& text)
{
    // The size and nesting are checked before JSON::parse sees the text; either failing rejects
    // the whole file.
    if (static_cast<std::int64_t>(text.getNumBytesAsUTF8()) > maximumLayoutFileBytes || nestsTooDeep(text))
        return std::nullopt;
    juce::var root;
    if (juce::JSON::parse(text, root).failed())
        return std::nullopt;
    const juce::DynamicObject* object = root.getDynamicObject();
    // Only a JSON object is accepted at the root; an array or a scalar rejects the file.
    if (object == nullptr)
        return std::nullopt;

    // Settings start at their defaults, and each key found replaces one value.
    WorkspaceLayoutSettings settings;
    ifPresent(*object, "hoverHelp", [&](const juce::var& v) { settings.hoverHelp = toBool(v); });
    ifPresent(*object, "appearance",
              [&](const juce::var& v) {
                  // A non-string value gives appearanceDark; a string is left to
                  // parseAppearanceMode.
                  settings.appearance =
                      v.isString() ? parseAppearanceMode(v.toString().toStdString()) : appearanceDark;
              });
    ifPresent(*object, "increaseContrast",
              [&](const juce::var& v) { settings.increaseContrast = toBool(v); });
    ifPresent(*object, "positionDisplay",
              [&](const juce::var& v) { settings.positionDisplay = toClampedInt(v, 1, 1, 6); });
    ifPresent(*object, "browserVisible", [&](const juce::var& v) { settings.browserVisible = toBool(v); });
    ifPresent(*object, "editorVisible", [&](const juce::var& v) { settings.editorVisible = toBool(v); });
    ifPresent(*object, "editorMode",
              [&](const juce::var& v) { settings.editorMode = toClampedInt(v, 1, 1, 7); });
    ifPresent(*object, "browserWidth",
              [&](const juce::var& v) { settings.browserWidth = toClampedInt(v, 232, 200, 380); });
    ifPresent(*object, "timelineFraction",
              [&](const juce::var& v)
              {
                  const auto number = toNumber(v);
                  // Example: 0.9 becomes 0.85, and NaN, an infinity or a non-number becomes 0.55.
                  const double fraction = number.has_value() && std::isfinite(*number) ? *number : 0.55;
                  settings.timelineFraction = static_cast<float>(std::clamp(fraction, 0.15, 0.85));
              });
    ifPresent(*object, "recordingDeviceType",
              [&](const juce::var& v) { settings.recordingInput.deviceType = toText(v); });
    ifPresent(*object, "recordingDeviceName",
              [&](const juce::var& v) { settings.recordingInput.deviceName = toText(v); });
    ifPresent(*object, "recordingChannels",
              [&](const juce::var& v)
              { settings.recordingInput.channels = toClampedInt(v, 1, -1'000'000, 1'000'000); });
    ifPresent(*object, "midiInputExplicit",
              [&](const juce::var& v) { settings.midiInputExplicit = toBool(v); });
    ifPresent(*object, "midiInputIdentifier",
              [&](const juce::var& v) { settings.midiInputIdentifier = toText(v); });
    ifPresent(*object, "midiInputName", [&](const juce::var& v) { settings.midiInputName = toText(v); });

    // A missing or non-array panels value is skipped. Entries past the number of panel slots are
    // ignored, slots with no entry keep their defaults, and non-object entries are skipped.
    if (const juce::Array<juce::var>* panels = object->getProperty("panels").getArray())
        for (int i = 0; i < std::min(panels->size(), static_cast<int>(settings.panels.size())); ++i)
            if (const juce::DynamicObject* entry = panels->getReference(i).getDynamicObject())
            {
                auto& panel = settings.panels[static_cast<std::size_t>(i)];
                ifPresent(*entry, "floating", [&](const juce::var& v) { panel.floating = toBool(v); });
                ifPresent(*entry, "visible", [&](const juce::var& v) { panel.visible = toBool(v); });
                ifPresent(*entry, "bounds",
                          [&](const juce::var& v) { panel.bounds = boundsFrom(toText(v)); });
            }
    return settings;
}

std::optional<WorkspaceLayoutSettings> readWorkspaceLayout(const juce::File& file)
{
    // The size is checked before anything is read, so a huge file costs nothing.
    if (!file.existsAsFile() || file.getSize() > maximumLayoutFileBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    // A read failure gives nothing, like a missing file.
    if (!file.loadFileAsData(bytes))
        return std::nullopt;
    // The size limit checked above keeps the byte count within int range for the cast.
    return parseWorkspaceLayout(
        juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize())));
}

juce::String workspaceLayoutText(const WorkspaceLayoutSettings& settings)
{
    // The object stays owned by the unique_ptr until the var takes it at the end.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("hoverHelp", settings.hoverHelp);
    object->setProperty("appearance", juce::String(appearanceModeName(settings.appearance)));
    object->setProperty("increaseContrast", settings.increaseContrast);
    object->setProperty("positionDisplay", settings.positionDisplay);
    object->setProperty("browserVisible", settings.browserVisible);
    object->setProperty("editorVisible", settings.editorVisible);
    object->setProperty("editorMode", settings.editorMode);
    object->setProperty("browserWidth", settings.browserWidth);
    // The float as the decimal it was set from (0.55, not 0.550000011920929).
    object->setProperty("timelineFraction",
                        std::round(static_cast<double>(settings.timelineFraction) * 1.0e6) / 1.0e6);
    object->setProperty("recordingDeviceType", juce::String(settings.recordingInput.deviceType));
    object->setProperty("recordingDeviceName", juce::String(settings.recordingInput.deviceName));
    object->setProperty("recordingChannels", settings.recordingInput.channels);
    object->setProperty("midiInputExplicit", settings.midiInputExplicit);
    object->setProperty("midiInputIdentifier", juce::String(settings.midiInputIdentifier));
    object->setProperty("midiInputName", juce::String(settings.midiInputName));
    juce::Array<juce::var> panels;
    for (const auto& panel : settings.panels)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty("floating", panel.floating);
        entry->setProperty("visible", panel.visible);
        entry->setProperty("bounds", boundsText(panel.bounds));
        // The var takes over the released object, so no entry leaks if a later step throws.
        panels.add(juce::var(entry.release()));
    }
    object->setProperty("panels", panels);
    // The output is spread over several lines, with up to 15 decimal places.
    return juce::JSON::toString(juce::var(object.release()), false, 15);
}

bool writeWorkspaceLayout(const juce::File& file, const WorkspaceLayoutSettings& settings)
{
    // Other threads create folders below the settings folder (the recording folder) at any
    // moment; std::filesystem takes a folder made meanwhile as made, where JUCE's createDirectory
    // reports the lost race as a failure.
    std::error_code error;
    const std::filesystem::path folder = file.getParentDirectory().getFullPathName().toStdString();
    // The creation error is not checked directly; is_directory decides, so a folder another thread
    // made meanwhile still counts.
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder, error))
        return false;
    // The text is written with CRLF line endings and no Unicode header. The result is whatever
    // replaceWithText reports.
    return file.replaceWithText(workspaceLayoutText(settings), false, false, "\r\n");
}

} // namespace quillvane::desktop

/*
 * Runs a command-line plug-in scan. Given a format name, a module path and a result path, it loads
 * the module with JUCE, turns each plug-in class found in it into a catalog entry, and writes the
 * entries as catalog JSON. scannerMain checks the arguments, starts a detached watchdog that ends
 * the whole process after 30 seconds, and then calls scan. Any std::exception becomes exit code 1,
 * with its message on stderr.
 */
#include "scanner/Scanner.h"

#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginCatalogWriter.h"
#include "plugins/VST3PathRules.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace quillvane
{
namespace
{

// Exit codes: 64 for bad arguments, 1 for any failed scan, and 124 when the watchdog ends the run.
constexpr int usageError = 64;
constexpr int scanFailed = 1;
constexpr int watchdogExpired = 124;

PluginCatalogEntry entryFor(const juce::PluginDescription& description)
{
    PluginCatalogEntry entry;
    entry.name = description.name.toStdString();
    entry.format = description.pluginFormatName.toStdString();
    entry.identifier = description.fileOrIdentifier.toStdString();
    entry.bundled = false;
    // kind is 1 for an instrument and 2 for any other class.
    entry.kind = description.isInstrument ? 1 : 2;
    entry.classIdentifier = description.createIdentifierString().toStdString();
    // JUCE's default text form: XML declaration, CR LF line breaks, lines wrapped at 60.
    entry.descriptionXml = description.createXml()->toString().toStdString();
    entry.manufacturer = description.manufacturerName.toStdString();
    entry.version = description.version.toStdString();
    entry.architecture = "x86_64";
    // location repeats the identifier, which is the module path or id as the format reported it.
    entry.location = entry.identifier;
    entry.status = PluginCatalogStatus::ready;
    return entry;
}

void writeResult(const juce::File& file, const std::vector<PluginCatalogEntry>& entries)
{
    const std::string text = pluginCatalogJsonText(writePluginCatalogDocument(entries));
    // A false return from replaceWithData becomes a thrown error and so a failed scan.
    if (!file.replaceWithData(text.data(), text.size()))
        throw std::runtime_error("Cannot write plug-in scan result.");
}

int scan(const char* formatArgument, const char* moduleArgument, const char* resultArgument)
{
    // The main thread becomes the message thread, on which the module is loaded.
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::AudioPluginFormatManager formats;
    // Only VST3 is registered, so any other format argument refuses below.
    formats.addFormat(new juce::VST3PluginFormat());

    juce::AudioPluginFormat* chosen = nullptr;
    const auto formatName = juce::String::fromUTF8(formatArgument);
    // The format name must match exactly, case included.
    for (auto* format : formats.getFormats())
        if (format->getName() == formatName)
            chosen = format;
    if (chosen == nullptr)
        throw std::runtime_error("Unsupported audio plug-in format.");

    const auto moduleText = juce::String::fromUTF8(moduleArgument);
    // A VST3 module path goes through the path rules against the working directory; a name from
    // any other format would pass through unchanged.
    const juce::String path = chosen->getName() == "VST3" ? validatedModulePath(moduleText) : moduleText;

    juce::OwnedArray<juce::PluginDescription> classes;
    chosen->findAllTypesForFile(classes, path);
    if (classes.isEmpty())
        throw std::runtime_error("No compatible plug-in classes found. Check architecture and installation.");

    // POSIX paths have no extended-length form, so each class keeps the module path as the
    // format reported it.
    std::vector<PluginCatalogEntry> entries;
    entries.reserve(static_cast<std::size_t>(classes.size()));
    for (const auto* description : classes)
        entries.push_back(entryFor(*description));

    // A relative result path resolves against the current working directory.
    const auto resultFile =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(resultArgument));
    writeResult(resultFile, entries);
    return 0;
}

} // namespace

void scanWatchdog()
{
    // _Exit ends the process without running destructors or atexit handlers, so a module stuck in
    // loading or teardown cannot hold the process open.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(watchdogExpired);
}

juce::String validatedModulePath(const juce::String& moduleText)
{
    // Validated against the process's current directory, the same base the result file resolves
    // against.
    const std::string base = std::filesystem::current_path().string();
    return juce::String::fromUTF8(validateVST3PosixPath(moduleText.toStdString(), base).c_str());
}

int scannerMain(int argumentCount, char** arguments)
{
    // Expects exactly: program --scan <format> <module> <result>; anything else returns 64 and
    // prints nothing.
    if (argumentCount != 5 || std::string_view(arguments[1]) != "--scan")
        return usageError;

    // Every later step, JUCE's start-up and the module's loading included, is bounded by the
    // watchdog. A watchdog that cannot start ends the run as a failed scan.
    try
    {
        // The detached thread is never joined; if the scan finishes first, the process exits
        // normally and the sleeping thread ends with it.
        std::thread(scanWatchdog).detach();
    }
    catch (const std::exception& failure)
    {
        std::cerr << failure.what() << '\n';
        return scanFailed;
    }

    try
    {
        return scan(arguments[2], arguments[3], arguments[4]);
    }
    catch (const std::exception& failure)
    {
        std::cerr << failure.what() << '\n';
        return scanFailed;
    }
}

} // namespace quillvane

// The main function of the test programs that open windows (run under a virtual display by
// tests/support/run-with-display.sh).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// The tests run as a JUCE application, as the program's windows do: without one JUCE leaves X's
// error handling to Xlib, which ends the process on the harmless errors that window hints cause
// on a display without a window manager.
class UiTestApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quillvane UI tests"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise(const juce::String&) override
    {
        setApplicationReturnValue(RUN_ALL_TESTS());
        quit();
    }

    void shutdown() override {}
};

juce::JUCEApplicationBase* createUiTestApplication()
{
    return new UiTestApplication();
}
} // namespace

int main(int argc, char** argv)
{
    // Tells run-with-display.sh that the virtual display came up and the program ran.
    if (const char* started = std::getenv("QUILLVANE_UI_STARTED"))
        if (std::FILE* marker = std::fopen(started, "w"))
            std::fclose(marker);
    testing::InitGoogleTest(&argc, argv);
    // What JUCE's START_JUCE_APPLICATION does, after GoogleTest has taken its arguments.
    juce::JUCEApplicationBase::createInstance = &createUiTestApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

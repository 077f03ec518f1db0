// The main function of the benchmarks that build windows or components: they run as a JUCE
// application, as the program's windows do. Without one, Xlib ends the process on the harmless
// errors that window hints cause on a display without a window manager.

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{

class BenchApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quillvane benchmark"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise(const juce::String&) override
    {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        quit();
    }
    void shutdown() override {}
};

juce::JUCEApplicationBase* createBenchApplication()
{
    return new BenchApplication();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    juce::JUCEApplicationBase::createInstance = &createBenchApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

// The desktop program's entry point: installs the song rules before any song is built, fills the
// table of built-in self-checks, and hands over to JUCE's application main routine.

#include "app/Application.h"

#include "engine/InstalledSongRules.h"

#include <memory>

namespace
{

juce::JUCEApplicationBase* createApplication()
{
    return new quillvane::desktop::Application(quillvane::desktop::builtInSelfChecks());
}

} // namespace

int main(int argc, char* argv[])
{
    quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>());
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}

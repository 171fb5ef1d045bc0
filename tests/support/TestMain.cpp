#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // JUCE installs its forgiving X error handler only when it believes it runs an application; without
    // it the first harmless X error ends the test process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };

#if JUCE_LINUX
    // JUCE loads libX11 itself and unloads it at shutdown, orphaning the locale tables libX11 built
    // for window titles: LeakSanitizer reports them as leaks of an unknown module. Kept loaded, they
    // stay reachable.
    dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
#endif

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

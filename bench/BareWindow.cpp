// The least a JUCE program with one window does: the yardstick tools/benchmark.py holds Chanmode
// against (start-up time, memory, idle CPU, size). Built with the same JUCE and flags as Chanmode.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// What the benchmark looks for on screen to know the window has been painted.
const juce::Colour backgroundColour { 0xff305070 };

class BareWindow : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow ("Bare window", backgroundColour, juce::DocumentWindow::closeButton, false)
    {
        // Onto the desktop only once the native title bar is chosen: the window is made once.
        setUsingNativeTitleBar (true);
        // Empty and transparent: what shows is the window's own background.
        setContentOwned (new juce::Component(), false);
        setResizable (false, false);
        centreWithSize (320, 360);
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<BareWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

START_JUCE_APPLICATION (BareWindowApplication)

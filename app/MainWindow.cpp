#include "app/MainWindow.h"

#include "panel/MainComponent.h"

namespace Chanmode
{

MainWindow::MainWindow()
    : juce::DocumentWindow ("Chanmode",
                            juce::Colour (0xffeeeeee),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            false)
{
    // The native title bar is chosen before the window first reaches the desktop: chosen later, the
    // window is made and shown once with JUCE's own title bar and shadows, then made again.
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    // JUCE's window takes the keyboard focus itself, and then no key reaches a widget before a
    // click; left to its first widget, the keyboard works from the moment the window is active.
    setWantsKeyboardFocus (false);
    setTitleBarHeight (20);
    setContentOwned (new MainComponent(), true);
    centreWithSize (320, 360);
    addToDesktop();
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    // Quitting, not hiding: shutdown deletes the window.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    // A user coming back to the window may have plugged the mixer in meanwhile.
    if (isActiveWindow())
        if (auto* panel = dynamic_cast<MainComponent*> (getContentComponent()))
            panel->devicesMayHaveChanged();
}

} // namespace Chanmode

#include "app/MainWindow.h"

#include "panel/MainComponent.h"

namespace Chanmode
{

MainWindow::MainWindow()
    : juce::DocumentWindow ("Chanmode",
                            juce::Colour (0xffeeeeee),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
    setResizable (false, false);
    // JUCE's window takes the keyboard focus itself, and then no key reaches a widget before a
    // click; left to its first widget, the keyboard works from the moment the window is active.
    setWantsKeyboardFocus (false);
    setTitleBarHeight (20);
    setContentOwned (new MainComponent(), true);
    centreWithSize (320, 360);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeButtonPressed()
{
    // Quitting, not hiding: shutdown deletes the window.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace Chanmode

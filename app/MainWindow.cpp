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
#if JUCE_LINUX
    // On X the frame is the window manager's, added after JUCE centred the client area; on
    // Windows the placement stays as it was.
    centreWithFrame();
#endif
}

MainWindow::~MainWindow() = default;

void MainWindow::centreWithFrame()
{
    // Centred as the user sees it, title bar and all. Most window managers tell the frame before
    // the window is first shown, so it is placed once; kwin and fluxbox only once they have framed
    // it, which JUCE tells as a move, and then it moves once. Without a frame (weston) the window
    // itself is centred.
    const auto* peer = getPeer();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());

    if (peer == nullptr || display == nullptr)
        return;

    const auto knownFrame = peer->getFrameSizeIfPresent();
    const auto frame = knownFrame ? *knownFrame : juce::BorderSize<int>();
    const auto framed = frame.addedTo (getLocalBounds());
    const auto area = display->userArea;
    placedByFrame = static_cast<bool> (knownFrame);
    setTopLeftPosition (area.getX() + (area.getWidth() - framed.getWidth()) / 2 + frame.getLeft(),
                        area.getY() + (area.getHeight() - framed.getHeight()) / 2 + frame.getTop());
}

void MainWindow::centreWithFrameOnceKnown()
{
#if JUCE_LINUX
    if (! placedByFrame)
        if (auto* peer = getPeer(); peer != nullptr && peer->getFrameSizeIfPresent())
            centreWithFrame();
#endif
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    centreWithFrameOnceKnown();
}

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

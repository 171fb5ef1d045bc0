#include "app/Application.h"

#if JUCE_LINUX
#include <ChanmodeIcon.h>
#endif

namespace Chanmode
{

Application::~Application() = default;

void Application::initialise (const juce::String&)
{
    // JUCE asks only the default look and feel for typefaces, and keeps the first it is given.
    lookAndFeel = std::make_unique<LookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The program takes nothing from its command line.
    mainWindow = std::make_unique<MainWindow>();
    mainWindow->setVisible (true);

    // The window has had a peer since its construction put it on the desktop.
    mainWindow->getPeer()->toFront (true);

#if JUCE_LINUX
    // On Windows the window takes the icon from the exe instead.
    if (auto* peer = mainWindow->getPeer())
        peer->setIcon (juce::ImageFileFormat::loadFrom (ChanmodeIcon::chanmode48_png, ChanmodeIcon::chanmode48_pngSize));
#endif
}

void Application::shutdown()
{
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

const juce::String Application::getApplicationName()
{
    return "Chanmode";
}

const juce::String Application::getApplicationVersion()
{
    return "0.1.0";
}

bool Application::moreThanOneInstanceAllowed()
{
    // Each copy is independent; a DJ may run one per mixer.
    return true;
}

void Application::anotherInstanceStarted (const juce::String&)
{
}

} // namespace Chanmode

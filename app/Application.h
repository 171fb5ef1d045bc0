/*
 * Starts and ends the GUI: start-up creates the look and feel before the window that draws with
 * it, and shutdown destroys the two in reverse.
 */
#pragma once

#include "app/LookAndFeel.h"
#include "app/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Chanmode
{

class Application : public juce::JUCEApplication
{
public:
    Application() = default;
    ~Application() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    std::unique_ptr<LookAndFeel> lookAndFeel;
    // Declared last, so that it is destroyed before the look and feel.
    std::unique_ptr<MainWindow> mainWindow;
};

} // namespace Chanmode

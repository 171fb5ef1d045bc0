#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Chanmode
{

// The one fixed-size window; it holds the settings panel, and closing it ends the program.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void moved() override;

private:
    void centreWithFrame();
    void centreWithFrameOnceKnown();

    bool placedByFrame = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace Chanmode

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Chanmode
{

// A text button that the keyboard presses with space as well as with Return, as on every desktop;
// JUCE's own takes Return only.
class KeyboardTextButton : public juce::TextButton
{
public:
    KeyboardTextButton (const juce::String& buttonName, const juce::String& tooltip);
    // Out of line: with LTO, MinGW's linker finds an inline one's thunks defined twice.
    ~KeyboardTextButton() override;

    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardTextButton)
};

} // namespace Chanmode

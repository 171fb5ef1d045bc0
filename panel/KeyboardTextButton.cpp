/*
 * Lets a button's space key take the same path as Return in JUCE's own key handling.
 */
#include "panel/KeyboardTextButton.h"

namespace Chanmode
{

KeyboardTextButton::KeyboardTextButton (const juce::String& buttonName, const juce::String& tooltip)
    : juce::TextButton (buttonName, tooltip)
{
}

KeyboardTextButton::~KeyboardTextButton() = default;

bool KeyboardTextButton::keyPressed (const juce::KeyPress& key)
{
    // Equal only without modifiers, so Ctrl+Space is passed on unchanged.
    if (key == juce::KeyPress (juce::KeyPress::spaceKey))
        return juce::TextButton::keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    return juce::TextButton::keyPressed (key);
}

} // namespace Chanmode

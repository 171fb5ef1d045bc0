#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Chanmode
{

// A drop-down that a screen reader announces by what it sets (its title, e.g. "CH1 mode") with the
// shown item as its value; JUCE's own combo box announces the shown item as its title. It also opens
// with Alt+Down, as drop-downs do on Windows, and a list opened without the pointer (by keys or a
// screen reader) on a box that shows none of its items starts on the first item.
class AccessibleComboBox : public juce::ComboBox
{
public:
    explicit AccessibleComboBox (const juce::String& boxName);
    // Out of line: with LTO, MinGW's linker finds an inline one's thunks defined twice.
    ~AccessibleComboBox() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void showPopup() override;

    // Opens the list as a key does.
    void showPopupWithoutPointer();

    // Called just before the list opens, so its items can be brought up to date, and once it has
    // closed, with the id of the item clicked in it (then selected) or 0.
    std::function<void()> onPopupOpening;
    std::function<void (int pickedId)> onPopupClosed;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool openingWithoutPointer = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibleComboBox)
};

} // namespace Chanmode

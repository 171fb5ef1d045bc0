#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Chanmode
{

// A ring around the panel's widget that has the keyboard focus, shown only once the user has moved
// the focus with Tab or Shift+Tab; a click in the panel hides it again. So the window opens, and stays
// for a mouse user, exactly as it always looked.
class KeyboardFocusMark : private juce::KeyListener,
                          private juce::MouseListener,
                          private juce::FocusChangeListener
{
public:
    // The panel must outlive the mark and paint it from its paintOverChildren.
    explicit KeyboardFocusMark (juce::Component& panelToMark);
    ~KeyboardFocusMark() override;

    void paint (juce::Graphics& g) const;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    void update();
    juce::Rectangle<int> ringArea() const;

    juce::Component& panel;
    juce::Component::SafePointer<juce::Component> marked;
    bool focusMovedByKeyboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusMark)
};

} // namespace Chanmode

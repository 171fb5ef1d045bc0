#include "panel/KeyboardFocusMark.h"

namespace Chanmode
{
namespace
{

// Amber: a contrast of about 8:1 on the dark panel, and unlike any colour the widgets use.
const juce::Colour ringColour { 0xffffc000 };
constexpr int ringThickness = 2;

} // namespace

KeyboardFocusMark::KeyboardFocusMark (juce::Component& panelToMark)
    : panel (panelToMark)
{
    panel.addKeyListener (this);
    // The panel's own clicks, its widgets' included: a global mouse listener would have JUCE poll
    // the pointer ten times a second for as long as the window is open.
    panel.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardFocusMark::~KeyboardFocusMark()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    panel.removeMouseListener (this);
    panel.removeKeyListener (this);
}

void KeyboardFocusMark::paint (juce::Graphics& g) const
{
    if (marked == nullptr)
        return;

    g.setColour (ringColour);
    g.drawRoundedRectangle (ringArea().toFloat().reduced (ringThickness / 2.0f), 4.0f, static_cast<float> (ringThickness));
}

bool KeyboardFocusMark::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Only noted: JUCE moves the focus once no one has used the key.
    if (key.isKeyCode (juce::KeyPress::tabKey))
        focusMovedByKeyboard = true;

    return false;
}

void KeyboardFocusMark::mouseDown (const juce::MouseEvent&)
{
    focusMovedByKeyboard = false;
    update();
}

void KeyboardFocusMark::globalFocusChanged (juce::Component*)
{
    update();
}

void KeyboardFocusMark::update()
{
    juce::Component* widget = nullptr;

    // The widget is the panel's child that holds the focus, or holds what has it.
    if (focusMovedByKeyboard)
        for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr && widget == nullptr; c = c->getParentComponent())
            if (c->getParentComponent() == &panel)
                widget = c;

    if (widget == marked.getComponent())
        return;

    if (marked != nullptr)
        panel.repaint (ringArea());

    marked = widget;

    if (marked != nullptr)
        panel.repaint (ringArea());
}

juce::Rectangle<int> KeyboardFocusMark::ringArea() const
{
    // Just outside the widget, so that it covers none of the widget's own look.
    return marked->getBounds().expanded (ringThickness);
}

} // namespace Chanmode

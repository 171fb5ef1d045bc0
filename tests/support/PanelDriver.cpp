/*
 * Drives a real panel from tests by finding its widgets by child index, clicking them and running
 * the message loop for a fixed time. While that loop runs, a timer looks for modal alert boxes,
 * notes their contents and clicks them away, so a submission can finish unattended.
 */
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool haveDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

AlertAnswerer::AlertAnswerer (const FakeMidiOutputs& outputsToWatch)
    : outputs (outputsToWatch)
{
    // Ticks arrive only while messages are dispatched, and a 5 ms interval fits several into the
    // 50 ms that submit waits.
    startTimer (5);
}

AlertAnswerer::~AlertAnswerer()
{
    stopTimer();
}

void AlertAnswerer::timerCallback()
{
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

    // The click is delivered asynchronously, so the same box may still be up at the next tick.
    if (alert == nullptr || ! alert->isShowing() || alert == answered.getComponent())
        return;

    // The safe pointer turns null once the box is deleted, so a later box at the same address
    // still counts as new.
    answered = alert;

    // The box's message is the text of its one label, which screen readers read.
    juce::String message;

    for (auto* child : alert->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            message = label->getText();

    // Noted before the click, so the event count excludes whatever the panel does after the box
    // closes.
    shown.push_back ({ alert->getAlertType(), alert->getName(), message, alert->getNumButtons(), outputs.events.size() });

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->triggerClick();
}

void PanelTest::makePanel (const juce::StringArray& devices)
{
    // Set before the panel is built, so the names are in place if its constructor asks for
    // devices.
    outputs.deviceNames = devices;
    panel = std::make_unique<MainComponent> (outputs);
    pumpMessages();
}

template <typename WidgetType>
static WidgetType& childAt (const juce::Component& parent, int index)
{
    // The index follows the panel's child order, so adding or reordering its children means
    // updating the numbers below.
    auto* widget = dynamic_cast<WidgetType*> (parent.getChildComponent (index));
    jassert (widget != nullptr);
    return *widget;
}

juce::ComboBox& PanelTest::presetCombo() const
{
    return childAt<juce::ComboBox> (*panel, 1);
}
juce::ComboBox& PanelTest::channelCombo (int channel) const
{
    // Channels count from 0, so 0 to 3 map to children 7 to 10.
    return childAt<juce::ComboBox> (*panel, 7 + channel);
}
juce::ComboBox& PanelTest::portCombo() const
{
    return childAt<juce::ComboBox> (*panel, 12);
}
juce::TextButton& PanelTest::submitButton() const
{
    return childAt<juce::TextButton> (*panel, 13);
}
juce::TextButton& PanelTest::quitButton() const
{
    return childAt<juce::TextButton> (*panel, 14);
}

juce::StringArray PanelTest::channelTexts() const
{
    juce::StringArray texts;

    for (int channel = 0; channel < 4; ++channel)
        texts.add (channelCombo (channel).getText());

    return texts;
}

std::vector<ShownAlert> PanelTest::submit()
{
    // Must exist before the loop runs, or a modal box would wait with nobody to answer it.
    AlertAnswerer answerer (outputs);
    submitButton().triggerClick();
    pumpMessages (50);
    return answerer.shown;
}

} // namespace Chanmode::testing

#pragma once

#include "panel/MainComponent.h"
#include "tests/support/FakeMidiOutputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Chanmode::testing
{

// Lets the message loop deliver what is pending, such as a combo box's asynchronous notification.
void pumpMessages (int milliseconds = 30);

// Message boxes and real windows need an X display.
bool haveDisplay();

struct ShownAlert
{
    juce::MessageBoxIconType icon;
    juce::String title;
    juce::String text;
    int buttons;
    std::size_t midiEventsBefore; // how many device calls had happened when the box appeared
};

// Answers modal message boxes as a user would: waits for one, notes what it says, clicks its button.
class AlertAnswerer : private juce::Timer
{
public:
    explicit AlertAnswerer (const FakeMidiOutputs& outputsToWatch);
    ~AlertAnswerer() override;

    std::vector<ShownAlert> shown;

private:
    void timerCallback() override;

    const FakeMidiOutputs& outputs;
    juce::Component::SafePointer<juce::AlertWindow> answered;
};

// A panel on fake devices, with its widgets found the way a user finds them: by place and text.
class PanelTest : public ::testing::Test
{
protected:
    void makePanel (const juce::StringArray& devices);

    juce::ComboBox& presetCombo() const;
    juce::ComboBox& channelCombo (int channel) const;
    juce::ComboBox& portCombo() const;
    juce::TextButton& submitButton() const;
    juce::TextButton& quitButton() const;

    juce::StringArray channelTexts() const;

    // Clicks SUBMIT and returns the message boxes that the submission showed.
    std::vector<ShownAlert> submit();

    FakeMidiOutputs outputs;
    std::unique_ptr<MainComponent> panel;
};

} // namespace Chanmode::testing

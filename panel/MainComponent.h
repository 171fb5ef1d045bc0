#pragma once

#include "panel/ChannelMode.h"
#include "panel/KeyboardFocusMark.h"
#include "panel/MidiOutputs.h"
#include "panel/PortRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

namespace Chanmode
{

// The settings panel that fills the window: a preset, four channel modes, the mixer's MIDI port,
// and the SUBMIT and QUIT buttons, at fixed places on a dark 320 x 360 background.
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    // Uses this computer's MIDI outputs.
    MainComponent();
    // Uses the given outputs, which must outlive the panel.
    explicit MainComponent (MidiOutputs& outputs);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    // Lists the MIDI outputs again and follows what came and went; the window calls it whenever it
    // becomes active, since not every driver announces its changes.
    void devicesMayHaveChanged();

private:
    using ChannelModes = std::array<ChannelMode, channelCount>;

    void applySelectedPreset();
    void updateSubmitButton();
    void listPorts();
    void showPorts (const PortList& ports);
    void fillPortCombo (const PortList& ports, juce::NotificationType notification);
    void notePortPick();
    std::optional<ChannelModes> selectedChannelModes() const;
    std::optional<juce::MidiDeviceInfo> findChosenPort();
    bool sendChannelModes (OpenMidiOutput& output, const ChannelModes& modes);
    bool stillReaches (OpenMidiOutput& output, const juce::MidiDeviceInfo& port);
    void submitChannelModes();
    void showOutcome (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    MidiOutputs& midiOutputs;

    // Channel order for presets and for each message's channel byte; refers, does not own.
    juce::Array<juce::ComboBox*> channelCombos;

    // In creation order, which is also the order of children and of deletion.
    std::unique_ptr<juce::Label> presetLabel;
    std::unique_ptr<juce::ComboBox> presetCombo;
    std::unique_ptr<juce::Label> channelSettingLabel;
    std::array<std::unique_ptr<juce::Label>, 4> channelLabels;
    std::array<std::unique_ptr<juce::ComboBox>, 4> channelComboBoxes;
    std::unique_ptr<juce::Label> midiPortLabel;
    std::unique_ptr<juce::ComboBox> midiPortCombo;
    std::unique_ptr<juce::TextButton> submitButton;
    std::unique_ptr<juce::TextButton> quitButton;

    KeyboardFocusMark focusMark { *this };

    // The port the user picked, kept while it is listed; empty while the box shows the automatic choice.
    juce::String usersPortChoice;
    int portIdShownByRule = 0;
    bool portListStale = false; // changed while the list was open

    juce::MidiDeviceListConnection deviceListConnection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace Chanmode

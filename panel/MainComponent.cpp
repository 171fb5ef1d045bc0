#include "panel/MainComponent.h"

#include "panel/AccessibleComboBox.h"
#include "panel/ChannelModeMessage.h"
#include "panel/KeyboardTextButton.h"
#include "panel/PortRules.h"
#include "panel/Presets.h"

namespace Chanmode
{
namespace
{

constexpr int panelWidth = 320;
constexpr int panelHeight = 360;

const juce::Colour panelColour { 0xff303030 };
const juce::Colour submitColour { 0xffbbbbff };
// Dark, as JUCE drew button text when this fill was its default: white on it would be barely legible.
const juce::Colour submitTextColour { 0xff000000 };

const juce::Rectangle<int> presetLabelBounds { 16, 16, 150, 24 };
const juce::Rectangle<int> presetComboBounds { 32, 40, 272, 24 };
const juce::Rectangle<int> channelSettingLabelBounds { 16, 80, 150, 24 };
const juce::Rectangle<int> midiPortLabelBounds { 16, 256, 150, 24 };
const juce::Rectangle<int> midiPortComboBounds { 32, 280, 272, 24 };
const juce::Rectangle<int> submitButtonBounds { 200, 320, 102, 24 };
const juce::Rectangle<int> quitButtonBounds { 144, 320, 56, 24 };

// Channel rows are 32 px apart, CH1 at the top.
juce::Rectangle<int> channelLabelBounds (int channel)
{
    return { 64, 112 + 32 * channel, 32, 24 };
}

juce::Rectangle<int> channelComboBounds (int channel)
{
    return { 152, 112 + 32 * channel, 152, 24 };
}

const juce::String noChoicesText { "(no choices)" };
const juce::String noPortsText { "(No MIDI output devices)" };

const juce::String openFailureMessage { "Failed to open the MIDI port.\n"
                                        "Please make sure ORVEN4 is connected to your computer." };
const juce::String sendFailureMessage { "Failed to send to the MIDI port.\n"
                                        "Please make sure ORVEN4 is connected to your computer." };

void styleLabel (juce::Label& label)
{
    label.setFont (juce::Font (15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

} // namespace

MainComponent::MainComponent()
    : MainComponent (systemMidiOutputs())
{
}

MainComponent::MainComponent (MidiOutputs& outputs)
    : midiOutputs (outputs)
{
    auto makeLabel = [this] (const juce::String& text)
    {
        auto label = std::make_unique<juce::Label> ("new label", text);
        addAndMakeVisible (*label);
        styleLabel (*label);
        return label;
    };

    // The title is what a screen reader announces the box by; nothing shows it.
    auto makeComboBox = [this] (const juce::String& textWhenNoChoices, const juce::String& title)
    {
        std::unique_ptr<juce::ComboBox> combo = std::make_unique<AccessibleComboBox> ("new combo box");
        addAndMakeVisible (*combo);
        combo->setTitle (title);
        combo->setEditableText (false);
        combo->setJustificationType (juce::Justification::centredLeft);
        combo->setTextWhenNothingSelected ({});
        combo->setTextWhenNoChoicesAvailable (textWhenNoChoices);
        combo->addListener (this);
        return combo;
    };

    auto makeButton = [this] (const juce::String& text, int connectedEdges)
    {
        std::unique_ptr<juce::TextButton> button = std::make_unique<KeyboardTextButton> ("new button", juce::String());
        addAndMakeVisible (*button);
        button->setButtonText (text);
        button->setConnectedEdges (connectedEdges);
        button->addListener (this);
        return button;
    };

    presetLabel = makeLabel ("PRESET");
    presetCombo = makeComboBox (noChoicesText, "Preset");
    channelSettingLabel = makeLabel ("CHANNEL SETTING");

    for (int channel = 0; channel < channelCount; ++channel)
        channelLabels[static_cast<std::size_t> (channel)] = makeLabel ("CH" + juce::String (channel + 1));

    for (int channel = 0; channel < channelCount; ++channel)
        channelComboBoxes[static_cast<std::size_t> (channel)] = makeComboBox (noChoicesText, "CH" + juce::String (channel + 1) + " mode");

    midiPortLabel = makeLabel ("ORVEN4 MIDI PORT");
    midiPortCombo = makeComboBox (noPortsText, "ORVEN4 MIDI port");
    submitButton = makeButton ("SUBMIT", juce::Button::ConnectedOnLeft);
    submitButton->setColour (juce::TextButton::buttonColourId, submitColour);
    submitButton->setColour (juce::TextButton::textColourOffId, submitTextColour);
    submitButton->setColour (juce::TextButton::textColourOnId, submitTextColour);
    quitButton = makeButton ("QUIT", juce::Button::ConnectedOnRight);

    for (int id = 1; id <= static_cast<int> (presetNames.size()); ++id)
        presetCombo->addItem (presetNames[static_cast<std::size_t> (id - 1)], id);

    // Asynchronous, like the preset below: the port branch of comboBoxChanged confirms SUBMIT later.
    fillPortCombo (makePortList (namesOf (midiOutputs.availableDevices())), juce::sendNotificationAsync);

    // The list a user opens is the list as it is now; one that changed while open is shown anew once
    // it has closed, never under the pointer.
    if (auto* portBox = dynamic_cast<AccessibleComboBox*> (midiPortCombo.get()))
    {
        portBox->onPopupOpening = [this]
        { listPorts(); };
        portBox->onPopupClosed = [this] (int pickedId)
        {
            // A click in the list is the user's choice, even of the port the box already showed.
            if (pickedId > 0)
            {
                usersPortChoice = midiPortCombo->getItemText (midiPortCombo->indexOfItemId (pickedId));
                portIdShownByRule = pickedId;
            }

            if (portListStale)
                devicesMayHaveChanged();
        };
    }

    deviceListConnection = midiOutputs.watchDevices ([this]
                                                     { devicesMayHaveChanged(); });

    for (auto& combo : channelComboBoxes)
        channelCombos.add (combo.get());

    for (auto* combo : channelCombos)
    {
        combo->addItem ("PHONO", itemIdFor (ChannelMode::phono));
        combo->addItem ("CD/LINE", itemIdFor (ChannelMode::cdLine));
    }

    // The channels get their modes when this notification arrives from the message loop.
    presetCombo->setSelectedId (1, juce::sendNotificationAsync);

    setSize (panelWidth, panelHeight);
}

MainComponent::~MainComponent()
{
    deviceListConnection.reset();

    // Deleted in creation order, which member destruction alone would reverse.
    presetLabel.reset();
    presetCombo.reset();
    channelSettingLabel.reset();

    for (auto& label : channelLabels)
        label.reset();

    for (auto& combo : channelComboBoxes)
        combo.reset();

    midiPortLabel.reset();
    midiPortCombo.reset();
    submitButton.reset();
    quitButton.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);
}

void MainComponent::paintOverChildren (juce::Graphics& g)
{
    focusMark.paint (g);
}

void MainComponent::resized()
{
    // Fixed places: the window cannot be resized, and the panel's size changes nothing.
    presetLabel->setBounds (presetLabelBounds);
    presetCombo->setBounds (presetComboBounds);
    channelSettingLabel->setBounds (channelSettingLabelBounds);

    for (int channel = 0; channel < channelCount; ++channel)
        channelLabels[static_cast<std::size_t> (channel)]->setBounds (channelLabelBounds (channel));

    for (int channel = 0; channel < channelCount; ++channel)
        channelComboBoxes[static_cast<std::size_t> (channel)]->setBounds (channelComboBounds (channel));

    midiPortLabel->setBounds (midiPortLabelBounds);
    midiPortCombo->setBounds (midiPortComboBounds);
    submitButton->setBounds (submitButtonBounds);
    quitButton->setBounds (quitButtonBounds);
}

void MainComponent::comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged)
{
    if (comboBoxThatHasChanged == presetCombo.get())
    {
        applySelectedPreset();
    }
    else if (channelCombos.contains (comboBoxThatHasChanged))
    {
        presetCombo->setText (customPresetText, juce::dontSendNotification);
    }
    else if (comboBoxThatHasChanged == midiPortCombo.get())
    {
        notePortPick();
        updateSubmitButton();
    }
}

void MainComponent::buttonClicked (juce::Button* buttonThatWasClicked)
{
    if (buttonThatWasClicked == submitButton.get())
        submitChannelModes();
    else if (buttonThatWasClicked == quitButton.get())
        juce::JUCEApplication::quit();
}

void MainComponent::applySelectedPreset()
{
    // Read now, not when the choice was made: the notification arrives later.
    const auto row = presetRowFor (presetCombo->getSelectedId());

    if (! row)
        return;

    // Without notification, so applying a preset does not turn it into "CUSTOM".
    for (int channel = 0; channel < channelCount; ++channel)
        channelCombos[channel]->setSelectedId (itemIdFor (static_cast<ChannelMode> ((*row)[static_cast<std::size_t> (channel)])),
                                               juce::dontSendNotification);
}

void MainComponent::updateSubmitButton()
{
    submitButton->setEnabled (midiPortCombo->getSelectedId() > 0);
}

void MainComponent::devicesMayHaveChanged()
{
    if (midiPortCombo->isPopupActive())
        portListStale = true;
    else
        listPorts();
}

void MainComponent::listPorts()
{
    portListStale = false;
    const auto followed = followDevices (namesOf (midiOutputs.availableDevices()), usersPortChoice);
    usersPortChoice = followed.usersChoice;
    showPorts (followed.list);
}

void MainComponent::showPorts (const PortList& ports)
{
    std::vector<PortItem> shownItems;

    for (int index = 0; index < midiPortCombo->getNumItems(); ++index)
        shownItems.push_back ({ midiPortCombo->getItemText (index), midiPortCombo->getItemId (index) });

    // Most refreshes find nothing new; the box is left alone then, and a screen reader hears nothing.
    if (shownItems == ports.items && midiPortCombo->getSelectedId() == ports.chosenId)
        return;

    midiPortCombo->clear (juce::dontSendNotification);
    fillPortCombo (ports, juce::dontSendNotification);

    if (auto* handler = midiPortCombo->getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

void MainComponent::fillPortCombo (const PortList& ports, juce::NotificationType notification)
{
    for (const auto& port : ports.items)
        midiPortCombo->addItem (port.name, port.id);

    if (ports.chosenId > 0)
        midiPortCombo->setSelectedId (ports.chosenId, notification);

    portIdShownByRule = ports.chosenId;
    updateSubmitButton();
}

void MainComponent::notePortPick()
{
    // Only a port other than the one the rule showed is the user's own choice.
    if (midiPortCombo->getSelectedId() != portIdShownByRule)
    {
        usersPortChoice = midiPortCombo->getText();
        portIdShownByRule = midiPortCombo->getSelectedId();
    }
}

std::optional<MainComponent::ChannelModes> MainComponent::selectedChannelModes() const
{
    ChannelModes modes {};

    for (int channel = 0; channel < channelCount; ++channel)
    {
        const auto mode = channelModeForItemId (channelCombos[channel]->getSelectedId());

        if (! mode)
            return std::nullopt;

        modes[static_cast<std::size_t> (channel)] = *mode;
    }

    return modes;
}

std::optional<juce::MidiDeviceInfo> MainComponent::findChosenPort()
{
    // A fresh listing: the port may have been unplugged or moved since the panel was built.
    const auto devices = midiOutputs.availableDevices();

    if (const auto position = findDeviceNamed (namesOf (devices), midiPortCombo->getText()))
        return devices[*position];

    return std::nullopt;
}

bool MainComponent::sendChannelModes (OpenMidiOutput& output, const ChannelModes& modes)
{
    for (int channel = 0; channel < channelCount; ++channel)
    {
        // After a refusal the mixer holds a partial set whatever follows: stop and say so at once.
        if (! output.sendMessageNow (makeChannelModeMessage (channel, modes[static_cast<std::size_t> (channel)])))
            return false;

        // The mixer needs time to take each setting; the last pause also keeps the port open until
        // the final message has surely left.
        juce::Thread::sleep (100);
    }

    return true;
}

bool MainComponent::stillReaches (OpenMidiOutput& output, const juce::MidiDeviceInfo& port)
{
    // Messages to an unplugged mixer are dropped without an error, so only asking shows it. A mixer
    // that went away after the last message also gets "Error": better than a false "Succeed".
    const auto now = findChosenPort();
    return now && now->identifier == port.identifier && output.isStillConnected();
}

void MainComponent::submitChannelModes()
{
    // A channel without a selection has no mode, and its byte would not be MIDI data at all: then
    // nothing goes out, rather than a corrupt or partial set.
    const auto modes = selectedChannelModes();
    const auto port = modes ? findChosenPort() : std::nullopt;
    auto output = port ? midiOutputs.open (*port) : nullptr;

    if (output == nullptr)
    {
        showOutcome (juce::MessageBoxIconType::WarningIcon, "Error", openFailureMessage);
        return;
    }

    const bool sent = sendChannelModes (*output, *modes) && stillReaches (*output, *port);
    output.reset();

    if (sent)
        showOutcome (juce::MessageBoxIconType::NoIcon, "Succeed", "Submission completed.");
    else
        showOutcome (juce::MessageBoxIconType::WarningIcon, "Error", sendFailureMessage);
}

void MainComponent::showOutcome (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (icon, title, message);

    // Back to SUBMIT, where the user left it. JUCE would hand the window's focus to its first widget
    // instead whenever X reports the window's loss of focus after the box has taken it. A panel that
    // is not on screen has no focus to give.
    if (submitButton->isShowing())
        submitButton->grabKeyboardFocus();
}

} // namespace Chanmode

/*
 * Reaches the system's MIDI outputs through JUCE: a caller lists the devices, opens one by its
 * identifier and owns the port it gets, which closes when destroyed.
 */
#include "panel/MidiOutputs.h"

namespace Chanmode
{
namespace
{

class JuceOpenMidiOutput final : public OpenMidiOutput
{
public:
    explicit JuceOpenMidiOutput (std::unique_ptr<juce::MidiOutput> outputToUse)
        : output (std::move (outputToUse))
    {
    }

    bool sendMessageNow (const juce::MidiMessage& message) override
    {
        return output->sendMessageNow (message);
    }

    bool isStillConnected() override
    {
        return output->isStillConnected();
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceMidiOutputs final : public MidiOutputs
{
public:
    juce::Array<juce::MidiDeviceInfo> availableDevices() override
    {
        return juce::MidiOutput::getAvailableDevices();
    }

    std::unique_ptr<OpenMidiOutput> open (const juce::MidiDeviceInfo& device) override
    {
        // A port is wrapped only if it opened, so the wrapper's output is never null and its
        // methods need no check.
        if (auto output = juce::MidiOutput::openDevice (device.identifier))
            return std::make_unique<JuceOpenMidiOutput> (std::move (output));

        return nullptr;
    }

    juce::MidiDeviceListConnection watchDevices (std::function<void()> devicesChanged) override
    {
        return juce::MidiDeviceListConnection::make (std::move (devicesChanged));
    }
};

} // namespace

MidiOutputs& systemMidiOutputs()
{
    // Stateless, so one shared instance serves every panel.
    static JuceMidiOutputs outputs;
    return outputs;
}

// Keeps the order and any duplicates, so name i belongs to device i and a position found among the
// names can index the devices.
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.name);

    return names;
}

} // namespace Chanmode

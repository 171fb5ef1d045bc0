#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace Chanmode
{

// An output port while it is open; destroying it closes the port.
class OpenMidiOutput
{
public:
    virtual ~OpenMidiOutput() = default;

    // Returns once the system has taken the whole message: true, or false when it refused it or
    // did not finish with it within about a second.
    virtual bool sendMessageNow (const juce::MidiMessage& message) = 0;

    // False once the system no longer delivers to the device that was opened (unplugged, or the
    // connection to it taken away): sending to such a port may still look like success.
    virtual bool isStillConnected() = 0;
};

// The panel's only way to the computer's MIDI outputs, so tests can put their own devices behind it.
class MidiOutputs
{
public:
    virtual ~MidiOutputs() = default;

    // The output devices as the system enumerates them now, in its order.
    virtual juce::Array<juce::MidiDeviceInfo> availableDevices() = 0;

    // Opens a device of a listing; nullptr when it cannot be opened.
    virtual std::unique_ptr<OpenMidiOutput> open (const juce::MidiDeviceInfo& device) = 0;

    // Calls devicesChanged on the message thread whenever the system says its devices changed, until
    // the connection is dropped. Not every driver says so.
    virtual juce::MidiDeviceListConnection watchDevices (std::function<void()> devicesChanged) = 0;
};

// The outputs of this computer, through juce::MidiOutput.
MidiOutputs& systemMidiOutputs();

juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices);

} // namespace Chanmode

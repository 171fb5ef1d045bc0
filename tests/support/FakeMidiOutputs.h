#pragma once

#include "panel/MidiOutputs.h"

#include <cstdint>
#include <vector>

namespace Chanmode::testing
{

// Devices a test can unplug, move or refuse while a panel uses them; records every call in order.
class FakeMidiOutputs final : public MidiOutputs
{
public:
    enum class Call
    {
        list,
        open,
        send,
        close
    };

    struct Event
    {
        Call call;
        juce::String identifier; // of the opened device, for open, send and close
        std::vector<std::uint8_t> bytes;
        double milliseconds;
        bool onMessageThread;
    };

    juce::StringArray deviceNames;
    juce::StringArray refusedNames;
    std::vector<Event> events;

    juce::Array<juce::MidiDeviceInfo> availableDevices() override;
    std::unique_ptr<OpenMidiOutput> open (const juce::MidiDeviceInfo& device) override;
    juce::MidiDeviceListConnection watchDevices (std::function<void()> devicesChanged) override;

    // What the system would do when devices come or go: calls whoever watches.
    void announceChange() const;
    std::function<void()> watcher;

    std::vector<Event> eventsOf (Call call) const;
    void record (Call call, const juce::String& identifier, std::vector<std::uint8_t> bytes = {});
};

// Identifiers carry the position, so a test sees which of two equal names was opened.
juce::String identifierFor (int position, const juce::String& name);

} // namespace Chanmode::testing

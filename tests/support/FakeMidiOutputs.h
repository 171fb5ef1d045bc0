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
        bool accepted = true; // for send: whether the device took the message
    };

    juce::StringArray deviceNames;
    juce::StringArray refusedNames;

    // Faults of an open device, counted in messages (from 1; 0 is none): the Nth and every later
    // send is refused; after the Nth message the device is unplugged (gone from the listing and no
    // longer connected); after the Nth message its connection is taken away while it stays listed.
    int refuseSendsFrom = 0;
    int unplugAfterSends = 0;
    int disconnectAfterSends = 0;
    std::vector<Event> events;

    juce::Array<juce::MidiDeviceInfo> availableDevices() override;
    std::unique_ptr<OpenMidiOutput> open (const juce::MidiDeviceInfo& device) override;
    juce::MidiDeviceListConnection watchDevices (std::function<void()> devicesChanged) override;

    // What the system would do when devices come or go: calls whoever watches.
    void announceChange() const;
    std::function<void()> watcher;

    std::vector<Event> eventsOf (Call call) const;
    void record (Call call, const juce::String& identifier, std::vector<std::uint8_t> bytes = {}, bool accepted = true);
};

// Identifiers carry the position, so a test sees which of two equal names was opened.
juce::String identifierFor (int position, const juce::String& name);

} // namespace Chanmode::testing

/*
 * Stands in for the system's MIDI devices and logs what is done with them. An opened device keeps
 * a reference to the FakeMidiOutputs that made it, reads its fault settings at each send and
 * reports back through record, so that object must outlive the devices it opened. Listing,
 * opening, sending and closing thus share one log in the order they happened.
 */
#include "tests/support/FakeMidiOutputs.h"

namespace Chanmode::testing
{
namespace
{

class FakeOpenMidiOutput final : public OpenMidiOutput
{
public:
    FakeOpenMidiOutput (FakeMidiOutputs& ownerToUse, juce::MidiDeviceInfo deviceToUse)
        : owner (ownerToUse)
        , device (std::move (deviceToUse))
    {
    }

    ~FakeOpenMidiOutput() override
    {
        // Closing has no call of its own: destroying the device is what logs it.
        owner.record (FakeMidiOutputs::Call::close, device.identifier);
    }

    bool sendMessageNow (const juce::MidiMessage& message) override
    {
        ++sends;
        const auto* data = message.getRawData();
        // With refuseSendsFrom at 3, sends 1 and 2 are accepted and the third and later ones
        // refused. Refused sends are counted and logged too.
        const bool accepted = owner.refuseSendsFrom == 0 || sends < owner.refuseSendsFrom;
        owner.record (FakeMidiOutputs::Call::send, device.identifier, { data, data + message.getRawDataSize() }, accepted);

        // The count is at least 1 here, so a setting of 0 never matches.
        if (sends == owner.unplugAfterSends)
        {
            // This removes all entries with that name, and later devices move up, which changes
            // the position in their identifiers.
            owner.deviceNames.removeString (device.name);
            connected = false;
        }

        if (sends == owner.disconnectAfterSends)
            connected = false;

        // A device that is not connected takes messages and delivers none, as the sequencer does.
        return accepted;
    }

    bool isStillConnected() override
    {
        return connected;
    }

private:
    FakeMidiOutputs& owner;
    juce::MidiDeviceInfo device;
    // Counted per opened device, so reopening starts the faults afresh.
    int sends = 0;
    bool connected = true;
};

} // namespace

juce::String identifierFor (int position, const juce::String& name)
{
    return juce::String (position) + ":" + name;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiOutputs::availableDevices()
{
    record (Call::list, {});
    juce::Array<juce::MidiDeviceInfo> devices;

    for (int position = 0; position < deviceNames.size(); ++position)
        devices.add ({ deviceNames[position], identifierFor (position, deviceNames[position]) });

    return devices;
}

std::unique_ptr<OpenMidiOutput> FakeMidiOutputs::open (const juce::MidiDeviceInfo& device)
{
    // Logged before the refusal check, so a refused open leaves an open event with no close to
    // match.
    record (Call::open, device.identifier);

    if (refusedNames.contains (device.name))
        return nullptr;

    return std::make_unique<FakeOpenMidiOutput> (*this, device);
}

juce::MidiDeviceListConnection FakeMidiOutputs::watchDevices (std::function<void()> devicesChanged)
{
    // The watching panel is destroyed before these fakes, so it is never called after it has gone.
    watcher = std::move (devicesChanged);
    return {};
}

void FakeMidiOutputs::announceChange() const
{
    if (watcher != nullptr)
        watcher();
}

std::vector<FakeMidiOutputs::Event> FakeMidiOutputs::eventsOf (Call call) const
{
    std::vector<Event> matching;

    for (const auto& event : events)
        if (event.call == call)
            matching.push_back (event);

    return matching;
}

void FakeMidiOutputs::record (Call call, const juce::String& identifier, std::vector<std::uint8_t> bytes, bool accepted)
{
    events.push_back ({ call, identifier, std::move (bytes), juce::Time::getMillisecondCounterHiRes(),
                        juce::MessageManager::getInstance()->isThisTheMessageThread(), accepted });
}

} // namespace Chanmode::testing

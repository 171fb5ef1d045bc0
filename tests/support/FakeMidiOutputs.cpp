#include "tests/support/FakeMidiOutputs.h"

namespace Chanmode::testing
{
namespace
{

class FakeOpenMidiOutput final : public OpenMidiOutput
{
public:
    FakeOpenMidiOutput (FakeMidiOutputs& ownerToUse, juce::String identifierToUse)
        : owner (ownerToUse)
        , identifier (std::move (identifierToUse))
    {
    }

    ~FakeOpenMidiOutput() override
    {
        owner.record (FakeMidiOutputs::Call::close, identifier);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        owner.record (FakeMidiOutputs::Call::send, identifier, { data, data + message.getRawDataSize() });
    }

private:
    FakeMidiOutputs& owner;
    juce::String identifier;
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
    record (Call::open, device.identifier);

    if (refusedNames.contains (device.name))
        return nullptr;

    return std::make_unique<FakeOpenMidiOutput> (*this, device.identifier);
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

void FakeMidiOutputs::record (Call call, const juce::String& identifier, std::vector<std::uint8_t> bytes)
{
    events.push_back ({ call, identifier, std::move (bytes), juce::Time::getMillisecondCounterHiRes(),
                        juce::MessageManager::getInstance()->isThisTheMessageThread() });
}

} // namespace Chanmode::testing

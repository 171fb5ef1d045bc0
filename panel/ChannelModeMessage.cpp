#include "panel/ChannelModeMessage.h"

#include <array>
#include <cstdint>

namespace Chanmode
{

juce::MidiMessage makeChannelModeMessage (int channel, ChannelMode mode)
{
    // Anything outside 0..3 would be a data byte the mixer does not know, or not a data byte at all.
    jassert (channel >= 0 && channel < channelCount);

    const std::array<std::uint8_t, 7> data { 0x42, 0x40, 0x79, 0x7f, 0x5a,
                                             static_cast<std::uint8_t> (channel & 0x7f),
                                             static_cast<std::uint8_t> (mode) };

    // The library frames the data with F0 ... F7.
    return juce::MidiMessage::createSysExMessage (data.data(), static_cast<int> (data.size()));
}

} // namespace Chanmode

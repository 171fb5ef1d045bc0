#pragma once

#include "panel/ChannelMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Chanmode
{

// The System Exclusive message that sets one mixer channel (0 = CH1 ... 3 = CH4) to a mode:
// F0 42 40 79 7F 5A channel mode F7.
juce::MidiMessage makeChannelModeMessage (int channel, ChannelMode mode);

} // namespace Chanmode

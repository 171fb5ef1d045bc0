/*
 * Checks the bytes of the message built for a channel and a mode, and the mapping between combo
 * box item ids and modes. The expected bytes are written out in full for each case, so an error in
 * the builder cannot hide in a shared helper.
 */
#include "panel/ChannelModeMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Chanmode
{
namespace
{

// Widened to int so that GoogleTest prints numbers on a failure. The two pointers select the
// vector's range constructor, giving one element per raw byte.
std::vector<int> bytesOf (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return { data, data + message.getRawDataSize() };
}

struct MessageCase
{
    int channel;
    ChannelMode mode;
    std::vector<int> bytes;
};

class ChannelModeMessageBytes : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P (ChannelModeMessageBytes, AreTheNineBytesTheMixerExpects)
{
    const auto& c = GetParam();
    const auto message = makeChannelModeMessage (c.channel, c.mode);

    // True when the message starts with 0xf0.
    EXPECT_TRUE (message.isSysEx());
    EXPECT_EQ (bytesOf (message), c.bytes);
}

INSTANTIATE_TEST_SUITE_P (EveryChannelAndMode, ChannelModeMessageBytes,
                          ::testing::Values (
                              MessageCase { 0, ChannelMode::phono, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x00, 0x00, 0xf7 } },
                              MessageCase { 1, ChannelMode::phono, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x01, 0x00, 0xf7 } },
                              MessageCase { 2, ChannelMode::phono, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x02, 0x00, 0xf7 } },
                              MessageCase { 3, ChannelMode::phono, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x03, 0x00, 0xf7 } },
                              MessageCase { 0, ChannelMode::cdLine, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x00, 0x01, 0xf7 } },
                              MessageCase { 3, ChannelMode::cdLine, { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, 0x03, 0x01, 0xf7 } }));

TEST (ChannelModeItemIds, MapOnlyTheTwoChannelItemsToModes)
{
    // Goes through itemIdFor and back, so the test holds for whichever ids the two modes use, as
    // long as they differ from the rejected ones below.
    EXPECT_EQ (channelModeForItemId (itemIdFor (ChannelMode::phono)), ChannelMode::phono);
    EXPECT_EQ (channelModeForItemId (itemIdFor (ChannelMode::cdLine)), ChannelMode::cdLine);

    // 0 is an empty selection; it must never become a mode (it would go out as 0xFF, a System Reset).
    for (const auto id : { 0, -1, 3, 0x80 })
        EXPECT_FALSE (channelModeForItemId (id).has_value()) << "item id " << id;
}

} // namespace
} // namespace Chanmode

#pragma once

#include <optional>

namespace Chanmode
{

// The input mode of one mixer channel, as its wire value.
enum class ChannelMode : int
{
    phono = 0,
    cdLine = 1
};

constexpr int channelCount = 4;

// Channel combo boxes use the wire value + 1 as item id, because id 0 means "nothing selected".
constexpr int itemIdFor (ChannelMode mode) noexcept
{
    return static_cast<int> (mode) + 1;
}

// The mode a channel combo box's selected id stands for; none for 0 (no selection) or any other id.
constexpr std::optional<ChannelMode> channelModeForItemId (int itemId) noexcept
{
    switch (itemId)
    {
        case 1:
            return ChannelMode::phono;
        case 2:
            return ChannelMode::cdLine;
        default:
            return std::nullopt;
    }
}

} // namespace Chanmode

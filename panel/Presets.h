#pragma once

#include "panel/ChannelMode.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Chanmode
{

using PresetRow = std::array<std::int32_t, channelCount>;

// One row per preset (row r is preset item id r + 1), one wire value per channel, CH1 first.
inline constexpr std::array<PresetRow, 2> presetChannelModes { {
    { 0, 0, 0, 0 },
    { 1, 1, 1, 1 },
} };

// Preset item texts, in item id order.
inline constexpr std::array<const char*, 2> presetNames { "ZUVAZIV SCRATCH VINYL MODE",
                                                          "ZUVAZIV SCRATCH CD MODE" };

// Shown after a channel is changed by hand; deliberately not one of the preset items.
inline constexpr const char* customPresetText = "CUSTOM";

// The channel modes of a preset item id; none for ids that name no preset (0 while "CUSTOM" shows).
std::optional<PresetRow> presetRowFor (int presetId);

} // namespace Chanmode

/*
 * Checks a one-based preset id against the table before reading its row.
 */
#include "panel/Presets.h"

namespace Chanmode
{

std::optional<PresetRow> presetRowFor (int presetId)
{
    // With two rows, ids 0 and 3 both give none.
    if (presetId < 1 || presetId > static_cast<int> (presetChannelModes.size()))
        return std::nullopt;

    return presetChannelModes[static_cast<std::size_t> (presetId - 1)];
}

} // namespace Chanmode

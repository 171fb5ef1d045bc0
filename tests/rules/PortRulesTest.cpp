/*
 * Checks the rules that turn raw MIDI device names into the panel's port list, and the lookup of a
 * device by its name. A table pairs device lists with the ports and the chosen id expected from
 * makePortList, and one parameterised test runs through it. Ids are one-based positions in the
 * device list, with 0 for no choice, while findDeviceNamed answers with zero-based positions.
 */
#include "panel/PortRules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Chanmode
{
namespace
{

using Items = std::vector<std::pair<std::string, int>>;

struct PortCase
{
    const char* what;
    std::vector<const char*> devices;
    Items listed;
    int chosenId;
};

// Copies names and ids into standard types, so that one comparison covers text, id, order and
// count, and a failure prints the values.
Items itemsOf (const PortList& list)
{
    Items items;

    for (const auto& item : list.items)
        items.emplace_back (item.name.toStdString(), item.id);

    return items;
}

// A hidden device still uses up its id: with the synth at position 1, Loopback at position 2 keeps
// id 3 although it is listed second. The choice goes first to a listed name with ORVEN4 that ends
// in 1, then to one with ORVEN8 that ends in 1, then to the first listed port.
const std::vector<PortCase> portCases {
    { "no devices", {}, {}, 0 },
    { "only the built-in synth", { "Microsoft GS Wavetable SW Synth" }, {}, 0 },
    { "synth between two ports: ids keep their positions, the first is the fallback",
      { "USB MIDI", "Microsoft GS Wavetable SW Synth", "Loopback" },
      { { "USB MIDI", 1 }, { "Loopback", 3 } },
      1 },
    { "a synth name off by one character or in another case is an ordinary port",
      { "Microsoft GS Wavetable SW Synth ", "microsoft GS Wavetable SW Synth", "Microsoft GS Wavetable SW Synt" },
      { { "Microsoft GS Wavetable SW Synth ", 1 }, { "microsoft GS Wavetable SW Synth", 2 }, { "Microsoft GS Wavetable SW Synt", 3 } },
      1 },
    { "mixer ports not ending in 1 are hidden, the one ending in 1 is chosen",
      { "ORVEN4 MIDI 2", "ORVEN4 MIDI 1", "ORVEN4 MIDI 10", "ORVEN4 MIDI 1 " },
      { { "ORVEN4 MIDI 1", 2 } },
      2 },
    { "anything beginning with ORVEN needs the final 1 to be listed",
      { "ORVEN", "ORVENX", "ORVEN81", "ORVENI" },
      { { "ORVEN81", 3 } },
      3 },
    { "ORVEN4 inside a name is listed whatever its end, chosen only when it ends in 1",
      { "Port ORVEN4 A", "Port ORVEN4 1" },
      { { "Port ORVEN4 A", 1 }, { "Port ORVEN4 1", 2 } },
      2 },
    { "lower-case orven is an ordinary port and never chosen by model",
      { "orven4 midi 2", "orven4 midi 1", "USB MIDI" },
      { { "orven4 midi 2", 1 }, { "orven4 midi 1", 2 }, { "USB MIDI", 3 } },
      1 },
    { "ORVEN4 beats an earlier ORVEN8",
      { "USB MIDI", "ORVEN8 MIDI 1", "ORVEN4 MIDI 1" },
      { { "USB MIDI", 1 }, { "ORVEN8 MIDI 1", 2 }, { "ORVEN4 MIDI 1", 3 } },
      3 },
    { "ORVEN8 beats the fallback",
      { "USB MIDI", "ORVEN8 MIDI 2", "ORVEN8 MIDI 1" },
      { { "USB MIDI", 1 }, { "ORVEN8 MIDI 1", 3 } },
      3 },
    { "of two ORVEN4 ports ending in 1 the earlier wins",
      { "ORVEN4 B 1", "ORVEN4 A 1" },
      { { "ORVEN4 B 1", 1 }, { "ORVEN4 A 1", 2 } },
      1 },
    { "the fallback is the first listed port, not position 0",
      { "ORVEN4 MIDI 2", "USB MIDI" },
      { { "USB MIDI", 2 } },
      2 },
    { "unnamed devices are never listed or chosen",
      { "", "USB MIDI", "" },
      { { "USB MIDI", 2 } },
      2 },
    { "nothing offerable leaves nothing chosen",
      { "", "Microsoft GS Wavetable SW Synth", "ORVEN4 MIDI 2" },
      {},
      0 },
};

class PortListRules : public ::testing::TestWithParam<PortCase>
{
};

TEST_P (PortListRules, ListAndChooseAsTheMixerNeeds)
{
    const auto& c = GetParam();
    juce::StringArray names;

    for (const auto* name : c.devices)
        names.add (juce::String::fromUTF8 (name));

    const auto list = makePortList (names);

    // Neither check stops the test, so a wrong list does not hide a wrong choice.
    EXPECT_EQ (itemsOf (list), c.listed) << c.what;
    EXPECT_EQ (list.chosenId, c.chosenId) << c.what;
}

INSTANTIATE_TEST_SUITE_P (DeviceLists, PortListRules, ::testing::ValuesIn (portCases));

TEST (FindDeviceNamed, MatchesTheWholeNameExactlyAndTakesTheFirst)
{
    // Equal names sit at positions 1 and 2, so expecting 1 below fixes the earlier one as the
    // answer.
    const juce::StringArray names { "USB MIDI", "ORVEN4 MIDI 1", "ORVEN4 MIDI 1", "ORVEN4 MIDI 11" };

    EXPECT_EQ (findDeviceNamed (names, "ORVEN4 MIDI 1"), 1);
    // Position 0 is a real match, which is why absence is an empty optional and not a zero.
    EXPECT_EQ (findDeviceNamed (names, "USB MIDI"), 0);

    for (const auto* absent : { "orven4 midi 1", "ORVEN4 MIDI", "ORVEN4 MIDI 1 ", "" })
        EXPECT_FALSE (findDeviceNamed (names, absent).has_value()) << '"' << absent << '"';

    EXPECT_FALSE (findDeviceNamed ({}, "USB MIDI").has_value());
}

} // namespace
} // namespace Chanmode

/*
 * Checks how the chosen port follows changes in the device list. Each case starts from one list,
 * may add a port picked by the user, then feeds further lists to followDevices one after another,
 * handing the user's choice from each result to the next call. After the last list it compares the
 * shown name, whether something is chosen and the items offered. A pick by the user wins while its
 * port is present; otherwise the automatic choice applies.
 */
#include "panel/PortRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Chanmode
{
namespace
{

using Devices = std::vector<const char*>;

struct FollowCase
{
    const char* what;
    Devices before;
    const char* usersPick;        // nullptr: the box shows the automatic choice
    // Needs at least one entry, because the test reads the last one with back(). An entry may
    // itself be empty, meaning no devices at all.
    std::vector<Devices> changes; // the device lists that follow, in order
    std::string shown;            // empty: nothing chosen
    bool submitEnabled;
};

juce::StringArray namesOf (const Devices& devices)
{
    juce::StringArray names;

    for (const auto* name : devices)
        names.add (name);

    return names;
}

// Turns the chosen id back into a name. If no item has that id, as when nothing is chosen, the
// result is empty, which is how the table writes that case.
std::string shownName (const PortList& list)
{
    for (const auto& item : list.items)
        if (item.id == list.chosenId)
            return item.name.toStdString();

    return {};
}

const std::vector<FollowCase> followCases {
    { "the mixer switched on after start appears and is chosen",
      {},
      nullptr,
      { { "ORVEN4 MIDI 1", "ORVEN4 MIDI 2" } },
      "ORVEN4 MIDI 1",
      true },
    { "the mixer switched on beside another port takes over the automatic choice",
      { "USB MIDI" },
      nullptr,
      { { "USB MIDI", "ORVEN4 MIDI 1" } },
      "ORVEN4 MIDI 1",
      true },
    { "the mixer unplugged leaves nothing chosen",
      { "ORVEN4 MIDI 1" },
      nullptr,
      { {} },
      "",
      false },
    { "the mixer unplugged beside another port falls back to it",
      { "USB MIDI", "ORVEN4 MIDI 1" },
      nullptr,
      { { "USB MIDI" } },
      "USB MIDI",
      true },
    { "the mixer moved to another socket is chosen at its new place",
      { "USB MIDI", "ORVEN4 MIDI 1" },
      nullptr,
      { { "USB MIDI" }, { "ORVEN4 MIDI 1", "USB MIDI" } },
      "ORVEN4 MIDI 1",
      true },
    { "an ORVEN8 shown by itself gives way to an ORVEN4 that arrives",
      { "ORVEN8 MIDI 1" },
      nullptr,
      { { "ORVEN8 MIDI 1", "ORVEN4 MIDI 1" } },
      "ORVEN4 MIDI 1",
      true },
    { "the user's own port stays chosen while ORVEN4 comes and goes",
      { "USB MIDI", "ORVEN4 MIDI 1" },
      "USB MIDI",
      { { "USB MIDI" }, { "ORVEN4 MIDI 1", "USB MIDI" } },
      "USB MIDI",
      true },
    { "the user's own port is kept by name when it moves",
      { "USB MIDI", "Loopback" },
      "Loopback",
      { { "Loopback", "ORVEN4 MIDI 1", "USB MIDI" } },
      "Loopback",
      true },
    { "of two ports with the user's name the first is shown, as a submission opens the first",
      { "USB MIDI", "Loopback" },
      "Loopback",
      { { "Loopback", "USB MIDI", "Loopback" } },
      "Loopback",
      true },
    { "the user's own port unplugged gives the automatic choice",
      { "USB MIDI", "ORVEN4 MIDI 1" },
      "USB MIDI",
      { { "ORVEN4 MIDI 1" } },
      "ORVEN4 MIDI 1",
      true },
    { "the user's own port is forgotten once gone: back again, the automatic choice stays",
      { "USB MIDI", "ORVEN4 MIDI 1" },
      "USB MIDI",
      { { "ORVEN4 MIDI 1" }, { "USB MIDI", "ORVEN4 MIDI 1" } },
      "ORVEN4 MIDI 1",
      true },
    { "the user's own port gone with nothing left disables SUBMIT",
      { "USB MIDI" },
      "USB MIDI",
      { { "Microsoft GS Wavetable SW Synth", "ORVEN4 MIDI 2" } },
      "",
      false },
    { "a renamed port is another port",
      { "USB MIDI", "Loopback" },
      "Loopback",
      { { "USB MIDI", "Loopback 2" } },
      "USB MIDI",
      true },
    { "the same list again changes nothing",
      { "USB MIDI", "ORVEN8 MIDI 1" },
      "USB MIDI",
      { { "USB MIDI", "ORVEN8 MIDI 1" } },
      "USB MIDI",
      true },
};

class PortFollowing : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P (PortFollowing, ShownPortAndSubmitAfterTheDevicesChange)
{
    const auto& c = GetParam();
    // The empty second argument means that the user has not picked a port yet.
    auto followed = followDevices (namesOf (c.before), {});

    if (c.usersPick != nullptr)
    {
        // Guards the table itself: a pick that is missing from the first list could not have been
        // made in the box.
        ASSERT_TRUE (namesOf (c.before).contains (c.usersPick)) << c.what;
        followed.usersChoice = c.usersPick;
    }

    // Passes on the choice from the previous result, not c.usersPick, so a forgotten pick stays
    // forgotten. With "USB MIDI" picked, a list without it clears the choice, and when it returns
    // in the next list "ORVEN4 MIDI 1" stays chosen.
    for (const auto& devices : c.changes)
        followed = followDevices (namesOf (devices), followed.usersChoice);

    EXPECT_EQ (shownName (followed.list), c.shown) << c.what;
    // A chosen id above 0 stands for an enabled SUBMIT.
    EXPECT_EQ (followed.list.chosenId > 0, c.submitEnabled) << c.what;
    // The items must depend on the latest list alone, whatever came before it and whoever made the
    // choice.
    EXPECT_EQ (followed.list.items, makePortList (namesOf (c.changes.back())).items) << c.what << ": the same filter and order";
}

INSTANTIATE_TEST_SUITE_P (DeviceChanges, PortFollowing, ::testing::ValuesIn (followCases));

} // namespace
} // namespace Chanmode

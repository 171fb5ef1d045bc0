#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

using PortChoice = PanelTest;

TEST_F (PortChoice, ListsPortsWithTheirPositionIdsAndChoosesTheMixer)
{
    makePanel ({ "ORVEN4 MIDI 2", "USB MIDI", "Microsoft GS Wavetable SW Synth", "ORVEN4 MIDI 1" });

    ASSERT_EQ (portCombo().getNumItems(), 2);
    EXPECT_EQ (portCombo().getItemText (0), "USB MIDI");
    EXPECT_EQ (portCombo().getItemId (0), 2);
    EXPECT_EQ (portCombo().getItemText (1), "ORVEN4 MIDI 1");
    EXPECT_EQ (portCombo().getItemId (1), 4);

    EXPECT_EQ (portCombo().getText(), "ORVEN4 MIDI 1");
    EXPECT_TRUE (submitButton().isEnabled());
}

TEST_F (PortChoice, WithNothingToOfferLeavesSubmitDisabledAndTheBoxEmpty)
{
    makePanel ({ "Microsoft GS Wavetable SW Synth" });

    EXPECT_EQ (portCombo().getNumItems(), 0);
    EXPECT_EQ (portCombo().getText(), "");
    EXPECT_EQ (portCombo().getSelectedId(), 0);
    EXPECT_FALSE (submitButton().isEnabled());

    // A disabled SUBMIT does nothing, not even list the devices again.
    const auto callsBefore = outputs.events.size();
    submitButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (outputs.events.size(), callsBefore);
}

TEST_F (PortChoice, ChoosingAnotherPortKeepsSubmitEnabled)
{
    makePanel ({ "USB MIDI", "ORVEN8 MIDI 1" });
    EXPECT_EQ (portCombo().getText(), "ORVEN8 MIDI 1");

    portCombo().setSelectedId (1, juce::sendNotificationAsync);
    pumpMessages();

    EXPECT_EQ (portCombo().getText(), "USB MIDI");
    EXPECT_TRUE (submitButton().isEnabled());
}

TEST_F (PortChoice, ReadsTheDeviceListOnceAtConstruction)
{
    makePanel ({ "USB MIDI" });
    outputs.deviceNames = { "ORVEN4 MIDI 1" };
    pumpMessages();

    EXPECT_EQ (outputs.eventsOf (FakeMidiOutputs::Call::list).size(), 1u);
    EXPECT_EQ (portCombo().getNumItems(), 1);
    EXPECT_EQ (portCombo().getText(), "USB MIDI");
}

} // namespace
} // namespace Chanmode::testing

/*
 * Checks which MIDI outputs the port box offers, which one it chooses and when SUBMIT is enabled.
 * The fake outputs supply the device names and record the calls made on them, so a test can change
 * the names, announce the change or not, run the message loop and then look at the box. Without an
 * announcement the panel must keep the list it read at construction.
 */
#include "tests/support/PanelDriver.h"

#include <tuple>
#include <vector>

namespace Chanmode::testing
{
namespace
{

using PortChoice = PanelTest;

TEST_F (PortChoice, ListsPortsWithTheirPositionIdsAndChoosesTheMixer)
{
    makePanel ({ "ORVEN4 MIDI 2", "USB MIDI", "Microsoft GS Wavetable SW Synth", "ORVEN4 MIDI 1" });

    // Ids are the device's position plus one, counted before filtering: "USB MIDI" at index 1 gets
    // id 2 and "ORVEN4 MIDI 1" at index 3 gets id 4. Id 0 stays free because JUCE uses it for no
    // selection.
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

    // Id 1 is "USB MIDI" at position 0. The notification is asynchronous, so the panel reacts
    // during pumpMessages.
    portCombo().setSelectedId (1, juce::sendNotificationAsync);
    pumpMessages();

    EXPECT_EQ (portCombo().getText(), "USB MIDI");
    EXPECT_TRUE (submitButton().isEnabled());
}

TEST_F (PortChoice, ReadsTheDeviceListOnceAtConstruction)
{
    makePanel ({ "USB MIDI" });
    // The names change here but announceChange is not called, so the box must not follow.
    outputs.deviceNames = { "ORVEN4 MIDI 1" };
    pumpMessages();

    EXPECT_EQ (outputs.eventsOf (FakeMidiOutputs::Call::list).size(), 1u);
    EXPECT_EQ (portCombo().getNumItems(), 1);
    EXPECT_EQ (portCombo().getText(), "USB MIDI");
}

TEST_F (PortChoice, NewsOfTheDevicesChangesOnlyThePortBoxAndTellsAScreenReaderItsValue)
{
    // (devices after the news, the port box shows, SUBMIT); the user set CH2 by hand before.
    const std::vector<std::tuple<juce::StringArray, juce::String, bool>> steps {
        { { "USB MIDI", "ORVEN4 MIDI 1" }, "ORVEN4 MIDI 1", true },
        { {}, "", false },
        { { "ORVEN8 MIDI 1" }, "ORVEN8 MIDI 1", true },
    };

    makePanel ({});
    // Accessibility handlers exist just for components inside a native window; without this,
    // getAccessibilityHandler below would give null.
    panel->addToDesktop (0);
    // Puts the preset box on CUSTOM, so that news which wrongly applied a preset again would show.
    channelCombo (1).setSelectedItemIndex (1, juce::sendNotificationAsync);
    pumpMessages();
    const auto channels = channelTexts();
    const auto preset = presetCombo().getText();
    ASSERT_EQ (preset, "CUSTOM");

    for (const auto& [devices, shown, submit] : steps)
    {
        SCOPED_TRACE (devices.joinIntoString (", "));
        outputs.deviceNames = devices;
        outputs.announceChange();
        pumpMessages();

        EXPECT_EQ (portCombo().getText(), shown);
        EXPECT_EQ (submitButton().isEnabled(), submit);
        // With nothing chosen the box's text is empty, yet its accessible value is the no-choices
        // text.
        EXPECT_EQ (portCombo().getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
                   shown.isEmpty() ? "(No MIDI output devices)" : shown);
        EXPECT_EQ (channelTexts(), channels);
        EXPECT_EQ (presetCombo().getText(), preset);
    }
}

} // namespace
} // namespace Chanmode::testing

/*
 * Presses SUBMIT and checks the whole exchange: the calls on the fake MIDI outputs, their order
 * and timing, the bytes sent and the message box shown at the end. The tests compare a snapshot
 * from panelState before and after to show that a submission changes nothing on screen. Faults are
 * set on the fake before submit(), which returns the boxes that appeared. A submission lists the
 * devices, opens the port, sends one message per channel, lists again and closes, and a failure
 * cuts this sequence short. The tests are skipped where there is no display.
 */
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

using Call = FakeMidiOutputs::Call;
using Bytes = std::vector<std::uint8_t>;

const juce::String openFailureText { "Failed to open the MIDI port.\nPlease make sure ORVEN4 is connected to your computer." };
const juce::String sendFailureText { "Failed to send to the MIDI port.\nPlease make sure ORVEN4 is connected to your computer." };

// Channels count from 0, so CH3 set to CD/LINE is messageFor (2, 1), ending in 0x02, 0x01, 0xf7.
// The first and last bytes are the MIDI start and end marks of a system exclusive message.
Bytes messageFor (std::uint8_t channel, std::uint8_t mode)
{
    return { 0xf0, 0x42, 0x40, 0x79, 0x7f, 0x5a, channel, mode, 0xf7 };
}

// Everything a user can see in the panel, to show that a submission leaves it as it was.
juce::StringArray panelState (const juce::Component& panel)
{
    juce::StringArray state;

    for (auto* child : panel.getChildren())
    {
        // A combo box becomes text, id and item count, such as "ORVEN4 MIDI 1#2/2". Labels and
        // buttons add just their enabled state, which is enough to notice a SUBMIT left disabled.
        if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
            state.add (combo->getText() + "#" + juce::String (combo->getSelectedId()) + "/" + juce::String (combo->getNumItems()));
        else
            state.add (juce::String (child->isEnabled() ? "enabled" : "disabled"));
    }

    return state;
}

class Submission : public PanelTest
{
protected:
    // A skip in SetUp keeps the test body from running, and the parameterised suites below inherit
    // it.
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "message boxes need an X display";
    }

    // For submissions that fail before a port is open. Whether an open was tried is left to the
    // caller, since a missing port gives no attempt and a refusing one gives one.
    void expectFailureBoxAndNothingSent (const std::vector<ShownAlert>& alerts)
    {
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alerts[0].title, "Error");
        EXPECT_EQ (alerts[0].text, openFailureText);
        EXPECT_EQ (alerts[0].buttons, 1);
        EXPECT_TRUE (outputs.eventsOf (Call::send).empty());
        EXPECT_TRUE (outputs.eventsOf (Call::close).empty());
    }
};

TEST_F (Submission, SendsTheFourMessagesPacedThenClosesThenReportsSuccess)
{
    makePanel ({ "USB MIDI", "ORVEN4 MIDI 1" });
    const auto before = panelState (*panel);
    // Drops what construction recorded, so the sequence compared below starts with SUBMIT.
    outputs.events.clear();

    const auto alerts = submit();

    const auto sends = outputs.eventsOf (Call::send);
    ASSERT_EQ (sends.size(), 4u);

    for (std::uint8_t channel = 0; channel < 4; ++channel)
    {
        EXPECT_EQ (sends[channel].bytes, messageFor (channel, 0x00)) << "channel " << int (channel);
        // The port is second in the device list, hence position 1.
        EXPECT_EQ (sends[channel].identifier, identifierFor (1, "ORVEN4 MIDI 1"));
    }

    std::vector<Call> calls;
    for (const auto& event : outputs.events)
    {
        calls.push_back (event.call);
        EXPECT_TRUE (event.onMessageThread);
    }
    // The second listing, after the last pause, shows that the port is still there.
    EXPECT_EQ (calls, (std::vector<Call> { Call::list, Call::open, Call::send, Call::send, Call::send, Call::send, Call::list, Call::close }));

    // A pause follows every message, the last one included, before the port closes.
    const auto close = outputs.eventsOf (Call::close).front();
    for (std::size_t i = 0; i < 4; ++i)
    {
        // For the first three messages the pause runs to the next send; for the fourth (i = 3) it
        // runs to the close.
        const auto next = i + 1 < 4 ? sends[i + 1].milliseconds : close.milliseconds;
        EXPECT_GE (next - sends[i].milliseconds, 100.0) << "pause after message " << i + 1;
    }

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (alerts[0].title, "Succeed");
    EXPECT_EQ (alerts[0].text, "Submission completed.");
    EXPECT_EQ (alerts[0].buttons, 1);
    // The count taken when the box appeared equals the final count, here 8: two listings, one
    // open, four sends and one close. An event after the box would make the final count larger.
    EXPECT_EQ (alerts[0].midiEventsBefore, outputs.events.size()) << "the box must come after the port is closed";

    EXPECT_EQ (panelState (*panel), before);
}

struct ModeCase
{
    const char* what;
    std::vector<std::pair<int, int>> choices; // (channel or -1 for the preset box, item id)
    // One byte per channel, CH1 first: item id 1 gives 0 and item id 2 gives 1.
    Bytes modeBytes;
};

class SubmittedModes : public Submission,
                       public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P (SubmittedModes, CarryEachChannelsChoiceInChannelOrder)
{
    makePanel ({ "ORVEN4 MIDI 1" });

    for (const auto& [channel, itemId] : GetParam().choices)
    {
        // The message loop runs after each choice, so a preset has set the channels before a later
        // choice changes one of them by hand.
        auto& box = channel < 0 ? presetCombo() : channelCombo (channel);
        box.setSelectedId (itemId, juce::sendNotificationAsync);
        pumpMessages();
    }

    submit();

    const auto sends = outputs.eventsOf (Call::send);
    ASSERT_EQ (sends.size(), 4u);

    for (std::uint8_t channel = 0; channel < 4; ++channel)
        EXPECT_EQ (sends[channel].bytes, messageFor (channel, GetParam().modeBytes[channel])) << GetParam().what;
}

// In the last case the preset gives 1, 1, 1, 1 and the choice of id 1 for CH1 turns that into 0,
// 1, 1, 1.
INSTANTIATE_TEST_SUITE_P (Choices, SubmittedModes,
                          ::testing::Values (
                              ModeCase { "vinyl preset", {}, { 0, 0, 0, 0 } },
                              ModeCase { "CD preset", { { -1, 2 } }, { 1, 1, 1, 1 } },
                              ModeCase { "CH3 by hand", { { 2, 2 } }, { 0, 0, 1, 0 } },
                              ModeCase { "CD preset, then CH1 by hand", { { -1, 2 }, { 0, 1 } }, { 0, 1, 1, 1 } }));

struct SendFaultCase
{
    const char* what;
    // Sends count from 1 and 0 switches a fault off. Each case uses one of the three.
    int refuseSendsFrom, unplugAfterSends, disconnectAfterSends;
    // Includes the refused message: when refusal starts at the third send, three are tried and two
    // accepted.
    std::size_t sendsTried;
    // False for refusals, as these end the submission before the second listing is reached.
    bool checkedAfterLastPause;
};

class SendFaults : public Submission,
                   public ::testing::WithParamInterface<SendFaultCase>
{
};

// Two kinds of failure meet here. A refused send stops the sequence at once, whereas a port that
// vanishes while its sends are still accepted is noticed after the fourth pause. Both must close
// the port and show the same error.
TEST_P (SendFaults, StopAtTheFirstFailureCloseThePortAndSayError)
{
    const auto& fault = GetParam();
    makePanel ({ "USB MIDI", "ORVEN4 MIDI 1" });
    const auto before = panelState (*panel);
    outputs.events.clear();
    outputs.refuseSendsFrom = fault.refuseSendsFrom;
    outputs.unplugAfterSends = fault.unplugAfterSends;
    outputs.disconnectAfterSends = fault.disconnectAfterSends;

    const auto alerts = submit();

    std::vector<Call> expectedCalls { Call::list, Call::open };
    // Adds sendsTried copies of send. Refused from the third gives list, open, three sends, close;
    // unplugged after the second gives list, open, four sends, list, close.
    expectedCalls.insert (expectedCalls.end(), fault.sendsTried, Call::send);
    if (fault.checkedAfterLastPause)
        expectedCalls.push_back (Call::list);
    expectedCalls.push_back (Call::close);

    std::vector<Call> calls;
    for (const auto& event : outputs.events)
        calls.push_back (event.call);
    EXPECT_EQ (calls, expectedCalls) << "nothing is sent after the first refusal";

    const auto sends = outputs.eventsOf (Call::send);
    ASSERT_EQ (sends.size(), fault.sendsTried);
    for (std::size_t i = 0; i < sends.size(); ++i)
        EXPECT_EQ (sends[i].bytes, messageFor (static_cast<std::uint8_t> (i), 0x00));

    if (fault.refuseSendsFrom > 0)
    {
        EXPECT_FALSE (sends.back().accepted);
        // An accepted message is followed by at least 100 ms, so a gap below 50 ms shows that the
        // pause was skipped.
        EXPECT_LT (outputs.eventsOf (Call::close).front().milliseconds - sends.back().milliseconds, 50.0)
            << "no pause after a refused message";
    }

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[0].title, "Error");
    EXPECT_EQ (alerts[0].text, sendFailureText);
    EXPECT_EQ (alerts[0].buttons, 1);
    EXPECT_EQ (alerts[0].midiEventsBefore, outputs.events.size()) << "the box must come after the port is closed";
    EXPECT_EQ (panelState (*panel), before);

    // The fault is gone: the next SUBMIT goes through.
    outputs.refuseSendsFrom = outputs.unplugAfterSends = outputs.disconnectAfterSends = 0;
    // Set again so that the port is listed, whatever the fault did to the names.
    outputs.deviceNames = { "USB MIDI", "ORVEN4 MIDI 1" };
    outputs.events.clear();
    // Uses the same panel, which proves that a failed submission leaves no state behind that
    // blocks the next one.
    const auto again = submit();
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].title, "Succeed");
    EXPECT_EQ (outputs.eventsOf (Call::send).size(), 4u);
}

// In the last case the name is still listed at the end, so finding it in the second listing is not
// enough to report success.
INSTANTIATE_TEST_SUITE_P (Faults, SendFaults,
                          ::testing::Values (
                              SendFaultCase { "every send refused", 1, 0, 0, 1, false },
                              SendFaultCase { "refused from the third", 3, 0, 0, 3, false },
                              SendFaultCase { "unplugged after the second", 0, 2, 0, 4, true },
                              SendFaultCase { "unplugged after the last", 0, 4, 0, 4, true },
                              SendFaultCase { "connection taken away, still listed", 0, 0, 3, 4, true }));

TEST_F (Submission, FindsThePortByNameWhereverItNowStands)
{
    makePanel ({ "ORVEN4 MIDI 1" });
    // The panel was built with the port at position 0 and is not told of the change. Opening by
    // the old position would reach "USB MIDI".
    outputs.deviceNames = { "USB MIDI", "Loopback", "ORVEN4 MIDI 1" };

    submit();

    ASSERT_EQ (outputs.eventsOf (Call::open).size(), 1u);
    EXPECT_EQ (outputs.eventsOf (Call::open).front().identifier, identifierFor (2, "ORVEN4 MIDI 1"));
    EXPECT_EQ (outputs.eventsOf (Call::send).size(), 4u);
}

TEST_F (Submission, OpensTheFirstOfTwoPortsWithTheSameName)
{
    makePanel ({ "ORVEN4 MIDI 1", "ORVEN4 MIDI 1" });

    submit();

    ASSERT_EQ (outputs.eventsOf (Call::open).size(), 1u);
    EXPECT_EQ (outputs.eventsOf (Call::open).front().identifier, identifierFor (0, "ORVEN4 MIDI 1"));
}

TEST_F (Submission, ReportsAnUnpluggedPortAndLeavesThePanelAsItWas)
{
    makePanel ({ "USB MIDI", "ORVEN4 MIDI 1" });
    const auto before = panelState (*panel);
    // Two near misses stand in for the port, one in lower case and one with a trailing space. The
    // lookup must be exact, so neither may be opened.
    outputs.deviceNames = { "USB MIDI", "orven4 midi 1", "ORVEN4 MIDI 1 " };

    // submit() runs before the helper's body, so the events the helper reads are those of this
    // submission.
    expectFailureBoxAndNothingSent (submit());
    EXPECT_TRUE (outputs.eventsOf (Call::open).empty());
    EXPECT_EQ (panelState (*panel), before);
    EXPECT_EQ (portCombo().getText(), "ORVEN4 MIDI 1");

    // Plugged in again: the next SUBMIT goes through.
    outputs.deviceNames = { "ORVEN4 MIDI 1" };
    const auto alerts = submit();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Succeed");
}

TEST_F (Submission, ReportsAPortThatRefusesToOpen)
{
    makePanel ({ "ORVEN4 MIDI 1" });
    // The name stays in the device list, so the lookup succeeds and the failure comes from the
    // open call itself.
    outputs.refusedNames = { "ORVEN4 MIDI 1" };

    expectFailureBoxAndNothingSent (submit());
    EXPECT_EQ (outputs.eventsOf (Call::open).size(), 1u);
}

TEST_F (Submission, NeverSendsForAChannelWithoutASelection)
{
    makePanel ({ "ORVEN4 MIDI 1" });
    // Clears CH2 without a notification, so the panel does not react and SUBMIT meets three chosen
    // channels and an empty one.
    channelCombo (1).setSelectedId (0, juce::dontSendNotification);
    ASSERT_EQ (channelCombo (1).getSelectedId(), 0);

    expectFailureBoxAndNothingSent (submit());
    EXPECT_TRUE (outputs.eventsOf (Call::open).empty()) << "nothing may be opened for an incomplete set";
}

} // namespace
} // namespace Chanmode::testing

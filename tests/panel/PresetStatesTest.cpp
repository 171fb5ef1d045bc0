/*
 * Checks how the preset box and the four channel boxes drive each other. A preset sets all the
 * channels, while a channel changed by hand turns the preset box to CUSTOM with selected id 0. The
 * table-driven test replays a list of choices and compares just the final state. The remaining
 * tests look at the moment before the message loop runs, at the items on offer and at a
 * notification that arrives while no preset is selected.
 */
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

const juce::String vinyl { "ZUVAZIV SCRATCH VINYL MODE" };
const juce::String cd { "ZUVAZIV SCRATCH CD MODE" };

// What a user does: pick an item in the preset box, or in one channel's box (0 = CH1).
struct Choice
{
    int channel; // -1 for the preset box
    int itemId;
};

constexpr int presetBox = -1;
// Item ids in a channel box. They start at 1, since a ComboBox reads id 0 as no selection.
constexpr int phono = 1;
constexpr int cdLine = 2;

struct PresetCase
{
    const char* what;
    std::vector<Choice> choices;
    juce::String presetText;
    int presetId;
    // Not a juce::StringArray: GoogleTest keeps copies of its cases past the end of main, where
    // JUCE's leak detector would count them as leaked.
    std::vector<juce::String> channels;
};

const std::vector<PresetCase> presetCases {
    { "start-up applies the vinyl preset", {}, vinyl, 1, { "PHONO", "PHONO", "PHONO", "PHONO" } },
    { "the CD preset sets every channel", { { presetBox, 2 } }, cd, 2, { "CD/LINE", "CD/LINE", "CD/LINE", "CD/LINE" } },
    { "choosing the shown preset again changes nothing", { { presetBox, 1 } }, vinyl, 1, { "PHONO", "PHONO", "PHONO", "PHONO" } },
    { "a channel changed by hand shows CUSTOM and keeps the others",
      { { presetBox, 2 }, { 2, phono } },
      "CUSTOM",
      0,
      { "CD/LINE", "CD/LINE", "PHONO", "CD/LINE" } },
    { "choosing the mode a channel already has is no change", { { 1, phono } }, vinyl, 1, { "PHONO", "PHONO", "PHONO", "PHONO" } },
    { "CUSTOM stays CUSTOM when another channel changes",
      { { 0, cdLine }, { 3, cdLine } },
      "CUSTOM",
      0,
      { "CD/LINE", "PHONO", "PHONO", "CD/LINE" } },
    { "from CUSTOM, the preset chosen before applies again",
      { { presetBox, 2 }, { 2, phono }, { presetBox, 2 } },
      cd,
      2,
      { "CD/LINE", "CD/LINE", "CD/LINE", "CD/LINE" } },
    { "from CUSTOM, the other preset applies",
      { { 0, cdLine }, { presetBox, 2 }, { presetBox, 1 } },
      vinyl,
      1,
      { "PHONO", "PHONO", "PHONO", "PHONO" } },
};

// Used for the table through TEST_P and for single tests through TEST_F. The TEST_F bodies have no
// parameter, so they must not call GetParam.
class PresetStates : public PanelTest,
                     public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (PresetStates, FollowTheUsersChoices)
{
    const auto& c = GetParam();
    makePanel ({});

    for (const auto& choice : c.choices)
    {
        auto& box = choice.channel == presetBox ? presetCombo() : channelCombo (choice.channel);
        box.setSelectedId (choice.itemId, juce::sendNotificationAsync); // as the drop-down does
        // Run after each choice, so that the panel has handled one before the next is made.
        // Otherwise a sequence such as CD preset, CH3 to PHONO, CD preset again could skip its
        // CUSTOM step.
        pumpMessages();
    }

    EXPECT_EQ (presetCombo().getText(), c.presetText);
    // CUSTOM is text without an item behind it, which is why its cases expect id 0.
    EXPECT_EQ (presetCombo().getSelectedId(), c.presetId);
    EXPECT_EQ (channelTexts(), juce::StringArray (c.channels.data(), static_cast<int> (c.channels.size())));
}

INSTANTIATE_TEST_SUITE_P (Transitions, PresetStates, ::testing::ValuesIn (presetCases));

TEST_F (PresetStates, StartWithThePresetShownAndChannelsEmptyUntilTheLoopRuns)
{
    outputs.deviceNames = {};
    // Built directly, so that nothing runs the message loop between construction and the first
    // checks.
    panel = std::make_unique<MainComponent> (outputs);

    EXPECT_EQ (presetCombo().getText(), vinyl);
    EXPECT_EQ (channelTexts(), juce::StringArray (std::initializer_list<const char*> { "", "", "", "" }));

    pumpMessages();
    EXPECT_EQ (channelTexts(), juce::StringArray ({ "PHONO", "PHONO", "PHONO", "PHONO" }));
}

TEST_F (PresetStates, OfferOnlyTheTwoPresetsAndTheTwoModes)
{
    makePanel ({});

    // Joins each item's text and id, as in "PHONO=1", so one comparison covers texts, ids, order
    // and count.
    auto itemsOf = [] (const juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
        return items;
    };

    EXPECT_EQ (itemsOf (presetCombo()), juce::StringArray (vinyl + "=1", cd + "=2"));

    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ (itemsOf (channelCombo (channel)), juce::StringArray ({ "PHONO=1", "CD/LINE=2" }));
}

TEST_F (PresetStates, APresetNotificationWithNoPresetSelectedLeavesTheChannels)
{
    makePanel ({});
    // Moves CH1 away from the vinyl preset to reach CUSTOM.
    channelCombo (0).setSelectedId (cdLine, juce::sendNotificationAsync);
    pumpMessages();
    // The case under test needs id 0; with a preset still selected, the call below would have a
    // preset to apply.
    ASSERT_EQ (presetCombo().getSelectedId(), 0);

    // A late notification for the preset box while CUSTOM shows (selected id 0).
    panel->comboBoxChanged (&presetCombo());

    // The handler was called directly, so its effect would already be visible in the preset box.
    EXPECT_EQ (presetCombo().getText(), "CUSTOM");
    EXPECT_EQ (channelTexts(), juce::StringArray ({ "CD/LINE", "PHONO", "PHONO", "PHONO" }));
}

} // namespace
} // namespace Chanmode::testing

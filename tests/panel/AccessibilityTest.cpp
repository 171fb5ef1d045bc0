/*
 * Checks what the panel tells assistive technology, how well SUBMIT's text stands out from its
 * fill, and where the keyboard focus starts. Roles, titles and values are compared with a table
 * whose row order is the panel's child order, so adding, removing or moving a widget means editing
 * the table to match. Handlers are read only once the panel is on the desktop, while the colour
 * checks need no window. The focus test builds a whole MainWindow, since focus depends on a shown
 * and activated window.
 */
#include "app/MainWindow.h"
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

struct AccessibleRow
{
    juce::AccessibilityRole role;
    const char* title;
    const char* valueWithPort; // nullptr: the widget has no value
    const char* valueWithoutPorts;
};

// What a screen reader is told about each widget, in child order, with the port "ORVEN4 MIDI 1"
// and with no port at all.
const std::vector<AccessibleRow> accessibleTable {
    { juce::AccessibilityRole::label, "PRESET", nullptr, nullptr },
    { juce::AccessibilityRole::comboBox, "Preset", "ZUVAZIV SCRATCH VINYL MODE", "ZUVAZIV SCRATCH VINYL MODE" },
    { juce::AccessibilityRole::label, "CHANNEL SETTING", nullptr, nullptr },
    { juce::AccessibilityRole::label, "CH1", nullptr, nullptr },
    { juce::AccessibilityRole::label, "CH2", nullptr, nullptr },
    { juce::AccessibilityRole::label, "CH3", nullptr, nullptr },
    { juce::AccessibilityRole::label, "CH4", nullptr, nullptr },
    { juce::AccessibilityRole::comboBox, "CH1 mode", "PHONO", "PHONO" },
    { juce::AccessibilityRole::comboBox, "CH2 mode", "PHONO", "PHONO" },
    { juce::AccessibilityRole::comboBox, "CH3 mode", "PHONO", "PHONO" },
    { juce::AccessibilityRole::comboBox, "CH4 mode", "PHONO", "PHONO" },
    { juce::AccessibilityRole::label, "ORVEN4 MIDI PORT", nullptr, nullptr },
    { juce::AccessibilityRole::comboBox, "ORVEN4 MIDI port", "ORVEN4 MIDI 1", "(No MIDI output devices)" },
    { juce::AccessibilityRole::button, "SUBMIT", nullptr, nullptr },
    { juce::AccessibilityRole::button, "QUIT", nullptr, nullptr },
};

// Gives an empty string both for a widget without a value interface and for one whose value is
// empty, so callers cannot tell the two apart.
juce::String valueOf (const juce::AccessibilityHandler& handler)
{
    auto* value = handler.getValueInterface();
    return value != nullptr ? value->getCurrentValueAsString() : juce::String();
}

class Accessibility : public PanelTest
{
protected:
    // JUCE gives accessibility handlers only to components in a window.
    void makePanelInWindow (const juce::StringArray& devices)
    {
        makePanel (devices);
        panel->addToDesktop (0);
    }
};

TEST_F (Accessibility, EachWidgetIsAnnouncedByWhatItSetsWithItsShownItem)
{
    for (const bool withPort : { true, false })
    {
        makePanelInWindow (withPort ? juce::StringArray { "ORVEN4 MIDI 1" } : juce::StringArray {});
        // Fatal on a mismatch, because the loop below uses the child index to index the table
        // unchecked.
        ASSERT_EQ (panel->getNumChildComponents(), static_cast<int> (accessibleTable.size()));

        for (int i = 0; i < panel->getNumChildComponents(); ++i)
        {
            const auto& row = accessibleTable[static_cast<std::size_t> (i)];
            const auto* expectedValue = withPort ? row.valueWithPort : row.valueWithoutPorts;
            SCOPED_TRACE (std::string (row.title) + (withPort ? ", with a port" : ", without ports"));

            auto* handler = panel->getChildComponent (i)->getAccessibilityHandler();
            ASSERT_NE (handler, nullptr);
            EXPECT_EQ (handler->getRole(), row.role);
            EXPECT_EQ (handler->getTitle(), row.title);

            // Labels and buttons have nullptr in both value columns, so only combo boxes get as
            // far as the comparison.
            if (row.role == juce::AccessibilityRole::comboBox)
                EXPECT_EQ (valueOf (*handler), expectedValue);
        }
    }
}

TEST_F (Accessibility, AChannelBoxValueFollowsTheChosenItemWhileItsTitleStays)
{
    makePanelInWindow ({ "ORVEN4 MIDI 1" });
    // Indices count from 0: channelCombo (1) is CH2, and item 1 is CD/LINE. The selection's change
    // message is delivered asynchronously, so messages are pumped before the preset box is
    // expected to show CUSTOM.
    channelCombo (1).setSelectedItemIndex (1);
    pumpMessages();

    auto* handler = channelCombo (1).getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "CH2 mode");
    EXPECT_EQ (valueOf (*handler), "CD/LINE");
    EXPECT_EQ (presetCombo().getAccessibilityHandler()->getTitle(), "Preset");
    EXPECT_EQ (valueOf (*presetCombo().getAccessibilityHandler()), "CUSTOM");
}

// Contrast ratio of two opaque colours, from their relative luminance.
double contrastRatio (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            // Undoes the sRGB curve, which is linear near black and a power above; 0xbb gives s =
            // 0.733 and about 0.497.
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so argument order does not matter; black and white give 1.05
    // / 0.05 = 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TEST_F (Accessibility, SubmitTextIsDarkAndLegibleOnItsFillWhileQuitKeepsTheDefaultLook)
{
    makePanel ({ "ORVEN4 MIDI 1" });
    const auto fill = submitButton().findColour (juce::TextButton::buttonColourId);
    EXPECT_EQ (fill, juce::Colour (0xffbbbbff));

    for (const auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
    {
        // The fill's luminance is about 0.533, so 4.5 needs text of at most about 0.08: black
        // gives about 11.7, white only 1.8.
        EXPECT_GE (contrastRatio (submitButton().findColour (id), fill), 4.5);
        // Looks only at colours set on the button itself; one that comes from the look and feel
        // does not count.
        EXPECT_FALSE (quitButton().isColourSpecified (id));
    }
}

TEST (StartUp, TheFirstControlHasTheKeyboardFocusWithoutAClick)
{
    ASSERT_TRUE (haveDisplay());

    // As the application starts it: shown, then brought to the front and activated.
    MainWindow window;
    window.setVisible (true);
    window.getPeer()->toFront (true);

    auto* preset = window.getContentComponent()->getChildComponent (1);

    // Activation arrives through the message loop, so the focus is polled in up to 250 rounds of
    // 20 ms, stopping as soon as it is there.
    for (int waited = 0; waited < 5000 && ! preset->hasKeyboardFocus (false); waited += 20)
        pumpMessages (20);

    EXPECT_TRUE (preset->hasKeyboardFocus (false));
    EXPECT_EQ (preset->getAccessibilityHandler()->getTitle(), "Preset");
}

} // namespace
} // namespace Chanmode::testing

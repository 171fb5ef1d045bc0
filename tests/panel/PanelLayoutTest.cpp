/*
 * Checks the panel's fixed look and its teardown. One table lists the widgets in child order, and
 * expectWidgetMatches compares a live widget with its row, so the row index doubles as the child
 * index and reordering either side breaks the match. The resize test reads the same table's bounds
 * again after each new size. The paint test looks at the panel's own background without its
 * children, and the last test hooks a listener onto the children to record how they are deleted.
 * The tests start with makePanel, which leaves the panel in the fixture.
 */
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

// Decides which JUCE class the widget is cast to and which group of checks runs.
enum class Kind
{
    label,
    comboBox,
    textButton
};

struct WidgetRow
{
    Kind kind;
    const char* componentName;
    const char* text; // label or button text; for a combo box, its no-choices text
    juce::Rectangle<int> bounds;
};

// The panel as a user sees it: every widget, in child order, with its text and place.
const std::vector<WidgetRow> widgetTable {
    { Kind::label, "new label", "PRESET", { 16, 16, 150, 24 } },
    { Kind::comboBox, "new combo box", "(no choices)", { 32, 40, 272, 24 } },
    { Kind::label, "new label", "CHANNEL SETTING", { 16, 80, 150, 24 } },
    { Kind::label, "new label", "CH1", { 64, 112, 32, 24 } },
    { Kind::label, "new label", "CH2", { 64, 144, 32, 24 } },
    { Kind::label, "new label", "CH3", { 64, 176, 32, 24 } },
    { Kind::label, "new label", "CH4", { 64, 208, 32, 24 } },
    { Kind::comboBox, "new combo box", "(no choices)", { 152, 112, 152, 24 } },
    { Kind::comboBox, "new combo box", "(no choices)", { 152, 144, 152, 24 } },
    { Kind::comboBox, "new combo box", "(no choices)", { 152, 176, 152, 24 } },
    { Kind::comboBox, "new combo box", "(no choices)", { 152, 208, 152, 24 } },
    { Kind::label, "new label", "ORVEN4 MIDI PORT", { 16, 256, 150, 24 } },
    { Kind::comboBox, "new combo box", "(No MIDI output devices)", { 32, 280, 272, 24 } },
    { Kind::textButton, "new button", "SUBMIT", { 200, 320, 102, 24 } },
    { Kind::textButton, "new button", "QUIT", { 144, 320, 56, 24 } },
};

// Name, bounds and visibility are checked for each kind, then the part that depends on the kind.
// An ASSERT in here ends this function and not the calling test, so after one widget of the wrong
// class the caller still goes on to the next row.
void expectWidgetMatches (juce::Component& widget, const WidgetRow& row)
{
    EXPECT_EQ (widget.getName(), row.componentName);
    EXPECT_EQ (widget.getBounds(), row.bounds);
    EXPECT_TRUE (widget.isVisible());

    if (row.kind == Kind::label)
    {
        // The pointer form of dynamic_cast gives null for another class, so the ASSERT below must
        // come before the first use of the pointer.
        auto* label = dynamic_cast<juce::Label*> (&widget);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), row.text);
        EXPECT_EQ (label->getFont().getHeight(), 15.0f);
        EXPECT_EQ (label->getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (label->findColour (juce::TextEditor::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (label->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
    }
    else if (row.kind == Kind::comboBox)
    {
        auto* combo = dynamic_cast<juce::ComboBox*> (&widget);
        ASSERT_NE (combo, nullptr);
        EXPECT_FALSE (combo->isTextEditable());
        EXPECT_EQ (combo->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_EQ (combo->getTextWhenNothingSelected(), "");
        EXPECT_EQ (combo->getTextWhenNoChoicesAvailable(), row.text);
    }
    else
    {
        auto* button = dynamic_cast<juce::TextButton*> (&widget);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), row.text);
        EXPECT_EQ (button->getTooltip(), "");

        // Wrapped in a juce::String because comparing two const char* with == would compare
        // addresses, not letters.
        const bool isSubmit = juce::String (row.text) == "SUBMIT";
        // The two buttons touch: QUIT covers x from 144 to 200 and SUBMIT starts at 200. So SUBMIT
        // is joined on its left edge and QUIT on its right.
        EXPECT_EQ (button->isConnectedOnLeft(), isSubmit);
        EXPECT_EQ (button->isConnectedOnRight(), ! isSubmit);
        // isColourSpecified is true just for a colour set on the button itself, so QUIT must take
        // its colour from the look and feel.
        EXPECT_EQ (button->isColourSpecified (juce::TextButton::buttonColourId), isSubmit);

        if (isSubmit)
            EXPECT_EQ (button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xffbbbbff));
    }
}

using PanelLayout = PanelTest;

TEST_F (PanelLayout, HoldsTheFifteenWidgetsInOrderWithTheirTextsPlacesAndLooks)
{
    makePanel ({});

    EXPECT_EQ (panel->getWidth(), 320);
    EXPECT_EQ (panel->getHeight(), 360);
    // An ASSERT, because the loop below indexes the table by child number and would run past its
    // end if the panel had more children than rows.
    ASSERT_EQ (panel->getNumChildComponents(), static_cast<int> (widgetTable.size()));

    for (int i = 0; i < panel->getNumChildComponents(); ++i)
    {
        // Failures inside the helper report the helper's own lines; the trace adds which widget
        // was being checked, counted from 1.
        SCOPED_TRACE ("widget " + std::to_string (i + 1));
        expectWidgetMatches (*panel->getChildComponent (i), widgetTable[static_cast<std::size_t> (i)]);
    }
}

TEST_F (PanelLayout, ResizingThePanelMovesNothing)
{
    makePanel ({});

    // Covers a size too small for the widgets, a much larger one, an empty one and finally the
    // normal size, all on the same panel, so a shift left over from an earlier size would show
    // too. The first element names its type so that the others can be plain braces.
    for (const auto size : { juce::Point<int> { 100, 80 }, { 1000, 900 }, { 0, 0 }, { 320, 360 } })
    {
        panel->setSize (size.x, size.y);

        for (int i = 0; i < panel->getNumChildComponents(); ++i)
            EXPECT_EQ (panel->getChildComponent (i)->getBounds(), widgetTable[static_cast<std::size_t> (i)].bounds)
                << "widget " << i + 1 << " at panel size " << size.x << "x" << size.y;
    }
}

TEST_F (PanelLayout, PaintsOnlyTheDarkBackgroundUnderItsWidgets)
{
    makePanel ({});

    // Widgets painted separately: the panel itself must cover every pixel with 0xff303030.
    juce::Image image (juce::Image::ARGB, 320, 360, true);
    juce::Graphics g (image);
    // Calling paint directly draws the panel without its children. The image was created cleared,
    // so a pixel that paint misses stays transparent and fails the comparison.
    panel->paint (g);

    // The last valid pixel is (319, 359) in a 320 by 360 image. The four corners and the centre
    // stand for the whole area.
    for (const auto corner : { juce::Point<int> { 0, 0 }, { 319, 0 }, { 0, 359 }, { 319, 359 }, { 160, 180 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colour (0xff303030)) << corner.toString();
}

// Each widget must go exactly once, in creation order, while the panel is still a whole component.
class DeletionRecorder : public juce::ComponentListener
{
public:
    explicit DeletionRecorder (juce::Component& panelToWatch)
        : panel (panelToWatch)
    {
        // The recorder does not unregister itself, so it has to outlive the widgets it listens to.
        for (auto* child : panel.getChildren())
            child->addComponentListener (this);
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        // The address is kept for comparison alone; after the callback the widget is gone and the
        // pointer must not be dereferenced.
        deleted.push_back (&component);
        // Still a MainComponent: its own destructor is running, its bases are not yet torn down.
        stillChildOfPanel.push_back (dynamic_cast<MainComponent*> (component.getParentComponent()) == &panel);
    }

    juce::Component& panel;
    std::vector<juce::Component*> deleted;
    // Entry i belongs to deleted[i].
    std::vector<bool> stillChildOfPanel;
};

TEST_F (PanelLayout, DestructionDeletesEachWidgetOnceInTableOrder)
{
    makePanel ({ "USB MIDI" });

    std::vector<juce::Component*> creationOrder;
    // Copied now, since the child list disappears together with the panel.
    for (auto* child : panel->getChildren())
        creationOrder.push_back (child);

    // Must be made while the children exist, and as a local it is still alive when reset() deletes
    // them.
    DeletionRecorder recorder (*panel);
    panel.reset();

    // Comparing whole vectors catches a missing widget, a second deletion and a changed order at
    // once.
    EXPECT_EQ (recorder.deleted, creationOrder);
    EXPECT_EQ (recorder.stillChildOfPanel, std::vector<bool> (creationOrder.size(), true));
}

} // namespace
} // namespace Chanmode::testing

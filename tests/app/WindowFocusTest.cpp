#include "app/MainWindow.h"
#include "tests/support/PanelDriver.h"

namespace Chanmode::testing
{
namespace
{

// The window system tells of a change of focus later than it happens: when the box that SUBMIT
// opened goes, the panel gives SUBMIT the focus back before the window hears that it is active
// again. Hearing it then must not hand the focus to whatever had it when the window last heard of
// a loss (a drop-down whose list had been open), while SUBMIT still looks focused. With no port
// SUBMIT is disabled, so a drop-down stands in for it here.
TEST (WindowFocus, AWidgetThatTookTheFocusKeepsItWhenTheWindowHearsOfItsActivationLate)
{
    ASSERT_TRUE (haveDisplay());

    MainWindow window;
    window.setVisible (true);
    window.getPeer()->toFront (true);

    auto& panel = *window.getContentComponent();
    auto* preset = panel.getChildComponent (1);
    auto* channel = panel.getChildComponent (7);
    ASSERT_EQ (channel->getTitle(), "CH1 mode");

    for (int waited = 0; waited < 5000 && ! preset->hasKeyboardFocus (false); waited += 20)
        pumpMessages (20);

    ASSERT_TRUE (preset->hasKeyboardFocus (false));

    // The loss is heard while PRESET has the focus; CH1's box takes it before the gain is heard.
    window.getPeer()->handleFocusLoss();
    channel->grabKeyboardFocus();
    ASSERT_TRUE (channel->hasKeyboardFocus (false));
    window.getPeer()->handleFocusGain();

    EXPECT_TRUE (channel->hasKeyboardFocus (false));
    EXPECT_FALSE (preset->hasKeyboardFocus (false));
}

} // namespace
} // namespace Chanmode::testing

#include "panel/AccessibleComboBox.h"

#include <utility>

namespace Chanmode
{
namespace
{

// With no items the box shows nothing; a screen reader says why instead.
juce::String shownValue (const juce::ComboBox& combo)
{
    return combo.getNumItems() == 0 ? combo.getTextWhenNoChoicesAvailable() : combo.getText();
}

class ShownItemValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit ShownItemValue (juce::ComboBox& comboToRead)
        : combo (comboToRead)
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return shownValue (combo); }
    void setValueAsString (const juce::String&) override {}

private:
    juce::ComboBox& combo;
};

class TitledComboBoxHandler : public juce::AccessibilityHandler
{
public:
    explicit TitledComboBoxHandler (AccessibleComboBox& comboToWrap)
        : juce::AccessibilityHandler (comboToWrap,
                                      juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&comboToWrap]
                                                      { comboToWrap.showPopupWithoutPointer(); })
                                          .addAction (juce::AccessibilityActionType::showMenu, [&comboToWrap]
                                                      { comboToWrap.showPopupWithoutPointer(); }),
                                      { std::make_unique<ShownItemValue> (comboToWrap) })
        , combo (comboToWrap)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return combo.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getTitle() const override { return combo.getTitle(); }
    juce::String getHelp() const override { return combo.getTooltip(); }

private:
    juce::ComboBox& combo;
};

} // namespace

AccessibleComboBox::AccessibleComboBox (const juce::String& boxName)
    : juce::ComboBox (boxName)
{
}

AccessibleComboBox::~AccessibleComboBox() = default;

bool AccessibleComboBox::keyPressed (const juce::KeyPress& key)
{
    // Alt+Down opens the list exactly as Return does.
    const auto altDown = key.isKeyCode (juce::KeyPress::downKey) && key.getModifiers() == juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto passedOn = altDown ? juce::KeyPress (juce::KeyPress::returnKey) : key;

    // The box opens its list from the message loop; that showPopup() is this key's.
    if (passedOn == juce::KeyPress::returnKey)
        openingWithoutPointer = true;

    return juce::ComboBox::keyPressed (passedOn);
}

void AccessibleComboBox::showPopupWithoutPointer()
{
    openingWithoutPointer = true;
    showPopup();
}

void AccessibleComboBox::showPopup()
{
    const auto withoutPointer = std::exchange (openingWithoutPointer, false);

    if (onPopupOpening != nullptr)
        onPopupOpening();

    juce::ComboBox::showPopup();

    // The list is the modal component now. Its callbacks run newest first, so this one runs before
    // the box's own has taken the chosen item: the closing is passed on from the message loop.
    if (auto* list = juce::Component::getCurrentlyModalComponent(); list != nullptr && isPopupActive())
    {
        // The list highlights the shown item. With none shown, a keyboard user starts where Down
        // would go: on the first item that can be picked (a click-opened list waits for the pointer).
        if (withoutPointer && getSelectedId() == 0)
            list->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        auto passOn = [box = SafePointer<AccessibleComboBox> (this)] (int pickedId)
        {
            juce::MessageManager::callAsync ([box, pickedId]
                                             {
                                                 if (box != nullptr && box->onPopupClosed != nullptr)
                                                     box->onPopupClosed (pickedId); });
        };
        juce::ModalComponentManager::getInstance()->attachCallback (list, juce::ModalCallbackFunction::create (passOn));
    }
}

std::unique_ptr<juce::AccessibilityHandler> AccessibleComboBox::createAccessibilityHandler()
{
    return std::make_unique<TitledComboBoxHandler> (*this);
}

} // namespace Chanmode

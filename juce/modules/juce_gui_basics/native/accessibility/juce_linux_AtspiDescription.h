/*
    What each object says of itself: role, name, text, states, actions, place, and whether it may be
    acted on now. Plain reads of the components, shared by the interface adaptors, the events and
    the deferred actions.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

// The item a box shows, or while its list is open the one highlighted there.
static int selectedItem (ComboBox& combo)
{
    if (combo.isPopupActive())
        if (auto* list = openList())
            for (auto* h : list->getAccessibilityHandler()->getChildren())
                if (h->getRole() == AccessibilityRole::menuItem && h->getCurrentState().isFocused())
                    for (int i = 0; i < combo.getNumItems(); ++i)
                        if (combo.getItemText (i) == h->getTitle())
                            return i;

    return combo.getSelectedItemIndex();
}

// JUCE's message box is what GTK and Qt call an alert, whose labels a screen reader reads as its
// text; of a dialog, Orca reads only labels of three words or more ("Submission completed." not).
static bool isAlert (const AccessibilityHandler& handler)
{
    return dynamic_cast<const AlertWindow*> (&handler.getComponent()) != nullptr;
}

static uint32_t roleOf (const Node& node)
{
    switch (node.kind)
    {
        case Node::Kind::application: return roleApplication;
        case Node::Kind::item:        return roleMenuItem;
        case Node::Kind::handler:     return isAlert (*node.handler) ? roleAlert : atspiRole (node.handler->getRole());
        case Node::Kind::none:        break;
    }

    return rolePanel;
}

static String applicationName()
{
    if (auto* app = JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}

static String nameOf (const Node& node)
{
    switch (node.kind)
    {
        case Node::Kind::application: return applicationName();
        case Node::Kind::item:        return comboOf (node)->getItemText (node.item);
        case Node::Kind::handler:     break;
        case Node::Kind::none:        return {};
    }

    auto title = node.handler->getTitle();

    // A window's title is its name.
    if (title.isEmpty() && node.handler->getComponent().isOnDesktop())
        title = node.handler->getComponent().getName();

    return title;
}

static String descriptionOf (const Node& node)
{
    return node.kind == Node::Kind::handler ? node.handler->getDescription() : String();
}

// The text a label shows, or the value a box shows.
static String textOf (const Node& node)
{
    if (node.kind == Node::Kind::item)
        return nameOf (node);

    if (node.kind != Node::Kind::handler)
        return {};

    if (auto* value = node.handler->getValueInterface())
        return value->getCurrentValueAsString();

    if (auto* text = node.handler->getTextInterface())
        return text->getText ({ 0, text->getTotalNumCharacters() });

    const auto role = node.handler->getRole();
    return role == AccessibilityRole::label || role == AccessibilityRole::staticText ? node.handler->getTitle() : String();
}

static bool hasText (const Node& node)
{
    if (node.kind != Node::Kind::handler)
        return node.kind == Node::Kind::item;

    const auto role = node.handler->getRole();
    return node.handler->getValueInterface() != nullptr || node.handler->getTextInterface() != nullptr
        || role == AccessibilityRole::label || role == AccessibilityRole::staticText;
}

static uint64 statesOf (const Node& node, const Node& focused)
{
    uint64 s = 0;
    const auto set = [&s] (int state) { s |= (uint64) 1 << state; };

    if (node.kind == Node::Kind::application || node.kind == Node::Kind::none)
        return s;

    auto& component = node.handler->getComponent();
    const auto state = node.handler->getCurrentState();

    if (component.isEnabled())   { set (stateEnabled); set (stateSensitive); }
    if (component.isVisible())   set (stateVisible);
    if (component.isShowing())   set (stateShowing);
    if (node == focused)         set (stateFocused);

    if (node.kind == Node::Kind::item)
    {
        auto& combo = *comboOf (node);
        set (stateSelectable);

        if (selectedItem (combo) == node.item)
            set (stateSelected);

        if (! combo.isPopupActive())
            s &= ~((uint64) 1 << stateShowing);

        return s;
    }

    if (component.isOnDesktop())
    {
        if (auto* peer = component.getPeer(); peer != nullptr && peer->isFocused())
            set (stateActive);

        if (component.isCurrentlyModal (false))
            set (stateModal);

        return s;
    }

    if (component.getWantsKeyboardFocus() && component.isEnabled()) set (stateFocusable);
    if (state.isExpandable())    set (stateExpandable);
    if (state.isExpanded())      set (stateExpanded);
    if (state.isCollapsed())     set (stateCollapsed);
    if (state.isCheckable())     set (stateCheckable);
    if (state.isChecked())       set (stateChecked);
    if (state.isSelectable())    set (stateSelectable);
    if (state.isSelected())      set (stateSelected);
    if (state.isMultiSelectable()) set (stateMultiSelectable);
    if (state.isExpandable() && comboOf (node) != nullptr) set (stateHasPopup);

    if (hasText (node) && node.handler->getRole() != AccessibilityRole::editableText)
        set (stateSingleLine);

    return s;
}

static StringArray actionsOf (const Node& node)
{
    StringArray result;

    if (node.kind != Node::Kind::handler)
        return result;

    const auto& actions = node.handler->getActions();

    if (actions.contains (AccessibilityActionType::press))
        result.add (comboOf (node) != nullptr ? "press" : "click");

    if (actions.contains (AccessibilityActionType::toggle))
        result.add ("toggle");

    return result;
}

// Nothing is pressed, chosen or focused behind a modal box (a drop-down's own list aside).
static bool blocked (const Node& node)
{
    if (node.handler == nullptr)
        return true;

    auto& component = node.handler->getComponent();

    if (! component.isShowing() || ! component.isEnabled())
        return true;

    if (! component.isCurrentlyBlockedByAnotherModalComponent())
        return false;

    auto* modal = Component::getCurrentlyModalComponent();
    return ! (modal != nullptr && node.kind == Node::Kind::item && modal == openList());
}

static Rectangle<int> extentsOf (const Node& node, uint32_t coordinateType)
{
    if (node.handler == nullptr || node.kind == Node::Kind::item)
        return {};

    auto& component = node.handler->getComponent();
    const auto& displays = Desktop::getInstance().getDisplays();
    auto bounds = displays.logicalToPhysical (component.getScreenBounds());

    if (coordinateType == 1)
        if (auto* top = component.getTopLevelComponent())
            bounds -= displays.logicalToPhysical (top->getScreenBounds()).getPosition();

    return bounds;
}

/*
    The objects and the tree clients walk: the application's children are its windows (drop-down
    lists excepted: their items are the boxes' own children); a component's children are the nearest
    accessible components below it, greyed ones included, which JUCE's own child list leaves out.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

// What one exported object is: the application, a JUCE handler, or an item of a drop-down (JUCE
// has handlers for a box's items only while its list is open, and for none of them in the list's
// order of the box).
struct Node
{
    enum class Kind { none, application, handler, item };

    Kind kind = Kind::none;
    AccessibilityHandler* handler = nullptr;
    int item = -1;

    static Node application()   { return { Kind::application, nullptr, -1 }; }

    bool operator== (const Node& other) const { return kind == other.kind && handler == other.handler && item == other.item; }
    bool operator!= (const Node& other) const { return ! operator== (other); }
};

static ComboBox* comboOf (const Node& node)
{
    return node.handler != nullptr ? dynamic_cast<ComboBox*> (&node.handler->getComponent()) : nullptr;
}

// A box itself, not one of its items.
static ComboBox* boxOf (const Node& node)
{
    return node.kind == Node::Kind::handler ? comboOf (node) : nullptr;
}

static bool isListWindow (AccessibilityHandler& handler) { return handler.getRole() == AccessibilityRole::popupMenu; }

static std::vector<Node> windows()
{
    std::vector<Node> result;

    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = ComponentPeer::getPeer (i))
            if (peer->getComponent().isVisible())
                if (auto* h = peer->getComponent().getAccessibilityHandler())
                    if (! isListWindow (*h))
                        result.push_back ({ Node::Kind::handler, h, -1 });

    return result;
}

static void collectChildren (Component& component, std::vector<Node>& result)
{
    for (auto* child : component.getChildren())
    {
        auto* h = child->getAccessibilityHandler();

        if (h != nullptr && h->getRole() != AccessibilityRole::ignored && child->isVisible())
            result.push_back ({ Node::Kind::handler, h, -1 });
        else if (child->isVisible())
            collectChildren (*child, result);
    }
}

static std::vector<Node> childrenOf (const Node& node)
{
    std::vector<Node> result;

    if (node.kind == Node::Kind::application)
        return windows();

    if (node.kind != Node::Kind::handler)
        return result;

    if (auto* combo = comboOf (node))
    {
        for (int i = 0; i < combo->getNumItems(); ++i)
            result.push_back ({ Node::Kind::item, node.handler, i });

        return result;
    }

    collectChildren (node.handler->getComponent(), result);
    return result;
}

static Node parentOf (const Node& node)
{
    if (node.kind == Node::Kind::item)
        return { Node::Kind::handler, node.handler, -1 };

    if (node.kind != Node::Kind::handler)
        return {};

    auto& component = node.handler->getComponent();

    if (component.isOnDesktop())
        return Node::application();

    for (auto* p = component.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (auto* h = p->getAccessibilityHandler())
            if (h->getRole() != AccessibilityRole::ignored)
                return { Node::Kind::handler, h, -1 };

    return Node::application();
}

static int indexInParent (const Node& node)
{
    const auto siblings = childrenOf (parentOf (node));
    const auto found = std::find (siblings.begin(), siblings.end(), node);
    return found != siblings.end() ? (int) std::distance (siblings.begin(), found) : -1;
}

static std::vector<Node> allHandlers (const Node& root)
{
    std::vector<Node> result { root };

    for (size_t i = 0; i < result.size(); ++i)
        for (auto& child : childrenOf (result[i]))
            if (child.kind == Node::Kind::handler)
                result.push_back (child);

    return result;
}

static std::vector<AccessibilityHandler*> allHandlers()
{
    std::vector<AccessibilityHandler*> result;

    for (auto& window : windows())
        for (auto& node : allHandlers (window))
            result.push_back (node.handler);

    return result;
}

static Component* openList()
{
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = ComponentPeer::getPeer (i))
            if (auto* h = peer->getComponent().getAccessibilityHandler())
                if (isListWindow (*h) && peer->getComponent().isVisible())
                    return &peer->getComponent();

    return nullptr;
}

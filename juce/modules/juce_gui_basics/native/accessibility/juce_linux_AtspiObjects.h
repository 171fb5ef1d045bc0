/*
    The object registry: the id each handler gets when a client first hears of it, its path, and
    the object a path names now. Ids are never reused, so a path a client kept leads nowhere once
    its handler is gone.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

class ObjectRegistry
{
public:
    // The listener hears of each handler's component from when it gets an id until it is forgotten.
    explicit ObjectRegistry (ComponentListener& listenerToUse) : listener (listenerToUse) {}

    // Every handler with an id still lives (forget() takes it when it goes), hidden ones too.
    ~ObjectRegistry()
    {
        for (auto& [handler, id] : ids)
            handler->getComponent().removeComponentListener (&listener);
    }

    bool knows (AccessibilityHandler* handler) const    { return ids.count (handler) != 0; }

    // The path of the handler, which then has an id.
    String pathOf (const Node& node)
    {
        switch (node.kind)
        {
            case Node::Kind::application: return rootPath;
            case Node::Kind::handler:     return objectPrefix + String (idOf (*node.handler));
            case Node::Kind::item:        return objectPrefix + String (idOf (*node.handler)) + "_" + String (node.item);
            case Node::Kind::none:        break;
        }

        return nullPath;
    }

    ObjectAddress addressOf (const Node& node)
    {
        switch (node.kind)
        {
            case Node::Kind::application: return { ObjectAddress::Kind::application, 0, -1 };
            case Node::Kind::handler:     return { ObjectAddress::Kind::handler, idOf (*node.handler), -1 };
            case Node::Kind::item:        return { ObjectAddress::Kind::item, idOf (*node.handler), node.item };
            case Node::Kind::none:        break;
        }

        return {};
    }

    Node nodeAt (const String& objectPath)          { return nodeAt (parseObjectPath (objectPath.toRawUTF8())); }

    Node nodeAt (const ObjectAddress& address)
    {
        if (address.kind == ObjectAddress::Kind::application)
            return Node::application();

        if (address.kind == ObjectAddress::Kind::none)
            return {};

        const auto found = handlers.find (address.id);

        if (found == handlers.end())
            return {};

        // Only a handler found again from the windows now: JUCE replaces a window's handler made
        // while the window was still being built, and a component going may outlive its handler.
        auto* handler = found->second;
        const auto live = allHandlers();

        if (std::find (live.begin(), live.end(), handler) == live.end())
            return {};

        if (address.kind == ObjectAddress::Kind::item)
        {
            auto* combo = dynamic_cast<ComboBox*> (&handler->getComponent());

            if (combo == nullptr || ! isPositiveAndBelow (address.item, combo->getNumItems()))
                return {};

            return { Node::Kind::item, handler, address.item };
        }

        return { Node::Kind::handler, handler, -1 };
    }

    // The handler is being destroyed: its id goes for good. Returns the path it had, if any.
    String forget (AccessibilityHandler& handler)
    {
        const auto found = ids.find (&handler);

        if (found == ids.end())
            return {};

        const auto objectPath = objectPrefix + String (found->second);
        handlers.erase (found->second);
        ids.erase (found);
        handler.getComponent().removeComponentListener (&listener);
        return objectPath;
    }

    // Every id handed out so far whose handler still lives, for listing them.
    std::vector<int> liveIds() const
    {
        std::vector<int> result;

        for (auto& [id, handler] : handlers)
            result.push_back (id);

        return result;
    }

private:
    ComponentListener& listener;
    std::map<AccessibilityHandler*, int> ids;
    std::map<int, AccessibilityHandler*> handlers;
    int nextId = 1;

    int idOf (AccessibilityHandler& handler)
    {
        const auto found = ids.find (&handler);

        if (found != ids.end())
            return found->second;

        const auto id = nextId++;
        ids[&handler] = id;
        handlers[id] = &handler;
        handler.getComponent().addComponentListener (&listener);
        return id;
    }
};

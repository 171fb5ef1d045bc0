/*
    The events. Clients (screen readers) cache what they are told, so every state, name, text and
    child list a client has been given is remembered and compared again after each change in the
    program; each difference goes out as an event.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

class EventReporter
{
public:
    EventReporter (BusConnection& busToUse, ObjectRegistry& objectsToUse)
        : bus (busToUse), objects (objectsToUse)
    {
    }

    const Node& focus() const   { return focused; }

    // Remembers what a client now knows of an object, to tell it of later changes.
    void told (const Node& node)
    {
        const auto objectPath = objects.pathOf (node);

        if (seen.count (objectPath) == 0)
            seen[objectPath] = snapshot (node);
    }

    // A new accessibility bus knows nothing yet.
    void forgetAllTold()    { seen.clear(); }

    // What clients were told of a destroyed handler goes at the next update: its path no longer
    // leads anywhere. Nothing of the handler is asked any more.
    void handlerGone (AccessibilityHandler& handler, const String& objectPath)
    {
        if (knownWindows.erase (&handler) != 0)
        {
            const auto found = seen.find (objectPath);
            const auto name = found != seen.end() ? found->second.name : String();
            emitObject (objectPath, "Destroy", {}, 0, 0, "s", [&name] (Writer& v) { v.string (name); }, "org.a11y.atspi.Event.Window");
        }

        if (focused.handler == &handler)
            focused = {};
    }

    void update()
    {
        if (! bus.isRegistered())
            return;

        const auto newFocus = currentFocus();
        const auto oldFocus = std::exchange (focused, newFocus);

        std::set<String> selectionsChanged;

        // Changes first (a new window, a new value), the focus last, as a screen reader expects.
        for (auto it = seen.begin(); it != seen.end();)
        {
            const auto node = objects.nodeAt (it->first);

            if (node.kind == Node::Kind::none)
            {
                it = seen.erase (it);
                continue;
            }

            auto& was = it->second;
            const auto now = snapshot (node);
            const auto objectPath = it->first;

            if (now.name != was.name)
                emitObject (objectPath, "PropertyChange", "accessible-name", 0, 0, "s", [&] (Writer& v) { v.string (now.name); });

            if (now.text != was.text)
            {
                emitObject (objectPath, "TextChanged", "delete", 0, was.text.length(), "s", [&] (Writer& v) { v.string (was.text); });
                emitObject (objectPath, "TextChanged", "insert", 0, now.text.length(), "s", [&] (Writer& v) { v.string (now.text); });

                if (auto* box = boxOf (node))
                    emitObject (objectPath, "PropertyChange", "accessible-value", 0, 0, "d",
                                [&] (Writer& v) { v.real (box->getSelectedItemIndex()); });
            }

            for (auto& child : was.children)
                if (! now.children.contains (child))
                    emitObject (objectPath, "ChildrenChanged", "remove", was.children.indexOf (child), 0, "(so)",
                                [&] (Writer& v) { v.reference (bus.uniqueName(), child); });

            for (int i = 0; i < now.children.size(); ++i)
                if (! was.children.contains (now.children[i]))
                    emitObject (objectPath, "ChildrenChanged", "add", i, 0, "(so)",
                                [&] (Writer& v) { v.reference (bus.uniqueName(), now.children[i]); });

            const auto changed = (was.states ^ now.states) & ~((uint64) 1 << stateFocused);
            bool selectionChanged = false;

            for (int state = 0; state < 64; ++state)
            {
                if ((changed & ((uint64) 1 << state)) == 0 || stateName (state) == nullptr)
                    continue;

                const auto on = (now.states & ((uint64) 1 << state)) != 0;
                emitObject (objectPath, "StateChanged", stateName (state), on ? 1 : 0, 0, "i", [] (Writer& v) { v.int32 (0); });
                selectionChanged = selectionChanged || (state == stateSelected && node.kind == Node::Kind::item);

                if (state == stateActive && node.kind == Node::Kind::handler)
                    emitWindow (node, on ? "Activate" : "Deactivate");
            }

            if (selectionChanged)
                selectionsChanged.insert (objects.pathOf (parentOf (node)));

            was = now;
            ++it;
        }

        for (auto& box : selectionsChanged)
            emitSimple (box, "org.a11y.atspi.Event.Object", "SelectionChanged");

        // A window the application's children list did not have yet.
        const auto appChildren = childrenOf (Node::application());

        for (auto& window : appChildren)
            if (knownWindows.count (window.handler) == 0)
            {
                emitWindow (window, "Create");

                if ((statesOf (window, focused) & ((uint64) 1 << stateActive)) != 0)
                    emitWindow (window, "Activate");

                told (window);
            }

        for (auto* gone : knownWindows)
            if (std::find_if (appChildren.begin(), appChildren.end(), [gone] (const Node& n) { return n.handler == gone; }) == appChildren.end()
                && objects.knows (gone))
                emitWindow ({ Node::Kind::handler, gone, -1 }, "Destroy");

        knownWindows.clear();

        for (auto& window : appChildren)
            knownWindows.insert (window.handler);

        if (newFocus != oldFocus)
        {
            if (oldFocus.kind != Node::Kind::none && objects.knows (oldFocus.handler) && objects.nodeAt (objects.pathOf (oldFocus)) == oldFocus)
                emitObject (objects.pathOf (oldFocus), "StateChanged", "focused", 0, 0, "i", [] (Writer& v) { v.int32 (0); });

            if (newFocus.kind != Node::Kind::none)
            {
                told (newFocus);
                const auto objectPath = objects.pathOf (newFocus);
                seen[objectPath].states |= (uint64) 1 << stateFocused;
                emitObject (objectPath, "StateChanged", "focused", 1, 0, "i", [] (Writer& v) { v.int32 (0); });
                emitSimple (objectPath, "org.a11y.atspi.Event.Focus", "Focus");
            }
        }
    }

private:
    // What a client was last told about an object.
    struct Seen
    {
        uint64 states = 0;
        String name, text;
        StringArray children;
    };

    BusConnection& bus;
    ObjectRegistry& objects;
    std::map<String, Seen> seen;
    std::set<AccessibilityHandler*> knownWindows;
    Node focused;

    Seen snapshot (const Node& node)
    {
        Seen result;
        result.states = statesOf (node, focused);
        result.name = nameOf (node);
        result.text = textOf (node);

        for (auto& child : childrenOf (node))
            result.children.add (objects.pathOf (child));

        return result;
    }

    static Node currentFocus()
    {
        // While a box's list is open the highlighted item has the focus.
        if (openList() != nullptr)
            for (auto& window : windows())
                for (auto& child : allHandlers (window))
                    if (auto* combo = comboOf (child); combo != nullptr && combo->isPopupActive())
                        if (const auto item = selectedItem (*combo); item >= 0)
                            return { Node::Kind::item, child.handler, item };

        // JUCE drops its accessibility focus when a list closes: the keyboard focus is the truth.
        for (auto* c = Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
            if (auto* h = c->getAccessibilityHandler(); h != nullptr && h->getRole() != AccessibilityRole::ignored)
                if (! isListWindow (*h))
                    return { Node::Kind::handler, h, -1 };

        return {};
    }

    void emitObject (const String& objectPath, const char* member, const String& detail, int d1, int d2,
                     const char* signature, const std::function<void (Writer&)>& value, const char* interface = "org.a11y.atspi.Event.Object")
    {
        if (! bus.isRegistered())
            return;

        auto* signal = dbus.dbus_message_new_signal (objectPath.toRawUTF8(), interface, member);
        Writer w (signal);
        w.string (detail);
        w.int32 (d1);
        w.int32 (d2);
        w.container ('v', signature, value);
        w.container ('a', "{sv}", [] (Writer&) {});
        bus.sendEvent (signal);
    }

    void emitSimple (const String& objectPath, const char* interface, const char* member)
    {
        emitObject (objectPath, member, {}, 0, 0, "i", [] (Writer& v) { v.int32 (0); }, interface);
    }

    // Clients take a window event's value for the window's name.
    void emitWindow (const Node& window, const char* member)
    {
        const auto name = nameOf (window);
        emitObject (objects.pathOf (window), member, {}, 0, 0, "s", [&name] (Writer& v) { v.string (name); }, "org.a11y.atspi.Event.Window");
    }
};

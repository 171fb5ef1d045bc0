/*
    org.a11y.atspi.Accessible: every object's role, name, states and place in the tree.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface accessibleAdaptor (Services& s)
{
    const auto parent = [&s] (Writer& w, const Node& node)
    {
        /* The application's parent belongs to another process, so the tree has no node for it: its
           bus name and path are the ones the Embed reply left in s.bus. Until that reply the path
           is empty, which D-Bus does not accept as an object path, so nullPath stands in. */
        if (node.kind == Node::Kind::application)
            w.reference (s.bus.parentBus(), s.bus.parentPath().isNotEmpty() ? s.bus.parentPath() : nullPath);
        else
            s.writeReference (w, parentOf (node));
    };

    /* Methods are given as name, argument signature, reply signature, argument names and body;
       properties as name, type, getter and, where one can be set, setter. What a body writes has
       to match its reply signature in type and order. Lambdas that use s hold it by reference, so
       the Services must outlive the returned table. */
    return {
        "org.a11y.atspi.Accessible",
        [] (const Node&) { return true; },
        {
            { "GetChildAtIndex", "i", "(so)", "index", [&s] (Call& c)
              {
                  const auto children = childrenOf (c.node);
                  const auto index = c.args.int32();
                  /* With three children, 0 to 2 pick a child, while -1 and 3 give an empty Node,
                     so a bad index still gets a reply of the declared type. */
                  s.writeReference (c.out, isPositiveAndBelow (index, (int) children.size()) ? children[(size_t) index] : Node {});
              } },
            { "GetChildren", "", "a(so)", "", [&s] (Call& c)
              {
                  c.out.container ('a', "(so)", [&] (Writer& list) { for (auto& child : childrenOf (c.node)) s.writeReference (list, child); });
              } },
            { "GetIndexInParent", "", "i", "", [] (Call& c) { c.out.int32 (c.node.kind == Node::Kind::application ? -1 : indexInParent (c.node)); } },
            { "GetRelationSet", "", "a(ua(so))", "", [] (Call& c) { c.out.container ('a', "(ua(so))", [] (Writer&) {}); } },
            { "GetRole", "", "u", "", [] (Call& c) { c.out.uint32 (roleOf (c.node)); } },
            { "GetRoleName", "", "s", "", [] (Call& c) { c.out.string (roleName (roleOf (c.node))); } },
            { "GetLocalizedRoleName", "", "s", "", [] (Call& c) { c.out.string (roleName (roleOf (c.node))); } },
            { "GetState", "", "au", "", [&s] (Call& c)
              {
                  const auto states = statesOf (c.node, s.events.focus());
                  /* The 64-bit set goes out as two 32-bit words, low half first, so bit 33 becomes
                     bit 1 of the second word. Both words are written even when the upper one is
                     zero. */
                  c.out.container ('a', "u", [&] (Writer& list) { list.uint32 ((uint32_t) states); list.uint32 ((uint32_t) (states >> 32)); });
              } },
            { "GetAttributes", "", "a{ss}", "", [] (Call& c)
              {
                  c.out.container ('a', "{ss}", [&] (Writer& dict)
                  {
                      /* Each entry 'e' holds one key and one value. Other nodes answer with an
                         empty dictionary, which still has the declared signature. */
                      if (c.node.kind == Node::Kind::application)
                          dict.container ('e', nullptr, [] (Writer& e) { e.string ("toolkit"); e.string ("JUCE"); });
                  });
              } },
            { "GetApplication", "", "(so)", "", [&s] (Call& c) { c.out.reference (s.bus.uniqueName(), rootPath); } },
            { "GetInterfaces", "", "as", "", [&s] (Call& c)
              {
                  c.out.container ('a', "s", [&] (Writer& list)
                  {
                      /* The list depends on the node: an interface is named when its own predicate
                         accepts it, so a node with no actions is not said to have the Action
                         interface. */
                      for (auto& i : s.interfaces)
                          if (i.atspi && i.implementedBy (c.node))
                              list.string (i.name);
                  });
              } },
        },
        {
            { "Name", "s", [] (Writer& v, const Node& n) { v.string (nameOf (n)); } },
            { "Description", "s", [] (Writer& v, const Node& n) { v.string (descriptionOf (n)); } },
            { "Parent", "(so)", parent },
            { "ChildCount", "i", [] (Writer& v, const Node& n) { v.int32 ((int32_t) childrenOf (n).size()); } },
            { "Locale", "s", [] (Writer& v, const Node&) { v.string ("en_GB.UTF-8"); } },
            { "AccessibleId", "s", [] (Writer& v, const Node& n) { v.string (n.handler != nullptr ? n.handler->getComponent().getComponentID() : String()); } },
            { "HelpText", "s", [] (Writer& v, const Node& n) { v.string (n.kind == Node::Kind::handler ? n.handler->getHelp() : String()); } },
        },
        {}
    };
}

/*
    org.freedesktop.DBus.Introspectable: each object described from the tables of the interfaces it
    implements, with the events it sends and the D-Bus interfaces every object has, so that generic
    D-Bus tools see what can be called. The paths above the objects list what lies below them.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static const char* const introspectionHeader
    = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

// The events objects send; only described, never called.
static std::vector<Interface> eventInterfaces()
{
    const auto event = "siiva{sv}";
    const auto any = [] (const Node& n) { return n.kind == Node::Kind::handler || n.kind == Node::Kind::item; };

    return {
        { "org.a11y.atspi.Event.Object", any, {}, {},
          { { "PropertyChange", event }, { "StateChanged", event }, { "ChildrenChanged", event },
            { "TextChanged", event }, { "SelectionChanged", event } }, false },
        { "org.a11y.atspi.Event.Window",
          [] (const Node& n) { return n.kind == Node::Kind::handler && n.handler->getComponent().isOnDesktop(); }, {}, {},
          { { "Create", event }, { "Destroy", event }, { "Activate", event }, { "Deactivate", event } }, false },
        { "org.a11y.atspi.Event.Focus", any, {}, {}, { { "Focus", event } }, false },
        // Answered by libdbus itself.
        { "org.freedesktop.DBus.Peer", [] (const Node&) { return true; },
          { { "Ping", "", "", "", nullptr }, { "GetMachineId", "", "s", "", nullptr } }, {}, {}, false },
    };
}

static Interface introspectableAdaptor (Services& s)
{
    return {
        "org.freedesktop.DBus.Introspectable",
        [] (const Node&) { return true; },
        {
            { "Introspect", "", "s", "", [&s] (Call& c)
              {
                  static const auto events = eventInterfaces();
                  String xml = introspectionHeader + String ("<node>\n");

                  for (const auto* list : { &s.interfaces, &events })
                      for (auto& interface : *list)
                          if (interface.implementedBy (c.node))
                              xml << introspectionOf (interface);

                  c.out.string (xml + "</node>\n");
              } },
        },
        {},
        {},
        false
    };
}

// The children an ancestor of the objects' paths lists, or false for any other path.
static bool pathsBelow (const String& objectPath, const ObjectRegistry& objects, StringArray& children)
{
    static const std::map<String, String> ancestors {
        { "/", "org" }, { "/org", "a11y" }, { "/org/a11y", "atspi" }, { "/org/a11y/atspi", "accessible" }
    };

    if (const auto found = ancestors.find (objectPath); found != ancestors.end())
    {
        children.add (found->second);
        return true;
    }

    if (objectPath != objectPrefix.dropLastCharacters (1))
        return false;

    children.add ("root");

    for (auto id : objects.liveIds())
        children.add (String (id));

    return true;
}

static String introspectionOfPath (const StringArray& children)
{
    String xml = introspectionHeader + String ("<node>\n");

    for (auto& child : children)
        xml << "  <node name=\"" << child << "\"/>\n";

    return xml + "</node>\n";
}

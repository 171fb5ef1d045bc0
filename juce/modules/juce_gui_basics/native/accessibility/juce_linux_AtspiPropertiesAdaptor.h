/*
    org.freedesktop.DBus.Properties over the adaptors' property tables. The errors are the ones
    GTK's AT-SPI objects give: UnknownProperty for a property or an interface the object does not
    have, PropertyReadOnly for a property that cannot be set.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static const char* const unknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";

// The handlers keep a reference to s and search s.interfaces on each call, so s must outlive the
// returned Interface.
static Interface propertiesAdaptor (Services& s)
{
    const auto find = [&s] (Call& c, const String& interfaceName, const String& propertyName) -> const Property*
    {
        const auto* interface = findInterface (s.interfaces, interfaceName, c.node);
        const auto* property = interface != nullptr ? interface->property (propertyName) : nullptr;

        // A missing interface and a missing property end in the same error. It is already reported
        // when null comes back, so callers only have to return and must not fail the call a second
        // time.
        if (property == nullptr)
            c.fail (unknownProperty, "Property unavailable");

        return property;
    };

    return {
        "org.freedesktop.DBus.Properties",
        [] (const Node&) { return true; },
        {
            { "Get", "ss", "v", "interface_name property_name", [find] (Call& c)
              {
                  // Read in its own statement because the arguments come off the message in order:
                  // C++ does not fix the order in which two reads inside one call to find() would
                  // run, and the names could be swapped.
                  const auto interfaceName = c.args.string();

                  if (const auto* property = find (c, interfaceName, c.args.string()))
                      c.out.container ('v', property->type, [&] (Writer& v) { property->get (v, c.node); });
              } },
            { "GetAll", "s", "a{sv}", "interface_name", [&s] (Call& c)
              {
                  const auto* interface = findInterface (s.interfaces, c.args.string(), c.node);

                  if (interface == nullptr)
                      return c.fail (unknownProperty, "Property unavailable");

                  // The element signature is given up front, so an interface with an empty
                  // property table still answers with a valid empty array.
                  c.out.container ('a', "{sv}", [&] (Writer& dict)
                  {
                      for (auto& property : interface->properties)
                          dict.container ('e', nullptr, [&] (Writer& entry)
                          {
                              entry.string (property.name);
                              entry.container ('v', property.type, [&] (Writer& v) { property.get (v, c.node); });
                          });
                  });
              } },
            { "Set", "ssv", "", "interface_name property_name value", [&s, find] (Call& c)
              {
                  const auto interfaceName = c.args.string();
                  const auto propertyName = c.args.string();
                  const auto* property = find (c, interfaceName, propertyName);

                  if (property == nullptr)
                      return;

                  // Checked before the value is looked at, so a read-only property gives
                  // PropertyReadOnly even when the value sent has the wrong type.
                  if (property->set == nullptr)
                      return c.fail ("org.freedesktop.DBus.Error.PropertyReadOnly", "Property is read-only");

                  // Only properties of a basic type are writable.
                  auto value = c.args.recurse();

                  // A basic type's signature is one character, so comparing the first is enough: a
                  // property of type "d" sent an int32 compares 'i' with 'd' and is refused before
                  // the setter reads it.
                  if (value.type() != property->type[0])
                      return c.fail ("org.freedesktop.DBus.Error.InvalidArgs",
                                     "Property " + propertyName + " is of type \"" + property->type + "\"");

                  // The setter is handed the services and the value but not the node, so it cannot
                  // tell which object the call addressed. Success writes nothing, matching the
                  // empty reply signature.
                  property->set (s, value);
              } },
        },
        {},
        {},
        false
    };
}

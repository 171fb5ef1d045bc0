/*
    What an interface adaptor is: a table of its methods with their argument signatures, its
    properties with their types, and its signals. The router checks each call against the table
    before an adaptor reads an argument, Properties answers from the property tables, and
    Introspect describes each object from the same tables, so no method can take what its table
    does not say.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

struct Interface;

// What the adaptors answer with.
struct Services
{
    ObjectRegistry& objects;
    EventReporter& events;
    DeferredActions& actions;
    BusConnection& bus;
    const std::vector<Interface>& interfaces;
    int32_t applicationId = 0;

    // A reference to an object, which clients then know of.
    void writeReference (Writer& w, const Node& node)
    {
        if (node.kind == Node::Kind::none)
        {
            w.reference (bus.uniqueName(), nullPath);
            return;
        }

        events.told (node);
        w.reference (bus.uniqueName(), objects.pathOf (node));
    }
};

// One method call, its arguments already known to match the method's signature.
struct Call
{
    Services& services;
    const Node node;
    Reader args;
    Writer out;
    const char* errorName = nullptr;
    String errorText;

    void fail (const char* name, const String& text)
    {
        errorName = name;
        errorText = text;
    }
};

struct Method
{
    const char* name;
    const char* in;
    const char* out;
    const char* inNames; // space-separated, for Introspect
    std::function<void (Call&)> answer;
};

struct Property
{
    const char* name;
    const char* type;
    std::function<void (Writer&, const Node&)> get;
    // Only the writable ones; the value is known to be of the property's type.
    std::function<void (Services&, Reader&)> set = nullptr;
};

struct Signal
{
    const char* name;
    const char* signature;
};

struct Interface
{
    const char* name;
    std::function<bool (const Node&)> implementedBy;
    std::vector<Method> methods;
    std::vector<Property> properties;
    std::vector<Signal> signals;
    // Named to clients by Accessible.GetInterfaces (the D-Bus ones and the event ones are not).
    bool atspi = true;

    const Method* method (const String& member) const
    {
        for (auto& m : methods)
            if (member == m.name)
                return &m;

        return nullptr;
    }

    const Property* property (const String& propertyName) const
    {
        for (auto& p : properties)
            if (propertyName == p.name)
                return &p;

        return nullptr;
    }
};

static const Interface* findInterface (const std::vector<Interface>& interfaces, const String& name, const Node& node)
{
    for (auto& i : interfaces)
        if (name == i.name && i.implementedBy (node))
            return &i;

    return nullptr;
}

//==============================================================================
// The complete types of a signature, one by one: "a{ss}ii" is "a{ss}", "i", "i".
static const char* skipCompleteType (const char* p)
{
    if (*p == 'a')
        return skipCompleteType (p + 1);

    if (*p == '(' || *p == '{')
    {
        const auto close = *p == '(' ? ')' : '}';

        for (++p; *p != 0 && *p != close;)
            p = skipCompleteType (p);

        return *p != 0 ? p + 1 : p;
    }

    return *p != 0 ? p + 1 : p;
}

static StringArray completeTypes (const char* signature)
{
    StringArray result;

    for (const auto* p = signature; *p != 0;)
    {
        const auto* end = skipCompleteType (p);
        result.add (String (p, (size_t) (end - p)));
        p = end;
    }

    return result;
}

static String introspectionOf (const Interface& interface)
{
    const auto arg = [] (const String& type, const String& name, const char* direction)
    {
        return "      <arg" + (name.isNotEmpty() ? " name=\"" + name + "\"" : String())
             + " type=\"" + type + "\"" + (direction != nullptr ? " direction=\"" + String (direction) + "\"" : String()) + "/>\n";
    };

    String xml = "  <interface name=\"" + String (interface.name) + "\">\n";

    for (auto& m : interface.methods)
    {
        xml << "    <method name=\"" << m.name << "\">\n";
        const auto names = StringArray::fromTokens (m.inNames, " ", {});
        const auto ins = completeTypes (m.in);

        for (int i = 0; i < ins.size(); ++i)
            xml << arg (ins[i], names[i], "in");

        for (auto& type : completeTypes (m.out))
            xml << arg (type, {}, "out");

        xml << "    </method>\n";
    }

    for (auto& s : interface.signals)
    {
        xml << "    <signal name=\"" << s.name << "\">\n";

        for (auto& type : completeTypes (s.signature))
            xml << arg (type, {}, nullptr);

        xml << "    </signal>\n";
    }

    // Clients hear of changes through AT-SPI's own events, never PropertiesChanged.
    for (auto& p : interface.properties)
        xml << "    <property name=\"" << p.name << "\" type=\"" << p.type << "\" access=\""
            << (p.set != nullptr ? "readwrite" : "read") << "\">\n"
            << "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n"
            << "    </property>\n";

    return xml + "  </interface>\n";
}

/*
    org.a11y.atspi.Application, on the root object only. Id is the one property a client may set:
    the registry numbers each application it embeds.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface applicationAdaptor (Services& s)
{
    return {
        "org.a11y.atspi.Application",
        [] (const Node& n) { return n.kind == Node::Kind::application; },
        {
            { "GetLocale", "u", "s", "lctype", [] (Call& c) { c.out.string ("en_GB.UTF-8"); } },
        },
        {
            { "ToolkitName", "s", [] (Writer& v, const Node&) { v.string ("JUCE"); } },
            { "Version", "s", [] (Writer& v, const Node&) { v.string (SystemStats::getJUCEVersion()); } },
            { "AtspiVersion", "s", [] (Writer& v, const Node&) { v.string ("2.1"); } },
            { "Id", "i", [&s] (Writer& v, const Node&) { v.int32 (s.applicationId); },
              [] (Services& services, Reader& value) { services.applicationId = value.int32(); } },
        },
        {}
    };
}

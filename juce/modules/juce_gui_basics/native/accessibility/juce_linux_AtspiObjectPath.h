/*
    Object paths and what they name: .../root, .../<id> or .../<id>_<item>, written exactly as the
    backend writes them. Anything else names nothing: a path read loosely would let a caller reach a
    real object by a path no client was ever given (a leading zero, junk after the digits, a number
    that wraps).
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

struct ObjectAddress
{
    enum class Kind { none, application, handler, item };

    Kind kind = Kind::none;
    int id = 0;
    int item = -1;
};

// A decimal number with no sign, no leading zero and no more than a positive int holds.
static bool parseDecimal (const char*& text, int& result)
{
    const auto* p = text;

    if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9'))
        return false;

    int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');

        if (value > std::numeric_limits<int>::max())
            return false;
    }

    result = (int) value;
    text = p;
    return true;
}

static ObjectAddress parseObjectPath (const char* objectPath)
{
    static const auto prefix = objectPrefix.toStdString();

    if (objectPath == nullptr || std::strncmp (objectPath, prefix.c_str(), prefix.size()) != 0)
        return {};

    const auto* rest = objectPath + prefix.size();

    if (std::strcmp (rest, "root") == 0)
        return { ObjectAddress::Kind::application, 0, -1 };

    ObjectAddress address { ObjectAddress::Kind::handler, 0, -1 };

    // Ids start at 1.
    if (! parseDecimal (rest, address.id) || address.id == 0)
        return {};

    if (*rest == '_')
    {
        ++rest;

        if (! parseDecimal (rest, address.item))
            return {};

        address.kind = ObjectAddress::Kind::item;
    }

    return *rest == 0 ? address : ObjectAddress {};
}

/*
    org.a11y.atspi.Value of a drop-down box: the index of the item it shows. Read only here: a
    client chooses an item through Selection.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface valueAdaptor (Services&)
{
    return {
        "org.a11y.atspi.Value",
        [] (const Node& n) { return boxOf (n) != nullptr; },
        {},
        {
            { "MinimumValue", "d", [] (Writer& v, const Node&) { v.real (0); } },
            { "MaximumValue", "d", [] (Writer& v, const Node& n) { v.real (jmax (0, boxOf (n)->getNumItems() - 1)); } },
            { "MinimumIncrement", "d", [] (Writer& v, const Node&) { v.real (1); } },
            { "CurrentValue", "d", [] (Writer& v, const Node& n) { v.real (boxOf (n)->getSelectedItemIndex()); } },
            { "Text", "s", [] (Writer& v, const Node& n) { v.string (textOf (n)); } },
        },
        {}
    };
}

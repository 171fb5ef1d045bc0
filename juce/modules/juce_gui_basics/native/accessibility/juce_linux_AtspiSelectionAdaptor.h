/*
    org.a11y.atspi.Selection of a drop-down box: which of its items it shows. Choosing one is a
    deferred action on the item; nothing is ever deselected (a box always shows one item or none).
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface selectionAdaptor (Services& s)
{
    const auto refuse = [] (Call& c) { c.out.boolean (false); };

    return {
        "org.a11y.atspi.Selection",
        [] (const Node& n) { return boxOf (n) != nullptr; },
        {
            { "GetSelectedChild", "i", "(so)", "selectedChildIndex", [&s] (Call& c)
              {
                  const auto current = selectedItem (*boxOf (c.node));
                  s.writeReference (c.out, c.args.int32() == 0 && current >= 0 ? Node { Node::Kind::item, c.node.handler, current } : Node {});
              } },
            { "SelectChild", "i", "b", "childIndex", [&s] (Call& c)
              {
                  // The item is the target: a box's own list open is no box in the way of its items.
                  const auto index = c.args.int32();
                  const Node item { Node::Kind::item, c.node.handler, index };
                  // Looked up again when it runs, the item is there only while its index is in range.
                  const auto choose = [] (const Node& chosen)
                  {
                      PopupMenu::dismissAllActiveMenus();
                      comboOf (chosen)->setSelectedItemIndex (chosen.item, sendNotificationAsync);
                  };

                  c.out.boolean (isPositiveAndBelow (index, boxOf (c.node)->getNumItems()) && ! blocked (item)
                                 && s.actions.post (item, [] (const Node&) { return true; }, choose));
              } },
            { "DeselectSelectedChild", "i", "b", "selectedChildIndex", refuse },
            { "IsChildSelected", "i", "b", "childIndex", [] (Call& c)
              {
                  const auto index = c.args.int32();
                  c.out.boolean (index >= 0 && index == selectedItem (*boxOf (c.node)));
              } },
            { "SelectAll", "", "b", "", refuse },
            { "ClearSelection", "", "b", "", refuse },
            { "DeselectChild", "i", "b", "childIndex", refuse },
        },
        {
            { "NSelectedChildren", "i", [] (Writer& v, const Node& n) { v.int32 (selectedItem (*boxOf (n)) >= 0 ? 1 : 0); } },
        },
        {}
    };
}

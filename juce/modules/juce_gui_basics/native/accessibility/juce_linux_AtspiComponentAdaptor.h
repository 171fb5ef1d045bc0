/*
    org.a11y.atspi.Component: where each widget is, and focusing it.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface componentAdaptor (Services& s)
{
    return {
        "org.a11y.atspi.Component",
        [] (const Node& n) { return n.kind == Node::Kind::handler || n.kind == Node::Kind::item; },
        {
            { "Contains", "iiu", "b", "x y coord_type", [] (Call& c)
              {
                  /* The arguments must be read in signature order. Separate declarators run left
                     to right, whereas reads placed inside one call's argument list would have no
                     fixed order; coord_type is therefore the only read left for the next line. */
                  const auto x = c.args.int32(), y = c.args.int32();
                  c.out.boolean (extentsOf (c.node, c.args.uint32()).contains (x, y));
              } },
            { "GetAccessibleAtPoint", "iiu", "(so)", "x y coord_type", [&s] (Call& c)
              {
                  const auto x = c.args.int32(), y = c.args.int32();
                  const auto type = c.args.uint32();
                  Node hit;

                  /* There is no early exit, so where children overlap the last one in the list
                     wins: if A and B both contain the point and B comes later, B is returned. Only
                     direct children are tried, and no hit leaves an empty Node. */
                  for (auto& child : childrenOf (c.node))
                      if (extentsOf (child, type).contains (x, y))
                          hit = child;

                  s.writeReference (c.out, hit);
              } },
            { "GetExtents", "u", "(iiii)", "coord_type", [] (Call& c)
              {
                  const auto r = extentsOf (c.node, c.args.uint32());
                  /* GetExtents replies with one struct, while GetPosition and GetSize write two
                     separate integers, as their signatures say. */
                  c.out.container ('r', nullptr, [&] (Writer& w) { w.int32 (r.getX()); w.int32 (r.getY()); w.int32 (r.getWidth()); w.int32 (r.getHeight()); });
              } },
            { "GetPosition", "u", "ii", "coord_type", [] (Call& c)
              {
                  const auto r = extentsOf (c.node, c.args.uint32());
                  c.out.int32 (r.getX());
                  c.out.int32 (r.getY());
              } },
            { "GetSize", "", "ii", "", [] (Call& c)
              {
                  /* This call carries no coord_type, and only the width and height are used. */
                  const auto r = extentsOf (c.node, 0);
                  c.out.int32 (r.getWidth());
                  c.out.int32 (r.getHeight());
              } },
            { "GetLayer", "", "u", "", [] (Call& c) { c.out.uint32 (c.node.kind == Node::Kind::handler && c.node.handler->getComponent().isOnDesktop() ? 7u : 3u); } },
            { "GetMDIZOrder", "", "n", "", [] (Call& c) { c.out.int16 (0); } },
            { "GetAlpha", "", "d", "", [] (Call& c) { c.out.real (1.0); } },
            { "GrabFocus", "", "b", "", [&s] (Call& c)
              {
                  /* Used twice: to answer now, and by post as the condition on the node it acts
                     on. The kind is tested first, so handler is only followed for handler nodes. */
                  const auto accepts = [] (const Node& n)
                  {
                      return n.kind == Node::Kind::handler && n.handler->getComponent().getWantsKeyboardFocus();
                  };

                  /* True means the request was accepted by post, not that focus arrived, since the
                     posted lambda returns nothing. */
                  c.out.boolean (accepts (c.node) && ! blocked (c.node)
                                 && s.actions.post (c.node, accepts, [] (const Node& n) { n.handler->grabFocus(); }));
              } },
        },
        {},
        {}
    };
}

/*
    org.a11y.atspi.Action: pressing buttons and boxes. An index out of range names no action.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface actionAdaptor (Services& s)
{
    /* Reading the index moves the argument reader on, so call this once per method call and keep
       the result, as DoAction does. */
    const auto nameAt = [] (Call& c) { return actionsOf (c.node)[c.args.int32()]; };

    return {
        "org.a11y.atspi.Action",
        [] (const Node& n) { return ! actionsOf (n).isEmpty(); },
        {
            { "GetDescription", "i", "s", "index", [] (Call& c) { c.out.string ({}); } },
            { "GetName", "i", "s", "index", [nameAt] (Call& c) { c.out.string (nameAt (c)); } },
            { "GetLocalizedName", "i", "s", "index", [nameAt] (Call& c) { c.out.string (nameAt (c)); } },
            { "GetKeyBinding", "i", "s", "index", [] (Call& c) { c.out.string ({}); } },
            { "GetActions", "", "a(sss)", "", [] (Call& c)
              {
                  c.out.container ('a', "(sss)", [&] (Writer& list)
                  {
                      /* Each struct is name, description and key binding. The last two are blank,
                         in step with GetDescription and GetKeyBinding. */
                      for (auto& action : actionsOf (c.node))
                          list.container ('r', nullptr, [&] (Writer& a) { a.string (action); a.string ({}); a.string ({}); });
                  });
              } },
            { "DoAction", "i", "b", "index", [&s, nameAt] (Call& c)
              {
                  const auto name = nameAt (c);
                  /* Any name but "toggle" is invoked as a press; an empty name also lands here but
                     is turned down below, before anything is posted. */
                  const auto type = name == "toggle" ? AccessibilityActionType::toggle : AccessibilityActionType::press;
                  /* The tests run left to right, so an empty name or a blocked node never reaches
                     post. The check handed to post looks for the action by name, not index, so it
                     still means the same action if the node's list has changed order. The invoking
                     lambda returns nothing, so the reply cannot tell how the action itself went. */
                  c.out.boolean (name.isNotEmpty() && ! blocked (c.node)
                                 && s.actions.post (
                                     c.node,
                                     [name] (const Node& n) { return actionsOf (n).contains (name); },
                                     [type] (const Node& n) { n.handler->getActions().invoke (type); }));
              } },
        },
        {
            { "NActions", "i", [] (Writer& v, const Node& n) { v.int32 (actionsOf (n).size()); } },
        },
        {}
    };
}

/*
    org.a11y.atspi.Text: the one short line a label or a box shows. Offsets outside it give empty
    text, as the texts of GTK's labels do.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

static Interface textAdaptor (Services&)
{
    // The texts here are one short line: every unit is the whole of it.
    const auto unit = [] (bool whole)
    {
        // The flag is captured by value because the handler runs long after unit() has returned.
        // For the text "Sine", unit (true) replies "Sine", 0, 4 and unit (false) replies "", 0, 0.
        return [whole] (Call& c)
        {
            // Fetched once, so that the string and the end offset in one reply agree.
            const auto text = textOf (c.node);
            c.out.string (whole ? text : String());
            c.out.int32 (0);
            c.out.int32 (whole ? text.length() : 0);
        };
    };

    const auto attributes = [] (Call& c)
    {
        // No attributes are reported, but the array still needs its element type. The two offsets
        // after it make one run of the whole text, from 0 to its length.
        c.out.container ('a', "{ss}", [] (Writer&) {});
        c.out.int32 (0);
        c.out.int32 (textOf (c.node).length());
    };

    return {
        "org.a11y.atspi.Text",
        [] (const Node& n) { return hasText (n); },
        {
            { "GetText", "ii", "s", "startOffset endOffset", [] (Call& c)
              {
                  const auto text = textOf (c.node);
                  const auto start = c.args.int32();
                  const auto end = c.args.int32();
                  // A negative end means the end of the text, and substring() copes with offsets
                  // past it. For "Sine", 1 and 3 give "in", 0 and -1 give "Sine", 9 and 12 give an
                  // empty string.
                  c.out.string (text.substring (jmax (0, start), end < 0 ? text.length() : end));
              } },
            { "GetCharacterAtOffset", "i", "i", "offset", [] (Call& c)
              {
                  const auto text = textOf (c.node);
                  const auto offset = c.args.int32();
                  // Offsets count characters, not UTF-8 bytes, and the reply is the character's
                  // code point: "A" gives 65. Outside the text it is 0, with no error.
                  c.out.int32 (isPositiveAndBelow (offset, text.length()) ? (int32_t) text[offset] : 0);
              } },
            { "GetStringAtOffset", "iu", "sii", "offset granularity", unit (true) },
            { "GetTextAtOffset", "iu", "sii", "offset type", unit (true) },
            { "GetTextBeforeOffset", "iu", "sii", "offset type", unit (false) },
            { "GetTextAfterOffset", "iu", "sii", "offset type", unit (false) },
            { "GetNSelections", "", "i", "", [] (Call& c) { c.out.int32 (0); } },
            { "GetCaretOffset", "", "i", "", [] (Call& c) { c.out.int32 (0); } },
            { "GetAttributes", "i", "a{ss}ii", "offset", attributes },
            { "GetAttributeRun", "ib", "a{ss}ii", "offset includeDefaults", attributes },
            { "GetDefaultAttributes", "", "a{ss}", "", [] (Call& c) { c.out.container ('a', "{ss}", [] (Writer&) {}); } },
            { "GetDefaultAttributeSet", "", "a{ss}", "", [] (Call& c) { c.out.container ('a', "{ss}", [] (Writer&) {}); } },
        },
        {
            { "CharacterCount", "i", [] (Writer& v, const Node& n) { v.int32 (textOf (n).length()); } },
            { "CaretOffset", "i", [] (Writer& v, const Node&) { v.int32 (0); } },
        },
        {}
    };
}

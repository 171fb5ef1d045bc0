#include "app/EmbeddedTypefaces.h"

#include <ChanmodeFonts.h>

namespace Chanmode
{

namespace
{

// JUCE's own serialised form, not the .ttf: a face loaded from a font file, even from memory, has JUCE
// open every font file in fonts.conf's folders first and keeps FreeType's code resident; this one is
// read into outlines and kerning pairs and drawn by JUCE alone.
juce::Typeface::Ptr load (const char* data, int size)
{
    juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
    return new juce::CustomTypeface (stream);
}

} // namespace

EmbeddedTypefaces::EmbeddedTypefaces()
    : regular (load (ChanmodeFonts::DejaVuSansLatin1_typeface, ChanmodeFonts::DejaVuSansLatin1_typefaceSize)),
      bold (load (ChanmodeFonts::DejaVuSansBoldLatin1_typeface, ChanmodeFonts::DejaVuSansBoldLatin1_typefaceSize))
{
}

juce::Typeface::Ptr EmbeddedTypefaces::forFont (const juce::Font& font) const
{
    return font.isBold() ? bold : regular;
}

} // namespace Chanmode

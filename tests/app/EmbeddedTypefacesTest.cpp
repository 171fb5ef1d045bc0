#include "app/EmbeddedTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>

namespace
{

// Every way into FreeType that JUCE's Linux font code takes: starting the library (before its scan of
// the installed fonts), opening a face (each font file it scans, or a face from memory) and loading a
// glyph (drawing with such a face). Defined here, they take the place of libfreetype's for JUCE's code
// in this executable: each call is counted, then passed on.
std::atomic<int> freeTypeCalls { 0 };

template <typename Function>
Function inFreeType (const char* name)
{
    ++freeTypeCalls;
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

} // namespace

extern "C"
{
int FT_Init_FreeType (void** library)
{
    return inFreeType<int (*) (void**)> ("FT_Init_FreeType") (library);
}

int FT_New_Face (void* library, const char* path, long index, void** face)
{
    return inFreeType<int (*) (void*, const char*, long, void**)> ("FT_New_Face") (library, path, index, face);
}

int FT_New_Memory_Face (void* library, const unsigned char* data, long size, long index, void** face)
{
    return inFreeType<int (*) (void*, const unsigned char*, long, long, void**)> ("FT_New_Memory_Face") (library, data, size, index, face);
}

int FT_Load_Glyph (void* face, unsigned int glyph, int flags)
{
    return inFreeType<int (*) (void*, unsigned int, int)> ("FT_Load_Glyph") (face, glyph, flags);
}
}

namespace Chanmode::testing
{
namespace
{

// What the program's look and feel, installed as Application installs it
// (support/ProgramLookAndFeel.cpp), gives JUCE's text: its own DejaVu Sans, with no installed font
// looked at.

TEST (EmbeddedTypefaces, everyFontIsDrawnWithTheProgramsOwnDejaVuSansRegularOrBold)
{
    const std::vector<std::pair<juce::Font, juce::String>> cases {
        { juce::Font (15.0f, juce::Font::plain), "Regular" },
        { juce::Font (15.0f, juce::Font::bold), "Bold" },
        { juce::Font ("Liberation Sans", 12.0f, juce::Font::plain), "Regular" },
        { juce::Font (juce::Font::getDefaultMonospacedFontName(), 20.0f, juce::Font::bold), "Bold" },
    };
    for (const auto& [font, style] : cases)
    {
        SCOPED_TRACE (font.toString().toStdString());
        auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "DejaVu Sans");
        EXPECT_EQ (typeface->getStyle(), style);
    }
}

// Text is measured and drawn, in both faces, without FreeType: no installed font is scanned or opened.
TEST (EmbeddedTypefaces, textIsDrawnWithoutFreeType)
{
    juce::Typeface::clearTypefaceCache();
    freeTypeCalls = 0;
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    for (const auto style : { juce::Font::plain, juce::Font::bold })
    {
        g.setFont (juce::Font (15.0f, style));
        g.drawText ("CH1 PHONO CD/LINE", image.getBounds(), juce::Justification::centred);
    }
    EXPECT_EQ (freeTypeCalls, 0);
}

// A port name can hold any Latin-1 character: each must have a shape in both faces.
TEST (EmbeddedTypefaces, everyVisibleLatin1CharacterHasAGlyph)
{
    for (const auto style : { juce::Font::plain, juce::Font::bold })
    {
        auto typeface = juce::Font (15.0f, style).getTypefacePtr();
        for (juce::juce_wchar c = 0x21; c <= 0xff; ++c)
        {
            if ((c >= 0x7f && c <= 0xa0) || c == 0xad) // controls, no-break space, soft hyphen
                continue;
            juce::Path outline;
            typeface->getOutlineForGlyph (static_cast<int> (c), outline);
            EXPECT_FALSE (outline.isEmpty()) << "U+" << juce::String::toHexString (static_cast<int> (c)) << " style " << style;
        }
    }
}

// Without the kern table the drop-downs came out wider and many pixels moved.
TEST (EmbeddedTypefaces, pairsAreKernedAsInDejaVuSans)
{
    const juce::Font font (15.0f);
    for (const auto* pair : { "AV", "To", "LT" })
    {
        const juce::String text (pair);
        const auto apart = font.getStringWidthFloat (text.substring (0, 1)) + font.getStringWidthFloat (text.substring (1));
        EXPECT_LT (font.getStringWidthFloat (text), apart - 0.5f) << pair;
    }
}

} // namespace
} // namespace Chanmode::testing

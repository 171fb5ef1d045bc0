#include "app/EmbeddedTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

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
        { juce::Font (15.0f, juce::Font::plain), "Book" },
        { juce::Font (15.0f, juce::Font::bold), "Bold" },
        { juce::Font ("Liberation Sans", 12.0f, juce::Font::plain), "Book" },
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

TEST (EmbeddedTypefaces, noInstalledFontIsScannedAndThePathUsedToSkipItIsGone)
{
    juce::Font (15.0f).getStringWidthFloat ("PRESET");
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().isEmpty());
    // Child processes (JUCE starts gsettings) see the environment the program was given.
    EXPECT_EQ (std::getenv ("JUCE_FONT_PATH"), nullptr);
}

TEST (EmbeddedTypefaces, aUsersOwnFontPathIsLeftAsItWas)
{
    setenv ("JUCE_FONT_PATH", "/home/dj/fonts", 1);
    const EmbeddedTypefaces typefaces;
    const juce::String path (std::getenv ("JUCE_FONT_PATH"));
    unsetenv ("JUCE_FONT_PATH");
    EXPECT_EQ (path, "/home/dj/fonts");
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

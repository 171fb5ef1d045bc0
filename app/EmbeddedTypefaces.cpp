#include "app/EmbeddedTypefaces.h"

#include <ChanmodeFonts.h>

#include <cstdlib>

namespace Chanmode
{

namespace
{

// JUCE opens every font file in fonts.conf's folders before it loads any face, even one from
// memory, and only once per process. Pointed at a path that holds no font it finds none; an empty
// value would be ignored and a relative one taken from the working directory, hence /dev/null.
// A user's own JUCE_FONT_PATH is left as it is, and ours is gone again before JUCE starts any
// child process.
class FontScanSkipped
{
public:
    FontScanSkipped()
        : userSetPath (std::getenv (variable) != nullptr)
    {
        if (! userSetPath)
            setenv (variable, "/dev/null", 1);
    }

    ~FontScanSkipped()
    {
        if (! userSetPath)
            unsetenv (variable);
    }

private:
    static constexpr const char* variable = "JUCE_FONT_PATH";
    const bool userSetPath;

    JUCE_DECLARE_NON_COPYABLE (FontScanSkipped)
};

} // namespace

EmbeddedTypefaces::EmbeddedTypefaces()
{
    const FontScanSkipped noScan;
    regular = juce::Typeface::createSystemTypefaceFor (ChanmodeFonts::DejaVuSansLatin1_ttf, ChanmodeFonts::DejaVuSansLatin1_ttfSize);
    bold = juce::Typeface::createSystemTypefaceFor (ChanmodeFonts::DejaVuSansBoldLatin1_ttf, ChanmodeFonts::DejaVuSansBoldLatin1_ttfSize);
}

juce::Typeface::Ptr EmbeddedTypefaces::forFont (const juce::Font& font) const
{
    return font.isBold() ? bold : regular;
}

} // namespace Chanmode

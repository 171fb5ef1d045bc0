/*
 * On Linux, answers each typeface request from the built-in faces, ignoring installed fonts.
 */
#include "app/LookAndFeel.h"

namespace Chanmode
{

LookAndFeel::LookAndFeel() = default;

LookAndFeel::~LookAndFeel() = default;

#if JUCE_LINUX
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return typefaces.forFont (font);
}
#endif

} // namespace Chanmode

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Chanmode
{

// DejaVu Sans and DejaVu Sans Bold, Latin-1 only, compiled into the Linux build (app/fonts/, made by
// tools/subset-fonts.sh): the same text on every machine, with any fonts installed or none, and no
// start-up cost that grows with them.
class EmbeddedTypefaces
{
public:
    EmbeddedTypefaces();

    // Bold text (the message boxes' titles and their warning sign) gets the bold face, all else the
    // regular one.
    juce::Typeface::Ptr forFont (const juce::Font& font) const;

private:
    juce::Typeface::Ptr regular, bold;
};

} // namespace Chanmode

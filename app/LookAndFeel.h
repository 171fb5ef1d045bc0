#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include "app/EmbeddedTypefaces.h"
#endif

namespace Chanmode
{

// The library's own look, made the default one before anything measures text. On Linux it draws
// every text with the faces built into the program; Windows keeps the system's face.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

#if JUCE_LINUX
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
#endif

private:
#if JUCE_LINUX
    const EmbeddedTypefaces typefaces;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace Chanmode

// In a sanitizer build the stand-in is for the program alone: what the program starts does not
// inherit it. JUCE asks gsettings for the desktop's scale; a sanitizer build's stand-in cannot load
// into gsettings (the sanitizer runtime it needs is linked into the program), gsettings exits 127,
// and JUCE takes the scale from the screen's dots per inch instead: 2 under a nested mutter, where
// GNOME says 1.

#include <cstdlib>

namespace
{
__attribute__ ((constructor)) void keepThePreloadToTheProgram()
{
    unsetenv ("LD_PRELOAD");
}
} // namespace

// Turns a TrueType face into JUCE's own serialised typeface, the form the Linux build compiles in:
// the outlines, advances and kerning pairs exactly as JUCE's FreeType code reads them from the face,
// for every character a Latin-1 port name can hold. Drawing from it needs no FreeType at run time.
//   typeface_writer FACE.ttf OUT.typeface
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: typeface_writer FACE.ttf OUT.typeface\n";
        return 2;
    }
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto source = here.getChildFile (argv[1]);
    const auto target = here.getChildFile (argv[2]);

    juce::MemoryBlock data;
    if (! source.loadFileAsData (data))
    {
        std::cerr << "typeface_writer: cannot read " << source.getFullPathName() << "\n";
        return 1;
    }

    // Only the given face: no installed font is opened.
    setenv ("JUCE_FONT_PATH", "/dev/null", 1);
    const auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    auto* loaded = dynamic_cast<juce::CustomTypeface*> (face.get());
    if (loaded == nullptr || face->getName().isEmpty())
    {
        std::cerr << "typeface_writer: " << source.getFullPathName() << " is not a face FreeType reads\n";
        return 1;
    }

    // JUCE loads a glyph when it is first drawn; a character outside the face gets .notdef, so the
    // control characters keep the box they are drawn with today.
    for (juce::juce_wchar c = 1; c <= 0xff; ++c)
        face->getStringWidth (juce::String::charToString (c));

    target.deleteFile();
    juce::FileOutputStream out (target);
    if (! out.openedOk() || ! loaded->writeToStream (out))
    {
        std::cerr << "typeface_writer: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

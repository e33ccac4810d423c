#pragma once
// The toolkit's base look-and-feel (two shared colours and the standard text
// height), the embedded font pack that fonts are built from, and the
// highlight frame the knobs draw over themselves.
//
// Thread contract: message thread (EmbeddedFontFamily: any thread, it touches
// nothing shared).

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class ZuLookAndFeel : public juce::LookAndFeel_V2
{
public:
    ZuLookAndFeel();

    // The toolkit's standard text height in pixels.
    virtual int GetTextHeight() { return 11; }

    // The palette's toolkit background and text, set by the constructor.
    juce::Colour backgroundColour, textColour;
};

// Four serialised typefaces (0 regular, 1 bold, 2 italic, 3 bold italic),
// each a 32-bit little-endian length and that many bytes. A record shorter
// than its length leaves the rest of its block zero; a length beyond the data
// is cut to what is there.
class EmbeddedFontFamily
{
public:
    EmbeddedFontFamily (const void* inData, int inSize);

    // Styles 1, 2 and 3 pick their record, any other value record 0. Each
    // call builds a new typeface; null when the record holds no typeface.
    juce::Typeface::Ptr GetTypeface (int inStyle) const;
    const juce::MemoryBlock& GetRecord (int inStyle) const;

private:
    juce::MemoryBlock mRecords[4];
};

// 1 yellow, 2 green, 3 blue, any other value red.
juce::Colour GetHighlightFrameColour (int inHighlightType);
void DrawHighlightFrame (juce::Graphics& inGraphics, int inHighlightType, int inX, int inY, int inWidth, int inHeight);

} // namespace CORVANE_ZELKO_NUVO

/*
 * Reads a packed set of four font records and builds typefaces from them, and supplies the base
 * look-and-feel colours and the highlight frame. The pack is copied out once in the constructor,
 * so the source bytes need only last that long. GetTypeface then works from the stored records
 * alone and changes none of them.
 */
#include "gui/toolkit/zu_look_and_feel.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

ZuLookAndFeel::ZuLookAndFeel()
    : backgroundColour (Palette::Default (Palette::toolkitBackgroundColourId)),
      textColour (Palette::Default (Palette::toolkitTextColourId))
{
    Palette::InstallPalette (*this);
}

EmbeddedFontFamily::EmbeddedFontFamily (const void* inData, int inSize)
{
    if (inData == nullptr || inSize <= 0)
        return;
    juce::MemoryInputStream in (inData, (size_t) inSize, false);
    for (auto& record : mRecords)
    {
        if (in.getNumBytesRemaining() < 4)
            break;
        const auto length = (juce::uint32) in.readInt();
        // An empty record takes up only its four length bytes, so reading carries on with the next
        // one.
        if (length == 0)
            continue;
        // Never trust the length beyond the bytes that are there.
        const auto available = (size_t) in.getNumBytesRemaining();
        record.setSize (juce::jmin ((size_t) length, available), true);
        const auto read = in.read (record.getData(), (int) record.getSize());
        if (read < (int) length)
            break;  // short record: the rest of the block stays zero
    }
}

const juce::MemoryBlock& EmbeddedFontFamily::GetRecord (int inStyle) const
{
    return mRecords[(inStyle >= 1 && inStyle <= 3) ? inStyle : 0];
}

juce::Typeface::Ptr EmbeddedFontFamily::GetTypeface (int inStyle) const
{
    const auto& record = GetRecord (inStyle);
    // An empty record gives a typeface built from an empty stream; null comes only from the header
    // check below.
    if (record.getSize() == 0)
    {
        juce::MemoryInputStream nothing (nullptr, 0, false);
        return new juce::CustomTypeface (nothing);
    }
    juce::MemoryBlock copy (record);
    juce::MemoryInputStream in (copy, false);
    // The library reads a gzip stream; check the zlib header before handing
    // it over so damaged data gives no typeface rather than garbage.
    const auto* bytes = static_cast<const juce::uint8*> (copy.getData());
    // The low four bits must be 8 (deflate) and the first two bytes, read as a big-endian number,
    // a multiple of 31. For example 78 9c is 30876, which is 31 * 996, and passes.
    if (copy.getSize() < 2 || (bytes[0] & 0x0f) != 8 || ((bytes[0] << 8) | bytes[1]) % 31 != 0)
        return nullptr;
    return new juce::CustomTypeface (in);
}

juce::Colour GetHighlightFrameColour (int inHighlightType)
{
    switch (inHighlightType)
    {
        case 1: return PaletteColour (Palette::cautionColourId);
        case 2: return PaletteColour (Palette::acceptColourId);
        case 3: return PaletteColour (Palette::highlightBlueColourId);
        default: return PaletteColour (Palette::warningColourId);
    }
}

void DrawHighlightFrame (juce::Graphics& inGraphics, int inHighlightType, int inX, int inY, int inWidth, int inHeight)
{
    inGraphics.setColour (GetHighlightFrameColour (inHighlightType));
    inGraphics.drawRoundedRectangle ((float) (inX + 1), (float) (inY + 1), (float) (inWidth - 1), (float) (inHeight - 1), 4.0f, 1.0f);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The registry of the editor's embedded images: a view asks by (image id,
// skin, image set) and gets the decoded image or the raw encoded bytes.
// Lookup: the row (id, skin) of the set; when absent the skin becomes 0, and
// when the set has no row at all for the id the set becomes 0 too. Nothing
// else is tried.
//
// Decoded images are held per id (all skins of an id are decoded together on
// the first request) and released by DeleteInstance. A key without a row is
// reported once to the log and yields a null image, which DrawRegistryImage
// draws as an empty area.
//
// Thread contract: message thread only (built by the process-wide set-up,
// read by views, deleted by the teardown after the last instance).

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace CORVANE_ZELKO_NUVO {

struct EmbeddedArtCaption;

struct EmbeddedImage
{
    const unsigned char* data = nullptr;
    int size = 0;
};

class ImageResourceRegistry
{
public:
    static constexpr int kSetCount = 2;

    // The first call builds the table (no decoding).
    static ImageResourceRegistry* GetInstance();
    static bool Exists();
    // Releases every decoded image and the table; without an instance it
    // returns at once.
    static void DeleteInstance();

    // Null image when the resolved key has no row or its data do not decode.
    juce::Image GetImage (int inImageId, int inSkin, int inSet);
    // The encoded bytes of the resolved key (decoded and held as GetImage
    // does); null when there is none.
    const unsigned char* GetImageData (int inImageId, int inSkin, int inSet);
    // Byte size of the resolved key's encoded image, 0 when there is none;
    // does not decode.
    int GetImageSize (int inImageId, int inSkin, int inSet) const;

    // The legend printed on the key image: what the key does, and where in
    // the image it lies. The set falls back as images do; empty for an image
    // without one.
    juce::String GetCaption (int inImageId, int inSet, juce::Rectangle<int>* outArea = nullptr) const;

    // The key lookup resolves to; false when it finds no row.
    bool Resolve (int inImageId, int inSkin, int inSet, int& outSet, int& outSkin) const;
    int GetRowCount (int inSet) const;
    bool IsDecoded (int inImageId, int inSkin, int inSet) const;

    // How many missing keys have been reported to the log (each once).
    static int GetMissingReportCount();

private:
    ImageResourceRegistry();

    using SkinRows = std::map<int, EmbeddedImage>;
    using SkinImages = std::map<int, juce::Image>;
    std::map<int, SkinRows> mRows[kSetCount];
    std::map<int, const EmbeddedArtCaption*> mCaptions[kSetCount];
    std::map<int, SkinImages> mDecoded[kSetCount];
};

// Draws the image unscaled at (x, y); a null image leaves the area empty.
void DrawRegistryImage (juce::Graphics& inGraphics, const juce::Image& inImage, int inX, int inY);

} // namespace CORVANE_ZELKO_NUVO

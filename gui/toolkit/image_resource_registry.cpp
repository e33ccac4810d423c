/*
 * Indexes the compiled-in artwork by set, id and skin when the single instance is built, then
 * answers requests from that index. Resolve is the shared step: it turns a requested key into one
 * that has a row, and the image, raw-byte, size and caption lookups go through it. The index
 * points into the embedded data without copying, while decoded images fill a second table on
 * demand. The record of missing keys lives outside the instance and outlasts it.
 */
#include "gui/toolkit/image_resource_registry.h"
#include "gui/toolkit/embedded_art.h"

#include <set>
#include <tuple>

namespace CORVANE_ZELKO_NUVO {

namespace {
ImageResourceRegistry* gRegistry = nullptr;

// Keys already reported, so a view that repaints does not flood the log.
std::set<std::tuple<int, int, int>>& ReportedKeys()
{
    static std::set<std::tuple<int, int, int>> keys;
    return keys;
}
int gMissingReports = 0;

void ReportMissing (int inImageId, int inSkin, int inSet)
{
    // The insert fails for a key already in the set, so the counter below equals the number of
    // distinct keys.
    if (! ReportedKeys().insert ({ inImageId, inSkin, inSet }).second)
        return;
    ++gMissingReports;
    juce::Logger::writeToLog ("Image registry: no image for id " + juce::String (inImageId) + ", skin "
                              + juce::String (inSkin) + ", set " + juce::String (inSet) + "; drawn empty");
}

bool ValidSet (int inSet) { return inSet >= 0 && inSet < ImageResourceRegistry::kSetCount; }
} // namespace

ImageResourceRegistry* ImageResourceRegistry::GetInstance()
{
    if (gRegistry == nullptr)
        gRegistry = new ImageResourceRegistry();
    return gRegistry;
}

bool ImageResourceRegistry::Exists() { return gRegistry != nullptr; }

void ImageResourceRegistry::DeleteInstance()
{
    delete gRegistry;
    // Cleared so that Exists turns false and the next GetInstance builds a new registry; instance
    // pointers obtained earlier are dangling from here on.
    gRegistry = nullptr;
}

int ImageResourceRegistry::GetMissingReportCount() { return gMissingReports; }

ImageResourceRegistry::ImageResourceRegistry()
{
    int count = 0;
    const auto* rows = GetEmbeddedArtRows (count);
    int64_t blobSize = 0;
    const auto* blob = GetEmbeddedArtBlob (blobSize);
    for (int i = 0; i < count; ++i)
    {
        const auto& row = rows[i];
        // The sum is taken in 64 bits because two large 32-bit values could overflow.
        if (! ValidSet (row.set) || row.offset < 0 || row.size <= 0 || (int64_t) row.offset + row.size > blobSize)
            continue;  // a damaged row stays empty: its lookups find nothing
        // A later row with the same key replaces the earlier one.
        mRows[row.set][row.id][row.skin] = EmbeddedImage { blob + row.offset, row.size };
    }
    const auto* captions = GetEmbeddedArtCaptions (count);
    for (int i = 0; i < count; ++i)
        if (ValidSet (captions[i].set))
            mCaptions[captions[i].set][captions[i].id] = &captions[i];
}

juce::String ImageResourceRegistry::GetCaption (int inImageId, int inSet, juce::Rectangle<int>* outArea) const
{
    int set = 0, skin = 0;
    // Captions are not kept by skin, so skin 0 is asked for; an id without a skin 0 row yields no
    // caption.
    if (! Resolve (inImageId, 0, inSet, set, skin))
        return {};
    const auto found = mCaptions[set].find (inImageId);
    if (found == mCaptions[set].end())
        return {};
    const auto& caption = *found->second;
    if (outArea != nullptr)
        *outArea = { caption.x, caption.y, caption.width, caption.height };
    return juce::String::fromUTF8 (caption.text);
}

// Works on local copies, so the outputs stay untouched on failure. Asking set 1 for skin 2 gives
// its skin 0 if the id is there without skin 2; if set 1 lacks the id, the result is skin 0 of set
// 0, even where set 0 has skin 2. A set out of range counts as one that lacks the id.
bool ImageResourceRegistry::Resolve (int inImageId, int inSkin, int inSet, int& outSet, int& outSkin) const
{
    int set = inSet, skin = inSkin;
    auto find = [this] (int s, int id) -> const SkinRows* {
        if (! ValidSet (s)) return nullptr;
        auto it = mRows[s].find (id);
        return it == mRows[s].end() ? nullptr : &it->second;
    };
    const SkinRows* skins = find (set, inImageId);
    if (skins == nullptr || skins->count (skin) == 0)
    {
        skin = 0;
        if (skins == nullptr)
        {
            set = 0;
            skins = find (set, inImageId);
        }
    }
    if (skins == nullptr || skins->count (skin) == 0)
        return false;
    outSet = set;
    outSkin = skin;
    return true;
}

juce::Image ImageResourceRegistry::GetImage (int inImageId, int inSkin, int inSet)
{
    int set = 0, skin = 0;
    if (! Resolve (inImageId, inSkin, inSet, set, skin))
    {
        ReportMissing (inImageId, inSkin, inSet);
        return {};
    }
    auto& decoded = mDecoded[set];
    auto found = decoded.find (inImageId);
    if (found == decoded.end())
    {
        // Decode every skin of the id at once.
        auto& images = decoded[inImageId];
        // Data that does not decode is stored as a null image, so later requests do not try it
        // again.
        for (const auto& [rowSkin, row] : mRows[set][inImageId])
            images[rowSkin] = juce::ImageFileFormat::loadFrom (row.data, (size_t) row.size);
        found = decoded.find (inImageId);
    }
    auto image = found->second[skin];
    if (! image.isValid())
        ReportMissing (inImageId, inSkin, inSet);
    return image;
}

const unsigned char* ImageResourceRegistry::GetImageData (int inImageId, int inSkin, int inSet)
{
    int set = 0, skin = 0;
    if (! Resolve (inImageId, inSkin, inSet, set, skin))
        return nullptr;
    // Called only to fill the decoded table; the pointer returned below leads into the embedded
    // blob, whether or not decoding worked.
    GetImage (inImageId, skin, set);
    return mRows[set][inImageId][skin].data;
}

int ImageResourceRegistry::GetImageSize (int inImageId, int inSkin, int inSet) const
{
    int set = 0, skin = 0;
    if (! Resolve (inImageId, inSkin, inSet, set, skin))
        return 0;
    return mRows[set].at (inImageId).at (skin).size;
}

int ImageResourceRegistry::GetRowCount (int inSet) const
{
    if (! ValidSet (inSet)) return 0;
    int n = 0;
    for (const auto& entry : mRows[inSet])
        n += (int) entry.second.size();
    return n;
}

// Takes the key literally, without the fallback of Resolve: a skin served by skin 0 counts as not
// decoded.
bool ImageResourceRegistry::IsDecoded (int inImageId, int inSkin, int inSet) const
{
    if (! ValidSet (inSet)) return false;
    auto it = mDecoded[inSet].find (inImageId);
    if (it == mDecoded[inSet].end()) return false;
    auto s = it->second.find (inSkin);
    return s != it->second.end() && s->second.isValid();
}

void DrawRegistryImage (juce::Graphics& inGraphics, const juce::Image& inImage, int inX, int inY)
{
    if (inImage.isValid())
        inGraphics.drawImageAt (inImage, inX, inY);
}

} // namespace CORVANE_ZELKO_NUVO

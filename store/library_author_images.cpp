/*
 * Finds the picture for a preset by trying its named file, then files called after the preset,
 * then the shared default, and remembers the outcome per preset. The search can also change the
 * preset: a name that fails to load is removed and a picture found by name is recorded, each time
 * with the header rewritten. LoadImage does the loading for all three steps, and Remember ends
 * each search.
 */
#include "store/library_author_images.h"

#include "store/corvane_find_folder.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// Image files of the library are outside input: only files of a sane size
// are decoded.
constexpr juce::int64 kMaxImageFileBytes = 32 * 1024 * 1024;

juce::Image LoadImage (const juce::File& inFile)
{
    // Empty files and files above 32 MiB give an invalid image, which callers treat like a file
    // that cannot be decoded.
    if (! inFile.existsAsFile() || inFile.getSize() <= 0 || inFile.getSize() > kMaxImageFileBytes)
        return {};
    return juce::ImageCache::getFromFile (inFile);
}

} // namespace

AuthorImageCache::AuthorImageCache (CorvaneFindFolder* inFolders,
                                    std::function<void (const juce::String&, const juce::String&)> inAlert)
    : mFolders (inFolders), mAlert (std::move (inAlert))
{
}

juce::Image AuthorImageCache::Remember (CorvanePreset* inPreset, const juce::Image& inImage)
{
    // The id and attribute are read at this moment, so any change to the attribute must come
    // before this call; otherwise the next lookup would not match and would search again.
    mCache[inPreset] = { inPreset->GetId(), inPreset->GetAttribute ("PresetAuthorImage"), inImage };
    return inImage;
}

juce::Image AuthorImageCache::GetPresetAuthorImage (CorvanePreset* inPreset, bool inReload)
{
    if (inPreset == nullptr)
        return {};
    const auto cached = mCache.find (inPreset);
    if (cached != mCache.end())
    {
        const Entry& entry = cached->second;
        // The pointer alone is not enough as a key, because the record behind it can change; id
        // and attribute must match too.
        if (! inReload && entry.id == inPreset->GetId() && entry.named == inPreset->GetAttribute ("PresetAuthorImage"))
            return entry.image;
        mCache.erase (cached);
    }

    const juce::File folder = inPreset->GetFolder();
    const juce::String named = inPreset->GetAttribute ("PresetAuthorImage");
    if (named.isNotEmpty())
    {
        const juce::File file = folder.getChildFile (juce::File::createLegalFileName (named));
        // An attribute whose file is absent is kept, while one whose file is there but does not
        // load is removed.
        if (file.existsAsFile())
        {
            juce::Image image = LoadImage (file);
            if (image.isValid())
                return Remember (inPreset, image);
            // A broken file: the attribute goes, the name's own image may follow.
            inPreset->RemoveAttribute ("PresetAuthorImage", {}, false);
            inPreset->RewriteHeader();
        }
    }
    for (const char* extension : { ".png", ".jpg" })
    {
        const juce::File file = folder.getChildFile (juce::File::createLegalFileName (inPreset->GetName()) + extension);
        juce::Image image = LoadImage (file);
        if (image.isValid())
        {
            inPreset->SetAttribute ("PresetAuthorImage", file.getFileName());
            inPreset->RewriteHeader();
            return Remember (inPreset, image);
        }
    }
    juce::Image fallback;
    if (mFolders != nullptr)
        fallback = LoadImage (mFolders->GetResourcesFolder().getChildFile ("Project").getChildFile ("DefaultProject.png"));
    // The invalid image is remembered as well, so the alert is not repeated for this preset until
    // its entry is dropped.
    if (! fallback.isValid() && mAlert)
        mAlert ("Error", "Can not find ressource files, please reinstall the application");
    return Remember (inPreset, fallback);
}

} // namespace CORVANE_ZELKO_NUVO

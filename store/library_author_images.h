#pragma once
// The author image of a project, as the library and browser views show it:
// the file named by "PresetAuthorImage" in the project's folder, else the
// project's name + ".png" or + ".jpg" there (which then becomes the
// attribute), else the resource image "Project/DefaultProject.png".
//
// Thread contract: message thread only (views).

#include "store/corvane_preset.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>

namespace CORVANE_ZELKO_NUVO {

class CorvaneFindFolder;

class AuthorImageCache
{
public:
    // inAlert shows "Error" / the resource message (the dialog service in
    // the product); it may be empty.
    AuthorImageCache (CorvaneFindFolder* inFolders, std::function<void (const juce::String&, const juce::String&)> inAlert);

    // The image (invalid when none); cached per record until inReload or
    // until the record's id or "PresetAuthorImage" changes (an image set in
    // the session shows at once, a missing one's fallback included).
    juce::Image GetPresetAuthorImage (CorvanePreset* inPreset, bool inReload);

private:
    struct Entry
    {
        juce::String id, named;
        juce::Image image;
    };
    juce::Image Remember (CorvanePreset* inPreset, const juce::Image& inImage);

    CorvaneFindFolder* mFolders = nullptr;
    std::function<void (const juce::String&, const juce::String&)> mAlert;
    std::map<const CorvanePreset*, Entry> mCache;
};

} // namespace CORVANE_ZELKO_NUVO

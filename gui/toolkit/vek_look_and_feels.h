#pragma once
// The process-wide look-and-feels and the embedded image registry. The first
// processor creates them and the last one deletes them.
//
// Thread contract: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class VekLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static void CreateInstance();
    static VekLookAndFeel* GetInstance();
    static void DeleteInstance();
};

class VekMixerLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static void CreateInstance();
    static VekMixerLookAndFeel* GetInstance();
    static void DeleteInstance();
};

class VekDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static void CreateInstance();
    static VekDialogLookAndFeel* GetInstance();
    static void DeleteInstance();
};

class ImageResourceRegistry
{
public:
    // Creates the registry when absent.
    static ImageResourceRegistry* GetInstance();
    static bool Exists();
    // Frees the decoded images and the registry.
    static void DeleteInstance();
};

} // namespace CORVANE_ZELKO_NUVO

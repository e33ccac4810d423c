#pragma once
// The kit pads' default icon set (Icons/default/<folder>_32x32.png and
// _224x125.png for every drum category), painted into inIconsFolder.
// Returns 0, or 1 when a file cannot be written.

#include <juce_core/juce_core.h>

int WriteDrumIcons (const juce::File& inFontFolder, const juce::File& inIconsFolder);

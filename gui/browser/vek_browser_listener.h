#pragma once
// What the browser tabs tell the browser window, and what the disk tab's
// tree and list tell the disk tab.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;

// Implemented by the browser window's content.
class VekBrowserListener
{
public:
    virtual ~VekBrowserListener() = default;
    virtual void CancelRequested() = 0;
    // The row is confirmed (double click, jog click): the window opens it.
    virtual void OpenItem (int inRow) = 0;
    // The row became the selected one; inUserAction is false while a list
    // refreshes itself (no delayed load is started then).
    virtual void ItemSelected (int inRow, const juce::String& inName, bool inUserAction) = 0;
    // The details of a selected row's preset, for the tab inTab.
    virtual void PresetInfoChanged (CorvanePreset* inPreset, int inTab) = 0;
};

// The tab selector's listener (the window's content).
class VekBrowserSelectorListener
{
public:
    virtual ~VekBrowserSelectorListener() = default;
    virtual void TabChanged (int inTab) = 0;
};

// The disk tab, as its folder tree and file list report to it.
class VekFileBrowserListener
{
public:
    virtual ~VekFileBrowserListener() = default;
    virtual void FileSelected (const juce::File& inFile, juce::Component* inSource, bool inAnyRowSelected, bool inUserAction) = 0;
    virtual void FileDoubleClicked (const juce::File& inFile, juce::Component* inSource) = 0;
    virtual void AddFavorite (const juce::File& inFolder) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

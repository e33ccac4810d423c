#pragma once
// The disk tab's middle column: one folder's subfolders and audio files,
// scanned in the background by the GUI library's directory contents list.
// Selections, clicks and double clicks go to the disk tab; a right click
// offers the row as a favourite. A folder that cannot be read leaves the
// list as it was and says so through the tab.
//
// Thread contract: message thread, except the scanning thread, which only
// reads folders.

#include "gui/browser/vek_browser_listener.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekSampleListComponent : public juce::FileListComponent
{
public:
    VekSampleListComponent (juce::DirectoryContentsList& inList, juce::KeyListener* inKeys);
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::KeyListener* keys; // borrowed
};

class VekFileListComponent : public juce::Component, public juce::FileBrowserListener, public juce::ChangeListener
{
public:
    VekFileListComponent (VekFileBrowserListener* inListener, juce::KeyListener* inKeys, const juce::File& inFolder);
    ~VekFileListComponent() override;

    // False (nothing changes) when the folder cannot be read; inMessage then
    // says why.
    bool SetDirectory (const juce::File& inFolder, juce::String* outMessage = nullptr);
    void GoToParent();
    // False (nothing changes) when the selected row cannot be opened.
    bool OpenSelected();
    juce::File GetSelectedFile() const;
    void DeselectAll();
    juce::File GetDirectory() const { return contents->getDirectory(); }
    std::unique_ptr<juce::XmlElement> CreateStateXml() const;
    void RestoreStateXml (const juce::XmlElement* inElement);

    int GetNumRows() { return contents->getNumFiles(); }
    void SelectRow (int inRow);
    int GetSelectedRow() const { return listView->getSelectedRow(); }
    bool IsScanning() const { return contents->isStillLoading(); }
    VekSampleListComponent& GetListView() { return *listView; }
    // Told when a folder cannot be shown.
    std::function<void (const juce::String&)> onRefused;

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override { listView->setBounds (getLocalBounds()); }

    // Why inFolder cannot be listed (empty when it can).
    static juce::String WhyNotListable (const juce::File& inFolder);

private:
    VekFileBrowserListener* listener; // borrowed
    juce::TimeSliceThread thread { "VekFileListComponent" };
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::DirectoryContentsList> contents;
    std::unique_ptr<VekSampleListComponent> listView;
    juce::File pendingSelection;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The disk tab's folder tree: "Favorites" (the user's favourite folders)
// and "Disks" (one node per file-system root). Folders open lazily and are
// scanned in the background; the tree shows folders only. A click shows
// the folder in the file list; a right click adds a favourite or removes
// one. The favourites and the tree's openness are saved in the browser
// state; favourites that no longer exist are reported in one message.
//
// Thread contract: message thread, except the scanning thread, which only
// reads folders.

#include "gui/browser/vek_browser_listener.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekFavoriteListener
{
public:
    virtual ~VekFavoriteListener() = default;
    virtual void AddFavorite (const juce::String& inPath) = 0;
    virtual void RemoveFavorite (const juce::String& inPath) = 0;
};

// Folders only.
class VekFileTreeFileFilter : public juce::FileFilter
{
public:
    VekFileTreeFileFilter() : juce::FileFilter ("VekFileTreeFileFilter") {}
    bool isFileSuitable (const juce::File&) const override { return false; }
    bool isDirectorySuitable (const juce::File&) const override { return true; }
};

class VekTreeView;

class VekFileListTreeItem : public juce::TreeViewItem, public juce::ChangeListener
{
public:
    // inParentList / inIndex: the entry this item stands for (may be null).
    // With inShareList the item takes inParentList as its own list when it opens.
    VekFileListTreeItem (VekTreeView& inOwner, const juce::File& inFolder, juce::DirectoryContentsList* inParentList,
                         int inIndex, juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener,
                         VekFavoriteListener* inFavorites, bool inShareList);
    ~VekFileListTreeItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override { return folder.getFullPathName(); }
    int getItemHeight() const override { return 22; }
    int getItemWidth() const override { return GetLabel().length() * 15 + 20; }
    void paintItem (juce::Graphics&, int inWidth, int inHeight) override;
    void itemOpennessChanged (bool inOpen) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    virtual void OpenItem();
    const juce::File& GetFolder() const { return folder; }
    // The row's text: the folder's name ("/" for the root of the file system).
    virtual juce::String GetLabel() const;

protected:
    void RebuildChildren();

    VekTreeView& owner;
    juce::File folder;
    juce::DirectoryContentsList* parentList;
    int index;
    juce::TimeSliceThread& thread;
    std::unique_ptr<juce::DirectoryContentsList> ownList;
    juce::DirectoryContentsList* list = nullptr;
    bool isFolder = true;
    juce::String sizeText, dateText;
    juce::FileBrowserListener* fileListener;
    VekFavoriteListener* favorites;
};

// A favourite folder (child of "Favorites"), with its own list.
class VekDirectoryContentItem : public VekFileListTreeItem
{
public:
    using VekFileListTreeItem::VekFileListTreeItem;
    juce::String getUniqueName() const override { return GetLabel(); }
    bool mightContainSubItems() override { return true; }
    void paintItem (juce::Graphics&, int inWidth, int inHeight) override;
    void itemClicked (const juce::MouseEvent&) override;
    void OpenItem() override;
};

// A drive (child of "Disks"), on the list "Disks" keeps for it.
class VekDiskContentItem : public VekDirectoryContentItem
{
public:
    VekDiskContentItem (VekTreeView& inOwner, const juce::File& inRoot, juce::DirectoryContentsList* inList, int inIndex,
                        juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener,
                        VekFavoriteListener* inFavorites);
    void itemOpennessChanged (bool inOpen) override;
};

class VekDirectoryOwnerItem : public juce::TreeViewItem
{
public:
    VekDirectoryOwnerItem (VekTreeView& inOwner, const juce::String& inText, const juce::String& inName,
                           juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener);
    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return uniqueName; }
    int getItemHeight() const override { return 20; }
    void paintItem (juce::Graphics&, int inWidth, int inHeight) override;
    void itemDoubleClicked (const juce::MouseEvent&) override { setOpen (! isOpen()); }

protected:
    VekTreeView& owner;
    juce::String text, uniqueName;
    juce::TimeSliceThread& thread;
    juce::FileBrowserListener* fileListener;
    VekFileTreeFileFilter folderFilter;
    juce::OwnedArray<juce::DirectoryContentsList> lists;
};

class FavoritesTreeItem : public VekDirectoryOwnerItem, public VekFavoriteListener
{
public:
    FavoritesTreeItem (VekTreeView& inOwner, juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener)
        : VekDirectoryOwnerItem (inOwner, "Favorites", "favourites", inThread, inFileListener) {}
    void AddFavorite (const juce::String& inPath) override;
    void RemoveFavorite (const juce::String& inPath) override;
    std::unique_ptr<juce::XmlElement> CreateFavoritesXml() const;
    // Favourites that no longer exist are left out and listed in outMissing.
    void RestoreFavoritesXml (const juce::XmlElement* inElement, juce::StringArray& outMissing);
    juce::StringArray GetFavoritePaths() const;

private:
    void Append (const juce::File& inFolder);
};

class DisksTreeItem : public VekDirectoryOwnerItem
{
public:
    DisksTreeItem (VekTreeView& inOwner, juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener,
                   VekFavoriteListener* inFavorites);
};

class VekTreeView : public juce::TreeView
{
public:
    VekTreeView();
    ~VekTreeView() override;
    void paint (juce::Graphics&) override;
    void HandleParameterChange (int inParameterId, float inValue);
};

class VekFileTreeComponent : public juce::Component, public juce::FileBrowserListener
{
public:
    explicit VekFileTreeComponent (VekFileBrowserListener* inListener);
    ~VekFileTreeComponent() override;

    void HandleParameterChange (int inParameterId, float inValue) { treeView.HandleParameterChange (inParameterId, inValue); }
    void ClearSelection() { treeView.clearSelectedItems(); }
    std::unique_ptr<juce::XmlElement> CreateStateXml() const;
    // Missing favourites are collected in outMissing (the caller tells the user once).
    void RestoreStateXml (const juce::XmlElement* inElement, juce::StringArray& outMissing);

    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override;
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}
    void resized() override { treeView.setBounds (getLocalBounds()); }

    FavoritesTreeItem& GetFavorites() { return *favorites; }
    DisksTreeItem& GetDisks() { return *disks; }
    VekTreeView& GetTreeView() { return treeView; }

private:
    VekFileBrowserListener* listener; // borrowed
    juce::TimeSliceThread thread { "VekFileTreeComponent" };
    VekTreeView treeView;
    FavoritesTreeItem* favorites = nullptr; // owned by the tree
    DisksTreeItem* disks = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

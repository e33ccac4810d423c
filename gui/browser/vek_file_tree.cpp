/*
 * Builds the browser's folder tree: a hidden root with a favourites node and a disks node, whose
 * rows list folders through directory contents lists scanned on one shared thread. When a scan
 * reports, the row rebuilds its children from its list, and a row made for a subfolder starts a
 * scan of its own. Clicks and double clicks run from the row to VekFileTreeComponent and on to its
 * listener, while the popup menus go straight to the favourites node. The lists depend on the
 * thread, so the rows have to be deleted before it stops.
 */
#include "gui/browser/vek_file_tree.h"

#include "gui/browser/vek_browser_buttons.h"
#include "gui/browser/vek_browser_params.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Never painted, as VekTreeView hides the root; it holds the two top nodes and gives the saved
// openness state a name to start from.
class VekRootItem : public juce::TreeViewItem
{
public:
    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return "root"; }
    int getItemHeight() const override { return 20; }
};

// Shared by the row types so that they look alike. A selected row gets a rounded gradient, with
// its text in the background colour to stand out against it.
void PaintRow (juce::Graphics& g, int inWidth, int inHeight, const juce::String& inText, bool inSelected,
               const juce::String& inDetail = {})
{
    const auto area = juce::Rectangle<int> (0, 0, inWidth, inHeight).toFloat();
    if (inSelected)
    {
        g.setGradientFill (BrowserColours::HighlightGradient (area));
        g.fillRoundedRectangle (area, 3.0f);
    }
    g.setColour (inSelected ? BrowserColours::kBackground : BrowserColours::kRowText);
    g.setFont (juce::Font (15.0f));
    g.drawText (inText, juce::Rectangle<int> (4, 0, inWidth - 8, inHeight), juce::Justification::centredLeft, true);
    if (inDetail.isNotEmpty())
    {
        g.setFont (juce::Font (12.0f));
        g.drawText (inDetail, juce::Rectangle<int> (4, 0, inWidth - 8, inHeight), juce::Justification::centredRight, true);
    }
}

// Returns at once, and inChosen runs later if the entry is picked; closing the menu gives 0 and
// runs nothing. The row that asked may have been deleted by then, so callers capture values rather
// than the row.
void ShowFolderMenu (const juce::String& inText, std::function<void()> inChosen)
{
    juce::PopupMenu menu;
    menu.addItem (1, inText);
    menu.showMenuAsync (juce::PopupMenu::Options(), [chosen = std::move (inChosen)] (int inChoice) {
        if (inChoice == 1)
            chosen();
    });
}
} // namespace

// ---------------------------------------------------------------- folder rows
VekFileListTreeItem::VekFileListTreeItem (VekTreeView& inOwner, const juce::File& inFolder,
                                          juce::DirectoryContentsList* inParentList, int inIndex,
                                          juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener,
                                          VekFavoriteListener* inFavorites, bool inShareList)
    : owner (inOwner), folder (inFolder), parentList (inParentList), index (inIndex), thread (inThread),
      fileListener (inFileListener), favorites (inFavorites)
{
    // The details come from entry inIndex of the parent's list. Without a list, or with no such
    // entry, the members keep their initial values.
    juce::DirectoryContentsList::FileInfo info;
    if (parentList != nullptr && parentList->getFileInfo (index, info))
    {
        sizeText = info.isDirectory ? juce::String() : juce::File::descriptionOfSizeInBytes (info.fileSize);
        dateText = info.modificationTime.formatted ("%d %b '%y %H:%M");
        isFolder = info.isDirectory;
    }
    // A subfolder is scanned as soon as its row exists, one level ahead of what is open. That is
    // how mightContainSubItems can answer before the row is opened. Deeper levels wait, since
    // children are built for open rows only.
    if (isFolder && ! inShareList && parentList != nullptr)
    {
        ownList = std::make_unique<juce::DirectoryContentsList> (parentList->getFilter(), thread);
        ownList->setDirectory (folder, true, true);
        list = ownList.get();
        list->addChangeListener (this);
    }
}

// list may be the row's own or a shared one that outlives it, so the listener is taken off
// explicitly. The children point to this row's list as their parent list and therefore go before
// it does.
VekFileListTreeItem::~VekFileListTreeItem()
{
    if (list != nullptr)
        list->removeChangeListener (this);
    clearSubItems();
}

juce::String VekFileListTreeItem::GetLabel() const
{
    // The root of the file system has no name of its own.
    const juce::String name = folder.getFileName();
    return name.isNotEmpty() ? name : folder.getFullPathName();
}

bool VekFileListTreeItem::mightContainSubItems()
{
    if (list == nullptr)
        return false;
    for (int i = 0; i < list->getNumFiles(); ++i)
        if (list->getFile (i).isDirectory())
            return true;
    // While the scan runs the answer is yes, so the row can be opened already; a folder that turns
    // out to hold no subfolders loses its opener when the scan ends.
    return list->isStillLoading();
}

void VekFileListTreeItem::paintItem (juce::Graphics& g, int inWidth, int inHeight)
{
    PaintRow (g, inWidth, inHeight, GetLabel(), isSelected(), sizeText);
}

// Closing keeps the children. Opening drops them and asks the disk again, so that a folder deleted
// in the meantime opens empty.
void VekFileListTreeItem::itemOpennessChanged (bool inOpen)
{
    if (! inOpen)
        return;
    clearSubItems();
    isFolder = folder.isDirectory();
    if (isFolder)
        RebuildChildren();
}

// Deletes the child rows and makes new ones from the list as it stands; a closed row ends up with
// none. The tree owns the new rows.
void VekFileListTreeItem::RebuildChildren()
{
    clearSubItems();
    if (! isOpen() || list == nullptr)
        return;
    // A child reads its details from entry i inside its constructor, so the index has to match the
    // list at this moment only.
    for (int i = 0; i < list->getNumFiles(); ++i)
        addSubItem (new VekFileListTreeItem (owner, list->getFile (i), list, i, thread, fileListener, favorites, false));
}

// Called on the list's notices, which may come several times during one scan; each replaces the
// children, including any that were open.
void VekFileListTreeItem::changeListenerCallback (juce::ChangeBroadcaster*)
{
    RebuildChildren();
    treeHasChanged();
}

void VekFileListTreeItem::itemClicked (const juce::MouseEvent& inEvent)
{
    if (inEvent.mods.isPopupMenu())
    {
        // Copied out of the row, because a rebuild may delete the row while the menu is open.
        auto* favouritesNode = favorites;
        const juce::String path = folder.getFullPathName();
        ShowFolderMenu ("add to Favorites", [favouritesNode, path] {
            if (favouritesNode != nullptr)
                favouritesNode->AddFavorite (path);
        });
        return;
    }
    if (fileListener != nullptr)
        fileListener->fileClicked (folder, inEvent);
}

void VekFileListTreeItem::itemDoubleClicked (const juce::MouseEvent&)
{
    OpenItem();
}

// The listener hears of the folder first, then the row toggles; VekDirectoryContentItem does the
// two in the opposite order.
void VekFileListTreeItem::OpenItem()
{
    if (fileListener != nullptr)
        fileListener->fileDoubleClicked (folder);
    setOpen (! isOpen());
}

// ---------------------------------------------------------------- favourites and drives
void VekDirectoryContentItem::paintItem (juce::Graphics& g, int inWidth, int inHeight)
{
    PaintRow (g, inWidth, inHeight, GetLabel(), isSelected());
}

void VekDirectoryContentItem::itemClicked (const juce::MouseEvent& inEvent)
{
    if (inEvent.mods.isPopupMenu())
    {
        auto* favouritesNode = favorites;
        const juce::String path = folder.getFullPathName();
        ShowFolderMenu ("Remove From Favorites", [favouritesNode, path] {
            if (favouritesNode != nullptr)
                favouritesNode->RemoveFavorite (path);
        });
        return;
    }
    if (fileListener != nullptr)
        fileListener->fileClicked (folder, inEvent);
}

// Toggles before telling the listener, so the listener finds the row already in its new state.
void VekDirectoryContentItem::OpenItem()
{
    setOpen (! isOpen());
    if (fileListener != nullptr)
        fileListener->fileDoubleClicked (folder);
}

// Passes true for sharing the list, so the base constructor starts no scan and a drive is not read
// until its row is first opened or closed.
VekDiskContentItem::VekDiskContentItem (VekTreeView& inOwner, const juce::File& inRoot, juce::DirectoryContentsList* inList,
                                        int inIndex, juce::TimeSliceThread& inThread,
                                        juce::FileBrowserListener* inFileListener, VekFavoriteListener* inFavorites)
    : VekDirectoryContentItem (inOwner, inRoot, inList, inIndex, inThread, inFileListener, inFavorites, true)
{
    // The drive's list is its parent entry's list, not an entry of it.
    sizeText.clear();
    dateText.clear();
    isFolder = true;
}

void VekDiskContentItem::itemOpennessChanged (bool)
{
    if (parentList == nullptr)
        return;
    // True on the first call only: afterwards list is the parent's list, so the scan is not
    // repeated and the listener is not added again. Closing passes through here too, and
    // RebuildChildren then just clears the rows.
    if (list != parentList)
    {
        parentList->setDirectory (folder, true, true);
        list = parentList;
        list->addChangeListener (this);
    }
    RebuildChildren();
}

// ---------------------------------------------------------------- top nodes
VekDirectoryOwnerItem::VekDirectoryOwnerItem (VekTreeView& inOwner, const juce::String& inText, const juce::String& inName,
                                              juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener)
    : owner (inOwner), text (inText), uniqueName (inName), thread (inThread), fileListener (inFileListener)
{
}

void VekDirectoryOwnerItem::paintItem (juce::Graphics& g, int inWidth, int inHeight)
{
    PaintRow (g, inWidth, inHeight, text, isSelected());
}

// The new list is given no folder here; it hands its filter to the row. Duplicates are not
// checked, which is AddFavorite's part.
void FavoritesTreeItem::Append (const juce::File& inFolder)
{
    auto* list = lists.add (new juce::DirectoryContentsList (&folderFilter, thread));
    addSubItem (new VekDirectoryContentItem (owner, inFolder, list, getNumSubItems(), thread, fileListener, this, false));
    // The favourite lists its own folder, not the parent entry's.
    treeHasChanged();
}

// A folder that is already a favourite is left alone, compared as a file and not as text. The path
// must be absolute.
void FavoritesTreeItem::AddFavorite (const juce::String& inPath)
{
    const juce::File folder (inPath);
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<VekFileListTreeItem*> (getSubItem (i)); item != nullptr && item->GetFolder() == folder)
            return;
    Append (folder);
}

void FavoritesTreeItem::RemoveFavorite (const juce::String& inPath)
{
    // Backwards, so that removing a row does not shift the ones still to be checked. The second
    // argument of removeSubItem deletes the row.
    for (int i = getNumSubItems(); --i >= 0;)
        if (auto* item = dynamic_cast<VekFileListTreeItem*> (getSubItem (i));
            item != nullptr && item->GetFolder().getFullPathName() == inPath)
            removeSubItem (i, true);
}

juce::StringArray FavoritesTreeItem::GetFavoritePaths() const
{
    juce::StringArray paths;
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<VekFileListTreeItem*> (getSubItem (i)))
            paths.add (item->GetFolder().getFullPathName());
    return paths;
}

// The attributes are numbered in row order, and RestoreFavoritesXml reads them by position, so the
// order survives saving.
std::unique_ptr<juce::XmlElement> FavoritesTreeItem::CreateFavoritesXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("Fav_Directories");
    const juce::StringArray paths = GetFavoritePaths();
    for (int i = 0; i < paths.size(); ++i)
        element->setAttribute (juce::String (i), paths[i]);
    return element;
}

// Adds to the favourites already there instead of replacing them. Paths that are relative or no
// longer a folder are collected in outMissing, which is not cleared first. No element, or one
// without attributes, gives the three default folders.
void FavoritesTreeItem::RestoreFavoritesXml (const juce::XmlElement* inElement, juce::StringArray& outMissing)
{
    if (inElement != nullptr && inElement->hasTagName ("Fav_Directories") && inElement->getNumAttributes() > 0)
    {
        for (int i = 0; i < inElement->getNumAttributes(); ++i)
        {
            const juce::String path = inElement->getAttributeValue (i);
            if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
                AddFavorite (path);
            else
                outMissing.add (path);
        }
        return;
    }
    for (auto location : { juce::File::userDocumentsDirectory, juce::File::userDesktopDirectory, juce::File::userHomeDirectory })
        Append (juce::File::getSpecialLocation (location));
}

// Makes one row and one list per file system root, found once at construction; a drive mounted
// later does not appear by itself.
DisksTreeItem::DisksTreeItem (VekTreeView& inOwner, juce::TimeSliceThread& inThread, juce::FileBrowserListener* inFileListener,
                              VekFavoriteListener* inFavorites)
    : VekDirectoryOwnerItem (inOwner, "Disks", "disks", inThread, inFileListener)
{
    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    for (int i = 0; i < roots.size(); ++i)
    {
        auto* list = lists.add (new juce::DirectoryContentsList (&folderFilter, thread));
        addSubItem (new VekDiskContentItem (owner, roots[i], list, i, thread, fileListener, inFavorites));
    }
}

// ---------------------------------------------------------------- the view
VekTreeView::VekTreeView()
{
    setColour (juce::TreeView::backgroundColourId, BrowserColours::kBackground);
    setIndentSize (12);
    setRootItemVisible (false);
}

VekTreeView::~VekTreeView()
{
    // A tree view does not own its root. When the component has already deleted it, this call
    // finds nothing to do.
    deleteRootItem();
}

void VekTreeView::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    // The gradient stays visible just outside the rounded corners of the shape drawn over it.
    g.setGradientFill (juce::ColourGradient (PaletteColour (Palette::browserRaisedColourId), 0.0f, 0.0f, PaletteColour (Palette::browserGroundColourId), 0.0f,
                                             area.getBottom(), false));
    g.fillRect (area);
    g.setColour (BrowserColours::kBackground);
    g.fillRoundedRectangle (area, 5.0f);
}

// Turns the jog wheel into tree navigation: -1 moves up, 1 moves down, and other turn values are
// ignored. A press counts at the value 1, so the return to 0 does nothing.
void VekTreeView::HandleParameterChange (int inParameterId, float inValue)
{
    if (inParameterId == kParam_JogTurn)
    {
        if (inValue == -1.0f)
            keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        else if (inValue == 1.0f)
            keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    }
    else if (inParameterId == kParam_JogPress && inValue == 1.0f)
    {
        // Folder rows open through OpenItem, which also tells the file listener. For a top node,
        // or with nothing selected, the cast gives null and the return key is left to the tree
        // view.
        if (auto* item = dynamic_cast<VekFileListTreeItem*> (getSelectedItem (0)))
            item->OpenItem();
        else
            keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
}

// ---------------------------------------------------------------- the component
VekFileTreeComponent::VekFileTreeComponent (VekFileBrowserListener* inListener) : listener (inListener)
{
    setName ("VekFileTreeComponent");
    // The root owns both nodes through addSubItem, and favorites and disks are plain pointers into
    // the tree. The favourites node is made first because the disks node takes it as the receiver
    // of its menu choices.
    auto* root = new VekRootItem();
    treeView.setRootItem (root);
    favorites = new FavoritesTreeItem (treeView, thread, this);
    root->addSubItem (favorites);
    disks = new DisksTreeItem (treeView, thread, this, favorites);
    root->addSubItem (disks);
    // A hidden root offers nothing to click, so it is opened here to show the two nodes.
    root->setOpen (true);
    addAndMakeVisible (treeView);
    thread.startThread (juce::Thread::Priority::low);
}

// The rows go first, since their lists are clients of the thread. favorites and disks must not be
// used after this line.
VekFileTreeComponent::~VekFileTreeComponent()
{
    treeView.deleteRootItem();
    thread.stopThread (-1); // its jobs are short and it wakes at once; never killed
}

// The listener sees this component as the sender, not the row that was clicked.
void VekFileTreeComponent::fileClicked (const juce::File& inFile, const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->FileSelected (inFile, this, true, false);
}

void VekFileTreeComponent::fileDoubleClicked (const juce::File& inFile)
{
    if (listener != nullptr)
        listener->FileDoubleClicked (inFile, this);
}

// The favourites must stay the first child and the openness the second, because RestoreStateXml
// fetches the openness by its position. The argument true stores the scroll position as well.
std::unique_ptr<juce::XmlElement> VekFileTreeComponent::CreateStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("Tree_properties");
    element->addChildElement (favorites->CreateFavoritesXml().release());
    if (auto openness = treeView.getOpennessState (true))
        element->addChildElement (openness.release());
    return element;
}

// Without a Tree_properties element nothing happens, not even the default favourites.
void VekFileTreeComponent::RestoreStateXml (const juce::XmlElement* inElement, juce::StringArray& outMissing)
{
    if (inElement == nullptr || ! inElement->hasTagName ("Tree_properties"))
        return;
    // Before the openness, which is matched to rows by name and needs the favourites to exist.
    favorites->RestoreFavoritesXml (inElement->getChildByName ("Fav_Directories"), outMissing);
    // The openness may be absent, as getOpennessState can return nothing when saving.
    if (inElement->getNumChildElements() > 1)
        treeView.restoreOpennessState (*inElement->getChildElement (1), true);
}

} // namespace CORVANE_ZELKO_NUVO

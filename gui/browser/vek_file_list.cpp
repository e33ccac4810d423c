/*
 * Shows one folder as a list and passes selections, double clicks and favourites on to a borrowed
 * listener. A folder change goes through WhyNotListable before the directory contents list is
 * given the folder, and that list then scans on the component's own thread. Rows therefore arrive
 * later, announced through changeListenerCallback, which is also where a selection restored from
 * saved state is finally made. Until then pendingSelection holds the file and makes
 * selectionChanged report that the user did not act.
 */
#include "gui/browser/vek_file_list.h"

#include "gui/browser/vek_browser_buttons.h"
#include "gui/toolkit/palette.h"

#include <dirent.h>

namespace CORVANE_ZELKO_NUVO {

VekSampleListComponent::VekSampleListComponent (juce::DirectoryContentsList& inList, juce::KeyListener* inKeys)
    : juce::FileListComponent (inList), keys (inKeys)
{
    // Transparent, so that the list box itself does not cover the shape drawn in paint.
    setColour (juce::ListBox::backgroundColourId, PaletteColour (Palette::lightInkColourId).withAlpha (0.0f));
    setRowHeight (22);
}

void VekSampleListComponent::paint (juce::Graphics& g)
{
    g.setColour (BrowserColours::kBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    // Squares off the upper two rounded corners; the lower two stay round.
    g.fillRect (0, 0, getWidth(), 20);
}

bool VekSampleListComponent::keyPressed (const juce::KeyPress& inKey)
{
    // The tab hears the key first; the list still moves its own selection.
    if (keys != nullptr)
        keys->keyPressed (inKey, this);
    return juce::FileListComponent::keyPressed (inKey);
}

// The order follows who borrows from whom: the contents list uses the filter and the thread, and
// the view uses the contents list. A starting folder that can not be listed leaves the list empty
// without a message, since onRefused can not be set yet.
VekFileListComponent::VekFileListComponent (VekFileBrowserListener* inListener, juce::KeyListener* inKeys,
                                            const juce::File& inFolder)
    : listener (inListener)
{
    setName ("VekFileListComponent");
    filter = std::make_unique<juce::WildcardFileFilter> ("*.wav;*.aiff;*.aif", "*", "Audio files");
    contents = std::make_unique<juce::DirectoryContentsList> (filter.get(), thread);
    listView = std::make_unique<VekSampleListComponent> (*contents, inKeys);
    listView->addListener (this);
    addAndMakeVisible (*listView);
    if (WhyNotListable (inFolder).isEmpty())
        contents->setDirectory (inFolder, true, true);
    thread.startThread (juce::Thread::Priority::low);
    contents->addChangeListener (this);
}

// Takes things down in the reverse order of borrowing. The listeners go first so that no call
// arrives at a half-dismantled component, and the thread stops once the list scanning on it is
// gone.
VekFileListComponent::~VekFileListComponent()
{
    contents->removeChangeListener (this);
    listView->removeListener (this);
    listView.reset();
    contents.reset();
    filter.reset();
    thread.stopThread (-1); // its jobs are short and it wakes at once; never killed
}

// The checks run from general to specific, so the message names the first thing that is wrong. The
// answer holds for the moment of asking; the folder may change afterwards.
juce::String VekFileListComponent::WhyNotListable (const juce::File& inFolder)
{
    if (inFolder == juce::File())
        return "No folder";
    if (! inFolder.exists())
        return "The folder " + inFolder.getFullPathName() + " does not exist";
    if (! inFolder.isDirectory())
        return inFolder.getFullPathName() + " is not a folder";
    // Opened here once, so that a folder the account may not read is told
    // as such instead of showing as an empty list.
    DIR* folder = opendir (inFolder.getFullPathName().toRawUTF8());
    if (folder == nullptr)
        return "Can not read the folder " + inFolder.getFullPathName();
    closedir (folder);
    return {};
}

// A refusal returns before contents is touched, and goes both to outMessage and to onRefused where
// these are given. True means that the scan was started, not that the rows are there.
bool VekFileListComponent::SetDirectory (const juce::File& inFolder, juce::String* outMessage)
{
    const juce::String why = WhyNotListable (inFolder);
    if (why.isNotEmpty())
    {
        if (outMessage != nullptr)
            *outMessage = why;
        if (onRefused)
            onRefused (why);
        return false;
    }
    contents->setDirectory (inFolder, true, true);
    return true;
}

void VekFileListComponent::GoToParent()
{
    const juce::File parent = contents->getDirectory().getParentDirectory();
    // The root of the file system is its own parent, so going up from it does nothing.
    if (parent != contents->getDirectory() && parent.isDirectory())
        SetDirectory (parent);
}

// A folder is entered without telling the listener, while a file is handed to it. With nothing
// selected nothing is opened and the result is still true.
bool VekFileListComponent::OpenSelected()
{
    const juce::File file = GetSelectedFile();
    if (file != juce::File() && ! file.exists())
    {
        // Gone since it was listed: told, and nothing is opened.
        if (onRefused)
            onRefused (WhyNotListable (file));
        return false;
    }
    if (file.isDirectory())
        return SetDirectory (file);
    if (file != juce::File() && listener != nullptr)
        listener->FileDoubleClicked (file, this);
    return true;
}

juce::File VekFileListComponent::GetSelectedFile() const
{
    return listView->getSelectedFile (0);
}

void VekFileListComponent::DeselectAll()
{
    listView->deselectAllFiles();
}

void VekFileListComponent::SelectRow (int inRow)
{
    listView->selectRow (inRow, false, true);
}

void VekFileListComponent::selectionChanged()
{
    if (listener == nullptr)
        return;
    const bool any = listView->getNumSelectedFiles() > 0;
    // While a restored file is waited for, a change of selection does not count as the user's.
    const bool userAction = ! pendingSelection.exists();
    listener->FileSelected (GetSelectedFile(), this, any, userAction);
}

void VekFileListComponent::fileClicked (const juce::File& inFile, const juce::MouseEvent& inEvent)
{
    if (! inEvent.mods.isPopupMenu())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "add to Favorites");
    // The menu answers later, when this component may be gone; the safe pointer is then null and
    // the choice is dropped.
    juce::Component::SafePointer<VekFileListComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self, inFile] (int inChoice) {
        if (self != nullptr && inChoice == 1 && self->listener != nullptr)
            self->listener->AddFavorite (inFile);
    });
}

// For a folder the listener is told twice: before the list changes, and again once SetDirectory
// has accepted the folder. A refused folder gives just the first call.
void VekFileListComponent::fileDoubleClicked (const juce::File& inFile)
{
    if (listener == nullptr)
        return;
    listener->FileDoubleClicked (inFile, this);
    if (inFile.isDirectory() && SetDirectory (inFile))
        listener->FileDoubleClicked (inFile, this);
}

void VekFileListComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The restored file is looked for until the folder has been read whole:
    // the first notice may come before the scan has reached it. It is
    // selected a turn later, once the list view has taken the new folder in
    // (which clears its selection).
    if (! pendingSelection.exists())
    {
        pendingSelection = juce::File();
        return;
    }
    for (int row = 0; row < contents->getNumFiles(); ++row)
        if (contents->getFile (row) == pendingSelection)
        {
            juce::Component::SafePointer<VekFileListComponent> self (this);
            const juce::File wanted = pendingSelection;
            juce::MessageManager::callAsync ([self, wanted] {
                // Several notices may each have queued this call. The first to run clears
                // pendingSelection, and the rest stop here, as they do when another restore has
                // replaced the file.
                if (self == nullptr || self->pendingSelection != wanted)
                    return;
                // The row is looked up afresh, because rows may have moved since the call was
                // queued.
                for (int r = 0; r < self->contents->getNumFiles(); ++r)
                    if (self->contents->getFile (r) == wanted)
                    {
                        self->listView->selectRow (r, false, true);
                        break;
                    }
                // Cleared after selecting, so that a selectionChanged raised by selectRow still
                // sees the pending file.
                self->pendingSelection = juce::File();
            });
            return;
        }
    // The scan is complete and the file was not in it, so the wait ends.
    if (! contents->isStillLoading())
        pendingSelection = juce::File();
}

std::unique_ptr<juce::XmlElement> VekFileListComponent::CreateStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("DerivedList");
    element->setAttribute ("directory", contents->getDirectory().getFullPathName());
    element->setAttribute ("last_selected_preset", GetSelectedFile().getFullPathName());
    return element;
}

// An element of another name or without attributes changes nothing. A directory that is not an
// absolute path leaves the shown folder alone, but the pending file is set anew in either case.
void VekFileListComponent::RestoreStateXml (const juce::XmlElement* inElement)
{
    if (inElement == nullptr || ! inElement->hasTagName ("DerivedList") || inElement->getNumAttributes() == 0)
        return;
    const juce::String directory = inElement->getStringAttribute ("directory");
    if (juce::File::isAbsolutePath (directory))
    {
        const juce::File folder (directory);
        if (WhyNotListable (folder).isEmpty())
            contents->setDirectory (folder, true, true);
        else
            contents->clear(); // a folder gone since: an empty list, and no message at restore
    }
    const juce::String last = inElement->getStringAttribute ("last_selected_preset");
    // Just remembered here, as the scan started above has yet to deliver the rows.
    pendingSelection = juce::File::isAbsolutePath (last) ? juce::File (last) : juce::File();
}

} // namespace CORVANE_ZELKO_NUVO

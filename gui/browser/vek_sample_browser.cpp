/*
 * Joins a folder tree, a file list, a ".." button and a borrowed preview panel, so that mouse,
 * keys and jog work on one cursor. That cursor is jogPosition: 0 is the ".." button and row r of
 * the list is r + 1. Choices arrive in FileSelected and FileDoubleClicked, which tell tree and
 * list apart by the source pointer; the tree moves the list to a folder, while the list drives the
 * preview. Keys are turned into jog events and take the same path through HandleParameterChange.
 */
#include "gui/browser/vek_sample_browser.h"

#include "gui/browser/vek_browser_params.h"
#include "gui/toolkit/sample_preview.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// The extension as written: ".WAV" is listed (the list's match ignores
// case) but not taken as audio.
bool CountsAsAudio (const juce::File& inFile)
{
    const juce::String extension = inFile.getFileExtension();
    return extension == ".aif" || extension == ".aiff" || extension == ".wav";
}
} // namespace

VekSampleBrowserComponent::VekSampleBrowserComponent (AudioSamplePreviewComponent* inPreview,
                                                      juce::FileBrowserListener* inWindowListener,
                                                      UIEventManagerInterface* inCommands,
                                                      std::function<void (const juce::File&)> inLoadPreview,
                                                      std::function<void (const juce::String&, const juce::String&)> inAlert)
    : preview (inPreview), windowListener (inWindowListener), commands (inCommands), loadPreview (std::move (inLoadPreview)),
      alert (std::move (inAlert)),
      fileList (this, this, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory))
{
    formats.registerBasicFormats();
    addAndMakeVisible (tree);
    addAndMakeVisible (fileList);
    parentButton.addListener (this);
    // A button listener hears clicks but not double clicks; as a mouse listener the tab gets those
    // too, in mouseDoubleClick.
    parentButton.addMouseListener (this, false);
    addAndMakeVisible (parentButton);
    message.setColour (juce::Label::textColourId, BrowserColours::kToggleTextOn);
    message.setFont (juce::Font (15.0f));
    addAndMakeVisible (message);
    fileList.onRefused = [this] (const juce::String& inWhy) { ShowMessage (inWhy); };
    if (preview != nullptr)
        addChildComponent (*preview);
}

VekSampleBrowserComponent::~VekSampleBrowserComponent()
{
    parentButton.removeMouseListener (this);
    // The panel is borrowed, so it is detached here and not deleted.
    if (preview != nullptr)
        removeChildComponent (preview);
}

void VekSampleBrowserComponent::ShowMessage (const juce::String& inText)
{
    message.setText (inText, juce::dontSendNotification);
}

void VekSampleBrowserComponent::resized()
{
    // With a width of 840, b is 200 and c is 300: the tree covers 10 to 310, the list 320 to 620
    // and the panel 640 to 840.
    const int w = getWidth(), h = getHeight();
    const int b = (w - 40) / 4;
    const int c = static_cast<int> (b * 1.5);
    const int d = h - 55;
    tree.setBounds (10, 0, c, d);
    parentButton.setBounds (c + 20, 0, c, 22);
    fileList.setBounds (c + 20, 22, c, d - 22);
    if (preview != nullptr)
        preview->setBounds (2 * c + 40, 0, b, h - 56);
    // The message line sits under the tree and the list, left of the buttons.
    message.setBounds (10, d + 12, 3 * w / 4 - 20, 26);
}

void VekSampleBrowserComponent::HandleParameterChange (int inParameterId, float inValue)
{
    // Without a command interface the jog works on the list.
    const bool treeMode = commands != nullptr && commands->GetParameter (kParam_PadMode) == 1.0f;
    if (inParameterId == kParam_CurrentInstrument)
    {
        if (preview != nullptr && commands != nullptr)
            preview->UpdateLayerList (CurrentInstrumentSlot (*commands));
        return;
    }
    if (inParameterId != kParam_JogTurn && inParameterId != kParam_JogPress)
        return;
    if (treeMode)
    {
        tree.HandleParameterChange (inParameterId, inValue);
        return;
    }
    if (inParameterId == kParam_JogTurn)
    {
        // Positions run from 0 to n and wrap at both ends. With 4 rows, 5 % 5 is 0 and lands on
        // "..", 2 selects row 1, and -1 gives (4 - 1 + 1) % 5 - 1 = 3, the last row.
        const int n = fileList.GetNumRows();
        const int p = jogPosition + static_cast<int> (inValue);
        if (p == 0 || p % (n + 1) == 0)
        {
            fileList.DeselectAll();
            parentButton.highlighted = true;
            parentButton.repaint();
            jogPosition = 0;
        }
        else
        {
            parentButton.highlighted = false;
            parentButton.repaint();
            // jogPosition is not written here; FileSelected sets it from the list's selected row.
            fileList.SelectRow (p > 0 ? (p % (n + 1)) - 1 : ((n + p + 1) % (n + 1)) - 1);
        }
        return;
    }
    // A press is only remembered. The action waits for the release, and a release with no press
    // before it does nothing.
    if (inValue == 1.0f)
    {
        pressed = true;
    }
    else if (inValue == 0.0f && pressed)
    {
        if (! parentButton.highlighted)
        {
            // Cleared before the open, so that the early return below leaves no press behind for a
            // later release to act on.
            pressed = false;
            if (! fileList.OpenSelected())
                return; // told on the message line; the cursor stays on the row
            tree.ClearSelection();
            parentButton.highlighted = true;
            parentButton.repaint();
            jogPosition = 0;
        }
        else
        {
            pressed = false;
            GoToParentDirectory();
        }
    }
}

bool VekSampleBrowserComponent::keyPressed (const juce::KeyPress& inKey, juce::Component*)
{
    if (inKey == juce::KeyPress::upKey)
        HandleParameterChange (kParam_JogTurn, -1.0f);
    else if (inKey == juce::KeyPress::downKey)
    {
        // On the last of 4 rows the position is 4, which is below 5, so one more step down is let
        // through and wraps to "..".
        if (jogPosition < fileList.GetNumRows() + 1)
            HandleParameterChange (kParam_JogTurn, 1.0f);
    }
    else if (inKey == juce::KeyPress::returnKey)
    {
        // Return sends both halves, since it is the release that opens the row or goes up.
        HandleParameterChange (kParam_JogPress, 1.0f);
        HandleParameterChange (kParam_JogPress, 0.0f);
    }
    return false; // the list's own key handling runs as well
}

void VekSampleBrowserComponent::buttonClicked (juce::Button* inButton)
{
    if (inButton != &parentButton)
        return;
    // A single click only moves the cursor to ".."; going up takes a double click or a jog click.
    jogPosition = 0;
    parentButton.highlighted = true;
    parentButton.repaint();
    fileList.DeselectAll();
}

void VekSampleBrowserComponent::mouseDoubleClick (const juce::MouseEvent& inEvent)
{
    if (inEvent.eventComponent == &parentButton)
        GoToParentDirectory();
}

void VekSampleBrowserComponent::GoToParentDirectory()
{
    fileList.GoToParent();
    repaint();
}

void VekSampleBrowserComponent::FileSelected (const juce::File& inFile, juce::Component* inSource, bool inAnyRowSelected,
                                              bool inUserAction)
{
    if (inSource == &tree)
    {
        // The message line is cleared only if the list took the folder; otherwise its text stays.
        if (fileList.SetDirectory (inFile))
            ShowMessage ({});
        if (preview != nullptr)
            preview->SetFileToPreview (juce::File(), inUserAction);
        return;
    }
    if (inSource != &fileList)
        return;
    const bool audio = CountsAsAudio (inFile);
    // A choice that is not audio hides the panel but does not change the file it was given.
    if (preview != nullptr)
        preview->setVisible (audio);
    if (audio)
    {
        // A file the readers refuse is told here; the panel shows nothing for it.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inFile));
        // The reader serves only to test that the file can be decoded and is freed at the end of
        // this block. The panel is given the file either way.
        ShowMessage (reader == nullptr ? "Can not read the file " + inFile.getFileName() : juce::String());
        if (preview != nullptr)
            preview->SetFileToPreview (inFile, inUserAction);
        // A selection made by code does not reach the instrument: loading needs a readable file, a
        // user action, the in-patch parameter switched on and a callback.
        if (reader != nullptr && inUserAction && commands != nullptr && commands->GetParameter (kParam_InPatchPreview) != 0.0f
            && loadPreview)
            loadPreview (inFile);
    }
    else
    {
        ShowMessage ({});
    }
    if (inAnyRowSelected)
    {
        parentButton.highlighted = false;
        parentButton.repaint();
    }
    // Keeps mouse and jog in step: a click on row 2 sets 3, and the next jog step goes on from
    // there.
    jogPosition = fileList.GetSelectedRow() + 1;
}

void VekSampleBrowserComponent::FileDoubleClicked (const juce::File& inFile, juce::Component* inSource)
{
    if (inSource == &tree)
    {
        if (fileList.SetDirectory (inFile))
            ShowMessage ({});
        if (preview != nullptr)
            preview->SetFileToPreview (juce::File(), false);
        return;
    }
    // A double click on a folder in the list ends here; only files go on to the window.
    if (inSource != &fileList || inFile.isDirectory())
        return;
    if (windowListener != nullptr)
        windowListener->fileDoubleClicked (inFile);
    parentButton.setToggleState (false, juce::dontSendNotification);
    parentButton.highlighted = false;
    parentButton.repaint();
}

void VekSampleBrowserComponent::AddFavorite (const juce::File& inFolder)
{
    tree.GetFavorites().AddFavorite (inFolder.getFullPathName());
}

std::unique_ptr<juce::XmlElement> VekSampleBrowserComponent::CreateStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("Sample_properties");
    // addChildElement takes ownership, hence the release of each pointer.
    element->addChildElement (tree.CreateStateXml().release());
    if (preview != nullptr)
        element->addChildElement (preview->CreateStateXml().release());
    element->addChildElement (fileList.CreateStateXml().release());
    return element;
}

void VekSampleBrowserComponent::RestoreStateXml (const juce::XmlElement* inState)
{
    // Looks for a child of inState, so the element from CreateStateXml has to be put inside
    // another one before it is handed back here.
    const auto* sample = inState != nullptr ? inState->getChildByName ("Sample_properties") : nullptr;
    if (sample == nullptr)
        return;
    juce::StringArray missing;
    tree.RestoreStateXml (sample->getChildByName ("Tree_properties"), missing);
    if (preview != nullptr)
        if (const auto* panel = sample->getChildByName ("PreviewSampleButtonState"))
            preview->RestoreStateXml (*panel);
    fileList.RestoreStateXml (sample->getChildByName ("DerivedList"));
    // Every favourite that is gone, in one message.
    if (! missing.isEmpty() && alert)
        alert ("Error", "Can not find file\n" + missing.joinIntoString ("\n"));
}

} // namespace CORVANE_ZELKO_NUVO

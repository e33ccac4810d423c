#pragma once
// The "Disk" tab: the folder tree, the file list with its ".." row, and
// the sample preview panel the window hands in. The jog walks the list
// (or, in browse mode 1, the tree); a double click or a jog click on an
// audio file asks the window to open it. A folder or file that cannot be
// read is told on the tab's message line and changes nothing else.
//
// Thread contract: message thread only.

#include "gui/browser/vek_browser_buttons.h"
#include "gui/browser/vek_file_list.h"
#include "gui/browser/vek_file_tree.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace CORVANE_ZELKO_NUVO {

class AudioSamplePreviewComponent;
class UIEventManagerInterface;

class VekSampleBrowserComponent : public juce::Component,
                                  public VekFileBrowserListener,
                                  public juce::KeyListener,
                                  public juce::Button::Listener
{
public:
    // inLoadPreview puts a selected file into the current instrument (the
    // in-patch preview); inAlert tells the user of missing favourites.
    VekSampleBrowserComponent (AudioSamplePreviewComponent* inPreview, juce::FileBrowserListener* inWindowListener,
                               UIEventManagerInterface* inCommands, std::function<void (const juce::File&)> inLoadPreview,
                               std::function<void (const juce::String&, const juce::String&)> inAlert);
    ~VekSampleBrowserComponent() override;

    void HandleParameterChange (int inParameterId, float inValue);
    juce::File ForwardToFileList() const { return fileList.GetSelectedFile(); }
    std::unique_ptr<juce::XmlElement> CreateStateXml() const;
    void RestoreStateXml (const juce::XmlElement* inState);

    void FileSelected (const juce::File&, juce::Component* inSource, bool inAnyRowSelected, bool inUserAction) override;
    void FileDoubleClicked (const juce::File&, juce::Component* inSource) override;
    void AddFavorite (const juce::File&) override;
    void GoToParentDirectory();

    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void buttonClicked (juce::Button*) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

    VekFileTreeComponent& GetTree() { return tree; }
    VekFileListComponent& GetFileList() { return fileList; }
    VekListItemButton& GetParentButton() { return parentButton; }
    int GetJogPosition() const { return jogPosition; }
    juce::String GetMessage() const { return message.getText(); }
    // Says what cannot be read (an empty text clears the line).
    void ShowMessage (const juce::String& inText);

private:
    AudioSamplePreviewComponent* preview;         // borrowed
    juce::FileBrowserListener* windowListener;    // borrowed
    UIEventManagerInterface* commands;            // borrowed
    std::function<void (const juce::File&)> loadPreview;
    std::function<void (const juce::String&, const juce::String&)> alert;
    VekFileTreeComponent tree { this };
    VekFileListComponent fileList;
    VekListItemButton parentButton { ".." };
    juce::Label message;
    juce::AudioFormatManager formats;
    int jogPosition = 0;
    bool pressed = false;
};

} // namespace CORVANE_ZELKO_NUVO

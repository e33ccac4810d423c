/*
 * Asks for confirmation and then removes a stored project, with its whole folder if the user wants
 * the samples gone too. SetPreset arms the panel for one project, and buttonClicked acts on that
 * stored pointer, so SetPreset has to run before each showing. The toggle and the warning share
 * one state: the warning shows only while the toggle is on. After a delete the view is told to
 * select another project and the panel hides itself; Cancel just hides it.
 */
#include "gui/browser/vek_library_delete_panel.h"

#include "gui/browser/vek_library_labels.h"
#include "gui/browser/vek_library_view.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "platform/dialogs/dialog_service.h"
#include "store/vek_preset_filter_manager.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

VekDeletePanel::VekDeletePanel (VekPresetFilterManager* inFilterManager, VekLibraryAllView* inView)
    : filterManager (inFilterManager), view (inView)
{
    setName ("VekDeletePanel");
    title.setFont (juce::Font (12.0f));
    warning.setFont (juce::Font (10.0f));
    title.setColour (juce::Label::textColourId, PaletteColour (Palette::darkInkColourId));
    warning.setColour (juce::Label::textColourId, PaletteColour (Palette::deleteWarningColourId));
    samplesToggle.setColour (juce::ToggleButton::textColourId, PaletteColour (Palette::darkInkColourId));
    samplesToggle.setColour (juce::ToggleButton::tickColourId, PaletteColour (Palette::darkInkColourId));
    samplesToggle.setColour (juce::ToggleButton::tickDisabledColourId, PaletteColour (Palette::darkInkColourId));
    addAndMakeVisible (title);
    // The toggle and the warning start hidden; SetPreset decides for each project whether the
    // toggle appears.
    addChildComponent (samplesToggle);
    addChildComponent (warning);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (okButton);
    if (auto* dialogLook = VekDialogLookAndFeel::GetInstance())
        okButton.setLookAndFeel (dialogLook);
    // The casts give the braced list one element type; a ToggleButton pointer and a TextButton
    // pointer would not deduce a common one.
    for (juce::Button* button : { static_cast<juce::Button*> (&samplesToggle), static_cast<juce::Button*> (&cancelButton),
                                  static_cast<juce::Button*> (&okButton) })
        button->addListener (this);
}

VekDeletePanel::~VekDeletePanel()
{
    // The look is shared and not owned here, so the button lets go of it before it is destroyed.
    okButton.setLookAndFeel (nullptr);
    for (juce::Button* button : { static_cast<juce::Button*> (&samplesToggle), static_cast<juce::Button*> (&cancelButton),
                                  static_cast<juce::Button*> (&okButton) })
        button->removeListener (this);
}

// The preset is kept as a borrowed pointer and read again on OK, so it must stay alive while the
// panel is open. A null preset still sets the title but offers no samples, and OK then deletes
// nothing.
void VekDeletePanel::SetPreset (CorvanePreset* inPreset, const juce::String& inName)
{
    title.setText ("Delete\n \"" + inName + "\" project?", juce::dontSendNotification);
    const bool hasAudio = inPreset != nullptr && inPreset->GetFolder().getChildFile ("Audio").isDirectory();
    // Each opening asks afresh: deleting samples is never carried over.
    samplesToggle.setToggleState (false, juce::dontSendNotification);
    samplesToggle.setVisible (hasAudio);
    warning.setVisible (hasAudio && samplesToggle.getToggleState());
    preset = inPreset;
    // WasConfirmed answers for the latest project only: OK sets the flag and it stays set until
    // the next SetPreset.
    confirmed = false;
}

// Looks at the direct entries only; what lies inside "Audio" is not examined. A folder "Groove"
// with the project file Groove, "Audio" and Groove.png passes, but one extra text file makes it
// fail. The folder must also bear the project file's name, so a project lying loose in a shared
// folder never counts as owning it.
bool VekDeletePanel::FolderHoldsOnlyProject (const CorvanePreset& inPreset)
{
    const juce::File folder = inPreset.GetFolder();
    if (! folder.isDirectory() || folder.getFileName() != inPreset.GetFile().getFileNameWithoutExtension())
        return false;
    juce::StringArray own { inPreset.GetFile().getFileName(), "Audio", inPreset.GetName() + ".png", inPreset.GetName() + ".jpg" };
    if (const auto image = inPreset.GetAttribute ("PresetAuthorImage"); image.isNotEmpty())
        own.add (image);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (! own.contains (entry.getFile().getFileName()))
            return false;
    return true;
}

void VekDeletePanel::buttonClicked (juce::Button* inButton)
{
    if (inButton == &samplesToggle)
    {
        warning.setVisible (samplesToggle.getToggleState());
        return;
    }
    if (inButton == &okButton)
    {
        confirmed = true;
        if (preset != nullptr && filterManager != nullptr)
        {
            // A hidden toggle counts as off, so samples are considered only when SetPreset found
            // an "Audio" folder.
            const bool withSamples = samplesToggle.isVisible() && samplesToggle.getToggleState();
            const juce::File folder = preset->GetFolder();
            // Folder, ownership and name are all taken before DeletePreset, because the ownership
            // test compares against the project's file and the preset is not touched once it has
            // been deleted.
            const bool folderIsOwn = withSamples && FolderHoldsOnlyProject (*preset);
            const juce::String name = preset->GetName();
            filterManager->DeletePreset (*preset, true);
            preset = nullptr;
            // Without the samples option neither branch runs and the folder is left alone. With
            // it, the folder goes only if it held nothing foreign; otherwise the user is told that
            // the samples stay.
            if (folderIsOwn)
            {
                if (! folder.deleteRecursively())
                    GetDialogService().ShowAlert (DialogIcon::warning, "Delete",
                                                  "The samples of \"" + name + "\" could not all be deleted:\n" + folder.getFullPathName(), {});
            }
            else if (withSamples)
            {
                GetDialogService().ShowAlert (DialogIcon::info, "Delete",
                                              "The project \"" + name + "\" was deleted. Its folder holds other files too, so its samples were kept:\n"
                                                  + folder.getFullPathName(), {});
            }
            if (view != nullptr)
                view->SelectFirstProject();
        }
        // OK closes the panel even when there was no preset or no filter manager to act on.
        setVisible (false);
        return;
    }
    if (inButton == &cancelButton)
        setVisible (false);
}

void VekDeletePanel::paint (juce::Graphics& g) { DrawLibraryFramedBox (g, getWidth(), getHeight()); }

// The buttons hang on the bottom right corner: at a width of 200, OK spans 70 to 130 and Cancel
// 130 to 190.
void VekDeletePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    title.setBounds (5, 10, w - 10, 25);
    samplesToggle.setBounds (10, 39, w - 10, 19);
    warning.setBounds (5, 38, w - 10, 76);
    cancelButton.setBounds (w - 70, h - 35, 60, 20);
    okButton.setBounds (w - 130, h - 35, 60, 20);
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The confirmation panel of the library page's delete button: names the
// project, offers to delete its audio samples too when it has an "Audio"
// folder, and deletes it through the filter manager on OK.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class VekLibraryAllView;
class VekPresetFilterManager;

class VekDeletePanel : public juce::Component, public juce::Button::Listener
{
public:
    VekDeletePanel (VekPresetFilterManager* inFilterManager, VekLibraryAllView* inView);
    ~VekDeletePanel() override;

    void SetPreset (CorvanePreset* inPreset, const juce::String& inName);
    virtual bool WasConfirmed() const { return confirmed; }
    // The folder holds only this project's file, its author image and its
    // "Audio" folder: only then may the whole folder go with the samples.
    static bool FolderHoldsOnlyProject (const CorvanePreset& inPreset);

    juce::Label& GetTitle() { return title; }
    juce::ToggleButton& GetSamplesToggle() { return samplesToggle; }
    juce::Label& GetWarning() { return warning; }
    juce::Button& GetOkButton() { return okButton; }
    juce::Button& GetCancelButton() { return cancelButton; }

    void buttonClicked (juce::Button* inButton) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VekPresetFilterManager* filterManager = nullptr;
    juce::Label title { {}, {} };
    juce::ToggleButton samplesToggle { "Delete audio samples" };
    juce::Label warning { "Be Careful", "Be careful! You are about to delete samples that may be used by other projects.\n" };
    juce::TextButton cancelButton { "Cancel" }, okButton { "OK" };
    bool confirmed = false;
    VekLibraryAllView* view = nullptr;
    CorvanePreset* preset = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

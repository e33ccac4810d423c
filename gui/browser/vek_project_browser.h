#pragma once
// The "Proj" and "Kit" tabs: the library's projects filtered by genre
// (content pack), bank and style, the list of those that pass, and the
// selected project's author image, author, genre, bank and tempo.
//
// Thread contract: message thread only.

#include "gui/browser/vek_preset_browser.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekProjectBrowserComponent : public VekPresetBrowserComponent
{
public:
    // inAuthorImage gives a project's author image (may be empty: none shown).
    VekProjectBrowserComponent (CorvanePresetFilterManager* inFilterManager, UIEventManagerInterface* inCommands,
                                VekBrowserListener* inListener,
                                std::function<juce::Image (CorvanePreset*)> inAuthorImage = {});

    void BuildNavigationOrder() override;
    void ShowPresetInfo (CorvanePreset* inPreset);
    std::unique_ptr<juce::XmlElement> CreateStateXml() { return VekPresetBrowserComponent::CreateStateXml ("project_properties"); }
    void RestoreStateXml (const juce::XmlElement* inState) { VekPresetBrowserComponent::RestoreStateXml (inState, "project_properties"); }

    void resized() override;
    void paint (juce::Graphics&) override;

    // Caption / value rows: 0 author, 1 genre, 2 tempo, 3 bank.
    juce::Label& GetValueLabel (int inRow) { return *values[static_cast<size_t> (inRow)]; }
    juce::Label& GetCaptionLabel (int inRow) { return *captions[static_cast<size_t> (inRow)]; }
    bool IsTempoKnown() const { return tempoKnown; }
    bool IsInfoShown() const { return infoShown; }

private:
    std::array<std::unique_ptr<juce::Label>, 4> captions, values;
    bool infoShown = false, tempoKnown = false;
    std::function<juce::Image (CorvanePreset*)> authorImage;
    juce::Image authorSource, authorShown;
};

} // namespace CORVANE_ZELKO_NUVO

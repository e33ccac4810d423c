#pragma once
// The skin's property panel: each section carries a flag given when the
// panel adds it; while the flag is clear the section draws a pale line over
// its rows at (section height - 3), from x 0 to its width, open or closed.
//
// The library's section component is private to the library, so the line is
// drawn by a see-through child of the section that lies above its rows and
// follows its size; clicks pass through it to the header and the rows.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class VekPropertyPanel : public juce::PropertyPanel
{
public:
    VekPropertyPanel();
    explicit VekPropertyPanel (const juce::String& inName);
    ~VekPropertyPanel() override;

    // As the library's addSection; inLineHidden is the section's flag (set:
    // no line). The panel takes the components.
    void AddSection (const juce::String& inTitle, const juce::Array<juce::PropertyComponent*>& inComponents,
                     bool inShouldBeOpen, bool inLineHidden, int inIndexToInsertAt = -1, int inExtraPadding = 0);

    // The section component of a titled section (in panel order), or null.
    juce::Component* GetSectionComponent (int inSectionIndex);

private:
    class SectionLine;
    juce::OwnedArray<SectionLine> mLines;
};

} // namespace CORVANE_ZELKO_NUVO

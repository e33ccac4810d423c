#pragma once
// The kit and instrument icons of the library page: the library's icons are
// drag sources (and load on a double click), the current project's accept
// them. Drawn here: a framed tile with the instrument's short category.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

class VekDrumsDroppedListener
{
public:
    virtual ~VekDrumsDroppedListener() = default;
    virtual void InstrumentDropped (int inSource, int inTarget) = 0;
    virtual void KitDropped() = 0;
    virtual void DragStarted (bool inIsInstrument) = 0;
    virtual void DragEntered (bool inEntered, int inInstrument) = 0;
    virtual void KitDoubleClicked() = 0;
    virtual void InstrumentDoubleClicked (int inInstrument) = 0;
};

// Instrument -1 is the kit icon.
class VekLibraryIcon : public juce::Component
{
public:
    VekLibraryIcon (const juce::String& inName, int inInstrument, VekDrumsDroppedListener* inListener);
    void SetCaption (const juce::String& inCaption) { caption = inCaption; repaint(); }
    const juce::String& GetCaption() const { return caption; }
    void SetToggle (bool inOn) { if (toggle != inOn) { toggle = inOn; repaint(); } }
    bool GetToggle() const { return toggle; }
    int GetInstrument() const { return instrument; }
    juce::String GetDragDescription() const { return instrument < 0 ? "VEK_KIT" : "VEK_INSTRUMENT"; }
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { hover = true; repaint(); }
    void mouseExit (const juce::MouseEvent&) override { hover = false; repaint(); }

protected:
    VekDrumsDroppedListener* listener = nullptr;
    int instrument = -1;

private:
    juce::String caption;
    bool toggle = false, hover = false;
};

class VekLibraryIconSource : public VekLibraryIcon
{
public:
    using VekLibraryIcon::VekLibraryIcon;
    void mouseDrag (const juce::MouseEvent& inEvent) override;
    void mouseUp (const juce::MouseEvent&) override { dragging = false; }
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    bool dragging = false;
};

class VekLibraryIconDropTarget : public VekLibraryIcon, public juce::DragAndDropTarget
{
public:
    using VekLibraryIcon::VekLibraryIcon;
    bool isInterestedInDragSource (const SourceDetails& inDetails) override;
    void itemDragEnter (const SourceDetails& inDetails) override;
    void itemDragExit (const SourceDetails& inDetails) override;
    void itemDropped (const SourceDetails& inDetails) override;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The small widgets of the library page: a label of three coloured parts
// (kit and instrument lines), the project name label that takes a dragged
// project, the status label, and the "rendering" overlay with the framed
// box it shares with the delete panel.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace CORVANE_ZELKO_NUVO {

// Told by the project drop targets (the name label, the author image).
class VekProjectDroppedListener
{
public:
    virtual ~VekProjectDroppedListener() = default;
    virtual void ProjectDropped() = 0;
    virtual void ProjectDragHover (bool inOn) = 0;
};

// The outlined, filled and gradient-framed background of the page's panels.
void DrawLibraryFramedBox (juce::Graphics& g, int inWidth, int inHeight);

class Vek3ColorsColorLabel : public juce::Label
{
public:
    Vek3ColorsColorLabel (const juce::String& inName, const juce::String& inText);
    void SetTexts (const juce::String& inPart1, const juce::String& inPart2, const juce::String& inPart3);
    void SetColours (juce::Colour inColour1, juce::Colour inColour2, juce::Colour inColour3);
    juce::String GetPart (int inIndex) const { return parts[static_cast<size_t> (juce::jlimit (0, 2, inIndex))]; }
    void paint (juce::Graphics& g) override;

private:
    std::array<juce::String, 3> parts;
    std::array<juce::Colour, 3> colours;
};

class VekLabelProject : public juce::Label, public juce::DragAndDropTarget
{
public:
    VekLabelProject (const juce::String& inName, const juce::String& inText, VekProjectDroppedListener* inListener);
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails& inDetails) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& inDetails) override;

private:
    VekProjectDroppedListener* listener = nullptr;
};

class VekLabelEdit : public juce::Label
{
public:
    using juce::Label::Label;
};

class AlertRenderingAudio : public juce::Component
{
public:
    AlertRenderingAudio() { setInterceptsMouseClicks (false, false); }
    void SetMessage (const juce::String& inMessage) { message = inMessage; repaint(); }
    const juce::String& GetMessage() const { return message; }
    void paint (juce::Graphics& g) override;

private:
    juce::String message { "Rendering Audio..." };
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The buttons the browser tabs are built of: image buttons (tab buttons and
// "Clear (all)"), tick toggles for filter values, toggles with square bottom
// corners for the "all" switches, and the ".." row above the file list.
// All but ".." can carry the controller's jog highlight and count as one
// navigable filter item.
//
// Thread contract: message thread only.

#include "gui/toolkit/palette.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

// A button the controller focus can highlight.
class VekSelectableButton
{
public:
    virtual ~VekSelectableButton() = default;
    // The plain mix-in only stores the flag; the buttons also repaint.
    virtual void SetSelected (bool inSelected) { selected = inSelected; }
    virtual bool IsSelected() const { return selected; }
    // Clicks the button as if the user had pressed it.
    virtual void Trigger() = 0;

protected:
    bool selected = false;
};

// One navigable filter item of a preset browser tab: a list of values or a
// single button (one item, its own text, itself).
class VekAllBrowserFiltersList
{
public:
    virtual ~VekAllBrowserFiltersList() = default;
    virtual int GetNumItems() = 0;
    virtual juce::String GetItemText() = 0;
    virtual juce::Component* GetComponent() = 0;
};

namespace BrowserColours {
const juce::Colour kBackground { Palette::Default (Palette::backgroundColourId) };
const juce::Colour kToggleTextOff { Palette::Default (Palette::skinColourId) };
const juce::Colour kToggleTextOn { Palette::Default (Palette::accentColourId) };
const juce::Colour kRowText { Palette::Default (Palette::textColourId) };
const juce::Colour kSurround { Palette::Default (Palette::browserRaisedColourId) };
const juce::Colour kHighlightTop { Palette::Default (Palette::browserHighlightTopColourId) };
const juce::Colour kHighlightBottom { Palette::Default (Palette::browserHighlightBottomColourId) };
// Fills inArea with the highlight's vertical gradient.
juce::ColourGradient HighlightGradient (juce::Rectangle<float> inArea);
} // namespace BrowserColours

class VekBrowserButton : public juce::Button, public VekAllBrowserFiltersList, public VekSelectableButton
{
public:
    // Registry image ids (skin 0, set 0); the button takes the on image's size.
    VekBrowserButton (const juce::String& inName, int inOnImage, int inNormalImage, int inOverImage, int inDownImage);

    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void SetSelected (bool inSelected) override;
    void Trigger() override { triggerClick(); }
    int GetNumItems() override { return 1; }
    juce::String GetItemText() override { return getButtonText(); }
    juce::Component* GetComponent() override { return this; }

    // Which image paintButton takes: 0 on, 1 normal, 2 over, 3 down.
    int GetImageChoice (bool inOver, bool inDown) const;

private:
    juce::Image images[4]; // on, normal, over, down
};

class VekBrowserToggleButton : public juce::ToggleButton, public VekAllBrowserFiltersList, public VekSelectableButton
{
public:
    explicit VekBrowserToggleButton (const juce::String& inText);

    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void SetSelected (bool inSelected) override;
    void Trigger() override { triggerClick(); }
    int GetNumItems() override { return 1; }
    juce::String GetItemText() override { return getButtonText(); }
    juce::Component* GetComponent() override { return this; }

protected:
    void PaintBackground (juce::Graphics&, bool inSquareBottom);
    void PaintFace (juce::Graphics&);

private:
    juce::Image tickOn, tickOff;
};

class VekNonRoundedBrowserToggleButton : public VekBrowserToggleButton
{
public:
    explicit VekNonRoundedBrowserToggleButton (const juce::String& inText) : VekBrowserToggleButton (inText) {}
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
};

// The ".." row: its owner sets the highlight directly.
class VekListItemButton : public juce::Button
{
public:
    explicit VekListItemButton (const juce::String& inText) : juce::Button (inText) {}
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    bool highlighted = false;
};

} // namespace CORVANE_ZELKO_NUVO

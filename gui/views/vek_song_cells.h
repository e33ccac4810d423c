#pragma once
// The cells of the song chain: one image cell per bar showing the pattern
// the bar plays ("A1" to "D16") and whether it is selected, playing, under
// the mouse or outside the song; the text inside it and the bar number under
// it. A cell decides nothing: its mouse events go to the chain view in the
// chain view's own coordinates.
//
// Thread contract: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CORVANE_ZELKO_NUVO {

// The text of a song pattern value: bank letter and pattern number ("A1" for
// 0, "D16" for 63); empty for any value outside 0-63 (255 marks an empty bar).
juce::String GetSongPatternText (int inValue);

// What the owner of the cells hears; the cells keep it but never call it.
class VekPatternSongButtonListener
{
public:
    virtual ~VekPatternSongButtonListener() = default;
};

// The text inside a cell: passes the mouse on to the cell.
class VekPatternSongLabel : public juce::Label
{
public:
    explicit VekPatternSongLabel (const juce::String& inName);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
};

// The bar number over a cell: passes presses, drags and releases on to its parent.
class VekBarName : public juce::Label
{
public:
    explicit VekBarName (const juce::String& inText);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
};

class VekPatternSongButton : public juce::Component
{
public:
    enum ImageKind { kNormal, kActive, kOver, kOutside, kImageCount };
    static constexpr int kWidth = 40, kHeight = 20;

    VekPatternSongButton (int inIndex, VekPatternSongButtonListener* inListener);

    // A song byte: -1 (or any value outside 0-63) empties the cell's text;
    // the pattern it showed before is kept.
    void SetPattern (int inValue);
    void SetPlaying (bool inPlaying);
    void SetOutsideSong (bool inOutside);
    void RefreshText();

    int GetIndex() const { return index; }
    int GetBank() const { return bank; }
    int GetPattern() const { return pattern; }
    bool IsPlaying() const { return playing; }
    bool IsOutsideSong() const { return outsideSong; }
    const juce::Label& GetLabel() const { return label; }
    // The image paint draws now, and its opacity.
    ImageKind GetShownImageKind() const;
    float GetShownOpacity() const { return selected && ! playing ? 0.5f : 1.0f; }

    // Set by the owner, followed by a repaint.
    bool selected = false;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The four images every cell shares (drawn once).
    static const juce::Image& GetImage (ImageKind inKind);

private:
    int index;
    VekPatternSongButtonListener* listener;
    int bank = -1, pattern = 0;
    bool playing = false, outsideSong = false, mouseOver = false, pressed = false;
    VekPatternSongLabel label;
};

} // namespace CORVANE_ZELKO_NUVO

/*
 * Paints the song chain's cells and passes their mouse events upwards. Setters store the bank,
 * pattern and flags, then refresh the text or ask for a repaint, and painting derives image and
 * opacity from those flags. An event over the text climbs two steps, from label to cell and from
 * cell to its parent, with its position converted at each step. The cell handles hover itself and
 * does not send it on to its parent.
 */
#include "gui/views/vek_song_cells.h"

#include "gui/toolkit/vek_look_and_feels.h"
#include "gui/toolkit/palette.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// A flat key with a light top edge, the look of the sequencer's pads.
juce::Image DrawCellImage (juce::Colour inFill, juce::Colour inEdge)
{
    juce::Image image (juce::Image::ARGB, VekPatternSongButton::kWidth, VekPatternSongButton::kHeight, true);
    juce::Graphics g (image);
    // The half-pixel inset keeps the one-pixel outline inside the image, where it would otherwise
    // be cut off along the edges.
    const auto area = image.getBounds().toFloat().reduced (0.5f);
    g.setColour (inFill);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (inFill.brighter (0.35f));
    g.fillRoundedRectangle (area.withHeight (4.0f).reduced (2.0f, 0.5f), 1.5f);
    g.setColour (inEdge);
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    return image;
}

// The handler is a pointer to a virtual member, so the parent's own override runs. The position is
// converted first: a press at (5, 4) in a child placed at (80, 10) arrives as (85, 14). Without a
// parent the event is dropped.
void ForwardToParent (juce::Component& inChild, const juce::MouseEvent& inEvent,
                      void (juce::Component::*inHandler) (const juce::MouseEvent&))
{
    if (auto* parent = inChild.getParentComponent())
        (parent->*inHandler) (inEvent.getEventRelativeTo (parent));
}

} // namespace

juce::String GetSongPatternText (int inValue)
{
    if (inValue < 0 || inValue > 63)
        return {};
    static const char* const kBankLetters[] = { "A", "B", "C", "D" };
    // For 37, 37 / 16 = 2 gives "C" and 37 % 16 + 1 = 6, so the text is "C6".
    return juce::String (kBankLetters[inValue / 16]) + juce::String (inValue % 16 + 1);
}

//==============================================================================
VekPatternSongLabel::VekPatternSongLabel (const juce::String& inName) : juce::Label (inName, {})
{
    setJustificationType (juce::Justification::centred);
}

// Moving from the bare cell onto its text makes JUCE send the cell an exit and the label an enter.
// Forwarding the enter sets the cell's hover flag again, so the highlight stays on over the text.
void VekPatternSongLabel::mouseEnter (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseEnter); }
void VekPatternSongLabel::mouseExit (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseExit); }
void VekPatternSongLabel::mouseDown (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDown); }
void VekPatternSongLabel::mouseDrag (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDrag); }
void VekPatternSongLabel::mouseUp (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseUp); }
void VekPatternSongLabel::mouseDoubleClick (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDoubleClick); }

VekBarName::VekBarName (const juce::String& inText) : juce::Label ({}, inText)
{
    setJustificationType (juce::Justification::centred);
    setFont (CurrentSkinFont (10.0f));
    setColour (juce::Label::textColourId, CurrentSkinColour());
    setBorderSize ({});
}

void VekBarName::mouseDown (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDown); }
void VekBarName::mouseDrag (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDrag); }
void VekBarName::mouseUp (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseUp); }
void VekBarName::mouseDoubleClick (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDoubleClick); }

//==============================================================================
const juce::Image& VekPatternSongButton::GetImage (ImageKind inKind)
{
    // Built at the first call, so the palette colours of that moment stay for the whole run. The
    // order must match ImageKind, which indexes the array.
    static const juce::Image kImages[kImageCount] = {
        DrawCellImage (PaletteColour (Palette::songCellColourId), PaletteColour (Palette::songCellEdgeColourId)), // normal
        DrawCellImage (PaletteColour (Palette::accentColourId), PaletteColour (Palette::songCellActiveEdgeColourId)), // active
        DrawCellImage (PaletteColour (Palette::songCellHoverColourId), PaletteColour (Palette::songCellEdgeColourId)), // over
        DrawCellImage (PaletteColour (Palette::songCellOutsideColourId), PaletteColour (Palette::songCellOutsideEdgeColourId)), // outside
    };
    return kImages[juce::jlimit (0, kImageCount - 1, static_cast<int> (inKind))];
}

VekPatternSongButton::VekPatternSongButton (int inIndex, VekPatternSongButtonListener* inListener)
    : juce::Component (juce::String (inIndex + 1)), index (inIndex), listener (inListener),
      label ("PatternSong" + juce::String (inIndex + 1))
{
    juce::ignoreUnused (listener);
    setSize (kWidth, kHeight);
    label.setFont (CurrentSkinFont (12.0f));
    label.setColour (juce::Label::textColourId, PaletteColour (Palette::darkInkColourId));
    label.setBorderSize ({});
    // One pixel up and two pixels shorter than the cell, which puts the text's centre at y = 8
    // instead of 10.
    label.setBounds (0, -1, kWidth, kHeight - 2);
    addAndMakeVisible (label);
}

void VekPatternSongButton::SetPattern (int inValue)
{
    // 22 is stored as bank 1 and pattern 6 and reads "B7". Otherwise only the bank is reset, and
    // bank -1 is what marks the cell as empty.
    if (inValue < 0 || inValue > 63)
        bank = -1;
    else
    {
        bank = inValue / 16;
        pattern = inValue % 16;
    }
    RefreshText();
}

void VekPatternSongButton::SetPlaying (bool inPlaying)
{
    playing = inPlaying;
    repaint();
}

void VekPatternSongButton::SetOutsideSong (bool inOutside)
{
    outsideSong = inOutside;
    RefreshText();
    repaint();
}

void VekPatternSongButton::RefreshText()
{
    // Outside the song only the text is blanked; bank and pattern stay, so the text returns when
    // the cell is inside again.
    const juce::String text = bank < 0 || outsideSong ? juce::String() : GetSongPatternText (bank * 16 + pattern);
    label.setText (text, juce::dontSendNotification);
}

VekPatternSongButton::ImageKind VekPatternSongButton::GetShownImageKind() const
{
    // The order sets the priority: outside the song hides playing and selection, and those hide
    // hover.
    if (outsideSong)
        return kOutside;
    if (playing || selected)
        return kActive;
    return mouseOver ? kOver : kNormal;
}

void VekPatternSongButton::paint (juce::Graphics& g)
{
    // Dims only the cell's image; the label is a child component and paints itself at full
    // strength.
    g.setOpacity (GetShownOpacity());
    g.drawImage (GetImage (GetShownImageKind()), getLocalBounds().toFloat());
}

void VekPatternSongButton::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void VekPatternSongButton::mouseExit (const juce::MouseEvent&)
{
    mouseOver = pressed = false;
    repaint();
}

void VekPatternSongButton::mouseDown (const juce::MouseEvent& e)
{
    // A press on a disabled cell ends here and does not reach the parent.
    if (! isEnabled())
        return;
    pressed = true;
    ForwardToParent (*this, e, &juce::Component::mouseDown);
    repaint();
}

void VekPatternSongButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    ForwardToParent (*this, e, &juce::Component::mouseUp);
}

void VekPatternSongButton::mouseDrag (const juce::MouseEvent& e) { ForwardToParent (*this, e, &juce::Component::mouseDrag); }
void VekPatternSongButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    ForwardToParent (*this, e, &juce::Component::mouseDoubleClick);
}

} // namespace CORVANE_ZELKO_NUVO

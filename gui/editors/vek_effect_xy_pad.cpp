/*
 * Lets the user drag a dot and five markers over a small pad, turning pixels into effect parameter
 * values and back. SetChannel loads both kinds of position through the parameter id bases of the
 * channel and slot; a base of zero or less means nothing is read or written. Dragging writes the
 * values and marks the enclosing panel's preset as modified, while HandleKernelEvent moves only
 * the dot and writes no parameter. Loading, dragging and painting share the two conversion
 * functions, so a change to one direction has to be matched in the other.
 */
#include "gui/editors/vek_effect_xy_pad.h"

#include "engine/program/effect_catalogue.h"
#include "gui/editors/vek_effect_panel.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kPadSize = 121;
constexpr int kPadEven = 120;
constexpr int kMargin = 7;
constexpr int kVisibleBottom = 103;
constexpr float kMinY = 18.0f / 121.0f, kMaxY = 103.0f / 121.0f;
constexpr int kVowelSize = 14;

// NaN and infinity become 0, because converting them to an int pixel afterwards would be undefined
// behaviour.
float Finite01 (float inValue) { return std::isfinite (inValue) ? juce::jlimit (0.0f, 1.0f, inValue) : 0.0f; }

VekFxPanel* FindPanel (juce::Component* inFrom) { return inFrom->findParentComponentOfClass<VekFxPanel>(); }
} // namespace

// The y offset is 7 + (103 - 121) = -11, so the value (0.5, 0.5) lands on pixel (67, 49). The
// casts drop the fraction.
juce::Point<int> VocalPadPixelFromValue (float inX, float inY)
{
    const float x = Finite01 (inX), y = Finite01 (inY);
    return { static_cast<int> (kPadEven * x + kMargin), static_cast<int> (kPadEven * y + kMargin + (kVisibleBottom - kPadSize)) };
}

// Pixels outside the range are pulled to its edge: y pixel 0 gives 11/121 and is raised to 18/121,
// y pixel 99 gives 110/121 and is lowered to 103/121.
juce::Point<float> VocalPadValueFromPixel (juce::Point<int> inPixel)
{
    const float x = static_cast<float> (inPixel.x - kMargin) / kPadSize;
    const float y = static_cast<float> (inPixel.y - kMargin - (kVisibleBottom - kPadSize)) / kPadSize;
    return { juce::jlimit (0.0f, 1.0f, x), juce::jlimit (kMinY, kMaxY, y) };
}

// --- vowel markers ---------------------------------------------------------------

VocalFilterVowelComponent::VocalFilterVowelComponent (ZuGuiInterface* inGui, int inVowel, const juce::String& inLetter)
    : gui (inGui), vowel (inVowel), letter (inLetter)
{
    setSize (kVowelSize, kVowelSize);
    // Requiring the full 14 pixels on every side keeps the whole marker inside its parent during a
    // drag.
    constrainer.setMinimumOnscreenAmounts (kVowelSize, kVowelSize, kVowelSize, kVowelSize);
}

void VocalFilterVowelComponent::SetChannel (int inChannel, int inSlot)
{
    channel = inChannel;
    slot = inSlot;
    const int second = effect_catalogue::GetEffectParamIdBase (channel, slot, false);
    if (second <= 0)
        return;
    // Each vowel owns two consecutive ids, x then y: vowel 2 ("I") uses second + 4 and second + 5.
    // The stored point is the marker's centre, hence the shift by half its size.
    const auto p = VocalPadPixelFromValue (gui->GetParameter (second + 2 * vowel), gui->GetParameter (second + 2 * vowel + 1));
    setTopLeftPosition (p.x - kVowelSize / 2, p.y - kVowelSize / 2);
}

void VocalFilterVowelComponent::mouseDown (const juce::MouseEvent& e) { dragger.startDraggingComponent (this, e); }

void VocalFilterVowelComponent::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, &constrainer);
    const int second = effect_catalogue::GetEffectParamIdBase (channel, slot, false);
    if (second <= 0)
        return;
    // The marker has already moved, so the value is taken from its new place; adding 7 turns the
    // corner back into the centre that SetChannel started from.
    const auto value = VocalPadValueFromPixel (getPosition() + juce::Point<int> (kVowelSize / 2, kVowelSize / 2));
    gui->SetValue (second + 2 * vowel, value.x);
    gui->SetValue (second + 2 * vowel + 1, value.y);
    if (auto* panel = FindPanel (this))
        panel->MarkPresetModified();
}

void VocalFilterVowelComponent::paint (juce::Graphics& g)
{
    g.setColour (PaletteColour (Palette::lightInkColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawFittedText (letter, getLocalBounds().reduced (2), juce::Justification::centred, 1);
}

// --- the pad -----------------------------------------------------------------------

VocalFilterComponentXY::VocalFilterComponentXY (ZuGuiInterface* inGui) : gui (inGui)
{
    setName ("VocalFilterComponentXY");
    static const char* const kLetters[5] = { "A", "E", "I", "O", "U" };
    for (int i = 0; i < 5; ++i)
    {
        vowels[static_cast<size_t> (i)] = std::make_unique<VocalFilterVowelComponent> (gui, i, kLetters[i]);
        addAndMakeVisible (*vowels[static_cast<size_t> (i)]);
    }
    setSize (135, 99);
    // Subscribing comes last, when the vowels exist and the component is ready to receive events.
    kernelSubscription = KernelListenerSubscription (gui, this, { kVocalFilterPositionEvent });
}

VocalFilterComponentXY::~VocalFilterComponentXY() = default;

void VocalFilterComponentXY::SetChannel (int inChannel, int inSlot)
{
    channel = inChannel;
    slot = inSlot;
    const int base = effect_catalogue::GetEffectParamIdBase (channel, slot, true);
    // Without a valid base the dot keeps its previous position.
    if (base > 0)
    {
        posX = Finite01 (gui->GetParameter (base + 3));
        posY = Finite01 (gui->GetParameter (base + 4));
    }
    for (auto& vowel : vowels)
        vowel->SetChannel (channel, slot);
    repaint();
}

void VocalFilterComponentXY::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    const auto& position = inEvent.vocalFilter;
    if (inEvent.code != kVocalFilterPositionEvent || ! position.present)
        return;
    const int program = position.program, slotByte = position.instance;
    const float x = position.x, y = position.y;
    // Track programs count from 1, so channel 4 listens to program 5. The initial channel of -1
    // matches nothing.
    const bool track = channel >= 0 && channel < 16 && program == channel + 1 && slotByte == slot;
    // Program 0 is shared by several slots and told apart by the instance: channel 16 takes
    // instances 2 and 3 for its slots 0 and 1, channel 18 takes 0 and 1.
    const bool global = program == 0 && ((channel == 16 && slotByte == slot + 2) || (channel == 18 && slotByte == slot));
    // The comparisons are written as negated >= so that NaN is rejected along with negative
    // values; values above 1 are accepted and cut to 1 below.
    if (! (track || global) || ! (x >= 0.0f) || ! (y >= 0.0f) || ! std::isfinite (x) || ! std::isfinite (y))
        return;
    posX = juce::jmin (1.0f, x);
    posY = juce::jmin (1.0f, y);
    repaint();
}

void VocalFilterComponentXY::mouseDown (const juce::MouseEvent&) { dragging = true; }
void VocalFilterComponentXY::mouseUp (const juce::MouseEvent&) { dragging = false; }

void VocalFilterComponentXY::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto value = VocalPadValueFromPixel (e.getPosition());
    posX = value.x;
    posY = value.y;
    if (auto* panel = FindPanel (this))
    {
        // The ids come from the enclosing panel's channel and slot. Outside a panel the dot still
        // moves, but nothing is written.
        const int base = effect_catalogue::GetEffectParamIdBase (panel->GetChannel(), panel->GetSlot(), true);
        if (base > 0)
        {
            gui->SetValue (base + 3, posX, false);
            gui->SetValue (base + 4, posY, false);
        }
        panel->MarkPresetModified();
    }
    repaint();
}

void VocalFilterComponentXY::paintOverChildren (juce::Graphics& g)
{
    const auto p = VocalPadPixelFromValue (posX, posY).toFloat();
    // This is the pixel of the value (0.5, 0.5). The ring around it passes through the dot: a dot
    // at (0.75, 0.5) lies on pixel (97, 49) and gives a radius of 30.
    const juce::Point<float> centre (67.0f, 49.0f);
    const float radius = centre.getDistanceFrom (p);
    g.setColour (PaletteColour (Palette::lightInkColourId));
    g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.4f);
    g.setColour (PaletteColour (Palette::warningColourId));
    g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
}

} // namespace CORVANE_ZELKO_NUVO

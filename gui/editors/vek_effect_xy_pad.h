#pragma once
// The vocal filter's XY pad: the filter's position (effect parameters 3 and
// 4 of the slot) as a red dot the user drags, the five vowels "A" to "U" as
// small markers whose places live in the slot's second parameter block, and
// the position the engine reports while it plays (kernel event 25).
//
// The pad maps a value to a pixel by 120 and a pixel back by 121; y is kept
// between 18/121 and 103/121, the part of the pad that shows.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"
#include "services/zu_gui_subscription.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

constexpr int kVocalFilterPositionEvent = kKernelEvent_VOCAL_FILTER_POSITION;

// Value to pad pixel and back.
juce::Point<int> VocalPadPixelFromValue (float inX, float inY);
juce::Point<float> VocalPadValueFromPixel (juce::Point<int> inPixel);

class VocalFilterVowelComponent : public juce::Component
{
public:
    VocalFilterVowelComponent (ZuGuiInterface* inGui, int inVowel, const juce::String& inLetter);
    void SetChannel (int inChannel, int inSlot);
    const juce::String& GetLetter() const { return letter; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    ZuGuiInterface* gui;
    int vowel;
    int channel = -1, slot = -1;
    juce::String letter;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
};

class VocalFilterComponentXY : public juce::Component, public ZuKernelListener
{
public:
    explicit VocalFilterComponentXY (ZuGuiInterface* inGui);
    ~VocalFilterComponentXY() override;

    void SetChannel (int inChannel, int inSlot);
    juce::Point<float> GetPosition() const { return { posX, posY }; }
    VocalFilterVowelComponent& GetVowel (int inIndex) { return *vowels[static_cast<size_t> (inIndex)]; }

    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    ZuGuiInterface* gui;
    std::array<std::unique_ptr<VocalFilterVowelComponent>, 5> vowels;
    float posX = 0.5f, posY = 0.5f;
    bool dragging = false;
    int channel = -1, slot = -1;
    // Last: removed before the members the callbacks read.
    KernelListenerSubscription kernelSubscription;
};

} // namespace CORVANE_ZELKO_NUVO

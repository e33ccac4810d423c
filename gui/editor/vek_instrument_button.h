#pragma once
// One instrument pad of the replica's instrument select section. A press
// plays, selects, mutes or solos the pad's instrument through its owner; a
// drag sends pad pressure, the release lets the pad go; the pad flashes
// when its instrument is hit and lights for erase mode; right-click offers
// "Edit", Ctrl-click the MIDI-note learn bubble; an instrument dragged from
// the library's kit view lands on the pad.
//
// Thread contract: message thread only.

#include "gui/toolkit/zu_switch_button.h"

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class VekInstrumentButtonOwner
{
public:
    virtual ~VekInstrumentButtonOwner() = default;
    // inPad 0-7; from the controller, or a mouse press on the pad.
    virtual void InstrumentButtonPressed (int inPad, bool inFromController) = 0;
};

class VekInstrumentButton : public ZuSwitchButton, public juce::Timer, public juce::DragAndDropTarget
{
public:
    VekInstrumentButton (ZuGuiInterface* inGui, VekInstrumentButtonOwner* inOwner, int inColumn);
    ~VekInstrumentButton() override;

    // The velocity (1-127) a mouse press at height inY of a pad inHeight
    // high plays: higher on the pad is louder, the fixed velocity (3025,
    // 3026) or full velocity (3835) take over when on. A press never plays
    // velocity 0, which a receiver would take as a note-off: the lowest is 1.
    static int GetPressVelocity (ZuGuiInterface* inGui, int inHeight, int inY);
    // The pressure (0-127) a drag at height inY of a pad inHeight high sends.
    static int GetPressure (int inHeight, int inY);

    int GetIndex() const { return index; }
    int GetLastPressY() const { return lastPressY; }
    bool IsLocked() const { return locked; }
    void Flash (bool inInvert);
    void InstrumentDropped (int inProjectId, int inSourceInstrument);
    // The edit menu's "Edit": makes the pad's instrument current and asks
    // for its edit page.
    void EditInstrument();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void ParameterChanged (int inId, float inValue) override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void FetchImages();
    void ShowEditMenu();

    VekInstrumentButtonOwner* owner;
    uint8_t index;
    int lastPressY = 0;
    bool rememberedOn = false;
    bool locked = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription padParameters;
};

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// How the effect edit window, its panels and the mixer strips reach the
// mixer view: reading a slot's effect type, name and bypass state, and
// reporting the user's choices. Channels: 0-15 the instruments, 16 and 17
// the returns, 18 the master; slots 0 and 1.
//
// Thread contract: message thread only.

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class FXParameterListener
{
public:
    virtual ~FXParameterListener() = default;
    // Only code 7 (the slot's bypass) is acted on.
    virtual void FxParameterChanged (int inChannel, int inSlot, int inCode, float inValue) = 0;
};

class FXSelectorListener
{
public:
    virtual ~FXSelectorListener() = default;
    virtual void SelectFx (int inChannel, int inSlot) = 0;
    virtual juce::String GetFxName (int inChannel, int inSlot) = 0;
    virtual void SetFxBypassed (bool inBypassed, int inChannel, int inSlot) = 0;
    virtual bool IsFxActive (int inChannel, int inSlot) = 0;
    virtual int GetFxType (int inChannel, int inSlot) = 0;
};

class FXEditorListener : public FXParameterListener, public FXSelectorListener
{
public:
    // Posts the type change; the panel that reports it may be deleted
    // before this returns.
    virtual void FxTypeChosen (int inChannel, int inSlot, int inType) = 0;
    // Slides the effect window in or out (its hide icon asks for out).
    virtual void ShowFxEditWindow (bool inShow) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

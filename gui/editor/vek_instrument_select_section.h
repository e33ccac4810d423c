#pragma once
// The on-screen controller's instrument select area: eight instrument pads
// (the shown bank of eight of the sixteen instruments) with their names,
// eight select keys, the bank key (instruments 1-8 or 9-16), the three
// pad-mode keys (select, mute, solo) and the assignable knob row. Pads play
// in trig mode and select, mute or solo in the other modes; everything shown
// follows the current instrument (3116), the bank (3123), the pad mode
// (3124), the mutes and solos (7-38) and the controller's lights.
//
// Thread contract: message thread only; MIDI notes and kernel events reach
// it on the message thread.

#include "gui/editor/vek_controller_layouts.h"
#include "gui/editor/vek_instrument_button.h"
#include "gui/editor/vek_main_window_body.h"
#include "midi/blink_timer.h"
#include "midi/corvane_midi_manager_interface.h"

#include <array>

namespace CORVANE_ZELKO_NUVO {

class VekPresetFilterManager;

// A numbered key over a pad column of the larger controller: selects the
// column's instrument; a right click offers its editor and its two insert
// effects.
class VekInstrumentSelectButton : public juce::Button, public ZuParameterListener
{
public:
    VekInstrumentSelectButton (ZuGuiInterface* inGui, int inIndex);
    ~VekInstrumentSelectButton() override;

    int GetIndex() const { return index; }
    void ParameterChanged (int inId, float inValue) override;
    void paintButton (juce::Graphics&, bool inOver, bool inDown) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The effect menu and what its answer does (public for tests).
    juce::PopupMenu BuildMenu() const;
    void ApplyMenuChoice (int inChoice);
    bool IsMenuOpen() const { return menuOpen; }

private:
    ZuGuiInterface* gui;
    int index;
    bool menuOpen = false;
    // Last: removed before the members the callbacks read.
    ParameterSubscription parameterSubscription;
};

class VekInstrumentSelectSection : public UIEventSender,
                                   public VekSection,
                                   public juce::Button::Listener,
                                   public juce::DragAndDropContainer,
                                   public VekInstrumentButtonOwner,
                                   public ZuParameterListener,
                                   public ZuGuiMessageListener,
                                   public CorvaneMidiManagerListener,
                                   public VekTimerListener,
                                   public ZuKernelListener
{
public:
    static constexpr int kColumns = 8;

    // Places of the children of one layout.
    using Layout = VekInstrumentSelectPlaces;

    ~VekInstrumentSelectSection() override;

    void Refresh() override;
    void RefreshNameLabels();
    void SelectInstrument (int inColumn);

    void InstrumentButtonPressed (int inPad, bool inFromController) override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    void HandleGuiMessage (int inType, ZuGuiMessage* inMessage) override;
    void OnNote (int inNote, bool inOn) override;
    void OnBlink (int inItemIndex, bool inPhase) override;
    void HandleKernelEvent (const ZuKernelEvent& inEvent) override;

    VekInstrumentButton& GetPad (int inColumn) { return *pads[static_cast<size_t> (inColumn)]; }
    ZuSwitchButton& GetSelectButton (int inColumn) { return *selectButtons[static_cast<size_t> (inColumn)]; }
    juce::Label& GetUpperLabel (int inColumn) { return *upperLabels[static_cast<size_t> (inColumn)]; }
    juce::Label& GetLowerLabel (int inColumn) { return *lowerLabels[static_cast<size_t> (inColumn)]; }
    ZuSwitchButton& GetBankButton() { return *bankButton; }
    ZuSwitchButton& GetSelectModeButton() { return *selectModeButton; }
    ZuSwitchButton& GetMuteModeButton() { return *muteModeButton; }
    ZuSwitchButton& GetSoloModeButton() { return *soloModeButton; }
    juce::Component* GetKnobRow() const { return knobRow; }
    bool IsFirstBankShown() const { return firstBank; }

protected:
    // The places and the knob row of inLayout.
    VekInstrumentSelectSection (const VekPanelContext& inContext, const VekControllerLayout& inLayout);

    void resized() override;
    int CurrentInstrument() const;
    int ColumnInstrument (int inColumn) const { return inColumn + (firstBank ? 0 : kColumns); }
    void ReloadImages();

    // The knob row's share of the section's work.
    void KnobRowRefresh();
    void KnobRowClosePopup();
    void KnobRowAssignmentChanged (int inInstrument, int inKnob, int inCode);
    void KnobRowSetCurrentInstrument (int inInstrument);

    const Layout layout;
    VekPresetFilterManager* filterManager;
    std::array<ZuSwitchButton*, kColumns> selectButtons {};
    std::array<VekInstrumentButton*, kColumns> pads {};
    std::array<juce::Label*, kColumns> upperLabels {}, lowerLabels {};
    ZuSwitchButton* bankButton = nullptr;
    ZuSwitchButton* muteModeButton = nullptr;
    ZuSwitchButton* soloModeButton = nullptr;
    ZuSwitchButton* selectModeButton = nullptr;
    juce::Component* knobRow = nullptr;
    bool firstBank = true;
    int padMode = 0;
    int currentInstrument = 0;

private:
    void SetPadsFromMuteOrSolo (int inFirstId, int inId, float inValue, int inMode, ZuSwitchButton& ioModeButton);
    void FlashShown (int inInstrument);
    void ToggleHostParameter (int inId);

    // Last: removed before the members the callbacks read.
    GuiMessageSubscription messageSubscription;
    ParameterSubscription parameterSubscription;
    KernelListenerSubscription kernelSubscription;
};

class VekZelkoInstrumentSelectSection : public VekInstrumentSelectSection
{
public:
    explicit VekZelkoInstrumentSelectSection (const VekPanelContext& inContext);
    ~VekZelkoInstrumentSelectSection() override;

    void Refresh() override;
    void buttonClicked (juce::Button*) override;
    void ParameterChanged (int inId, float inValue) override;
    VekInstrumentSelectButton& GetNumberedButton (int inColumn) { return *numberedButtons[static_cast<size_t> (inColumn)]; }

protected:
    void resized() override;

private:
    void ShowNumberedButtons();
    std::array<VekInstrumentSelectButton*, kColumns> numberedButtons {};
};

class VekTovikInstrumentSelectSection : public VekInstrumentSelectSection
{
public:
    explicit VekTovikInstrumentSelectSection (const VekPanelContext& inContext);
    void ParameterChanged (int inId, float inValue) override;
};

} // namespace CORVANE_ZELKO_NUVO

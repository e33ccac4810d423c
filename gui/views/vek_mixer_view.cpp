/*
 * Runs the mixer page: it lays out the strips, slides the effect window over their lower part and
 * passes changes between engine and controls. User actions in the strips and the window arrive
 * through the FXEditorListener methods and leave as posted integer messages; parameter, GUI and
 * kernel callbacks bring state back and refresh strips or window. ShowFxChannel fills the window
 * and ShowFxEditWindow moves it, so opening a slot calls them in that order. The shown flag, the
 * animator and the meter clock together decide whether meters are fed, when the clock stops and
 * where the window lies.
 */
#include "gui/views/vek_mixer_view.h"

#include "gui/editor/vek_main_window_body.h"
#include "gui/toolkit/constant_tables.h"
#include "kernel/current_instrument.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"
#include "gui/toolkit/palette.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO {

namespace {
constexpr int kMixerMirrorIds[] = { kParam_CurrentVolume, kParam_CurrentPan, kParam_CurrentSend1, kParam_CurrentSend2 };
constexpr int kWindowTop = 217;
constexpr int kSlideMs = 500;
constexpr int kMeterTickMs = 50;
constexpr int kMasterMeterPair = ZuKernelEvent::Levels::kMasterPair;

// The engine's effect-select parameter of a slot (-1: none).
int FxSelectParameter (int inChannel, int inSlot)
{
    if (inChannel >= 0 && inChannel < 16)
        return (inSlot == 0 ? kParam_FirstInsert1Kind : kParam_FirstInsert2Kind) + inChannel;
    // The two returns act as the two slots of channel 16, so channel 16 with slot 1 and channel 17
    // with any slot give the same parameter.
    if (inChannel == 16)
        return kParam_FirstReturnEffectKind + (inSlot == 0 ? 0 : 1);
    if (inChannel == 17)
        return kParam_FirstReturnEffectKind + 1;
    // Any channel outside 0 to 17 ends here, and the mask keeps the slot offset at 0 or 1.
    return kParam_FirstMasterEffectKind + (inSlot & 1);
}

void PostInts (ZuGuiInterface* inGui, int inType, std::initializer_list<int> inInts)
{
    auto* message = new ZuGuiMessage (0, static_cast<int> (inInts.size()));
    int i = 0;
    for (int value : inInts)
        message->SetInt (i++, value);
    inGui->PostGuiMessage (inType, message, true);
}
} // namespace

std::unique_ptr<VekPageView> VekMixerView::Create (const VekPanelContext& inContext)
{
    return std::make_unique<VekMixerView> (inContext.gui, inContext.blinkTimer, inContext.secondTimer);
}

VekMixerView::VekMixerView (ZuGuiInterface* inGui, VekTimer* inBlinkTimer, VekTimer* inSecondTimer)
    : VekMuteSoloButtonHandlerOwner (inGui, inBlinkTimer, inSecondTimer)
{
    setName ("VekMixerView");
    for (int i = 0; i < kMixerInstrumentCount; ++i)
    {
        auto strip = std::make_unique<VekInstrumentSlice> (inGui, this, inBlinkTimer, inSecondTimer, i);
        // The raw pointer is taken before the move. The strip keeps its address, so this entry
        // stays valid for as long as the strips array owns it.
        handlers[static_cast<size_t> (i)] = strip.get();
        strips[static_cast<size_t> (i)] = std::move (strip);
    }
    strips[16] = std::make_unique<VekReturnSlice> (inGui, this, inBlinkTimer, inSecondTimer, 0);
    strips[17] = std::make_unique<VekReturnSlice> (inGui, this, inBlinkTimer, inSecondTimer, 1);
    strips[18] = std::make_unique<VekMasterSlice> (inGui, this, inBlinkTimer, inSecondTimer);
    for (auto& strip : strips)
        addAndMakeVisible (*strip);
    fxWindow = std::make_unique<VekFxEditWindow> (inGui, this);
    addAndMakeVisible (*fxWindow);

    // Subscribing waits until the strips and the window exist, because the callbacks dereference
    // both.
    kernelSubscription = KernelListenerSubscription (gui, this, { kMeterKernelEvent });
    parameterSubscription = ParameterSubscription (gui, this, { kParam_CurrentInstrument });
    for (int id : kMixerMirrorIds)
        parameterSubscription.Add (id);
    messageSubscription = GuiMessageSubscription (gui, this, { kGuiMessage_SET_FX_TYPE, kGuiMessage_SHOW_MIXER });
    // Called by hand so that the selected strip is marked from the start, without waiting for a
    // change of instrument.
    ParameterChanged (kParam_CurrentInstrument, gui->GetParameter (kParam_CurrentInstrument));
}

VekMixerView::~VekMixerView()
{
    meterTimer.stopTimer();
    // The listener goes before the cancel, because cancelling a running slide broadcasts a change.
    // Passing false leaves the window where it is.
    if (listeningToAnimator)
        animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

void VekMixerView::SetCurrentPreset (CorvanePreset* inPreset)
{
    // Taken before the calls below, so that the later test still compares against the preset held
    // on entry.
    const CorvanePreset* previous = currentPreset;
    RefreshMuteSolo (inPreset);
    for (auto& strip : strips)
        strip->SetPreset (inPreset);
    // The editor refreshes its pages after every edit of the project; the
    // window's panels are rebuilt only for another project or another effect
    // type, never under the user's hand while a control is being moved.
    const int channel = fxWindow->GetChannel();
    if (fxWindowShown
        && (inPreset != previous || GetFxType (channel, 0) != fxWindow->GetType (0) || GetFxType (channel, 1) != fxWindow->GetType (1)))
        ShowFxChannel (channel);
}

// --- the effect window ---------------------------------------------------------------

void VekMixerView::PostStripState (bool inShown) { PostInts (gui, kGuiMessage_STRIP_STATE, { inShown ? 1 : 0 }); }

void VekMixerView::SetAllMetersVisible (bool inVisible)
{
    for (auto& strip : strips)
        strip->SetMetersVisible (inVisible);
}

void VekMixerView::ShowFxEditWindow (bool inShow)
{
    // Drops the listener of a closing slide that may still be running, so that reopening the
    // window midway doesn't report it as closed.
    if (listeningToAnimator)
        animator.removeChangeListener (this);
    listeningToAnimator = false;
    fxWindowShown = inShow;
    // The closed position is a strip of zero height at the page's bottom edge. With a page 400
    // high, the open window starts at 217 and is 183 high.
    juce::Rectangle<int> target (4, getHeight(), getWidth() - 4, 0);
    if (inShow)
    {
        SetAllMetersVisible (false);
        target = { 4, kWindowTop, getWidth() - 4, getHeight() - kWindowTop };
        PostStripState (true);
    }
    else
    {
        // Only closing listens to the animator: the meters return and the strip state is posted
        // once the window has left the strips, while opening does both at once.
        animator.addChangeListener (this);
        listeningToAnimator = true;
    }
    if (isShowing())
    {
        animator.animateComponent (fxWindow.get(), target, 1.0f, kSlideMs, false, 1.0, 1.0);
        StartMeterClock(); // the clock also stops the slide if the page is hidden meanwhile
    }
    else
    {
        fxWindow->setBounds (target);
        // No slide runs for a hidden page, so nothing would broadcast its end; the closing steps
        // are run directly.
        if (! inShow)
            changeListenerCallback (&animator);
    }
}

void VekMixerView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also broadcasts for changes that don't end the slide, so the closing steps wait
    // until the window has stopped moving.
    if (! listeningToAnimator || animator.isAnimating (fxWindow.get()))
        return;
    animator.removeChangeListener (this);
    listeningToAnimator = false;
    PostStripState (false);
    SetAllMetersVisible (true);
    repaint();
}

void VekMixerView::ShowFxChannel (int inChannel)
{
    int channel = inChannel;
    std::array<int, 2> types {};
    // Both returns share one window page, shown as channel 16 with one return per slot. A click on
    // strip 17 therefore shows channel 16.
    if (inChannel >= 16 && inChannel <= 17)
        channel = 16;
    else if (inChannel > 17)
        channel = 18;
    types[0] = GetFxType (channel, 0);
    types[1] = GetFxType (channel, 1);
    fxWindow->ShowChannel (channel, types, currentPreset);
}

// --- FXEditorListener ----------------------------------------------------------------

void VekMixerView::FxParameterChanged (int inChannel, int inSlot, int inCode, float inValue)
{
    if (inCode != 7)
        return;
    const bool isReturn = inChannel == 16 || inChannel == 17;
    // Instruments are sent as 1 to 16, and 0 stands for the returns and the master, whose slots
    // are told apart by the offset of 2. Channel 4, slot 1 posts 5, 1; channel 16, slot 1 posts 0,
    // 3.
    const int program = inChannel >= 0 && inChannel < 16 ? inChannel + 1 : 0;
    const int slotIndex = isReturn ? inSlot + 2 : inSlot;
    PostInts (gui, kGuiMessage_SET_FX_PARAMETER, { program, slotIndex, 7, std::isfinite (inValue) ? static_cast<int> (inValue) : 0 });
    RefreshStripOf (inChannel, inSlot);
}

void VekMixerView::FxTypeChosen (int inChannel, int inSlot, int inType)
{
    // Nothing is redrawn here: the view subscribes to this same message type, and HandleGuiMessage
    // updates the window and the strip.
    PostInts (gui, kGuiMessage_SET_FX_TYPE, { inChannel, inSlot, inType });
}

void VekMixerView::SelectFx (int inChannel, int)
{
    // The slot is ignored because the window shows both slots of a channel. Its content is set
    // before the slide starts.
    ShowFxChannel (inChannel);
    ShowFxEditWindow (true);
}

juce::String VekMixerView::GetFxName (int inChannel, int inSlot) { return GetEffectShortName (GetFxType (inChannel, inSlot)); }

void VekMixerView::SetFxBypassed (bool inBypassed, int inChannel, int inSlot)
{
    FxParameterChanged (inChannel, inSlot, 7, inBypassed ? 1.0f : 0.0f);
}

bool VekMixerView::IsFxActive (int inChannel, int inSlot)
{
    const int id = GetFxBypassParameterId (inChannel, inSlot);
    // A slot without a bypass parameter has id 0 and counts as inactive.
    return id > 0 && gui->GetParameter (id) == 0.0f;
}

int VekMixerView::GetFxType (int inChannel, int inSlot)
{
    const float value = gui->GetParameter (FxSelectParameter (inChannel, inSlot));
    if (! std::isfinite (value))
        return kNoEffectType;
    // A value of 0 gives 22, which is kNoEffectType, and -22 gives 0. The limit comes before the
    // cast because converting a float beyond int's range is undefined; the mask keeps the result
    // within 0 to 255.
    return static_cast<int> (juce::jlimit (-1000.0f, 1000.0f, value + 22.0f)) & 0xFF;
}

void VekMixerView::RefreshStripOf (int inChannel, int inSlot)
{
    // Slot 1 of channel 16 is the second return, which has its own strip, 17.
    const int owner = inChannel == 16 && inSlot == 1 ? 17 : inChannel;
    if (owner >= 0 && owner < kMixerStripCount)
        strips[static_cast<size_t> (owner)]->SetPreset (currentPreset);
}

// --- engine events -------------------------------------------------------------------

void VekMixerView::ParameterChanged (int inId, float inValue)
{
    // The mirrored parameters carry a value but no instrument, so the target strip is looked up
    // afresh on each call.
    const int index = CurrentInstrumentFromValue (gui->GetParameter (kParam_CurrentInstrument));
    if (inId == kParam_CurrentInstrument)
    {
        for (int i = 0; i < kMixerInstrumentCount; ++i)
            strips[static_cast<size_t> (i)]->SetSelected (i == index);
        return;
    }
    // The cast holds only for strips 0 to 15, so the index must stay below 16.
    auto* strip = static_cast<VekInstrumentSlice*> (strips[static_cast<size_t> (index)].get());
    switch (inId)
    {
        case 3117: strip->SetVolumeValue (inValue); break;
        case 3118: strip->SetPanValue (inValue); break;
        case 3121: strip->SetSend1Value (inValue); break;
        case 3122: strip->SetSend2Value (inValue); break;
        default: break;
    }
}

void VekMixerView::HandleGuiMessage (int inType, ZuGuiMessage* inMessage)
{
    if (inMessage == nullptr || inMessage->GetIntCount() < 2)
        return;
    // The mask turns a negative number into a large one, -1 into 255, so the single upper check
    // refuses it too.
    const int channel = inMessage->GetInt (0) & 0xFF, slot = inMessage->GetInt (1) & 0xFF;
    if (channel >= kMixerStripCount)
        return;
    if (inType == kGuiMessage_SET_FX_TYPE)
    {
        ShowFxChannel (channel);
        RefreshStripOf (channel, slot);
    }
    else if (inType == kGuiMessage_SHOW_MIXER)
        SelectFx (channel, slot);
}

void VekMixerView::HandleKernelEvent (const ZuKernelEvent& inEvent)
{
    if (inEvent.code != kMeterKernelEvent || fxWindowShown || animator.isAnimating (fxWindow.get()) || ! isShowing())
        return;
    const auto& levels = inEvent.levels;
    // Pairs 0 to 17 match the strip numbers; the master's pair has its own index and is read
    // separately.
    for (int pair = 0; pair < 18; ++pair)
        strips[static_cast<size_t> (pair)]->SetMeterLevels (levels.Get (pair, 0), levels.Get (pair, 1));
    strips[kMixerMasterChannel]->SetMeterLevels (levels.Get (kMasterMeterPair, 0), levels.Get (kMasterMeterPair, 1));
    StartMeterClock();
}

void VekMixerView::StartMeterClock()
{
    if (! meterTimer.isTimerRunning())
        meterTimer.startTimer (kMeterTickMs);
}

void VekMixerView::MeterTimerTick()
{
    if (! isShowing())
    {
        // A hidden page neither meters nor slides: the slide jumps to its end.
        meterTimer.stopTimer();
        // Cancelling still broadcasts, so a closing slide interrupted here gets its closing steps
        // through changeListenerCallback.
        animator.cancelAllAnimations (true);
        return;
    }
    bool decaying = false;
    for (auto& strip : strips)
    {
        strip->MeterDecayTick();
        decaying = decaying || strip->GetMeter (0).IsDecaying() || strip->GetMeter (1).IsDecaying();
    }
    // The clock must outlast the decay while a slide runs, since its tick is what notices that the
    // page was hidden.
    if (! decaying && ! animator.isAnimating (fxWindow.get()))
        meterTimer.stopTimer();
}

// --- drawing -------------------------------------------------------------------------

void VekMixerView::paintOverChildren (juce::Graphics& g)
{
    int limit = 376;
    // The dotted lines end at the window's top edge and follow it during a slide, so they are
    // never drawn across it.
    if (fxWindowShown || animator.isAnimating (fxWindow.get()))
        limit = animator.isAnimating (fxWindow.get()) ? fxWindow->getY() : kWindowTop;
    g.setColour (PaletteColour (Palette::textColourId));
    for (int y = 13; y < limit; y += 3)
    {
        g.fillRect (615, y, 1, 1);
        g.fillRect (702, y, 1, 1);
    }
    // Strip k ends at 40 + 38k and the next starts at 43 + 38k, so each line falls in the middle
    // of the three-pixel gap.
    for (int k = 0; k <= 14; ++k)
        g.fillRect (41 + 38 * k, 2, 1, 11);
    g.fillRect (615, 2, 1, 11);
    g.fillRect (702, 2, 1, 11);
}

void VekMixerView::resized()
{
    for (int i = 0; i < kMixerInstrumentCount; ++i)
        strips[static_cast<size_t> (i)]->setBounds (5 + 38 * i, 0, 35, 375);
    strips[16]->setBounds (621, 0, 35, 375);
    strips[17]->setBounds (661, 0, 35, 375);
    strips[18]->setBounds (709, 0, 35, 375);
    // During a slide the animator sets the window's bounds, and setting them here as well would
    // make it jump.
    if (! animator.isAnimating (fxWindow.get()))
        fxWindow->setBounds (fxWindowShown ? juce::Rectangle<int> (4, kWindowTop, getWidth() - 4, getHeight() - kWindowTop)
                                           : juce::Rectangle<int> (4, getHeight(), getWidth() - 4, 0));
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Turns parameter changes into controller lights and display text for one instance.
 * ParameterChanged and Tick work out the lights on the audio thread and queue them, and display
 * texts and raw commands are queued beside them. The "VekMidiSend" thread in run empties the
 * queues through the mapper, which sends only while this instance owns the controller. Of several
 * waiting display records just the last is shown, and lines longer than 16 characters are scrolled
 * by the same thread. RefreshAllLights rebuilds the whole picture when refreshDue is set, for
 * example after a rebind.
 */
#include "hardware/hw_msg_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hardware/hw_mapper.h"
#include "platform/system/float_to_int.h"
#include "kernel/audio_processor_interface.h"
#include "kernel/current_instrument.h"
#include "core/idle_backoff.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
std::int64_t NowMs() noexcept { return (std::int64_t) juce::Time::getMillisecondCounter(); }

int ToInt (float inValue, int inLow, int inHigh) noexcept
{
    // NaN and both infinities give the low bound, and the value is clamped before it is converted,
    // so the result is in range for any input: with bounds -1 and 63, NaN gives -1 and 70 gives
    // 63.
    if (! std::isfinite (inValue))
        return inLow;
    return (int) RoundedSmallFloat (inValue < (float) inLow ? (float) inLow : inValue > (float) inHigh ? (float) inHigh : inValue);
}
} // namespace

VekHWMsgManager::VekHWMsgManager (AudioProcessorInterface* inProcessor, VekHWMapper* inMapper,
                                  HostRenderWatch* inWatch)
    : juce::Thread ("VekMidiSend"), processor (inProcessor), mapper (inMapper)
{
    // The watch is kept only when it accepted the waker; otherwise it stays unset and the
    // destructor has nothing to take back. The thread starts last because run reads sleeperPlace.
    if (inWatch != nullptr && inWatch->AddWaker (&VekHWMsgManager::WakeForResume, this))
    {
        watch = inWatch;
        sleeperPlace = watch->AddSleeper (&wake);
    }
    startThread (juce::Thread::Priority::normal);
}

void VekHWMsgManager::WakeForResume (void* inSelf) { static_cast<VekHWMsgManager*> (inSelf)->wake.Signal(); }

VekHWMsgManager::~VekHWMsgManager()
{
    signalThreadShouldExit();
    wake.Signal();
    stopThread (-1); // its wait is woken at once; never killed
    if (watch != nullptr)
    {
        // The watch holds this object and its wake, so both registrations must go before the
        // members do.
        watch->RemoveWaker (&VekHWMsgManager::WakeForResume, this);
        watch->RemoveSleeper (sleeperPlace);
    }

    // The thread has ended, so nothing is sent any more. Releasing and forgetting both need the
    // instance pointer, which is why it is cleared last.
    DetachProcessor();
    if (mapper != nullptr)
        mapper->ForgetProcessor (processor.load());
    processor.store (nullptr);
}

float VekHWMsgManager::Param (int inId) const noexcept
{
    // Loaded once, so that the null test and the call see the same instance even if the pointer
    // changes in between.
    auto* p = processor.load();
    return p != nullptr ? p->GetParameter (inId) : 0.0f;
}

bool VekHWMsgManager::IsOwner() const
{
    return mapper != nullptr && mapper->IsOwner (processor.load());
}

bool VekHWMsgManager::PostLight (int inItem, int inState) noexcept
{
    // Does not mark the thread itself: ParameterChanged and Tick do that, and run looks at the
    // queue size on each pass as well.
    return lights.Push ({ inItem, inState != 0 ? 1 : 0 });
}

void VekHWMsgManager::Light (int inItem, bool inOn, bool inMirrored) noexcept
{
    auto* p = processor.load();
    if (inMirrored && p != nullptr)
        p->SetControllerItemLight (inItem, inOn ? 1 : 0, true, false);
    else
        PostLight (inItem, inOn ? 1 : 0);
}

void VekHWMsgManager::PostDisplayText (const char* inText, int, int inPrefix1, int inPrefix2) noexcept
{
    if (inText == nullptr)
        return;
    DisplayRecord record;
    record.kind = 1;
    // ShowText takes the two prefixes apart again, so each must be 0 to 255: 3 and 5 are stored as
    // 1283.
    record.prefixes = inPrefix1 + 256 * inPrefix2;
    // Characters are kept as signed bytes: 255 cannot be shown.
    int n = 0;
    for (; n < kDisplayChars && inText[n] != 0 && (unsigned char) inText[n] != 255; ++n)
        record.text[(size_t) n] = inText[n];
    record.text[(size_t) n] = 0;
    if (! display.Push (record))
    {
        // One record is held back when the queue is full, and Tick pushes it once there is room.
        overflow = record; // the newest replaces an older one
        overflowHeld = true;
    }
    Nudge();
}

void VekHWMsgManager::PostDisplayTextWithNames (const char* inText, const int* inParameterIds, int inCount) noexcept
{
    if (inText == nullptr)
        return;
    DisplayRecord record;
    record.kind = 3;
    // The ids are copied, so the caller's array need not outlive the call. Their names are looked
    // up later by RunDisplayJob, which keeps that work off the calling thread.
    record.nameCount = inParameterIds == nullptr ? 0 : juce::jlimit (0, kDisplayNames, inCount);
    for (int i = 0; i < record.nameCount; ++i)
        record.names[(size_t) i] = inParameterIds[i];
    int n = 0;
    for (; n < kDisplayChars && inText[n] != 0 && (unsigned char) inText[n] != 255; ++n)
        record.text[(size_t) n] = inText[n];
    record.text[(size_t) n] = 0;
    if (! display.Push (record))
    {
        overflow = record;
        overflowHeld = true;
    }
    Nudge();
}

void VekHWMsgManager::PostDisplayTextFromWorker (const char* inText, int inPrefix1, int inPrefix2)
{
    if (inText == nullptr)
        return;
    DisplayRecord record;
    record.kind = 1;
    record.prefixes = inPrefix1 + 256 * inPrefix2;
    std::strncpy (record.text.data(), inText, kDisplayChars);
    // This road may wait for a lock, which the audio thread must not, hence a queue of its own
    // beside display.
    std::lock_guard<std::mutex> guard (workerDisplayLock);
    workerDisplay.Push (record);
    wake.Signal(); // not the audio thread: a real wake-up
}

void VekHWMsgManager::PostDisplayValue (int inParameterId) noexcept
{
    // Only the id is queued; the text is built when the record is shown and so carries the value
    // of that moment. There is no mark here, as Tick marks the thread while display holds
    // anything.
    DisplayRecord record;
    record.kind = 2;
    record.parameter = inParameterId;
    if (! display.Push (record))
    {
        overflow = record;
        overflowHeld = true;
    }
}

bool VekHWMsgManager::PostRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength) noexcept
{
    if (inLength < 0 || inLength > 255)
        return false;
    RawRecord record {};
    record.command = inCommand;
    record.length = inLength;
    // The record starts zeroed, so a null pointer with a length sends that many zero bytes.
    if (inLength > 0 && inBytes != nullptr)
        std::memcpy (record.bytes.data(), inBytes, (size_t) inLength);
    const bool queued = raw.Push (record);
    Nudge();
    return queued;
}

bool VekHWMsgManager::PopProcessorEvent (std::int32_t* outWords) noexcept
{
    MirrorRecord record;
    if (! mirror.Pop (record))
        return false;
    // outWords needs room for nine 32-bit words. The records come from SendDisplayLines.
    std::memcpy (outWords, record.bytes.data(), 36);
    return true;
}

//==============================================================================
bool VekHWMsgManager::HasValueDisplay (int p) noexcept
{
    // The bounds are inclusive: 38 has no value display, 39 has one.
    return ! ((p >= 6 && p <= 38) || p == 110 || (p >= 112 && p <= 142) || (p >= 239 && p <= 286));
}

void VekHWMsgManager::EchoParameter (int inParameterId, float inValue) noexcept
{
    ParameterChanged (inParameterId, inValue);
    if (Param (3805) == 0.0f && HasValueDisplay (inParameterId))
        PostDisplayValue (inParameterId);
}

bool VekHWMsgManager::IsShown (int inInstrument) const noexcept
{
    // Eight instruments are shown at a time. With 3123 on these are 8 to 15, so instrument 11 is
    // shown and has light 61 + 3 = 64.
    const int b = Param (3123) != 0.0f ? 8 : 0;
    return inInstrument >= b && inInstrument < b + 8;
}

bool VekHWMsgManager::SmallControllerPresent() const noexcept
{
    // A present value of 0 falls back on the layout chosen in 4480. Values 2 and 4 make both this
    // and LargeControllerLayout false.
    const int present = ToInt (Param (3793), 0, 4);
    return present == 3 || (present == 0 && Param (4480) == 1.0f);
}

bool VekHWMsgManager::LargeControllerLayout() const noexcept
{
    const int present = ToInt (Param (3793), 0, 4);
    return present == 1 || (present == 0 && Param (4480) == 0.0f);
}

// The stored state of step light inStep (0-63) of the shown pattern.
bool VekHWMsgManager::IsStepLightOn (int inStep) noexcept
{
    auto* p = processor.load();
    // The tests below go by precedence: function mode, length editing, the pattern length bar and
    // last the stored step.
    if (p == nullptr || Param (3124) == 1.0f)
        return false;
    if (lengthEdit)
        return inStep == steadyEditStep;
    // Shows the length as a bar: a length of 20 lights steps 0 to 19, which on page 1 are the
    // first four lights.
    if (Param (3143) != 0.0f)
        return inStep < p->GetCurrentPatternLength();
    return p->IsControllerStepLit (inStep);
}

// The playing position's light shows the inverse of its stored state.
void VekHWMsgManager::ShowStepPosition (int inStep) noexcept
{
    auto* p = processor.load();
    const int page = ToInt (Param (3139), 0, 3);
    // The old position is restored before stepPosition moves. The test for a negative position is
    // needed because -1 / 16 is 0 in C++ and would pass for page 0. Step 37 lies on page 2 and
    // uses light 5.
    if (p != nullptr && stepPosition >= 0 && stepPosition / 16 == page)
        p->SetControllerItemLight (stepPosition % 16, IsStepLightOn (stepPosition) ? 1 : 0, true, false);
    stepPosition = inStep;
    if (p != nullptr && inStep >= 0 && inStep / 16 == page)
        p->SetControllerItemLight (inStep % 16, IsStepLightOn (inStep) ? 0 : 1, true, false);
}

void VekHWMsgManager::ParameterChanged (int p, float v) noexcept
{
    waitingPassHeld = false; // the cases below move the state a refresh sets
    const bool on = v != 0.0f;
    switch (p)
    {
        case 3116:
        {
            const bool padMode1 = ToInt (Param (3124), 0, 3) == 1;
            // The old instrument's lights go out before currentInstrument changes, as their
            // numbers are derived from it. An instrument outside the shown eight has no light to
            // switch.
            if (IsShown (currentInstrument))
            {
                Light (61 + currentInstrument % 8, false);
                if (padMode1)
                    Light (53 + currentInstrument % 8, false);
            }
            currentInstrument = CurrentInstrumentFromValue (v);
            if (IsShown (currentInstrument))
            {
                Light (61 + currentInstrument % 8, true);
                if (padMode1)
                    Light (53 + currentInstrument % 8, true);
            }
            break;
        }
        case 3137:
        {
            if (SmallControllerPresent() && ToInt (Param (3793), 0, 4) == 3 && Param (3836) != 0.0f)
                return; // quiet
            const int step = ToInt (v, -1, 63);
            // While the length is edited the step lights show the edited length, so the position
            // is remembered but not drawn.
            if (lengthEdit)
                stepPosition = step;
            else
                ShowStepPosition (step);
            break;
        }
        case 3143:
            Light (36, on, true);
            Light (37, on, true);
            // Tick counts this down and redraws the step lights on reaching 0, so 1 means at the
            // next Tick. Several changes before it cost one redraw.
            stepCountdown = 1;
            break;
        case 3145:
        {
            const int step = ToInt (v, -1, 63);
            if (Param (3147) == 0.0f)
            {
                blinkingEditStep = -1;
                steadyEditStep = step;
            }
            else
            {
                // The step that was blinking becomes the steady one when another arrives: with 15
                // blinking, a change to 31 leaves 15 steady and 31 blinking.
                if (blinkingEditStep >= 1)
                    steadyEditStep = blinkingEditStep;
                blinkingEditStep = step;
            }
            break;
        }
        case 3153:
            if (ToInt (Param (3124), 0, 3) == 1 && SmallControllerPresent())
                Light (13, on, true);
            break;
        case 3835:
            if (ToInt (Param (3124), 0, 3) == 1)
                Light (15, on, true);
            break;
        case 3836:
        {
            if (ToInt (Param (3124), 0, 3) == 1 && LargeControllerLayout())
            {
                Light (12, on, true);
                break;
            }
            if (ToInt (Param (3793), 0, 4) != 3)
                break;
            // The pad mode decides which lights song editing darkens: 0 to 15, 32 to 35 with 72 to
            // 83, or 16 to 31. When it ends, the step lights are redrawn by the next Tick, and
            // lights 69 to 71 show the pad mode again.
            const int padMode = ToInt (Param (3844), 0, 2);
            if (! on)
                stepCountdown = 1;
            else if (padMode == 0)
                for (int i = 0; i <= 15; ++i) Light (i, false, true);
            else if (padMode == 1)
            {
                for (int i = 32; i <= 35; ++i) Light (i, false, true);
                for (int i = 72; i <= 83; ++i) Light (i, false, true);
            }
            else
                for (int i = 16; i <= 31; ++i) Light (i, false, true);
            Light (91, on, true);
            Light (69, ! on && padMode == 1, true);
            Light (70, ! on && padMode == 2, true);
            Light (71, ! on && padMode == 0, true);
            break;
        }
        case 105: Light (46, on); break;
        case 2986: Light (36, on); Light (37, on); break;
        // Switching the shown eight changes what the instrument lights stand for, so the whole
        // picture is rebuilt.
        case 3123: Light (44, on); refreshDue.store (true); break;
        case 3124:
        {
            const int mode = ToInt (v, 0, 3);
            Light (38, mode == 1);
            Light (39, mode == 3);
            Light (40, mode == 2);
            if (mode <= 1)
                stepCountdown = 1;
            break;
        }
        case 3133: nextBank = -1; break;
        // The pattern has arrived, so nothing is left to blink for. The pattern lights and the
        // steps both belong to it and are redrawn by Tick.
        case 3134: nextPattern = -1; patternLightsDue = true; stepCountdown = 1; break;
        case 3135:
            if (copyMode.load (std::memory_order_relaxed) == 0)
            {
                if (nextBank > 0 && on)
                    Light (32 + nextBank, false);
                const int bank = ToInt (v, -1, 3);
                // A choice equal to the current bank is no change to wait for: with bank 2
                // playing, a value of 2 gives -1 and nothing blinks.
                nextBank = bank == ToInt (Param (3133), 0, 3) ? -1 : bank;
            }
            break;
        case 3136:
            if (copyMode.load (std::memory_order_relaxed) == 0)
            {
                if (nextPattern > 0 && on)
                    Light (16 + nextPattern, false);
                const int pattern = ToInt (v, -1, 15);
                nextPattern = (pattern == ToInt (Param (3134), 0, 15)) ? -1 : pattern;
            }
            break;
        case 3138: Light (47, on); break;
        case 3139:
        {
            const int page = ToInt (v, 0, 3);
            for (int i = 0; i < 4; ++i)
                Light (84 + i, page == i);
            stepCountdown = 1;
            break;
        }
        case 3144: lengthEdit = on; Light (45, on); break;
        case 3146: Light (52, on); break;
        case 3147: case 3148: case 3149: case 3844: refreshDue.store (true); break;
        case 3781: copyMode.store (ToInt (v, 0, 2), std::memory_order_relaxed); refreshDue.store (true); break;
        // Puts the redraw off by 100 Ticks; another such change starts the count afresh.
        case 3764: stepCountdown = 100; break;
        case 3793:
            if (ToInt (v, 0, 4) == 1 || ToInt (v, 0, 4) == 3)
                PostRawCommand (26, nullptr, 0);
            break;
        case 3801:
        {
            const int mode = ToInt (v, 0, 2);
            Light (88, mode == 2);
            Light (89, mode == 1);
            Light (90, mode == 0);
            break;
        }
        case 3806:
        {
            // Limited to 127 because a MIDI data byte has seven bits.
            const std::uint8_t byte = (std::uint8_t) ToInt (v, 0, 127);
            PostRawCommand (27, &byte, 1);
            break;
        }
        case 3863:
        {
            const int mode = ToInt (v, 0, 7);
            // The two tables are read in pairs: mode 2 lights 43 and mode 1 lights 42. Modes 6 and
            // 7 match no entry and leave all six dark. RefreshAllLights repeats the pairs, so a
            // change has to be made in both.
            static constexpr int kModeLights[] = { 41, 43, 42, 92, 93, 94 };
            static constexpr int kModes[] = { 0, 2, 1, 3, 4, 5 };
            for (int i = 0; i < 6; ++i)
                Light (kModeLights[i], mode == kModes[i]);
            break;
        }
        // Parameters without a light leave here and do not mark the thread.
        default: return; // quiet
    }
    Nudge();
}

void VekHWMsgManager::RefreshPatternLights() noexcept
{
    const int pattern = ToInt (Param (3134), 0, 15);
    const int bank = ToInt (Param (3133), 0, 3);
    for (int i = 0; i < 16; ++i)
        Light (16 + i, i == pattern, true);
    for (int i = 0; i < 4; ++i)
        Light (32 + i, i == bank, true);
}

void VekHWMsgManager::RefreshStepLights() noexcept
{
    auto* p = processor.load();
    // With present at 3, song editing keeps the step lights dark, so a redraw that comes due
    // meanwhile must not light them.
    if (p == nullptr || (ToInt (Param (3793), 0, 4) == 3 && Param (3836) != 0.0f))
        return;
    const int page = ToInt (Param (3139), 0, 3);
    if (Param (3124) == 1.0f)
    {
        // Function mode: only the three switches the step buttons toggle.
        for (int i = 0; i < 16; ++i)
        {
            bool lit = false;
            if (i == 12 && LargeControllerLayout())
                lit = Param (3836) != 0.0f;
            else if (i == 13 && SmallControllerPresent())
                lit = Param (3153) != 0.0f;
            else if (i == 15)
                lit = Param (3835) != 0.0f;
            p->SetControllerItemLight (i, lit ? 1 : 0, true, false);
        }
        return;
    }
    // Light 0 shows the first step of the page: on page 2 that is step 32.
    for (int i = 0; i < 16; ++i)
        p->SetControllerItemLight (i, IsStepLightOn (page * 16 + i) ? 1 : 0, true, false);
}

void VekHWMsgManager::RefreshAllLights() noexcept
{
    // The count is read before the values: a change after it moves it on.
    auto* const source = processor.load();
    std::uint32_t generation = 0;
    const bool counted = source != nullptr && source->GetParameterGeneration (generation);
    const bool owner = IsOwner();
    // Not the owner, the pass only sets the state below from these values
    // (the lights are dropped until the instance owns the controller): with
    // the same values and no parameter change told since, it is done already.
    // No parameter written since the held values were read: the same values.
    if (! owner && waitingPassHeld && counted && waitingPassSource == source && generation == waitingPassGeneration)
        return;
    // The indices 0 to 6 are used below by position, so the order here and the reads there belong
    // together.
    const WaitingPass read { { Param (3781), Param (3136), Param (3135), Param (3116), Param (3144), Param (3145),
                               Param (3147) } };
    // A source that cannot count its changes is stored as null, which keeps the shortcut above
    // from matching next time.
    waitingPassSource = counted ? source : nullptr;
    waitingPassGeneration = generation;
    // Compares bytes, not floats, so a NaN that stays the same counts as unchanged.
    if (! owner && waitingPassHeld && std::memcmp (&read, &waitingPass, sizeof (read)) == 0)
        return;
    copyMode.store (ToInt (read.values[0], 0, 2), std::memory_order_relaxed);
    nextPattern = ToInt (read.values[1], -1, 15);
    nextBank = ToInt (read.values[2], -1, 3);
    currentInstrument = CurrentInstrumentFromValue (read.values[3]);
    lengthEdit = read.values[4] != 0.0f;
    steadyEditStep = ToInt (read.values[5], -1, 63);
    blinkingEditStep = -1;
    // 0 and 1 set lights 50 and 51 against each other. At 2 neither is set here, and Tick makes
    // light 50 blink.
    const int transport = ToInt (read.values[6], 0, 2);
    light50Blink = transport == 2;
    editBlinkOff = transport == 0;
    if (transport == 0) { PostLight (51, 1); PostLight (50, 0); }
    if (transport == 1) { PostLight (50, 1); PostLight (51, 0); }
    waitingPassHeld = ! owner && repeatSkip;
    waitingPass = read;
    // refreshDue stays set on this way out, so Tick comes back on each call until the instance
    // owns the controller. That is what the shortcuts above make cheap, and it brings the full
    // picture soon after ownership arrives.
    if (! owner)
        return;
    // Cleared before the lights are worked out, so a request from the sending thread during the
    // pass leads to another one. The smaller redraws are dropped because this pass includes them.
    refreshDue.store (false);
    stepCountdown = 0;
    patternLightsDue = false;

    // The smaller controller's own lights (the larger one refuses them).
    const int page = ToInt (Param (3139), 0, 3);
    for (int i = 0; i < 4; ++i)
        PostLight (84 + i, page == i);
    const int wheel = ToInt (Param (3801), 0, 2);
    PostLight (90, wheel == 0);
    PostLight (89, wheel == 1);
    PostLight (88, wheel == 2);
    const bool songEdit = Param (3836) != 0.0f;
    PostLight (91, songEdit);
    if (songEdit)
        for (int i = 0; i <= 15; ++i)
            PostLight (i, 0);
    const int smallPadMode = ToInt (Param (3844), 0, 2);
    Light (69, smallPadMode == 1 && ! songEdit, true);
    Light (70, smallPadMode == 2 && ! songEdit, true);
    Light (71, smallPadMode == 0 && ! songEdit, true);
    if (smallPadMode == 1)
        for (int i = 72; i <= 83; ++i)
            PostLight (i, 0);
    RefreshStepLights();
    const bool secondBank = Param (3123) != 0.0f;
    const int copying = copyMode.load (std::memory_order_relaxed);
    // Copying has a picture of its own, and the usual one below is skipped. A change of 3781 sets
    // refreshDue, which brings the usual picture back when copying ends.
    if (copying == 1 || copying == 2)
    {
        PostLight (48, 1);
        PostLight (95, copying == 2);
        PostLight (96, copying == 1);
        PostLight (39, 0);
        PostLight (40, 0);
        PostLight (44, secondBank);
        for (int i = 61; i <= 68; ++i) PostLight (i, 0);
        for (int i = 53; i <= 60; ++i) PostLight (i, 1);
        for (int i = 16; i <= 35; ++i) PostLight (i, 1);
        Nudge();
        return;
    }
    PostLight (45, Param (3144) != 0.0f);
    PostLight (36, Param (2986) != 0.0f);
    PostLight (37, Param (2986) != 0.0f);
    PostLight (46, Param (105) != 0.0f);
    PostLight (48, 0);
    PostLight (95, 0);
    PostLight (96, 0);
    PostLight (47, Param (3138) != 0.0f);
    PostLight (52, Param (3146) != 0.0f);
    const int touch = ToInt (Param (3863), 0, 7);
    static constexpr int kModeLights[] = { 41, 43, 42, 92, 93, 94 };
    static constexpr int kModes[] = { 0, 2, 1, 3, 4, 5 };
    for (int i = 0; i < 6; ++i)
        PostLight (kModeLights[i], touch == kModes[i]);
    const int padMode = ToInt (Param (3124), 0, 3);
    PostLight (39, padMode == 3);
    PostLight (40, padMode == 2);
    PostLight (38, padMode == 1);
    PostLight (44, secondBank);
    const int b = secondBank ? 8 : 0;
    const int instrument = CurrentInstrumentFromValue (Param (3116));
    for (int i = 0; i < 8; ++i)
    {
        // An instrument outside the shown eight matches no light: 11 with the first eight shown
        // gives 11 and with the second eight gives 3.
        PostLight (61 + i, i == instrument - b);
        // The offset follows the shown eight: for the third light of the second eight, pad mode 2
        // reads parameter 7 + 8 + 2 = 17 and pad mode 3 reads 33.
        const int lit = padMode == 2 ? ToInt (Param (7 + b + i), 0, 1) : padMode == 3 ? ToInt (Param (23 + b + i), 0, 1) : 0;
        PostLight (53 + i, lit);
    }
    RefreshPatternLights();
    Nudge();
}

std::array<int, 11> VekHWMsgManager::GetLightState() const noexcept
{
    return { copyMode.load (std::memory_order_relaxed), nextPattern, nextBank, currentInstrument, lengthEdit ? 1 : 0,
             steadyEditStep, blinkingEditStep, light50Blink ? 1 : 0, editBlinkOff ? 1 : 0, stepCountdown,
             patternLightsDue ? 1 : 0 };
}

void VekHWMsgManager::Tick() noexcept
{
    if (overflowHeld && display.Push (overflow))
        overflowHeld = false;
    // Comes before the two smaller redraws, since an owner's full pass clears their flags and
    // saves doing the work twice.
    if (refreshDue.load())
        RefreshAllLights();
    if (patternLightsDue)
    {
        patternLightsDue = false;
        RefreshPatternLights();
    }
    if (stepCountdown > 0 && --stepCountdown == 0)
        RefreshStepLights();

    const std::int64_t now = NowMs();
    // The exchange takes the request even while a pulse is running, so a second one within the 50
    // ms neither lengthens the pulse nor is kept for later.
    if (pulseRequested.exchange (false, std::memory_order_acq_rel) && ! pulseRunning)
    {
        pulseRunning = true;
        pulseStart = now;
        Light (49, true, true);
    }
    else if (pulseRunning && now - pulseStart >= 50)
    {
        pulseRunning = false;
        Light (49, false, true);
    }

    // One phase for all blinking lights, so they go on and off together. A full blink takes about
    // a second.
    if (now - last500 >= 500)
    {
        last500 = now;
        blinkPhase = ! blinkPhase;
        const float jog = Param (3802);
        if (jog != 0.0f && std::isfinite (jog) && (float) now - jog > 1000.0f)
            PostDisplayText (blinkPhase ? "Jog Mode\n" : "", 0, 0, 0);
        if (copyMode.load (std::memory_order_relaxed) != 0)
        {
            // The eight slots from 3782 hold light numbers, with 0 for an empty slot. An empty
            // first slot switches the blinking off for all of them.
            if (Param (3782) != 0.0f)
            {
                Light (48, blinkPhase, true);
                for (int slot = 0; slot < 8; ++slot)
                {
                    const int item = ToInt (Param (3782 + slot), 0, 127);
                    if (item != 0)
                        Light (item, blinkPhase, true);
                }
            }
        }
        else
        {
            if (nextPattern >= 0)
                Light (16 + nextPattern, blinkPhase, true);
            if (nextBank >= 0)
                Light (32 + nextBank, blinkPhase, true);
            if (light50Blink)
                Light (50, blinkPhase, true);
            if (lengthEdit)
            {
                // Blinks only while its page is shown: step 21 is light 5 of page 1.
                if (blinkingEditStep >= 0 && blinkingEditStep / 16 == ToInt (Param (3139), 0, 3) && ! editBlinkOff)
                    Light (blinkingEditStep % 16, blinkPhase, true);
                Light (45, blinkPhase, true);
            }
        }
    }
    // Repeats the mark for as long as something waits, which also covers records queued without
    // one.
    if (lights.GetSize() != 0 || raw.GetSize() != 0 || display.GetSize() != 0)
        Nudge();
}

void VekHWMsgManager::RequestProcessorRebind() noexcept
{
    // A rebind cancels a waiting detach and the other way round, so the latest request wins.
    detachDue.store (false);
    rebindDue.store (true);
    Nudge();
}

void VekHWMsgManager::RequestProcessorDetach() noexcept
{
    rebindDue.store (false);
    detachDue.store (true);
    Nudge();
}

void VekHWMsgManager::DetachProcessor()
{
    // AttachProcessor with null releases whichever instance owns the controller, so calling it
    // without this test would take the controller from another instance.
    if (mapper != nullptr && mapper->IsOwner (processor.load()))
        mapper->AttachProcessor (nullptr);
}

bool VekHWMsgManager::IsControllerScanRunning() const noexcept
{
    return mapper != nullptr && mapper->IsControllerScanRunning();
}

//==============================================================================
void VekHWMsgManager::run()
{
    lastScroll = NowMs();
    IdleBackoff backoff { std::chrono::milliseconds { kTickIntervalMs }, std::chrono::milliseconds { kSuspendedTickCapMs } };
    backoff.SetSleeperPlace (sleeperPlace);
    int sleepMs = kTickIntervalMs;
    constexpr int kQuietLooksBeforeStretch = 10; // half a second of empty ticks
    int quietLooks = 0;
    while (! threadShouldExit())
    {
        const bool woken = wake.Wait (sleepMs);
        // Work the pass may find: a wake, a mark from the audio thread, a
        // queue or request this thread takes, or a controller this instance
        // drives (its display scrolls). A light refresh is the audio
        // thread's to run.
        const bool work = woken || nudged.exchange (false, std::memory_order_acq_rel) || lights.GetSize() != 0
                          || rebindDue.load() || detachDue.load() || restingTextDue.load() || IsOwner();
        sleepMs = static_cast<int> (backoff.Next (watch, work).count());
        // No controller driven and nothing queued for a while: the looks
        // thin out to 100 and 200 ms while the host renders too; any work
        // brings the tick back.
        quietLooks = work ? 0 : std::min (quietLooks + 1, kQuietLooksBeforeStretch + 2);
        // quietLooks stops at 12, so the shift is 1 at 11 quiet looks and 2 from 12 on. A sleep
        // other than the plain tick comes from the backoff and is left as it is.
        if (sleepMs == kTickIntervalMs && quietLooks > kQuietLooksBeforeStretch)
            sleepMs = kTickIntervalMs << (quietLooks - kQuietLooksBeforeStretch);
        if (threadShouldExit())
            break;
        AudioProcessorInterface* owner = processor.load();
        if (owner == nullptr)
            continue;
        if (detachDue.exchange (false))
            DetachProcessor();
        if (rebindDue.exchange (false))
        {
            if (mapper != nullptr)
                mapper->AttachProcessor (owner);
            // Set after attaching, so that the audio thread posts the complete light picture
            // again.
            refreshDue.store (true);
        }
        Flush();
        if (threadShouldExit())
            break;
        RunDisplayJob();
        // Comes after RunDisplayJob, so the resting text replaces a text shown in the same pass.
        if (restingTextDue.exchange (false))
        {
            char resting[256] = {};
            if (owner->GetControllerRestingText (resting, (int) sizeof (resting) - 1) > 0)
            {
                scroll1 = scroll2 = 0;
                ShowText (juce::String::fromUTF8 (resting), 0, false);
            }
        }
        if (NowMs() - lastScroll >= 500)
        {
            lastScroll = NowMs();
            RunScrollJob();
        }
    }
}

void VekHWMsgManager::Flush()
{
    AudioProcessorInterface* owner = processor.load();
    // Without ownership the records are still taken out and dropped, so old lights do not reach a
    // controller gained later. sends being true also means that mapper is not null. The mapper
    // checks the owner again under its lock.
    const bool sends = IsOwner();
    LightRecord light {};
    while (! threadShouldExit() && lights.Pop (light))
        if (sends)
            mapper->SetControllerLight (light.item, light.state, owner);
    RawRecord record {};
    while (! threadShouldExit() && raw.Pop (record))
        if (sends)
            mapper->SendRawCommand (record.command, record.bytes.data(), record.length, owner);
}

juce::String VekHWMsgManager::BuildParameterText (int p)
{
    auto* owner = processor.load();
    if (owner == nullptr)
        return {};
    auto nameText = [owner] (int inId, juce::String& outName, juce::String& outText) {
        char name[256] = {}, text[256] = {};
        if (! owner->GetControllerParameterDisplay (inId, name, text, 256))
            return false;
        outName = juce::String::fromUTF8 (name);
        outText = juce::String::fromUTF8 (text);
        return outName.isNotEmpty();
    };
    juce::String n1, t1, n2, t2;
    // Related parameters are shown together in a fixed order, whichever of them changed. If either
    // has no name the text is empty, and RunDisplayJob then leaves the display as it is.
    auto pair = [&] (int a, int b, const char* sepA, const char* sepB) -> juce::String {
        if (! nameText (a, n1, t1) || ! nameText (b, n2, t2))
            return {};
        return n1 + sepA + t1 + "\n" + n2 + sepB + t2;
    };
    if (p == 3 || p == 4) return pair (3, 4, ": ", ": ");
    if (p == 3117 || p == 3118) return pair (3118, 3117, ":", ":");
    if (p == 3119 || p == 3120) return pair (3119, 3120, ":", ":  ");
    if (p == 3121 || p == 3122) return pair (3121, 3122, ": ", ": ");
    if (p == 3139 && (Param (3124) == 1.0f || copyMode.load (std::memory_order_relaxed) != 0))
        return {};
    if (p >= 770 && p <= 817)
    {
        if (! nameText (p, n1, t1))
            return {};
        // Sixteen ids for each of three groups: 788 belongs to instrument 2. The stored value is a
        // base to which the instrument is added: 10 gives parameter 12, while from 335 on the step
        // is 12, so 340 gives 364.
        const int instrument = (p - 770) % 16;
        const int stored = ToInt (Param (p), 0, 768);
        const int target = stored + (stored >= 335 ? 12 * instrument : instrument);
        if (! nameText (target, n2, t2))
            return n1;
        // Drops up to two leading words of the target's name; a shorter name keeps its last word.
        for (int word = 0; word < 2; ++word)
        {
            const int space = n2.indexOfChar (' ');
            if (space >= 0)
                n2 = n2.substring (space + 1);
        }
        return n1 + "\n" + n2.paddedRight (' ', 16);
    }
    if (! nameText (p, n1, t1))
        return {};
    return n1 + "\n" + t1;
}

void VekHWMsgManager::RunDisplayJob()
{
    DisplayRecord record, last;
    bool any = false;
    {
        // Both queues are emptied and only the last record survives. The workers' queue goes
        // first, so a record in display wins when both hold one. The lock covers the popping
        // alone, not the sending.
        std::lock_guard<std::mutex> guard (workerDisplayLock);
        while (workerDisplay.Pop (record)) { last = record; any = true; }
    }
    while (display.Pop (record)) { last = record; any = true; }
    if (! any)
        return;
    if (last.kind == 1 || last.kind == 3)
    {
        juce::String text = juce::String::fromUTF8 (last.text.data());
        if (last.kind == 3)
        {
            // Each marker takes the next name; names never hold markers of their own.
            auto* owner = processor.load();
            juce::String named;
            int next = 0;
            for (const auto c : text)
            {
                if (c != 1)
                {
                    named += c;
                    continue;
                }
                // A marker without a name left for it disappears from the text.
                if (next >= last.nameCount || owner == nullptr)
                    continue;
                char name[256] = {}, value[256] = {};
                owner->GetControllerParameterDisplay (last.names[(size_t) next++], name, value, 256);
                named += juce::String::fromUTF8 (name).trim();
            }
            text = named;
        }
        scroll1 = scroll2 = 0;
        ShowText (text, last.prefixes, false);
        return;
    }
    const juce::String text = BuildParameterText (last.parameter);
    // A repeated change of the same parameter keeps the scroll offsets, so the text does not jump
    // back to its start while a value is being turned.
    const bool changed = last.parameter != lastDisplayedParameter;
    if (changed)
        scroll1 = scroll2 = 0;
    lastDisplayedParameter = last.parameter;
    if (text.isNotEmpty())
    {
        ShowText (text, 0, changed);
        valueShown.store (true, std::memory_order_release);
    }
}

void VekHWMsgManager::ShowText (const juce::String& inText, int inPrefixes, bool)
{
    prefix1 = inPrefixes & 0xFF;
    prefix2 = (inPrefixes >> 8) & 0xFF;
    const int feed = inText.indexOfChar ('\n');
    line1 = feed >= 0 ? inText.substring (0, feed) : inText;
    line2 = feed >= 0 ? inText.substring (feed + 1) : juce::String();
    // Text that fits is sent at once and the lines are emptied, which tells RunScrollJob that
    // there is nothing to scroll.
    if (line1.length() <= 16 && line2.length() <= 16)
    {
        SendDisplayLines (line1, line2, 0);
        line1 = line2 = {};
        return;
    }
    // In the middle of a scroll just the second line is sent again, at its present offset.
    if (scroll1 != 0 || scroll2 != 0)
    {
        SendScrolledLines (2);
        return;
    }
    scroll1 = scroll2 = 0;
    SendDisplayLines (line1.substring (0, 16), line2.substring (0, 16), 0);
}

void VekHWMsgManager::RunScrollJob()
{
    if (line1.isEmpty() && line2.isEmpty())
    {
        scroll1 = scroll2 = 0;
        return;
    }
    // The offset alternates between the start and the end of the line: 20 characters leave 4 over,
    // so it goes 0, 4, and then 8, which is past 4 and returns to 0. A line that fits stays at 0.
    auto advance = [] (const juce::String& inLine, int& ioOffset) {
        const int extra = inLine.length() - 16;
        if (extra <= 0)
            return;
        ioOffset += extra;
        if (ioOffset > extra)
            ioOffset = 0;
    };
    advance (line1, scroll1);
    advance (line2, scroll2);
    SendScrolledLines (0);
}

void VekHWMsgManager::SendScrolledLines (int inWhich)
{
    // The prefix stays in place while the rest moves: with prefix 3 and offset 4 the view is
    // characters 0 to 2 followed by 7 to 19, 16 in all.
    auto view = [] (const juce::String& inLine, int inOffset, int inPrefix) {
        return inLine.substring (0, inPrefix) + inLine.substring (inOffset + inPrefix, inOffset + 16);
    };
    SendDisplayLines (view (line1, scroll1, prefix1), view (line2, scroll2, prefix2), inWhich);
}

void VekHWMsgManager::SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2, int inWhich)
{
    // The mirror record is pushed before the owner test, so PopProcessorEvent delivers the text
    // even when no controller is driven. Two full lines of plain characters take 16 + 1 + 16 = 33
    // bytes, and the rest of the record stays zero.
    MirrorRecord record {};
    const juce::String joined = inLine1 + "\n" + inLine2;
    // The pointer belongs to joined, which therefore has to stay alive and unchanged until the
    // copy is done.
    const char* bytes = joined.toRawUTF8();
    const std::size_t count = std::min (std::strlen (bytes), record.bytes.size());
    std::memcpy (record.bytes.data(), bytes, count);
    mirror.Push (record);
    auto* owner = processor.load();
    if (mapper == nullptr || owner == nullptr)
        return;
    // 0 sends both lines in one call; 1 and 2 send the first or the second line alone.
    if (inWhich == 0)
        mapper->SendDisplayLines (inLine1, inLine2, owner);
    else
        mapper->SendDisplayLine (inWhich == 1 ? inLine1 : inLine2, inWhich == 2, owner);
}

} // namespace CORVANE_ZELKO_NUVO

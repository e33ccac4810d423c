/*
 * Copy, erase and pattern-length editing run here as a state machine that moves at most one state
 * per Update. The public operations record what was asked for in nextState, along with the chosen
 * items or the length; the next Update makes it the current state, does that state's work and
 * usually names the one to follow. There is only one nextState, so a later request made before
 * Update runs replaces the earlier one. Texts are built in the shared text buffer, and the time of
 * the last one decides when the idle state restores the resting text.
 */
#include "hardware/controller_mode_state.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <juce_core/juce_core.h>

#include "kernel/audio_processor_interface.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// States of the machine.
enum
{
    // Erasing passes through 0, 1, 2, 3, 5 and back to 0. Copying one pattern to another goes 0,
    // 1, 2, 8, 4, 8, 9, 0, with state 8 run again for each further item. Length editing goes 0,
    // 12, 13, then 14 and 15 for each edit, then 16 and 0.
    kState_IDLE = 0,
    kState_ENTER = 1,
    kState_WAIT_SELECTION = 2,
    kState_ERASE_CHOSEN = 3,
    kState_WAIT_DESTINATION = 4,
    kState_ERASE = 5,
    kState_CANCEL = 6,
    kState_MODE_CHANGED = 7,
    kState_COPY_SELECTION = 8,
    kState_COPY = 9,
    kState_SHOW_LENGTH = 12,
    kState_SHOWING_LENGTH = 13,
    kState_LENGTH_EDITED = 14,
    kState_EDITING_LENGTH = 15,
    kState_COMMIT_LENGTH = 16
};

// Counted from lastDisplayTime, but checked only in the idle state, so prompts and length texts
// stay up while the machine waits for input.
constexpr int kRestingTextDelayMs = 2000;

ParameterSourceFlags KernelOnlyFlags()
{
    ParameterSourceFlags flags;
    flags.applyToKernel = true;
    return flags;
}

// Gives the light item for a chosen item, or -1 when it has none, as for an automation. The double
// modulo folds any pad index, even a negative one, into 0 to 7: pad index 10 gives 53 + 2 = 55,
// and -1 gives 60.
int LightItemFor (const ControllerSelectionItem& inItem) noexcept
{
    switch (inItem.kind)
    {
        case kControllerSelectionKind_PAD:     return 53 + ((inItem.index % 8) + 8) % 8;
        case kControllerSelectionKind_PATTERN: return 16 + inItem.index;
        case kControllerSelectionKind_BANK:    return 32 + inItem.index;
        default:                               return -1;
    }
}

} // namespace

ControllerModeState::ControllerModeState (AudioProcessorInterface* inProcessor)
    : processor (inProcessor)
{
    ClearSelection();
}

std::int64_t ControllerModeState::NowMs() const noexcept
{
    // The millisecond counter is unsigned, so widening it to 64 bits keeps it at 0 or above and
    // leaves -1 free to mean "no time set".
    return clock != nullptr ? clock() : (std::int64_t) juce::Time::getMillisecondCounter();
}

float ControllerModeState::Param (int inId) const noexcept
{
    if (processor == nullptr)
        return 0.0f;
    const float value = processor->GetParameter (inId);
    // NaN would pass through the clamps further down, and converting it to int is undefined, so
    // non-finite values become 0 here.
    return std::isfinite (value) ? value : 0.0f;
}

namespace {
// Clamps before the cast, so a huge value cannot overflow the int. The cast drops the fraction:
// 2.9 becomes 2.
int ParamInt (float inValue, int inLow, int inHigh) noexcept
{
    return (int) std::clamp (inValue, (float) inLow, (float) inHigh);
}

// Adds formatted text after what the buffer already holds, so the buffer must be terminated first;
// the callers start it with snprintf. Text that does not fit is cut off, and the result stays
// terminated.
void Append (char* ioText, std::size_t inCapacity, const char* inFormat, ...) noexcept
{
    const std::size_t used = std::strlen (ioText);
    if (used + 1 >= inCapacity)
        return;
    va_list args;
    va_start (args, inFormat);
    std::vsnprintf (ioText + used, inCapacity - used, inFormat, args);
    va_end (args);
}
} // namespace

// Without a processor nothing is sent and the time is not marked, so this call starts no return to
// the resting text.
void ControllerModeState::Show (const char* inText, bool inMark) noexcept
{
    if (processor == nullptr)
        return;
    processor->SendControllerDisplay (inText, (int) std::strlen (inText), true, false, false, false, 0, 0);
    if (inMark)
        lastDisplayTime = NowMs();
}

void ControllerModeState::ShowRestingText() noexcept
{
    if (processor != nullptr)
        processor->ShowControllerRestingText();
}

void ControllerModeState::ShowEraseText() noexcept
{
    std::snprintf (text, sizeof (text), "Erasing\n");
    // Values 0 to 3 give the letters A to D. With the value 1, a pattern of index 4 is shown as
    // "Pattern B5".
    const char bank = (char) ('A' + ParamInt (Param (3133), 0, 3));
    // Names are filled in on the controller message thread, one per marker.
    std::array<int, kSelectionSlotCount> automations {};
    int automationCount = 0;
    for (const auto& slot : selection)
    {
        switch (slot.kind)
        {
            case kControllerSelectionKind_PAD: Append (text, sizeof (text), "Pad %i ", slot.index + 1); break;
            case kControllerSelectionKind_PATTERN: Append (text, sizeof (text), "Pattern %c%i ", bank, slot.index + 1); break;
            case kControllerSelectionKind_BANK: Append (text, sizeof (text), "Bank %c", (char) ('A' + slot.index)); break;
            case kControllerSelectionKind_AUTOMATION:
                // The \x01 byte holds the place of the automation's name. The indices are
                // collected in the same order as the markers, so the two lists must be extended
                // together.
                Append (text, sizeof (text), "Automation \x01");
                automations[(size_t) automationCount++] = slot.index;
                break;
            default: break;
        }
    }
    if (automationCount > 0 && processor != nullptr)
    {
        processor->SendControllerDisplayWithNames (text, automations.data(), automationCount);
        lastDisplayTime = NowMs();
    }
    else
        Show (text, true);
    // Only the first slot is lit, the same one that the erase state stages for the engine.
    const int light = LightItemFor (selection[0]);
    if (light >= 0 && processor != nullptr)
        processor->SetControllerItemLight (light, 1, true, true);
}

// Writes the selection so far as text and returns the light item of the last choice it names, or
// -1 if slot 0 holds neither a pattern nor a bank. Pattern index 4, bank 2, pattern index 6, with
// parameter 3133 at 0, gives "Copying Pattern", then "A5 to C7" on the next line, and returns 16 +
// 6 = 22.
int ControllerModeState::BuildCopyText (bool inComplete) noexcept
{
    constexpr int P = kControllerSelectionKind_PATTERN;
    constexpr int B = kControllerSelectionKind_BANK;
    std::snprintf (text, sizeof (text), inComplete ? "Copying " : "Copy ");
    const char L = (char) ('A' + ParamInt (Param (3133), 0, 3));
    const auto& s0 = selection[0];
    const auto& s1 = selection[1];
    const auto& s2 = selection[2];
    const auto& s3 = selection[3];
    auto letter = [] (int inBank) { return (char) ('A' + std::clamp (inBank, 0, 3)); };
    if (s0.kind == P)
    {
        Append (text, sizeof (text), "Pattern\n%c%i", L, s0.index + 1);
        if (s1.kind == P) { Append (text, sizeof (text), " to %c%i", L, s1.index + 1); return 16 + s1.index; }
        if (s1.kind == B)
        {
            // A bank between two patterns replaces the current bank's letter for the destination
            // only; the source keeps L.
            if (s2.kind == P) { Append (text, sizeof (text), " to %c%i", letter (s1.index), s2.index + 1); return 16 + s2.index; }
            Append (text, sizeof (text), " to %c", letter (s1.index));
            return 32 + s1.index;
        }
        return 16 + s0.index;
    }
    if (s0.kind == B)
    {
        const char a = letter (s0.index);
        if (s1.kind == B) { Append (text, sizeof (text), "Bank\n%c to %c", a, letter (s1.index)); return 32 + s1.index; }
        // A pattern after a bank turns the bank into the source pattern's location, so the text
        // changes from "Bank" to "Pattern". Without a second bank the destination lies in that
        // same bank.
        if (s1.kind == P)
        {
            Append (text, sizeof (text), "Pattern\n%c%i", a, s1.index + 1);
            if (s2.kind == P) { Append (text, sizeof (text), " to %c%i", a, s2.index + 1); return 16 + s2.index; }
            if (s2.kind == B)
            {
                if (s3.kind == P) { Append (text, sizeof (text), " to %c%i", letter (s2.index), s3.index + 1); return 16 + s3.index; }
                Append (text, sizeof (text), " to %c", letter (s2.index));
                return 32 + s2.index;
            }
            return 16 + s1.index;
        }
        Append (text, sizeof (text), "Bank\n%c", a);
        return 32 + s0.index;
    }
    return -1;
}

void ControllerModeState::BuildTouchModeText() noexcept
{
    static const char* const kFilters[] = { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "Multi Mode 1", "Multi Mode 2" };
    static const char* const kSlicers[] = { "Slicer\nTape", "Slicer\nReverse", "Slicer\nStrobe", "Slicer\nPan",
                                            "Slicer\nRepeat mixed", "Slicer\nBit Crusher" };
    switch (ParamInt (Param (3863), -1, 8))
    {
        case 0:
            // Rounds to the nearest of the eight names: 0.5 * 7 = 3.5 rounds to 4, which is
            // "OB-BPF". The clamp keeps the index inside the table.
            std::snprintf (text, sizeof (text), "Master Filter\n%s", kFilters[(int) std::lround (std::clamp (Param (5) * 7.0f, 0.0f, 7.0f))]);
            break;
        case 1:
        {
            // The scaled value is read as a set of bits and the lowest set one picks the name.
            // 0.25 * 32 = 8 has bit 3 set and shows "Pan"; 0 has none and shows plain "Repeat".
            const int bits = ParamInt (Param (111) * 32.0f, 0, 63);
            int lowest = -1;
            for (int bit = 0; bit < 6 && lowest < 0; ++bit)
                if ((bits & (1 << bit)) != 0)
                    lowest = bit;
            std::snprintf (text, sizeof (text), "%s", lowest >= 0 ? kSlicers[lowest] : "Slicer\nRepeat");
            break;
        }
        case 2:
            std::snprintf (text, sizeof (text), "Roller\n%i", (int) std::lround (std::clamp (Param (3839) * 3.0f, 0.0f, 3.0f)));
            break;
        default: break; // the text buffer is shown as it is
    }
}

void ControllerModeState::ClearSelection() noexcept
{
    for (auto& slot : selection)
        slot = ControllerSelectionItem {};
}

ControllerSelectionItem ControllerModeState::GetSelectedItem (int inSlot) const noexcept
{
    if (inSlot < 0 || inSlot >= kSelectionSlotCount)
        return {};
    return selection[(size_t) inSlot];
}

void ControllerModeState::SetSlotLight (int inSlot, int inLightItem) noexcept
{
    // inSlot must lie between 0 and kSelectionSlotCount - 1, since it is added to the first
    // parameter id unchecked.
    if (processor != nullptr)
        processor->SetParameterFromSource (kFirstSlotLightParameter + inSlot, (float) inLightItem, KernelOnlyFlags());
}

bool ControllerModeState::SetCopyEraseMode (int inMode) noexcept
{
    for (int slot = 0; slot < kSelectionSlotCount; ++slot)
        SetSlotLight (slot, 0);

    // Clearing busy lets AddSelectedItem take items again. A new prompt is shown only from idle; a
    // switch between copy and erase while waiting for the first item changes copyMode and leaves
    // the text alone.
    if (inMode == 1 || inMode == 2)
    {
        busy = false;
        copyMode = (inMode == 2);
        if (state == kState_IDLE)
            nextState = kState_ENTER;
        else if (state == kState_WAIT_SELECTION)
            nextState = kState_MODE_CHANGED;
        return copyMode;
    }
    // Ignored in idle, so turning the mode off after a finished copy or erase does not bring up a
    // "cancelled" text.
    if (inMode == 0 && state != kState_IDLE)
        nextState = kState_CANCEL;
    return copyMode;
}

void ControllerModeState::AddSelectedItem (int inSelectionMode, const ControllerSelectionItem& inItem) noexcept
{
    // Once an erase or a complete copy is under way, further items are refused until the mode is
    // left or set anew.
    if (busy)
        return;
    if (inItem.kind < kControllerSelectionKind_PAD || inItem.kind > kControllerSelectionKind_AUTOMATION)
        return;
    if (copyMode && (inItem.kind == kControllerSelectionKind_PAD || inItem.kind == kControllerSelectionKind_AUTOMATION))
        return;

    int slot = -1;
    // A bank already in slot 2 is overwritten, so the destination bank can be changed before its
    // pattern is picked: bank 0, pattern 3, bank 1, then bank 2 leaves bank 2 in slot 2. Other
    // items take the first empty slot.
    if (inItem.kind == kControllerSelectionKind_BANK && selection[2].kind == kControllerSelectionKind_BANK)
        slot = 2;
    else
        for (int i = 0; i < kSelectionSlotCount && slot < 0; ++i)
            if (selection[(size_t) i].kind == kControllerSelectionKind_EMPTY)
                slot = i;

    if (slot >= 0)
    {
        selection[(size_t) slot] = inItem;
        const int light = LightItemFor (inItem);
        if (light >= 0)
            SetSlotLight (slot, light);
    }
    nextState = copyMode ? kState_COPY_SELECTION : kState_ERASE_CHOSEN;
}

// A finished copy or erase turns the mode parameter off again.
void ControllerModeState::LeaveCopyEraseMode() noexcept
{
    // Cleared before the parameter is set and even without a processor, so the idle state does not
    // leave the mode a second time.
    busy = false;
    if (processor == nullptr)
        return;
    ParameterSourceFlags flags;
    flags.notifyGui = true;
    flags.applyToKernel = true;
    flags.echoToController = true;
    processor->SetParameterFromSource (kParam_CopyEraseMode, 0.0f, flags);
}

// Complete copy selections: pattern to pattern, pattern to another bank's
// pattern, bank to bank, and the same with a bank chosen first.
bool ControllerModeState::IsCopySelectionComplete() const noexcept
{
    constexpr int P = kControllerSelectionKind_PATTERN;
    constexpr int B = kControllerSelectionKind_BANK;
    constexpr int E = kControllerSelectionKind_EMPTY;
    const int k0 = selection[0].kind, k1 = selection[1].kind, k2 = selection[2].kind, k3 = selection[3].kind;
    // Bank then pattern is not complete, because the pattern is still the source. Bank, pattern,
    // bank also waits, for the destination pattern in slot 3.
    return (k0 == P && k1 == P && k2 == E)
        || (k0 == P && k1 == B && k2 == P)
        || (k0 == B && k1 == B && k2 == E)
        || (k0 == B && k1 == P && k2 == P)
        || (k0 == B && k1 == P && k2 == B && k3 == P);
}

void ControllerModeState::ShowPatternLengthEdit (int inLength) noexcept
{
    // The new length is only held and displayed here; the pattern gets it in the commit state.
    length = inLength;
    nextState = kState_LENGTH_EDITED;
}

void ControllerModeState::TogglePatternLengthMode (float inValue) noexcept
{
    if (inValue != 0.0f && state == kState_IDLE)
    {
        // Starting from the pattern's current length means that leaving without an edit writes the
        // same value back.
        if (processor != nullptr)
            length = processor->GetCurrentPatternLength();
        nextState = kState_SHOW_LENGTH;
    }
    else
        nextState = kState_COMMIT_LENGTH;
}

void ControllerModeState::MarkDisplayTime() noexcept
{
    lastDisplayTime = NowMs();
}

void ControllerModeState::Update() noexcept
{
    // Taken once at the start, so a nextState set by a case below takes effect in the next Update.
    // A case that sets none is entered again.
    state = nextState;
    switch (state)
    {
        case kState_IDLE:
            // Setting the time to -1 afterwards makes the resting text appear once rather than in
            // every block.
            if (lastDisplayTime >= 0 && NowMs() - lastDisplayTime >= kRestingTextDelayMs)
            {
                ShowRestingText();
                lastDisplayTime = -1;
                if (busy)
                    LeaveCopyEraseMode();
            }
            else if (busy && lastDisplayTime >= 0 && executionTime >= 0 && lastDisplayTime - executionTime >= 100)
            {
                LeaveCopyEraseMode();
            }
            break;
        case kState_ENTER:
            Show (Param (kParam_CopyEraseMode) == 2.0f ? "Copy: Press\nPattern or Bank" : "Erase: Press\nPad, Pattern or Bank", true);
            nextState = kState_WAIT_SELECTION;
            break;
        case kState_ERASE_CHOSEN:
            ShowEraseText();
            // Blocks further items before the next Update stages the erase. A cancel arriving in
            // between replaces nextState, and then nothing is staged.
            busy = true;
            nextState = kState_ERASE;
            break;
        case kState_ERASE:
        {
            // The kind and index are read before ClearSelection resets the slot to 0 and -1.
            const int words[2] = { selection[0].kind, selection[0].index };
            if (processor != nullptr)
                processor->StageControllerEvent (40, words, 2);
            ClearSelection();
            executionTime = NowMs();
            nextState = kState_IDLE;
            break;
        }
        case kState_COPY:
        {
            // Four kind and index pairs, with unused slots sent as 0 and -1. Copying pattern index
            // 0 to index 4 sends 2, 0, 2, 4, 0, -1, 0, -1.
            int words[8];
            for (int i = 0; i < 4; ++i)
            {
                words[2 * i] = selection[(size_t) i].kind;
                words[2 * i + 1] = selection[(size_t) i].index;
            }
            if (processor != nullptr)
                processor->StageControllerEvent (41, words, 8);
            ClearSelection();
            executionTime = NowMs();
            // Replaces the "Copying" text when parameter 3863 selects 0, 1 or 2; otherwise that
            // text is shown once more. Either way the resting delay starts over.
            BuildTouchModeText();
            Show (text, true);
            nextState = kState_IDLE;
            break;
        }
        case kState_CANCEL:
            ClearSelection();
            // copyMode chooses the wording, so it is reset only after the text is shown.
            Show (copyMode ? "Copy cancelled" : "Erase cancelled", true);
            copyMode = false;
            nextState = kState_IDLE;
            break;
        case kState_MODE_CHANGED:   nextState = kState_WAIT_SELECTION; break;
        case kState_COPY_SELECTION:
        {
            const bool complete = IsCopySelectionComplete();
            const int light = BuildCopyText (complete);
            Show (text, true);
            if (light >= 0 && processor != nullptr)
                processor->SetControllerItemLight (light, 1, true, true);
            if (complete)
                busy = true;
            // An incomplete selection waits, and the next item leads back to this state to be
            // checked again.
            nextState = complete ? kState_COPY : kState_WAIT_DESTINATION;
            break;
        }
        case kState_SHOW_LENGTH:
        case kState_LENGTH_EDITED:
            std::snprintf (text, sizeof (text), "Pattern Length\n   %i Step(s)", length);
            Show (text, true);
            nextState = state == kState_SHOW_LENGTH ? kState_SHOWING_LENGTH : kState_EDITING_LENGTH;
            break;
        case kState_COMMIT_LENGTH:
            std::snprintf (text, sizeof (text), "New Length Set\n   %i Step(s)", length);
            Show (text, true);
            // A length of -1 means none is held, and neither it nor 0 may reach the pattern. The
            // parameter is set as well, so that it agrees with the pattern's new length.
            if (processor != nullptr && length > 0)
            {
                processor->SetCurrentPatternLength (length);
                ParameterSourceFlags flags;
                flags.notifyGui = flags.applyToKernel = flags.echoToController = true;
                processor->SetParameterFromSource (kParam_Length, (float) length, flags);
            }
            length = -1;
            nextState = kState_IDLE;
            break;
        default:                    break; // waiting states stay where they are
    }
}

} // namespace CORVANE_ZELKO_NUVO

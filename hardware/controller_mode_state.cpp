#include "hardware/controller_mode_state.h"

#include <juce_core/juce_core.h>

#include "plugin/audio_processor_interface.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// States of the machine.
enum
{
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

constexpr int kRestingTextDelayMs = 2000;

ParameterSourceFlags KernelOnlyFlags()
{
    ParameterSourceFlags flags;
    flags.applyToKernel = true;
    return flags;
}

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

std::int64_t ControllerModeState::NowMs() noexcept
{
    return (std::int64_t) juce::Time::getMillisecondCounter();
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
    if (processor != nullptr)
        processor->SetParameterFromSource (kFirstSlotLightParameter + inSlot, (float) inLightItem, KernelOnlyFlags());
}

bool ControllerModeState::SetCopyEraseMode (int inMode) noexcept
{
    for (int slot = 0; slot < kSelectionSlotCount; ++slot)
        SetSlotLight (slot, 0);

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
    if (inMode == 0 && state != kState_IDLE)
        nextState = kState_CANCEL;
    return copyMode;
}

void ControllerModeState::AddSelectedItem (int inSelectionMode, const ControllerSelectionItem& inItem) noexcept
{
    if (busy)
        return;
    if (inItem.kind < kControllerSelectionKind_PAD || inItem.kind > kControllerSelectionKind_AUTOMATION)
        return;
    if (copyMode && (inItem.kind == kControllerSelectionKind_PAD || inItem.kind == kControllerSelectionKind_AUTOMATION))
        return;

    int slot = -1;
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
    busy = false;
    if (processor == nullptr)
        return;
    ParameterSourceFlags flags;
    flags.notifyGui = true;
    flags.applyToKernel = true;
    flags.echoToController = true;
    processor->SetParameterFromSource (kCopyEraseModeParameter, 0.0f, flags);
}

// Complete copy selections: pattern to pattern, pattern to another bank's
// pattern, bank to bank, and the same with a bank chosen first.
bool ControllerModeState::IsCopySelectionComplete() const noexcept
{
    constexpr int P = kControllerSelectionKind_PATTERN;
    constexpr int B = kControllerSelectionKind_BANK;
    constexpr int E = kControllerSelectionKind_EMPTY;
    const int k0 = selection[0].kind, k1 = selection[1].kind, k2 = selection[2].kind, k3 = selection[3].kind;
    return (k0 == P && k1 == P && k2 == E)
        || (k0 == P && k1 == B && k2 == P)
        || (k0 == B && k1 == B && k2 == E)
        || (k0 == B && k1 == P && k2 == P)
        || (k0 == B && k1 == P && k2 == B && k3 == P);
}

void ControllerModeState::ShowPatternLengthEdit (int inLength) noexcept
{
    length = inLength;
    nextState = kState_LENGTH_EDITED;
}

void ControllerModeState::TogglePatternLengthMode (float inValue) noexcept
{
    if (inValue != 0.0f && state == kState_IDLE)
        nextState = kState_SHOW_LENGTH;
    else
        nextState = kState_COMMIT_LENGTH;
}

void ControllerModeState::MarkDisplayTime() noexcept
{
    lastDisplayTime = NowMs();
}

void ControllerModeState::Update() noexcept
{
    state = nextState;
    switch (state)
    {
        case kState_IDLE:
            if (lastDisplayTime >= 0 && NowMs() - lastDisplayTime >= kRestingTextDelayMs)
            {
                lastDisplayTime = -1;
                if (busy)
                    LeaveCopyEraseMode();
            }
            else if (busy && lastDisplayTime >= 0 && executionTime >= 0 && lastDisplayTime - executionTime >= 100)
            {
                LeaveCopyEraseMode();
            }
            break;
        case kState_ENTER:          nextState = kState_WAIT_SELECTION; break;
        case kState_ERASE_CHOSEN:   busy = true; nextState = kState_ERASE; break;
        case kState_ERASE:
        case kState_COPY:
            ClearSelection();
            executionTime = NowMs();
            nextState = kState_IDLE;
            break;
        case kState_CANCEL:
            ClearSelection();
            copyMode = false;
            nextState = kState_IDLE;
            break;
        case kState_MODE_CHANGED:   nextState = kState_WAIT_SELECTION; break;
        case kState_COPY_SELECTION:
        {
            const bool complete = IsCopySelectionComplete();
            if (complete)
                busy = true;
            nextState = complete ? kState_COPY : kState_WAIT_DESTINATION;
            break;
        }
        case kState_SHOW_LENGTH:    nextState = kState_SHOWING_LENGTH; break;
        case kState_LENGTH_EDITED:  nextState = kState_EDITING_LENGTH; break;
        case kState_COMMIT_LENGTH:  length = -1; nextState = kState_IDLE; break;
        default:                    break; // waiting states stay where they are
    }
}

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The state machine behind the controller's copy, erase and pattern-length
// functions and the display's return to its resting text 2000 ms after the
// last text. It shows its texts through the processor's controller display,
// lights the chosen items and stages the erase (kernel event 83/40) and copy
// (83/41) for the engine.
//
// Thread contract: the audio thread (Update once per kernel block, the other
// operations from the processor's parameter and controller handling). No
// lock, no allocation.

#include <array>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;

enum ControllerSelectionKind
{
    kControllerSelectionKind_EMPTY = 0,
    kControllerSelectionKind_PAD = 1,
    kControllerSelectionKind_PATTERN = 2,
    kControllerSelectionKind_BANK = 3,
    kControllerSelectionKind_AUTOMATION = 4
};

struct ControllerSelectionItem
{
    int kind = kControllerSelectionKind_EMPTY;
    int index = -1;
};

class ControllerModeState
{
public:
    static constexpr int kSelectionSlotCount = 8;
    static constexpr int kFirstSlotLightParameter = 3782; // 3782 to 3789, one per slot

    explicit ControllerModeState (AudioProcessorInterface* inProcessor);

    // One step of the state machine; first thing in every kernel block.
    void Update() noexcept;
    // inMode: 0 cancel, 1 erase, 2 copy. True in copy mode.
    bool SetCopyEraseMode (int inMode) noexcept;
    // inSelectionMode: the copy/erase mode the item was chosen in (1 erase, 2 copy).
    void AddSelectedItem (int inSelectionMode, const ControllerSelectionItem& inItem) noexcept;
    void ShowPatternLengthEdit (int inLength) noexcept;
    // Enter (not 0) or leave the pattern-length display.
    void TogglePatternLengthMode (float inValue) noexcept;
    void MarkDisplayTime() noexcept;

    int GetState() const noexcept { return state; }
    int GetNextState() const noexcept { return nextState; }
    bool IsCopyMode() const noexcept { return copyMode; }
    bool IsBusy() const noexcept { return busy; }
    ControllerSelectionItem GetSelectedItem (int inSlot) const noexcept;
    std::int64_t GetLastDisplayTime() const noexcept { return lastDisplayTime; }

private:
    void ClearSelection() noexcept;
    void LeaveCopyEraseMode() noexcept;
    bool IsCopySelectionComplete() const noexcept;
    void SetSlotLight (int inSlot, int inLightItem) noexcept;
    void Show (const char* inText, bool inMark) noexcept;
    void ShowRestingText() noexcept;
    void ShowEraseText() noexcept;
    int BuildCopyText (bool inComplete) noexcept; // the lit item
    void BuildTouchModeText() noexcept;
    float Param (int inId) const noexcept;
    std::int64_t NowMs() const noexcept;

public:
    // Tests move the clock.
    void SetClockForTests (std::int64_t (*inNow)()) noexcept { clock = inNow; }

private:
    std::int64_t (*clock)() = nullptr;
    char text[128] {};

    AudioProcessorInterface* const processor;
    int state = 0;
    int nextState = 0;
    bool busy = false;
    bool copyMode = false;
    std::array<ControllerSelectionItem, kSelectionSlotCount> selection {};
    int length = -1;
    std::int64_t lastDisplayTime = -1;
    std::int64_t executionTime = -1;
};

} // namespace CORVANE_ZELKO_NUVO

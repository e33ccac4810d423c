#pragma once
// The road from one processor instance to the hardware controller and to the
// on-screen copy of its display. Lights, raw commands and display requests
// are queued here and handled by the thread "VekMidiSend", which wakes every
// 50 ms or when woken; while the host has suspended rendering and the pass
// finds nothing to do (and this instance does not drive the controller), it
// sleeps longer, up to a second, until the host resumes. Only the instance the mapper binds the controller to
// sends anything (the mapper checks it under its lock); the others drop the
// lights and commands but still fill the display mirror.
//
// Thread contract:
// - Audio thread (lock-free, no allocation): PostLight, PostDisplayText,
//   PostDisplayValue, PostRawCommand, PopProcessorEvent, ParameterChanged,
//   EchoParameter, TakeValueShown, PostDisplayTextWithNames,
//   Tick, SetPulseFlag, Wake, RequestLightRefresh, RequestProcessorRebind,
//   RequestProcessorDetach,
//   RefreshAllLights, IsControllerScanRunning. Each of these queues has the
//   audio thread as its one producer.
// - Any other thread: PostDisplayTextFromWorker (its own queue, serialised by
//   a lock only those threads take).
// - Thread that creates the processor: construction (inWatch, when given,
//   outlives this), DetachProcessor,
//   destruction (stops the thread, waiting at most 1000 ms, then makes the
//   mapper forget the instance).

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "midi/spsc_ring.h"
#include "core/wake_event.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class HostRenderWatch;
class VekHWMapper;

class VekHWMsgManager : public juce::Thread
{
public:
    static constexpr int kProcessorEventWords = 9; // 36 bytes: line 1, line feed, line 2
    static constexpr int kLightQueueRecords = 3450;
    static constexpr int kTickIntervalMs = 50;
    static constexpr int kSuspendedTickCapMs = 1000;
    static constexpr int kDisplayChars = 126;
    static constexpr int kDisplayNames = 8;

    VekHWMsgManager (AudioProcessorInterface* inProcessor, VekHWMapper* inMapper, HostRenderWatch* inWatch = nullptr);
    ~VekHWMsgManager() override;

    bool PostLight (int inItem, int inState) noexcept;
    // inPrefix1 and inPrefix2: leading characters of each line that never scroll.
    void PostDisplayText (const char* inText, int inLength, int inPrefix1, int inPrefix2) noexcept;
    void PostDisplayTextFromWorker (const char* inText, int inPrefix1, int inPrefix2);
    void PostDisplayValue (int inParameterId) noexcept;
    // A text whose characters 1 become, in order, the names of the given
    // parameters (at most kDisplayNames; a marker without one is dropped).
    void PostDisplayTextWithNames (const char* inText, const int* inParameterIds, int inCount) noexcept;
    // The thread shows the processor's resting text at its next pass.
    void RequestRestingText() noexcept { restingTextDue.store (true); Nudge(); }
    bool PostRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength) noexcept;
    // Next 36-byte display record for the on-screen display; false when none.
    bool PopProcessorEvent (std::int32_t* outWords) noexcept;

    void ParameterChanged (int inParameterId, float inValue) noexcept;
    // A value echoed to the controller: the lights react (ParameterChanged)
    // and, unless the display is held (parameter 3805), the parameter's name
    // and value are shown. Only the id crosses to "VekMidiSend", which looks
    // the texts up; a burst shows its last parameter at the next 50 ms pass.
    void EchoParameter (int inParameterId, float inValue) noexcept;
    static bool HasValueDisplay (int inParameterId) noexcept;
    // True once after "VekMidiSend" showed a value display (a parameter with
    // a name): the display's resting-text clock restarts then.
    bool TakeValueShown() noexcept { return valueShown.exchange (false, std::memory_order_acq_rel); }
    void Tick() noexcept;
    void SetPulseFlag() noexcept { pulseRequested.store (true, std::memory_order_release); }
    // The audio thread makes no system call: a wake from it only marks work
    // that the thread's next 50 ms pass takes (after a pause, the first
    // block wakes the thread).
    void Wake() noexcept { Nudge(); }

    void RequestLightRefresh() noexcept { refreshDue.store (true); }
    void RefreshAllLights() noexcept;
    void RequestProcessorRebind() noexcept;
    // The thread lets the controller go at its next pass, when this instance
    // owns it (DetachProcessor there); the audio thread's way to detach.
    void RequestProcessorDetach() noexcept;
    void DetachProcessor();
    bool IsControllerScanRunning() const noexcept;

    bool IsLightRefreshDue() const noexcept { return refreshDue.load(); }
    // Tests (audio thread): the lights' audio-thread state, and whether a
    // refresh that is not the owner's skips a repeat of the last one.
    std::array<int, 11> GetLightState() const noexcept;
    void SetRefreshRepeatSkip (bool inOn) noexcept { repeatSkip = inOn; }
    std::size_t GetQueuedLightCount() const noexcept { return lights.GetSize(); }

    void run() override;

private:
    struct LightRecord { std::int32_t item; std::int32_t state; };
    struct DisplayRecord
    {
        std::int32_t kind = 0; // 1 text, 2 parameter value, 3 text with parameters' names
        std::int32_t prefixes = 0;
        std::int32_t parameter = -1;
        std::array<char, kDisplayChars + 1> text {};
        std::int32_t nameCount = 0;
        std::array<std::int32_t, kDisplayNames> names {};
    };
    struct RawRecord { std::int32_t command; std::int32_t length; std::array<std::uint8_t, 255> bytes; };
    struct MirrorRecord { std::array<std::uint8_t, 36> bytes; };

    void Nudge() noexcept { nudged.store (true, std::memory_order_release); }
    void Flush();
    void RunDisplayJob();
    void RunScrollJob();
    void ShowText (const juce::String& inText, int inPrefixes, bool inNewParameter);
    void SendScrolledLines (int inWhich);
    void SendDisplayLines (const juce::String& inLine1, const juce::String& inLine2, int inWhich);
    juce::String BuildParameterText (int inParameter);
    float Param (int inId) const noexcept;
    void Light (int inItem, bool inOn, bool inMirrored = false) noexcept;
    void RefreshPatternLights() noexcept;
    void RefreshStepLights() noexcept;
    bool IsOwner() const;

    static void WakeForResume (void* inSelf);

    std::atomic<AudioProcessorInterface*> processor;
    VekHWMapper* const mapper;
    HostRenderWatch* watch = nullptr; // null: the tick never stretches
    int sleeperPlace = -1;            // the first block after a pause wakes the thread
    VekSpscRing<LightRecord, kLightQueueRecords> lights;
    VekSpscRing<RawRecord, 4> raw;
    VekSpscRing<DisplayRecord, 1> display;
    VekSpscRing<DisplayRecord, 2> workerDisplay;
    VekSpscRing<MirrorRecord, 8> mirror;
    std::mutex workerDisplayLock;
    DisplayRecord overflow;
    bool overflowHeld = false;
    VekWakeEvent wake;
    std::atomic<bool> pulseRequested { false };
    std::atomic<bool> refreshDue { false };
    std::atomic<bool> rebindDue { false };
    std::atomic<bool> detachDue { false };
    std::atomic<bool> restingTextDue { false };
    std::atomic<bool> nudged { false };
    std::atomic<bool> valueShown { false };

    bool IsShown (int inInstrument) const noexcept;
    bool IsStepLightOn (int inStep) noexcept;
    void ShowStepPosition (int inStep) noexcept;
    bool SmallControllerPresent() const noexcept;
    bool LargeControllerLayout() const noexcept;

    // Audio-thread state of the lights.
    int currentInstrument = 0;
    int stepPosition = -1;
    bool lengthEdit = false;
    int steadyEditStep = -1, blinkingEditStep = -1;
    bool light50Blink = false, editBlinkOff = false;
    int nextPattern = -1, nextBank = -1;
    // The parameters the last refresh read; held while it was not the
    // owner's and no parameter change came since.
    struct WaitingPass { float values[7]; };
    WaitingPass waitingPass {};
    bool waitingPassHeld = false;
    // The processor's parameter count when the held values were read (none:
    // the processor keeps no count, or another processor read them).
    AudioProcessorInterface* waitingPassSource = nullptr;
    std::uint32_t waitingPassGeneration = 0;
    bool repeatSkip = true;
    int stepCountdown = 0;
    bool patternLightsDue = false;
    bool blinkPhase = false;
    std::int64_t pulseStart = 0;
    bool pulseRunning = false;
    std::int64_t last50 = 0, last500 = 0;
    // Written by the lights' refresh on the audio thread, read by the
    // display text on the "VekMidiSend" thread.
    std::atomic<int> copyMode { 0 };

    // "VekMidiSend" thread state of the display.
    juce::String line1, line2;
    int scroll1 = 0, scroll2 = 0, prefix1 = 0, prefix2 = 0;
    int lastDisplayedParameter = -1;
    std::int64_t lastScroll = 0;
};

} // namespace CORVANE_ZELKO_NUVO

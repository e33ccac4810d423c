#pragma once
// The road from one processor instance to the hardware controller: lights and
// display requests are queued here and sent by the thread "VekMidiSend",
// which wakes every 50 ms or when woken. Only the instance the controller
// mapper binds the controller to sends anything; the others drop what they
// queued. Display texts and the on-screen display mirror are not built yet:
// display posts are dropped and PopProcessorEvent finds nothing.
//
// Thread contract:
// - Audio thread (lock-free, no allocation): PostLight, PostDisplayText,
//   PostDisplayValue, PopProcessorEvent, ParameterChanged, Tick, SetPulseFlag,
//   Wake, RequestLightRefresh, RequestProcessorRebind, IsControllerScanRunning.
//   PostLight has one producer: call it from the audio thread only.
// - Thread that creates the processor: construction, DetachProcessor,
//   RefreshAllLights, destruction (stops the thread, waiting at most 1000 ms).

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

#include "midi/spsc_ring.h"
#include "midi/wake_event.h"

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;
class VekHWMapper;

class VekHWMsgManager : public juce::Thread
{
public:
    static constexpr int kProcessorEventWords = 9; // 36 bytes: line 1, line feed, line 2
    static constexpr int kLightQueueRecords = 3450;
    static constexpr int kTickIntervalMs = 50;

    VekHWMsgManager (AudioProcessorInterface* inProcessor, VekHWMapper* inMapper);
    ~VekHWMsgManager() override;

    // False when the queue is full (the light is dropped).
    bool PostLight (int inItem, int inState) noexcept;
    // inPrefix1 and inPrefix2: leading characters of each line that never scroll.
    void PostDisplayText (const char* inText, int inLength, int inPrefix1, int inPrefix2) noexcept;
    void PostDisplayValue (int inParameterId) noexcept;
    // Next 36-byte display record for the on-screen display; false when none.
    bool PopProcessorEvent (std::int32_t* outWords) noexcept;

    // Every value the funnel echoes to the controller.
    void ParameterChanged (int inParameterId, float inValue) noexcept;
    // Once per kernel block.
    void Tick() noexcept;
    // Set on every sequencer beat; the next tick starts a light pulse.
    void SetPulseFlag() noexcept { pulseRequested.store (true, std::memory_order_release); }
    void Wake() noexcept { wake.Signal(); }

    void RequestLightRefresh() noexcept { refreshDue.store (true); }
    void RefreshAllLights() noexcept { refreshDue.store (false); }
    // The thread asks the mapper for the controller on its next pass.
    void RequestProcessorRebind() noexcept;
    // Releases the controller when this instance owns it.
    void DetachProcessor();
    bool IsControllerScanRunning() const noexcept;

    bool IsLightRefreshDue() const noexcept { return refreshDue.load(); }
    std::size_t GetQueuedLightCount() const noexcept { return lights.GetSize(); }

    void run() override;

private:
    struct LightRecord
    {
        std::int32_t item;
        std::int32_t state;
    };

    void Flush();

    std::atomic<AudioProcessorInterface*> processor;
    VekHWMapper* const mapper;
    VekSpscRing<LightRecord, kLightQueueRecords> lights;
    VekWakeEvent wake;
    std::atomic<bool> pulseRequested { false };
    std::atomic<bool> refreshDue { false };
    std::atomic<bool> rebindDue { false };
};

} // namespace CORVANE_ZELKO_NUVO

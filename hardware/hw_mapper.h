#pragma once
// The process-wide owner of the hardware-controller link: binds the one
// controller to one processor instance at a time. There is no link yet, so
// no controller is ever bound: an instance that asks stays pending, lights
// and display lines go nowhere.
//
// Thread contract: CreateInstance, GetInstance and DeleteInstance on the
// thread that creates and deletes processors. AttachProcessor,
// ForgetProcessor and the queries on any thread but the audio thread (owner
// and pending are atomic pointers, replaced whole). SetControllerLight,
// SendDisplayLines, SendDisplayLine and SendRawCommand on an instance's
// "VekMidiSend" thread.

#include <atomic>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

class AudioProcessorInterface;

class VekHWMapper
{
public:
    static VekHWMapper* CreateInstance(); // leaves an existing one alone
    static VekHWMapper* GetInstance() noexcept;
    static void DeleteInstance();

    // Binds the controller to inProcessor, or releases it (null). With no
    // controller bound the instance becomes the pending one.
    void AttachProcessor (AudioProcessorInterface* inProcessor);
    // An instance going away: it is neither pending nor owner afterwards.
    void ForgetProcessor (AudioProcessorInterface* inProcessor);

    bool IsOwner (const AudioProcessorInterface* inProcessor) const noexcept
    {
        return inProcessor != nullptr && owner.load() == inProcessor;
    }
    AudioProcessorInterface* GetOwner() const noexcept { return owner.load(); }
    AudioProcessorInterface* GetPending() const noexcept { return pending.load(); }
    bool IsControllerScanRunning() const noexcept { return false; }

    // False: no controller took it.
    bool SetControllerLight (int inItem, int inState, AudioProcessorInterface* inProcessor);
    void SendDisplayLines (const char* inLine1, const char* inLine2);
    void SendDisplayLine (const char* inText, bool inSecondLine);
    bool SendRawCommand (int inCommand, const std::uint8_t* inBytes, int inLength);

private:
    VekHWMapper() = default;
    ~VekHWMapper() = default;

    std::atomic<AudioProcessorInterface*> pending { nullptr };
    std::atomic<AudioProcessorInterface*> owner { nullptr };
};

} // namespace CORVANE_ZELKO_NUVO

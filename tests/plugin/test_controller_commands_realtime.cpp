// Kernel commands for the controller (lights, display texts, the "loaded"
// texts, a project's full light refresh) run through the real processor in
// the audio callback without allocating or locking: everything they send
// waits in the controller message thread's queues.

#include "plugin_test_support.h"
#include "hardware/hw_msg_manager.h"
#include "core/kernel_message.h"
#include "kernel/vek_software_kernel.h"

#include <string>
#include <vector>

#include "support/realtime_counters.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

bool PostCommand (VekSoftwareKernel& ioKernel, int inCode, int inA2, int inA3, const uint32_t* inWords = nullptr,
                  int inCount = 0)
{
    KernelMessage message;
    message.Clear();
    message.words[0] = 4 + 4 * inCount;
    const int type = inCount > 0 ? kKernelMessageType_KERNEL_COMMAND_LONG : kKernelMessageType_KERNEL_COMMAND;
    message.words[1] = static_cast<int32_t> (inCount > 0 ? static_cast<uint32_t> (type | (inCode << 8) | ((4 + 4 * inCount) << 16))
                                                         : MakeKernelMessageHeader (type, inCode, inA2, inA3));
    for (int i = 0; i < inCount; ++i)
        message.words[2 + i] = static_cast<int32_t> (inWords[i]);
    return ioKernel.GetProxy().PostToKernelRaw (message);
}

TEST (ControllerCommandsRealtime, LightsTextsAndLoadedTextsNeitherAllocateNorLock)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (44100.0, 128);
    VekSoftwareKernel& kernel = *processor->GetKernel();
    ASSERT_NE (processor->GetHWMsgManager(), nullptr);
    juce::AudioBuffer<float> buffer (34, 128);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        processor->processBlock (buffer, midi);

    // "Tempo 120", marked, with a refresh.
    const uint32_t text[] = { 0x0101u, 0x706D6554u, 0x3231206Fu, 0x30u };
    long allocations = 0, frees = 0, locks = 0;
    for (int round = 0; round < 30; ++round)
    {
        ASSERT_TRUE (PostCommand (kernel, kCommand_ControllerLight, round % 2, 53 + round % 8));
        ASSERT_TRUE (PostCommand (kernel, kCommand_ControllerDisplay, 0, 0, text, 4));
        ASSERT_TRUE (PostCommand (kernel, kCommand_ShowLoadedText, 1 + round % 6, 0));
        RealtimeCounting counting;
        processor->processBlock (buffer, midi);
        allocations += gAllocations;
        frees += gFrees;
        locks += gLocks;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

// The processor's own "loaded" texts, as the display receives them.
class DisplayRecordingProcessor : public VekAudioProcessor
{
public:
    struct Display { std::string text; bool mirror, markTime, force, refresh; int x, y; };
    void SendControllerDisplay (const char* inText, int inLength, bool inMirror, bool inMarkTime, bool inForce,
                                bool inRefresh, int inX, int inY) override
    {
        displays.push_back ({ std::string (inText, static_cast<size_t> (inLength)), inMirror, inMarkTime, inForce, inRefresh, inX, inY });
        VekAudioProcessor::SendControllerDisplay (inText, inLength, inMirror, inMarkTime, inForce, inRefresh, inX, inY);
    }
    bool LoadStartupKit() override { return true; }
    std::vector<Display> displays;
};

TEST (ControllerCommandsRealtime, LoadedTextsNameTheKindAndOtherKindsSendNothing)
{
    DisplayRecordingProcessor processor;
    ASSERT_TRUE (processor.initialise());
    const char* const texts[] = { "Project Loaded", "Kit Loaded", "Drum Loaded", "Seq Loaded", "Pattern Loaded", "Bank Loaded" };
    for (int kind = 1; kind <= 6; ++kind)
    {
        processor.displays.clear();
        processor.ShowLoadedText (kind);
        ASSERT_EQ (processor.displays.size(), 1u) << kind;
        const auto& d = processor.displays[0];
        EXPECT_EQ (d.text, texts[kind - 1]);
        EXPECT_TRUE (d.mirror);
        EXPECT_TRUE (d.markTime);
        EXPECT_FALSE (d.force);
        EXPECT_FALSE (d.refresh);
        EXPECT_EQ (d.x, 0);
        EXPECT_EQ (d.y, 0);
    }
    processor.displays.clear();
    for (int kind : { 0, 7, -1, 255 })
        processor.ShowLoadedText (kind);
    EXPECT_TRUE (processor.displays.empty());
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

#pragma once
// A kernel that makes what it receives audible, so block cutting can be
// checked sample by sample: every channel carries a ramp of the absolute
// kernel frame plus a level set by the last channel-pressure message.

#include "kernel/vek_software_kernel.h"
#include "platform/system/aligned_memory.h"
#include "plugin/vek_audio_processor.h"
#include <cstring>
#include <new>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

class AudibleTestKernel : public VekSoftwareKernel
{
public:
    struct Arrival
    {
        int value;
        uint32_t block;   // 0-based index of the block that consumed it
    };

    std::vector<Arrival> arrivals;
    uint32_t renderedBlocks = 0;
    // Parameter notices (type 12) as they leave for the GUI: id, value.
    std::vector<std::pair<int, float>> notices;
    // Edit events and settle answers (type 83, codes 34 and 35) as they leave.
    struct EditRecord
    {
        int bytes;
        uint32_t header;
        int id;
        float value;
    };
    std::vector<EditRecord> edits;

    AudibleTestKernel()
    {
        arrivals.reserve (4096);
        notices.reserve (4096);
        edits.reserve (4096);
    }

    void FlushMessages() override
    {
        for (int i = 0; i < GetStagedCount(); ++i)
        {
            const KernelMessage* m = GetStagedMessage (i);
            if ((m->words[1] & 0xFF) == 12 && notices.size() < notices.capacity())
            {
                float value;
                std::memcpy (&value, &m->words[2], sizeof (float));
                notices.push_back ({ (m->words[1] >> 8) & 0xFFFF, value });
            }
            const uint32_t header = static_cast<uint32_t> (m->words[1]);
            if ((header == 8787u || header == 9043u) && edits.size() < edits.capacity())
            {
                float value;
                std::memcpy (&value, &m->words[3], sizeof (float));
                edits.push_back ({ m->words[0], header, m->words[2], value });
            }
        }
        VekSoftwareKernel::FlushMessages();
    }

protected:
    // Host MIDI reaches the kernel's MIDI input as the host-to-kernel ring
    // is drained, before the block's audio is written.
    bool HandleMidiInput (int inStatus, int inData1, int inData2, int inKind) override
    {
        if (inKind != kKernelMessageType_HOST_MIDI || (inStatus & 0xF0) != 0xD0)
            return false;
        mLevel = static_cast<float> (inData1) / 127.0f;
        if (arrivals.size() < arrivals.capacity())
            arrivals.push_back ({ inData1, renderedBlocks });
        return true;
    }

    void WriteOutputs (int inNumOutputs, float* outOutputs) override
    {
        for (int c = 0; c < inNumOutputs; ++c)
            for (int i = 0; i < kKernelFrames; ++i)
            {
                const uint32_t frame = renderedBlocks * kKernelFrames + static_cast<uint32_t> (i);
                outOutputs[c * kKernelFrames + i] = static_cast<float> (frame % 977) * 1.0e-3f * static_cast<float> (c + 1) + mLevel;
            }
        ++renderedBlocks;
    }

private:
    float mLevel = 0.0f;
};

class AudibleTestProcessor : public VekAudioProcessor
{
public:
    VekSoftwareKernel* createKernel() override
    {
        void* block = AlignedAlloc16 (sizeof (AudibleTestKernel));
        if (block == nullptr)
            return nullptr;
        auto* kernel = new (block) AudibleTestKernel();
        kernel->Init();
        return kernel;
    }

    // Every block this kernel renders is counted from the host's first one.
    bool LoadStartupKit() override { return true; }

    AudibleTestKernel& GetTestKernel() { return *static_cast<AudibleTestKernel*> (GetKernel()); }

    static AudibleTestProcessor* Make()
    {
        auto* processor = new AudibleTestProcessor();
        if (! processor->initialise())
        {
            delete processor;
            return nullptr;
        }
        return processor;
    }
};

} // namespace CORVANE_ZELKO_NUVO::test

// A tiny VST 2.4 instrument for the host tests, 2 inputs and 34 outputs.
//
// Output channels, every frame:
//   0  level of the held note: note / 128 from its note-on frame, 0 after note-off
//   1  velocity of the held note / 128
//   2, 3  inputs 1 and 2
//   4  ppq position at the block start      5  tempo
//   6  time info flags                      7  sample position at the block start
//   8  sample rate                          9  block size
//   10..33  0.001 x channel
// Note 126 writes a NaN into channel 0 at its frame. Note 127 edits parameter 0
// through the host (begin edit, automate velocity / 127, end edit).
// Each note-on goes back to the host as a note-on on channel 1 at the same
// offset; every 50th process call sends Active Sensing at offset 0.
// Built with VEK_FAKE_NO_ENTRY it exports no entry point, with
// VEK_FAKE_BAD_MAGIC its effect carries the wrong magic.

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <pluginterfaces/vst2.x/aeffectx.h>

namespace {

constexpr int kNumInputs = 2;
constexpr int kNumOutputs = 34;
constexpr int kNumParams = 4;
constexpr int kMaxPending = 512;
constexpr int kMaxOutgoing = 512;
constexpr char kChunkTag[4] = {'F', 'A', 'K', 'E'};
constexpr size_t kChunkSize = sizeof(kChunkTag) + kNumParams * sizeof(float);

struct PendingEvent
{
    VstInt32 delta;
    unsigned char bytes[3];
};

struct FakePlugin
{
    AEffect effect;
    audioMasterCallback host = nullptr;
    float params[kNumParams] = {0.5f, 0.5f, 0.5f, 0.5f};
    bool resumed = false;
    float sampleRate = 0.0f;
    VstIntPtr blockSize = 0;
    PendingEvent pending[kMaxPending];
    int numPending = 0;
    float level = 0.0f;
    float velocity = 0.0f;
    int callCounter = 0;
    std::vector<unsigned char> chunk;
    VstMidiEvent outgoing[kMaxOutgoing];
    alignas(VstEvents) unsigned char outgoingList[offsetof(VstEvents, events) + kMaxOutgoing * sizeof(VstEvent*)];

    FakePlugin() { std::memset(&effect, 0, sizeof(effect)); }
};

FakePlugin* Self(AEffect* inEffect)
{
    return static_cast<FakePlugin*>(inEffect->object);
}

VstIntPtr Call(FakePlugin& inPlugin, VstInt32 inOpcode, VstInt32 inIndex, VstIntPtr inValue, void* inPtr,
               float inOpt)
{
    return inPlugin.host(&inPlugin.effect, inOpcode, inIndex, inValue, inPtr, inOpt);
}

VstIntPtr Dispatcher(AEffect* inEffect, VstInt32 inOpcode, VstInt32 inIndex, VstIntPtr inValue, void* inPtr,
                     float inOpt)
{
    FakePlugin& plugin = *Self(inEffect);
    switch (inOpcode)
    {
        case effClose:
            delete &plugin;
            return 1;
        case effSetSampleRate:
            plugin.sampleRate = inOpt;
            return 0;
        case effSetBlockSize:
            plugin.blockSize = inValue;
            return 0;
        case effMainsChanged:
            plugin.resumed = inValue != 0;
            return 0;
        case effGetEffectName:
            std::snprintf(static_cast<char*>(inPtr), kVstMaxEffectNameLen, "Fake Vek Synth");
            return 1;
        case effGetParamName:
            if (inIndex >= 0 && inIndex < kNumParams)
                std::snprintf(static_cast<char*>(inPtr), kVstMaxParamStrLen, "Param %c", char('1' + inIndex));
            return 0;
        case effGetParamDisplay:
            if (inIndex >= 0 && inIndex < kNumParams)
                std::snprintf(static_cast<char*>(inPtr), kVstMaxParamStrLen, "%.3f", double(plugin.params[inIndex]));
            return 0;
        case effGetOutputProperties:
        {
            auto* properties = static_cast<VstPinProperties*>(inPtr);
            std::snprintf(properties->label, kVstMaxLabelLen, "Fake Out %d", int(inIndex) + 1);
            properties->flags = kVstPinIsActive;
            return 1;
        }
        case effProcessEvents:
        {
            const auto* events = static_cast<const VstEvents*>(inPtr);
            for (VstInt32 i = 0; i < events->numEvents && plugin.numPending < kMaxPending; ++i)
            {
                const VstEvent* event = events->events[i];
                if (event->type != kVstMidiType)
                    continue;
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                PendingEvent& pending = plugin.pending[plugin.numPending++];
                pending.delta = midi->deltaFrames;
                for (int b = 0; b < 3; ++b)
                    pending.bytes[b] = static_cast<unsigned char>(midi->midiData[b]);
            }
            return 1;
        }
        case effGetChunk:
        {
            plugin.chunk.assign(kChunkTag, kChunkTag + sizeof(kChunkTag));
            const auto* raw = reinterpret_cast<const unsigned char*>(plugin.params);
            plugin.chunk.insert(plugin.chunk.end(), raw, raw + sizeof(plugin.params));
            *static_cast<void**>(inPtr) = plugin.chunk.data();
            return VstIntPtr(plugin.chunk.size());
        }
        case effSetChunk:
            if (inValue != VstIntPtr(kChunkSize) || inPtr == nullptr ||
                std::memcmp(inPtr, kChunkTag, sizeof(kChunkTag)) != 0)
                return 0;
            std::memcpy(plugin.params, static_cast<const unsigned char*>(inPtr) + sizeof(kChunkTag),
                        sizeof(plugin.params));
            return 1;
        default:
            return 0;
    }
}

void SetParameter(AEffect* inEffect, VstInt32 inIndex, float inValue)
{
    if (inIndex >= 0 && inIndex < kNumParams)
        Self(inEffect)->params[inIndex] = inValue;
}

float GetParameter(AEffect* inEffect, VstInt32 inIndex)
{
    return inIndex >= 0 && inIndex < kNumParams ? Self(inEffect)->params[inIndex] : 0.0f;
}

void ProcessReplacing(AEffect* inEffect, float** inInputs, float** inOutputs, VstInt32 inFrames)
{
    FakePlugin& plugin = *Self(inEffect);
    if (!plugin.resumed)
    {
        for (int c = 0; c < kNumOutputs; ++c)
            std::memset(inOutputs[c], 0, size_t(inFrames) * sizeof(float));
        plugin.numPending = 0;
        return;
    }

    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        Call(plugin, audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid,
             nullptr, 0.0f));
    float probes[6] = {};
    if (time != nullptr)
    {
        probes[0] = float(time->ppqPos);
        probes[1] = float(time->tempo);
        probes[2] = float(time->flags);
        probes[3] = float(time->samplePos);
    }
    probes[4] = plugin.sampleRate;
    probes[5] = float(plugin.blockSize);

    int outCount = 0;
    if (++plugin.callCounter % 50 == 0)
    {
        VstMidiEvent& sensing = plugin.outgoing[outCount++];
        std::memset(&sensing, 0, sizeof(sensing));
        sensing.type = kVstMidiType;
        sensing.byteSize = sizeof(VstMidiEvent);
        sensing.midiData[0] = char(0xFE);
    }

    int next = 0;
    for (VstInt32 i = 0; i < inFrames; ++i)
    {
        bool nanHere = false;
        while (next < plugin.numPending && plugin.pending[next].delta <= i)
        {
            const PendingEvent& event = plugin.pending[next++];
            const int status = event.bytes[0] & 0xF0;
            const int note = event.bytes[1];
            const int velocity = event.bytes[2];
            if (status == 0x90 && velocity > 0)
            {
                if (note == 126)
                {
                    nanHere = true;
                }
                else if (note == 127)
                {
                    const float value = float(velocity) / 127.0f;
                    Call(plugin, audioMasterBeginEdit, 0, 0, nullptr, 0.0f);
                    plugin.params[0] = value;
                    Call(plugin, audioMasterAutomate, 0, 0, nullptr, value);
                    Call(plugin, audioMasterEndEdit, 0, 0, nullptr, 0.0f);
                }
                else
                {
                    plugin.level = float(note) / 128.0f;
                    plugin.velocity = float(velocity) / 128.0f;
                }
                if (outCount < kMaxOutgoing)
                {
                    VstMidiEvent& echo = plugin.outgoing[outCount++];
                    std::memset(&echo, 0, sizeof(echo));
                    echo.type = kVstMidiType;
                    echo.byteSize = sizeof(VstMidiEvent);
                    echo.deltaFrames = i;
                    echo.midiData[0] = char(0x90);
                    echo.midiData[1] = char(note);
                    echo.midiData[2] = char(velocity);
                }
            }
            else if (status == 0x80 || status == 0x90)
            {
                plugin.level = 0.0f;
                plugin.velocity = 0.0f;
            }
        }
        inOutputs[0][i] = nanHere ? std::numeric_limits<float>::quiet_NaN() : plugin.level;
        inOutputs[1][i] = plugin.velocity;
        inOutputs[2][i] = inInputs[0][i];
        inOutputs[3][i] = inInputs[1][i];
        for (int p = 0; p < 6; ++p)
            inOutputs[4 + p][i] = probes[p];
        for (int c = 10; c < kNumOutputs; ++c)
            inOutputs[c][i] = 0.001f * float(c);
    }
    plugin.numPending = 0;

    if (outCount > 0)
    {
        auto* list = reinterpret_cast<VstEvents*>(plugin.outgoingList);
        list->numEvents = outCount;
        list->reserved = 0;
        for (int e = 0; e < outCount; ++e)
            list->events[e] = reinterpret_cast<VstEvent*>(&plugin.outgoing[e]);
        Call(plugin, audioMasterProcessEvents, 0, 0, list, 0.0f);
    }
}

AEffect* CreateEffect(audioMasterCallback inHost)
{
    if (inHost == nullptr || inHost(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
#ifdef VEK_FAKE_BAD_MAGIC
    // A host never closes an effect it does not recognise.
    static FakePlugin sUnrecognised;
    FakePlugin* plugin = &sUnrecognised;
#else
    auto* plugin = new FakePlugin;
#endif
    plugin->host = inHost;
    AEffect& effect = plugin->effect;
#ifdef VEK_FAKE_BAD_MAGIC
    effect.magic = 0x12345678;
#else
    effect.magic = kEffectMagic;
#endif
    effect.dispatcher = &Dispatcher;
    effect.setParameter = &SetParameter;
    effect.getParameter = &GetParameter;
    effect.processReplacing = &ProcessReplacing;
    effect.numPrograms = 0;
    effect.numParams = kNumParams;
    effect.numInputs = kNumInputs;
    effect.numOutputs = kNumOutputs;
    effect.flags = effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks;
    effect.object = plugin;
    effect.uniqueID = ('V' << 24) | ('k' << 16) | ('F' << 8) | 'k';
    effect.version = 1;
    return &effect;
}

}  // namespace

#ifndef VEK_FAKE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback inHost)
{
    return CreateEffect(inHost);
}
#else
extern "C" __attribute__((visibility("default"))) AEffect* NotTheEntryPoint(audioMasterCallback inHost)
{
    return CreateEffect(inHost);
}
#endif

// A VST 2.4 host for the real-time sanitizer: built with clang and
// -fsanitize=realtime (tools/sanitize.sh rtsan), it loads the plug-in
// library, built as usual, through its entry point and enters the
// sanitizer's real-time context around every call a host's audio thread
// makes: the process call, its events and the host's parameter writes. The
// sanitizer's checks live in this executable, so an allocation, a lock, a
// sleep or a system call anywhere below those calls, in the plug-in or the
// libraries it uses, stops the run with its stack.
//
// The run: the start-up project's groove with the transport playing, pads,
// host automation on the audio thread, learned controllers and notes (a
// learned note switches the pattern, a learned controller writes an
// effect slot's choice of effect), then the state saved and set back (the host's thread,
// outside the real-time context) and the blocks after it.
//
//   rtsan_host <plug-in.so> [--fast]
// --fast calls the plug-in back to back, as a host catching up or
// rendering ahead does, instead of at the device's pace.
//
// Plain C++ and the VST 2.4 definitions only: nothing of the GUI library,
// which does not compile with the sanitizer.

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kMaxChannels = 64;

// What the host reports; only the audio calls change it.
struct HostState
{
    VstTimeInfo time {};
    double samplePosition = 0.0;
    bool playing = true;
    bool transportChanged = true;
};
HostState gHost;
thread_local bool tInAudioCall = false;
std::atomic<int> gAutomations { 0 };
std::atomic<int> gReceivedEvents { 0 };

VstIntPtr HostCallback (AEffect*, VstInt32 inOpcode, VstInt32, VstIntPtr, void* inPtr, float)
{
    switch (inOpcode)
    {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
        {
            VstTimeInfo& t = gHost.time;
            t = VstTimeInfo {};
            t.samplePos = gHost.samplePosition;
            t.sampleRate = kRate;
            t.tempo = 120.0;
            t.ppqPos = gHost.samplePosition / kRate * 2.0;
            t.barStartPos = std::floor (t.ppqPos / 4.0) * 4.0;
            t.timeSigNumerator = 4;
            t.timeSigDenominator = 4;
            t.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid
                    | (gHost.playing ? kVstTransportPlaying : 0) | (gHost.transportChanged ? kVstTransportChanged : 0);
            return reinterpret_cast<VstIntPtr> (&t);
        }
        case audioMasterAutomate:
            ++gAutomations;
            return 0;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            return 1;
        case audioMasterProcessEvents:
            if (inPtr != nullptr)
                gReceivedEvents += static_cast<const VstEvents*> (inPtr)->numEvents;
            return 1;
        case audioMasterGetSampleRate:
            return static_cast<VstIntPtr> (kRate);
        case audioMasterGetBlockSize:
            return kBlock;
        case audioMasterGetCurrentProcessLevel:
            return tInAudioCall ? kVstProcessLevelRealtime : kVstProcessLevelUser;
        case audioMasterWantMidi:
        case audioMasterUpdateDisplay:
            return 1;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            if (inPtr != nullptr)
                std::snprintf (static_cast<char*> (inPtr), 64, "%s", inOpcode == audioMasterGetVendorString ? "Corvane" : "rtsan_host");
            return 1;
        case audioMasterCanDo:
        {
            const char* what = static_cast<const char*> (inPtr);
            for (const char* yes : { "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent" })
                if (what != nullptr && std::strcmp (what, yes) == 0)
                    return 1;
            return -1;
        }
        default:
            return 0;
    }
}

// One block's host MIDI, made before the audio call.
struct EventList
{
    static constexpr int kMax = 16;
    VstMidiEvent midi[kMax] {};
    struct
    {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[kMax];
    } list {};

    void Clear() { list.numEvents = 0; }
    void Add (int inOffset, uint8_t inStatus, uint8_t inData1, uint8_t inData2)
    {
        if (list.numEvents == kMax)
            return;
        VstMidiEvent& e = midi[list.numEvents];
        e = VstMidiEvent {};
        e.type = kVstMidiType;
        e.byteSize = sizeof (VstMidiEvent);
        e.deltaFrames = inOffset;
        e.midiData[0] = static_cast<char> (inStatus);
        e.midiData[1] = static_cast<char> (inData1);
        e.midiData[2] = static_cast<char> (inData2);
        list.events[list.numEvents++] = reinterpret_cast<VstEvent*> (&e);
    }
    VstEvents* Get() { return reinterpret_cast<VstEvents*> (&list); }
};

// A host parameter write the audio thread makes before a block.
struct Write
{
    int index;
    float value;
};

// The calls of one block on the audio thread. Marked non-blocking, the
// sanitizer checks everything below it (the attribute, not the interface
// header, is clang's way into the real-time context).
void AudioCalls (AEffect* inEffect, const Write* inWrites, size_t inWriteCount, VstEvents* inEvents, float** inInputs,
                 float** inOutputs) [[clang::nonblocking]]
{
    for (size_t i = 0; i < inWriteCount; ++i)
        inEffect->setParameter (inEffect, inWrites[i].index, inWrites[i].value);
    if (inEvents != nullptr)
        inEffect->dispatcher (inEffect, effProcessEvents, 0, 0, inEvents, 0.0f);
    inEffect->processReplacing (inEffect, inInputs, inOutputs, kBlock);
}

class Host
{
public:
    Host (AEffect* inEffect, bool inFast) : mEffect (inEffect), mFast (inFast)
    {
        mOutputs.assign (static_cast<size_t> (std::min (inEffect->numOutputs, kMaxChannels)), std::vector<float> (kBlock));
        mInputs.assign (static_cast<size_t> (std::min (inEffect->numInputs, kMaxChannels)), std::vector<float> (kBlock));
        for (auto& c : mOutputs)
            mOutputPointers.push_back (c.data());
        for (auto& c : mInputs)
            mInputPointers.push_back (c.data());
        mStart = std::chrono::steady_clock::now();
    }

    VstIntPtr Dispatch (VstInt32 inOpcode, VstInt32 inIndex = 0, VstIntPtr inValue = 0, void* inPtr = nullptr, float inOpt = 0.0f)
    {
        return mEffect->dispatcher (mEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
    }

    // One block on the audio thread: the writes, the events and the process
    // call inside the real-time context. At the device's pace the host then
    // waits (outside it) for the block's time to pass.
    void Block (EventList& ioEvents, const std::vector<Write>& inWrites = {})
    {
        tInAudioCall = true;
        AudioCalls (mEffect, inWrites.data(), inWrites.size(), ioEvents.list.numEvents > 0 ? ioEvents.Get() : nullptr,
                    mInputPointers.data(), mOutputPointers.data());
        tInAudioCall = false;
        ioEvents.Clear();
        gHost.transportChanged = false;
        gHost.samplePosition += kBlock;
        for (const auto& c : mOutputs)
            for (float v : c)
                mPeak = std::max (mPeak, std::fabs (v));
        ++mBlocks;
        if (! mFast)
            std::this_thread::sleep_until (mStart + std::chrono::nanoseconds (static_cast<int64_t> (mBlocks * kBlock / kRate * 1.0e9)));
    }

    void Blocks (int inCount)
    {
        EventList none;
        for (int i = 0; i < inCount; ++i)
            Block (none);
    }

    float TakePeak()
    {
        const float peak = mPeak;
        mPeak = 0.0f;
        return peak;
    }

private:
    AEffect* mEffect;
    bool mFast;
    std::vector<std::vector<float>> mOutputs, mInputs;
    std::vector<float*> mOutputPointers, mInputPointers;
    std::chrono::steady_clock::time_point mStart;
    int64_t mBlocks = 0;
    float mPeak = 0.0f;
};

int Fail (const char* inWhat)
{
    std::fprintf (stderr, "rtsan_host: %s\n", inWhat);
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return Fail ("usage: rtsan_host <plug-in.so> [--fast]");
    const bool fast = argc > 2 && std::strcmp (argv[2], "--fast") == 0;

    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return Fail (dlerror());
    using Entry = AEffect* (*) (audioMasterCallback);
    auto entry = reinterpret_cast<Entry> (dlsym (library, "VSTPluginMain"));
    if (entry == nullptr)
        return Fail ("no VSTPluginMain");
    AEffect* effect = entry (&HostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic)
        return Fail ("the entry made no effect");

    Host host (effect, fast);
    host.Dispatch (effOpen);
    host.Dispatch (effSetSampleRate, 0, 0, nullptr, static_cast<float> (kRate));
    host.Dispatch (effSetBlockSize, 0, kBlock);
    host.Dispatch (effMainsChanged, 0, 1);

    // The groove: two seconds with the transport running, a pad every beat.
    EventList events;
    for (int b = 0; b < 344; ++b)
    {
        if (b % 43 == 0)
            events.Add (0, 0x90, static_cast<uint8_t> (60 + (b / 43) % 8), 100);
        host.Block (events);
    }
    const float groove = host.TakePeak();
    std::printf ("rtsan_host: groove, peak %.3f\n", static_cast<double> (groove));
    if (! (groove > 1.0e-3f))
        return Fail ("the groove is silent: the run would check nothing");

    // Host automation on the audio thread: levels, pans, a filter, sends,
    // effect parameters; each block writes a few, ramping.
    const int automated[] = { 0, 2, 3, 39, 40, 57, 58, 73, 191, 223, 335, 719, 743, 753 };
    for (int b = 0; b < 172; ++b)
    {
        std::vector<Write> writes;
        for (int i = 0; i < 3; ++i)
            writes.push_back ({ automated[(b * 3 + i) % (sizeof (automated) / sizeof (automated[0]))],
                                0.2f + 0.6f * static_cast<float> (b % 43) / 43.0f });
        if (b % 43 == 0)
            events.Add (0, 0x90, 61, 110);
        host.Block (events, writes);
    }
    std::printf ("rtsan_host: host automation, peak %.3f\n", static_cast<double> (host.TakePeak()));

    // Learned controllers and notes (the learn file the script writes): a
    // controller sweeping a strip level, one changing an effect's type, a
    // note switching the pattern and back.
    for (int b = 0; b < 344; ++b)
    {
        events.Add (0, 0xB0, 21, static_cast<uint8_t> (b % 128));
        if (b % 86 == 10)
            events.Add (0, 0xB0, 22, static_cast<uint8_t> ((b * 7) % 128));
        if (b == 40)
            events.Add (0, 0x90, 100, 100);
        if (b == 41)
            events.Add (0, 0x80, 100, 0);
        if (b == 200)
            events.Add (0, 0x90, 101, 100);
        if (b == 201)
            events.Add (0, 0x80, 101, 0);
        host.Block (events);
    }
    std::printf ("rtsan_host: learned controllers and notes, peak %.3f\n", static_cast<double> (host.TakePeak()));

    // The host saves the state and sets it back on its own thread, then the
    // blocks go on.
    void* data = nullptr;
    const VstIntPtr size = host.Dispatch (effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return Fail ("no state chunk");
    std::vector<char> chunk (static_cast<const char*> (data), static_cast<const char*> (data) + size);
    host.Dispatch (effSetChunk, 0, static_cast<VstIntPtr> (chunk.size()), chunk.data());
    for (int b = 0; b < 344; ++b)
    {
        if (b % 43 == 0)
            events.Add (0, 0x90, static_cast<uint8_t> (60 + (b / 43) % 8), 100);
        host.Block (events);
    }
    std::printf ("rtsan_host: after the restore, peak %.3f\n", static_cast<double> (host.TakePeak()));

    host.Dispatch (effMainsChanged, 0, 0);
    host.Dispatch (effClose);
    std::printf ("rtsan_host: %d automation calls and %d events from the plug-in; no real-time fault\n",
                 gAutomations.load(), gReceivedEvents.load());
    return 0;
}

/*
 * Carries a plug-in from a shared library on disk to rendered samples. Vst3Module::Load opens the
 * library and picks a class id, Vst3Instance::Create turns that class into a running processor,
 * and Run or Render push fixed-size blocks through it and collect the output. State bytes cross
 * the interface in a MemoryStream and events in a NoteList, both resting on HostObject's reference
 * counting. An instance calls into the loaded library until its destructor ends, so it must be
 * destroyed before its module, and the host application given to Create must outlive it too.
 */
#pragma once
// A VST3 host of our own for the tests: the built binary loaded in process
// through its module entry and factory, one component with its audio
// processor per instance, notes and state through the SDK's interfaces.
// Only the SDK's interface headers are used.

#include <gtest/gtest.h>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO::vst3_test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Both the block size announced in setupProcessing and the length of each process call, so event
// offsets run from 0 to 63.
constexpr int kBlock = 64;
constexpr double kRate = 44100.0;

// Objects the host hands out live on the stack or in the fixture: reference
// counts are kept but never delete.
template <class Interface>
class HostObject : public Interface
{
public:
    explicit HostObject (const TUID& inIid) : mIid (inIid) {}
    tresult PLUGIN_API queryInterface (const TUID inIid, void** outObject) override
    {
        // The same pointer answers for the object's one interface and for FUnknown, its base;
        // another id gets a null pointer and kNoInterface.
        if (FUnknownPrivate::iidEqual (inIid, mIid) || FUnknownPrivate::iidEqual (inIid, FUnknown_iid))
        {
            *outObject = this;
            // The caller receives a counted reference of its own and releases it when done.
            this->addRef();
            return kResultOk;
        }
        *outObject = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++mReferences; }
    uint32 PLUGIN_API release() override { return --mReferences; }

private:
    // A reference, not a copy: the id must outlive the object, as the SDK's static interface ids
    // do.
    const TUID& mIid;
    // Starts at 1 for the owner, so balanced addRef and release calls from the plug-in bring it
    // back to 1.
    uint32 mReferences = 1;
};

class TestHostApplication : public HostObject<IHostApplication>
{
public:
    TestHostApplication() : HostObject<IHostApplication> (IHostApplication_iid) {}
    tresult PLUGIN_API getName (String128 outName) override
    {
        const char* name = "vek test host";
        // Widens one character at a time and stops only after copying the terminator: 13
        // characters and the zero fill 14 of the 128 places.
        for (int i = 0;; ++i)
        {
            outName[i] = static_cast<char16> (name[i]);
            if (name[i] == 0)
                break;
        }
        return kResultOk;
    }
    // The plug-in can't get host-made objects such as messages here; the pointer is nulled so that
    // a caller who ignores the result doesn't use a stale one.
    tresult PLUGIN_API createInstance (TUID, TUID, void** outObject) override
    {
        *outObject = nullptr;
        return kNotImplemented;
    }
};

class MemoryStream : public HostObject<IBStream>
{
public:
    MemoryStream() : HostObject<IBStream> (IBStream_iid) {}
    explicit MemoryStream (std::vector<uint8_t> inBytes) : HostObject<IBStream> (IBStream_iid), bytes (std::move (inBytes)) {}

    tresult PLUGIN_API read (void* outBuffer, int32 inCount, int32* outRead) override
    {
        // A read is cut to what is left, and a negative count reads nothing. With 10 bytes and
        // position 8, asking for 4 gives 2 and leaves the position at 10. The result is still
        // kResultOk, so the plug-in learns of the end from outRead.
        const int64 n = std::clamp<int64> (static_cast<int64> (bytes.size()) - position, 0, std::max (inCount, 0));
        std::memcpy (outBuffer, bytes.data() + position, static_cast<size_t> (n));
        position += n;
        if (outRead != nullptr)
            *outRead = static_cast<int32> (n);
        return kResultOk;
    }
    tresult PLUGIN_API write (void* inBuffer, int32 inCount, int32* outWritten) override
    {
        if (inCount < 0)
            return kInvalidArgument;
        // Writing inside the data overwrites it, and only the part past the end grows the vector:
        // 4 bytes at position 8 of 10 make it 12 long. After a seek beyond the end, resize fills
        // the gap with zeros.
        if (position + inCount > static_cast<int64> (bytes.size()))
            bytes.resize (static_cast<size_t> (position + inCount));
        std::memcpy (bytes.data() + position, inBuffer, static_cast<size_t> (inCount));
        position += inCount;
        if (outWritten != nullptr)
            *outWritten = inCount;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 inPosition, int32 inMode, int64* outPosition) override
    {
        // Modes other than current and end count from the start. A target before byte 0 is refused
        // with the position unchanged, while one past the end is accepted.
        const int64 base = inMode == kIBSeekCur ? position : inMode == kIBSeekEnd ? static_cast<int64> (bytes.size()) : 0;
        if (base + inPosition < 0)
            return kResultFalse;
        position = base + inPosition;
        if (outPosition != nullptr)
            *outPosition = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* outPosition) override
    {
        if (outPosition != nullptr)
            *outPosition = position;
        return kResultOk;
    }

    std::vector<uint8_t> bytes;
    // Shared by read and write, so what was just written can be read back only after a seek;
    // GetState takes the bytes member directly instead.
    int64 position = 0;
};

class NoteList : public HostObject<IEventList>
{
public:
    NoteList() : HostObject<IEventList> (IEventList_iid) {}
    int32 PLUGIN_API getEventCount() override { return static_cast<int32> (events.size()); }
    // Copies the event out; an index out of range leaves outEvent as it was.
    tresult PLUGIN_API getEvent (int32 inIndex, Event& outEvent) override
    {
        if (inIndex < 0 || inIndex >= getEventCount())
            return kResultFalse;
        outEvent = events[static_cast<size_t> (inIndex)];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Event& inEvent) override
    {
        events.push_back (inEvent);
        return kResultOk;
    }
    // Appends without sorting, so events reach the plug-in in the order the test adds them,
    // whatever their offsets.
    void AddNoteOn (int inPitch, float inVelocity, int32 inOffset = 0)
    {
        Event e {};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = inOffset;
        e.noteOn.channel = 0;
        e.noteOn.pitch = static_cast<int16> (inPitch);
        e.noteOn.velocity = inVelocity;
        // -1 means the note has no id, so a note-off finds its note by channel and pitch;
        // AddNoteOff sets the same values.
        e.noteOn.noteId = -1;
        events.push_back (e);
    }
    void AddNoteOff (int inPitch, int32 inOffset = 0)
    {
        Event e {};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = inOffset;
        e.noteOff.channel = 0;
        e.noteOff.pitch = static_cast<int16> (inPitch);
        e.noteOff.noteId = -1;
        events.push_back (e);
    }
    // Run doesn't empty the list: passing it to a second block plays the same events again.
    std::vector<Event> events;
};

using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*) (void*);
using ModuleExitProc = bool (*)();

class Vst3Module
{
public:
    bool Load (const std::string& inPath)
    {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a render, and
        // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
        handle = dlopen (inPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        auto entry = reinterpret_cast<ModuleEntryProc> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
            return false;
        // Set only once the entry has succeeded, so that the destructor calls ModuleExit only for
        // a module that was entered.
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return false;
        // The first audio effect class wins. Its id is copied because info lives for one pass of
        // the loop.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentId, info.cid, sizeof (TUID));
                return true;
            }
        }
        return false;
    }
    // Undoes as much of Load as was reached, also after a failed one. The factory's code and
    // ModuleExit are in the library, so dlclose comes last.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exitProc = reinterpret_cast<ModuleExitProc> (dlsym (handle, "ModuleExit")))
                exitProc();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    TUID componentId {};
};

// One component with its audio processor, every bus active, rendering
// kBlock frames a call; inProcessMode kOffline renders as a host's export does.
class Vst3Instance
{
public:
    // Returns false at the first step that fails; the destructor then uses the pointers and flags
    // set so far to undo what was done. Run, GetState and SetState use those pointers unchecked,
    // so they need a Create that returned true.
    bool Create (Vst3Module& inModule, TestHostApplication& inHost, int32 inProcessMode = kRealtime)
    {
        processMode = inProcessMode;
        void* object = nullptr;
        if (inModule.factory->createInstance (inModule.componentId, IComponent_iid, &object) != kResultOk || object == nullptr)
            return false;
        component = static_cast<IComponent*> (object);
        if (component->initialize (&inHost) != kResultOk)
            return false;
        initialised = true;
        // The audio interface comes with a reference of its own, hence the separate release of
        // processor in the destructor.
        if (component->queryInterface (IAudioProcessor_iid, &object) != kResultOk || object == nullptr)
            return false;
        processor = static_cast<IAudioProcessor*> (object);

        // Bus layout is read and buses are switched on before setActive. The channel counts kept
        // here later decide how Run divides the buffers among the buses.
        for (BusDirection direction : { kInput, kOutput })
        {
            auto& channels = direction == kInput ? inputChannels : outputChannels;
            for (int32 b = 0; b < component->getBusCount (kAudio, direction); ++b)
            {
                BusInfo info {};
                component->getBusInfo (kAudio, direction, b, info);
                channels.push_back (info.channelCount);
                component->activateBus (kAudio, direction, b, true);
            }
            for (int32 b = 0; b < component->getBusCount (kEvent, direction); ++b)
                component->activateBus (kEvent, direction, b, true);
        }
        ProcessSetup setup { processMode, kSample32, kBlock, kRate };
        if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return false;
        active = true;
        processor->setProcessing (true);
        // One buffer per channel, bus after bus: buses of 2 and 1 channels give three buffers. Run
        // relies on this order.
        for (auto* list : { &inputChannels, &outputChannels })
            for (int32 n : *list)
                for (int32 c = 0; c < n; ++c)
                    (list == &inputChannels ? inputBuffers : outputBuffers).emplace_back (kBlock, 0.0f);
        return true;
    }

    // Goes backwards through Create: processing stops before the component is deactivated, and
    // terminate comes before the last release.
    ~Vst3Instance()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            processor->release();
        }
        if (component != nullptr)
        {
            if (active)
                component->setActive (false);
            if (initialised)
                component->terminate();
            component->release();
        }
    }

    int OutputChannelCount() const { return static_cast<int> (outputBuffers.size()); }
    int InputChannelCount() const { return static_cast<int> (inputBuffers.size()); }

    // One block; the inputs hold inInput, the outputs inStale first. Every
    // output channel appended to ioOut.
    void Run (float inInput, float inStale, NoteList* inNotes, bool inPlaying, std::vector<float>& ioOut)
    {
        for (auto& b : inputBuffers)
            std::fill (b.begin(), b.end(), inInput);
        for (auto& b : outputBuffers)
            std::fill (b.begin(), b.end(), inStale);
        // Rebuilt for each block; these lists, like the context and the event list below, live
        // only until Run returns.
        std::vector<float*> inPointers, outPointers;
        for (auto& b : inputBuffers)
            inPointers.push_back (b.data());
        for (auto& b : outputBuffers)
            outPointers.push_back (b.data());
        std::vector<AudioBusBuffers> ins (inputChannels.size()), outs (outputChannels.size());
        // Index of the bus's first channel in the flat pointer list. The loop step adds the
        // current bus's count before moving b on, so with buses of 2 and 1 channels the second
        // starts at 2.
        size_t at = 0;
        for (size_t b = 0; b < ins.size(); at += static_cast<size_t> (inputChannels[b]), ++b)
        {
            ins[b].numChannels = inputChannels[b];
            ins[b].channelBuffers32 = inPointers.data() + at;
        }
        at = 0;
        for (size_t b = 0; b < outs.size(); at += static_cast<size_t> (outputChannels[b]), ++b)
        {
            outs[b].numChannels = outputChannels[b];
            outs[b].channelBuffers32 = outPointers.data() + at;
        }
        ProcessContext context {};
        context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid
                        | (inPlaying ? ProcessContext::kPlaying : 0);
        context.sampleRate = kRate;
        context.projectTimeSamples = playedFrames;
        // Position in quarter notes at the start of the block: 120 a minute is 2 a second, so
        // 22050 frames give 1.0. The factor must change together with the tempo below.
        context.projectTimeMusic = static_cast<double> (playedFrames) / kRate * 2.0; // 120 BPM
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        ProcessData data;
        data.processMode = processMode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = static_cast<int32> (ins.size());
        data.numOutputs = static_cast<int32> (outs.size());
        data.inputs = ins.data();
        data.outputs = outs.data();
        NoteList none;
        // Without notes the plug-in gets an empty list rather than a null pointer.
        data.inputEvents = inNotes != nullptr ? inNotes : &none;
        data.processContext = &context;
        processor->process (data);
        // Song position moves only while playing; stopped blocks repeat the same position.
        if (inPlaying)
            playedFrames += kBlock;
        // Samples lie channel by channel within each block. With 2 channels and an empty ioOut at
        // first, block 1, channel 1, frame 3 is at (1 * 2 + 1) * 64 + 3 = 195.
        for (auto& b : outputBuffers)
            ioOut.insert (ioOut.end(), b.begin(), b.end());
    }

    // Outputs are zeroed before each block, so a channel the plug-in leaves unwritten reads as
    // silence here; call Run with a nonzero inStale to tell the two apart.
    std::vector<float> Render (int inBlocks, bool inPlaying = false)
    {
        std::vector<float> out;
        for (int i = 0; i < inBlocks; ++i)
            Run (0.0f, 0.0f, nullptr, inPlaying, out);
        return out;
    }

    // On failure outBytes keeps its former content.
    bool GetState (std::vector<uint8_t>& outBytes)
    {
        MemoryStream stream;
        if (component->getState (&stream) != kResultOk)
            return false;
        outBytes = stream.bytes;
        return true;
    }
    // The stream works on a copy and starts at position 0, so inBytes is unchanged and can be
    // restored again.
    bool SetState (const std::vector<uint8_t>& inBytes)
    {
        MemoryStream stream (inBytes);
        return component->setState (&stream) == kResultOk;
    }

private:
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    bool initialised = false;
    bool active = false;
    int32 processMode = kRealtime;
    std::vector<int32> inputChannels, outputChannels;
    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    // Counted over the instance's whole life; SetState doesn't rewind it.
    int64 playedFrames = 0;
};


} // namespace CORVANE_ZELKO_NUVO::vst3_test

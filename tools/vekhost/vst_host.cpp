/*
 * Hosts one VST2 plug-in in the current process and plays the part of its host. Load or LoadLinked
 * obtains the effect, Open fixes rate, block size and channel counts, the process methods run
 * blocks, and Close undoes it all. Calls to the plug-in mostly go through Dispatch, while its
 * calls back arrive at HostCallbackEntry, which finds the right instance and passes them to
 * HandleHostCallback. Both directions share the Impl state: transport, current call index,
 * received MIDI, automation records and counters. Most failures leave a text for GetError and
 * return false.
 */
#include "tools/vekhost/vst_host.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <dlfcn.h>

#include <pluginterfaces/vst2.x/aeffectx.h>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr intptr_t kDefaultVersionAnswer = 2400;
// OpenEffect refuses an effect that reports more inputs or outputs than this, or a negative number
// of either.
constexpr int kMaxChannels = 256;
constexpr int kMaxBlockSize = 65536;
constexpr int kInitialEventCapacity = 256;
constexpr size_t kReceivedMidiReserve = 4096;
// Upper bound for the size a plug-in reports in GetChunk, 268435456 bytes. The check comes before
// the copy, so an absurd size never turns into a huge allocation.
constexpr VstIntPtr kMaxChunkSize = VstIntPtr(256) * 1024 * 1024;
constexpr int kStringBufferSize = 256;   // plug-ins often overrun the nominal 8/32/64
// CollectEvents reads at most 65536 entries from one list, whatever count the plug-in wrote into
// it.
constexpr int32_t kMaxIncomingEvents = 1 << 16;

const char* const kHostVendor = "Corvane";
const char* const kHostProduct = "vekhost";

using VstEntryProc = AEffect* (*)(audioMasterCallback);

// The host whose entry point call is in progress on this thread; the effect
// cannot point back to its host until the entry point has returned.
thread_local VstHostedPlugin* tLoadingHost = nullptr;

// The one function given to the plug-in for calling its host. It has no user pointer, so the
// instance is looked up: first in resvd1, which OpenEffect fills after the entry point returns,
// then in tLoadingHost, which covers calls made while the entry point still runs. With neither,
// only the version question gets a non-zero answer.
VstIntPtr HostCallbackEntry(AEffect* inEffect, VstInt32 inOpcode, VstInt32 inIndex,
                            VstIntPtr inValue, void* inPtr, float inOpt)
{
    VstHostedPlugin* host = nullptr;
    if (inEffect != nullptr && inEffect->resvd1 != 0)
        host = reinterpret_cast<VstHostedPlugin*>(inEffect->resvd1);
    if (host == nullptr)
        host = tLoadingHost;
    if (host == nullptr)
        return inOpcode == audioMasterVersion ? kDefaultVersionAnswer : 0;
    return host->HandleHostCallback(inOpcode, inIndex, inValue, inPtr, inOpt);
}

// Writes at most 63 characters and a terminator; longer text is cut. A null target is ignored,
// though the callers still answer 1.
void CopyHostString(void* inPtr, const char* inText)
{
    // Vendor and product buffers are 64 bytes by convention.
    if (inPtr == nullptr)
        return;
    std::snprintf(static_cast<char*>(inPtr), 64, "%s", inText);
}

}  // namespace

struct VstHostedPlugin::Impl
{
    // Null for a plug-in started through LoadLinked, so a null handle does not mean that nothing
    // is loaded; IsLoaded tests the effect instead.
    void* library = nullptr;
    AEffect* effect = nullptr;
    // Emptied by Load and LoadLinked only. A later successful call leaves an older text in place,
    // so callers must judge success by the return value and read this only after a failure.
    std::string error;
    intptr_t versionAnswer = kDefaultVersionAnswer;
    VstProcessLevelAnswer processLevel = VstProcessLevelAnswer::kByCall;

    bool opened = false;
    // True between effMainsChanged with 1 and with 0. Open and Close consult it so that a plug-in
    // is switched off only if it was switched on.
    bool resumed = false;
    double sampleRate = 44100.0;
    int maxBlockSize = 0;
    // Channel counts seen at Open. The pointer arrays have these sizes, and Process compares them
    // with the effect's present counts on each call.
    int32_t openedInputs = 0;
    int32_t openedOutputs = 0;

    std::function<bool(int, int)> sizeWindow;

    VstHostTransport transport;
    // Set by Open and by a SetTransport that starts, stops or moves playback. The next processed
    // block takes it over into blockTransportChanged and clears it, so a change is reported for
    // one block.
    bool transportChangePending = true;
    bool blockTransportChanged = false;
    // Lives here because audioMasterGetTime returns its address; each request overwrites the
    // previous answer.
    VstTimeInfo timeInfo{};

    // VstEvents block with room for eventCapacity pointers, and the events.
    std::unique_ptr<unsigned char[]> eventsStorage;
    int eventCapacity = 0;
    std::vector<VstMidiEvent> eventPool;

    // One zeroed buffer of maxBlockSize samples per input, used by Process for channels the caller
    // leaves out.
    std::vector<std::vector<float>> silentInputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;

    std::vector<VstReceivedMidiEvent> receivedMidi;
    std::vector<VstAutomationRecord> automation;
    int64_t updateDisplayCount = 0;
    int64_t ioChangedCount = 0;
    int64_t processCallCount = 0;
    // Index of the block being processed, or -1 between blocks. It stamps received events, selects
    // the transport flag and decides the process level answer.
    int64_t currentCallIndex = -1;
    int64_t timeRequestCount = 0;

    // Central route for opcodes. With no effect loaded it returns 0, which lets callers such as
    // Idle, CloseEditor and GetEffectName go without a check of their own.
    VstIntPtr Dispatch(VstInt32 inOpcode, VstInt32 inIndex = 0, VstIntPtr inValue = 0,
                       void* inPtr = nullptr, float inOpt = 0.0f)
    {
        if (effect == nullptr || effect->dispatcher == nullptr)
            return 0;
        return effect->dispatcher(effect, inOpcode, inIndex, inValue, inPtr, inOpt);
    }

    VstEvents* Events() { return reinterpret_cast<VstEvents*>(eventsStorage.get()); }

    // Grows the pointer block and the event pool together, at least doubling to avoid frequent
    // allocation. From 256, a request for 300 gives 512 and one for 1000 gives 1000. Old contents
    // are dropped and earlier pointers into the pool become invalid, so it must run before events
    // are filled in.
    void EnsureEventCapacity(int inCount)
    {
        if (inCount <= eventCapacity && eventsStorage)
            return;
        int capacity = std::max(inCount, std::max(kInitialEventCapacity, eventCapacity * 2));
        // VstEvents ends in a short pointer array that is used as a variable-length one, so the
        // size is its offset plus one pointer per event, but no less than the declared struct.
        size_t bytes = offsetof(VstEvents, events) + size_t(capacity) * sizeof(VstEvent*);
        bytes = std::max(bytes, sizeof(VstEvents));
        eventsStorage.reset(new unsigned char[bytes]);
        std::memset(eventsStorage.get(), 0, bytes);
        eventPool.assign(size_t(capacity), VstMidiEvent{});
        eventCapacity = capacity;
    }

    // Rebuilds timeInfo from the transport on each request. Because the position advances only
    // after a block, a plug-in asking during processing gets the block's first sample.
    void FillTimeInfo()
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const double tempo = transport.tempo;
        const int32_t numerator = transport.timeSigNumerator;
        const int32_t denominator = transport.timeSigDenominator;
        // Samples to seconds to quarter notes. At 44100 Hz and tempo 120, position 110250 is 2.5
        // seconds, or 5 quarters.
        const double ppq = transport.samplePosition / rate * tempo / 60.0;
        // Bar length in quarter notes: 4/4 gives 4 and 6/8 gives 3. SetTransport keeps the
        // denominator at 1 or more, so the division is defined.
        const double quartersPerBar = double(numerator) * 4.0 / double(denominator);

        timeInfo = VstTimeInfo{};
        timeInfo.samplePos = transport.samplePosition;
        timeInfo.sampleRate = rate;
        timeInfo.ppqPos = ppq;
        timeInfo.tempo = tempo;
        // Rounds down to the start of the current bar. With 4 quarters per bar, position 5 gives
        // 4; floor also rounds negative positions down, so -1 gives -4.
        timeInfo.barStartPos = std::floor(ppq / quartersPerBar) * quartersPerBar;
        timeInfo.timeSigNumerator = numerator;
        timeInfo.timeSigDenominator = denominator;
        VstInt32 flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
        if (transport.playing)
            flags |= kVstTransportPlaying;
        // During a block the flag comes from the copy taken at its start, since the pending flag
        // is already cleared by then. Between blocks the pending flag itself answers, and asking
        // does not consume it.
        if (currentCallIndex >= 0 ? blockTransportChanged : transportChangePending)
            flags |= kVstTransportChanged;
        timeInfo.flags = flags;
    }

    // Copies what the plug-in sends into receivedMidi, because the list belongs to the plug-in and
    // need not outlive the callback. Null entries are skipped and a negative count yields nothing.
    void CollectEvents(const VstEvents* inEvents)
    {
        if (inEvents == nullptr)
            return;
        const int32_t count = std::min(inEvents->numEvents, kMaxIncomingEvents);
        for (int32_t i = 0; i < count; ++i)
        {
            const VstEvent* event = inEvents->events[i];
            if (event == nullptr)
                continue;
            VstReceivedMidiEvent received;
            received.callIndex = currentCallIndex;
            received.deltaFrames = event->deltaFrames;
            received.type = event->type;
            // Only MIDI events have the midiData layout. Other types are still recorded, with type
            // and offset but without bytes taken from the event.
            if (event->type == kVstMidiType)
            {
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                for (int b = 0; b < 4; ++b)
                    received.bytes[b] = uint8_t(midi->midiData[b]);
            }
            receivedMidi.push_back(received);
        }
    }
};

VstHostedPlugin::VstHostedPlugin() : mImpl(new Impl) {}

VstHostedPlugin::~VstHostedPlugin()
{
    Close();
}

// Call this before Load if the answer matters to the entry point, as a plug-in may ask for the
// version there and refuse to start.
void VstHostedPlugin::SetVersionAnswer(intptr_t inAnswer)
{
    mImpl->versionAnswer = inAnswer;
}

// Shares one setting with SetProcessLevelAnswer, and the last call wins. Passing false selects
// kByCall even if kUnknown was set before.
void VstHostedPlugin::SetOfflineRender(bool inOffline)
{
    mImpl->processLevel = inOffline ? VstProcessLevelAnswer::kOffline : VstProcessLevelAnswer::kByCall;
}

void VstHostedPlugin::SetProcessLevelAnswer(VstProcessLevelAnswer inAnswer)
{
    mImpl->processLevel = inAnswer;
}

// Closes the current plug-in first, so a failed Load leaves nothing loaded rather than the old
// one.
bool VstHostedPlugin::Load(const std::string& inPath)
{
    Close();
    Impl& impl = *mImpl;
    impl.error.clear();

    if (inPath.empty())
    {
        impl.error = "empty path";
        return false;
    }
    // Without a slash dlopen searches the library path instead of the
    // current folder.
    const std::string path = inPath.find('/') == std::string::npos ? "./" + inPath : inPath;

    // Clears any earlier error, so that the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of processing, and
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    impl.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (impl.library == nullptr)
    {
        const char* reason = dlerror();
        impl.error = std::string("dlopen failed: ") + (reason != nullptr ? reason : "unknown error");
        return false;
    }

    void* symbol = dlsym(impl.library, "VSTPluginMain");
    if (symbol == nullptr)
    {
        impl.error = "no VSTPluginMain entry point";
        dlclose(impl.library);
        impl.library = nullptr;
        return false;
    }

    return OpenEffect(symbol);
}

// Takes an entry point that is already in the process. The library handle stays null, and the rest
// of the path is the same as for Load.
bool VstHostedPlugin::LoadLinked(void* inEntry)
{
    Close();
    mImpl->error.clear();
    if (inEntry == nullptr)
    {
        mImpl->error = "no entry point";
        return false;
    }
    return OpenEffect(inEntry);
}

// Runs the entry point and accepts or rejects its effect. Both callers have run Close before, so
// opened and resumed are false here and the library handle is either null or the one just loaded.
bool VstHostedPlugin::OpenEffect(void* inEntry)
{
    Impl& impl = *mImpl;
    // A linked entry has no library to unload.
    auto unload = [&impl] {
        if (impl.library != nullptr)
            dlclose(impl.library);
        impl.library = nullptr;
    };
    VstEntryProc entry = reinterpret_cast<VstEntryProc>(inEntry);
    // The earlier value is put back afterwards, so a load started from inside another entry point
    // on this thread does not lose the outer host.
    VstHostedPlugin* previousLoading = tLoadingHost;
    tLoadingHost = this;
    AEffect* effect = entry(&HostCallbackEntry);
    tLoadingHost = previousLoading;

    if (effect == nullptr)
    {
        impl.error = "VSTPluginMain returned no plug-in (host version answer " +
                     std::to_string(static_cast<long long>(impl.versionAnswer)) + ")";
        unload();
        return false;
    }
    if (effect->magic != kEffectMagic)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "bad magic 0x%08X (expected 0x%08X)",
                      static_cast<unsigned>(effect->magic), static_cast<unsigned>(kEffectMagic));
        impl.error = text;
        // An effect with a foreign layout cannot be closed safely; only unload.
        unload();
        return false;
    }
    // Without a dispatcher effClose cannot be sent, so unloading is all that can be done.
    if (effect->dispatcher == nullptr)
    {
        impl.error = "effect has no dispatcher";
        unload();
        return false;
    }
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels)
    {
        impl.error = "unusable channel counts " + std::to_string(effect->numInputs) + " in / " +
                     std::to_string(effect->numOutputs) + " out";
        // This effect has the right magic and a dispatcher, so it can be closed properly: storing
        // it lets Close send effClose and then unload the library.
        impl.effect = effect;
        Close();
        return false;
    }

    // Must precede effOpen. tLoadingHost has already been restored, so callbacks made while the
    // plug-in opens can reach this host only through resvd1.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    impl.effect = effect;
    // Hosts open the effect right after the entry point, before asking names.
    impl.Dispatch(effOpen);
    return true;
}

bool VstHostedPlugin::IsLoaded() const
{
    return mImpl->effect != nullptr;
}

void* VstHostedPlugin::GetEffect() const
{
    return mImpl->effect;
}

const std::string& VstHostedPlugin::GetError() const
{
    return mImpl->error;
}

// Reads the effect's fields afresh on each call, so changed counts show up here. With nothing
// loaded, the result is a default VstPluginInfo.
VstPluginInfo VstHostedPlugin::GetInfo() const
{
    VstPluginInfo info;
    if (const AEffect* effect = mImpl->effect)
    {
        info.magic = effect->magic;
        info.numInputs = effect->numInputs;
        info.numOutputs = effect->numOutputs;
        info.numParams = effect->numParams;
        info.numPrograms = effect->numPrograms;
        info.flags = effect->flags;
        info.uniqueID = effect->uniqueID;
        info.version = effect->version;
    }
    return info;
}

// The buffer starts zeroed and its last byte is forced to zero, so a plug-in that writes nothing
// gives an empty string and one that omits the terminator is cut at 255 characters.
std::string VstHostedPlugin::GetEffectName()
{
    char text[kStringBufferSize] = {};
    mImpl->Dispatch(effGetEffectName, 0, 0, text);
    text[kStringBufferSize - 1] = 0;
    return text;
}

// Empty for an index out of range and for a plug-in that answers 0 to the properties request. A
// caller cannot tell these from an output with an empty label.
std::string VstHostedPlugin::GetOutputName(int inOutput)
{
    if (mImpl->effect == nullptr || inOutput < 0 || inOutput >= mImpl->effect->numOutputs)
        return std::string();
    VstPinProperties properties{};
    if (mImpl->Dispatch(effGetOutputProperties, inOutput, 0, &properties) == 0)
        return std::string();
    properties.label[sizeof(properties.label) - 1] = 0;
    return properties.label;
}

std::string VstHostedPlugin::GetInputName(int inInput)
{
    if (mImpl->effect == nullptr || inInput < 0 || inInput >= mImpl->effect->numInputs)
        return std::string();
    VstPinProperties properties{};
    if (mImpl->Dispatch(effGetInputProperties, inInput, 0, &properties) == 0)
        return std::string();
    properties.label[sizeof(properties.label) - 1] = 0;
    return properties.label;
}

// Prepares processing and may be called again to change rate or block size. The checks come before
// any change, so a refused call leaves an earlier opening in force.
bool VstHostedPlugin::Open(double inSampleRate, int inMaxBlockSize)
{
    Impl& impl = *mImpl;
    AEffect* effect = impl.effect;
    if (effect == nullptr)
    {
        impl.error = "Open: no plug-in loaded";
        return false;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(inSampleRate >= 1000.0 && inSampleRate <= 1.0e6) || inMaxBlockSize < 1 ||
        inMaxBlockSize > kMaxBlockSize)
    {
        impl.error = "Open: bad sample rate or block size";
        return false;
    }
    if ((effect->flags & effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr)
    {
        impl.error = "Open: plug-in cannot process replacing";
        return false;
    }

    // VST2 plug-ins expect rate and block size to change only while switched off, so a running one
    // is stopped first and started again below.
    if (impl.resumed)
    {
        impl.Dispatch(effMainsChanged, 0, 0);
        impl.resumed = false;
    }

    impl.sampleRate = inSampleRate;
    impl.maxBlockSize = inMaxBlockSize;
    impl.openedInputs = effect->numInputs;
    impl.openedOutputs = effect->numOutputs;
    impl.silentInputs.assign(size_t(impl.openedInputs), std::vector<float>(size_t(inMaxBlockSize), 0.0f));
    impl.inputPointers.assign(size_t(impl.openedInputs), nullptr);
    impl.outputPointers.assign(size_t(impl.openedOutputs), nullptr);
    // Allocates for 256 events up front, so Process has to allocate for events only when a block
    // brings more than any before it.
    impl.EnsureEventCapacity(kInitialEventCapacity);
    impl.receivedMidi.reserve(kReceivedMidiReserve);

    impl.Dispatch(effSetSampleRate, 0, 0, nullptr, float(inSampleRate));
    impl.Dispatch(effSetBlockSize, 0, inMaxBlockSize);
    impl.Dispatch(effMainsChanged, 0, 1);
    impl.resumed = true;
    impl.opened = true;
    // The first block after each Open reports a transport change, even if the transport itself was
    // not touched.
    impl.transportChangePending = true;
    return true;
}

bool VstHostedPlugin::IsOpen() const
{
    return mImpl->opened;
}

double VstHostedPlugin::GetSampleRate() const
{
    return mImpl->sampleRate;
}

int VstHostedPlugin::GetMaxBlockSize() const
{
    return mImpl->maxBlockSize;
}

// Renders one block with checked arguments. All checks come before the plug-in is called, so a
// refused call advances neither the position nor the call count. Null inputs are allowed and
// become silence; null outputs are an error.
bool VstHostedPlugin::Process(int inFrames, const float* const* inInputs, float* const* inOutputs,
                              const VstHostMidiEvent* inEvents, int inNumEvents)
{
    Impl& impl = *mImpl;
    AEffect* effect = impl.effect;
    if (effect == nullptr || !impl.opened)
    {
        impl.error = "Process: plug-in not open";
        return false;
    }
    if (inFrames < 0 || inFrames > impl.maxBlockSize)
    {
        impl.error = "Process: frame count outside the opened block size";
        return false;
    }
    // Our channel arrays were sized at Open; a plug-in that changed its
    // counts since would write past them.
    if (effect->numInputs != impl.openedInputs || effect->numOutputs != impl.openedOutputs)
    {
        impl.error = "Process: plug-in changed its channel counts after Open";
        return false;
    }
    if (impl.openedOutputs > 0 && inOutputs == nullptr)
    {
        impl.error = "Process: no output channels given";
        return false;
    }
    for (int32_t c = 0; c < impl.openedOutputs; ++c)
    {
        if (inOutputs[c] == nullptr)
        {
            impl.error = "Process: output channel " + std::to_string(c) + " is null";
            return false;
        }
        impl.outputPointers[size_t(c)] = inOutputs[c];
    }
    if (inNumEvents < 0 || (inNumEvents > 0 && inEvents == nullptr))
    {
        impl.error = "Process: bad event list";
        return false;
    }
    for (int i = 0; i < inNumEvents; ++i)
    {
        // Valid offsets run from 0 to inFrames - 1. A block of 0 frames therefore accepts no
        // events, and none can be lost by the early return below.
        if (inEvents[i].sampleOffset < 0 || inEvents[i].sampleOffset >= inFrames)
        {
            impl.error = "Process: event offset outside the block";
            return false;
        }
    }
    for (int32_t c = 0; c < impl.openedInputs; ++c)
    {
        float* input;
        if (inInputs != nullptr && inInputs[c] != nullptr)
        {
            // The cast is needed because processReplacing takes non-const pointers. The caller's
            // samples are passed on directly, not copied.
            input = const_cast<float*>(inInputs[c]);
        }
        else
        {
            // The plug-in may have written into it last time.
            input = impl.silentInputs[size_t(c)].data();
            std::fill(input, input + inFrames, 0.0f);
        }
        impl.inputPointers[size_t(c)] = input;
    }

    // Everything the plug-in will see is laid out before it is called.
    impl.EnsureEventCapacity(inNumEvents);
    VstEvents* events = impl.Events();
    for (int i = 0; i < inNumEvents; ++i)
    {
        VstMidiEvent& midi = impl.eventPool[size_t(i)];
        // Pool entries are reused from block to block, so each is reset before it is filled.
        midi = VstMidiEvent{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.deltaFrames = inEvents[i].sampleOffset;
        for (int b = 0; b < 3; ++b)
            midi.midiData[b] = static_cast<char>(inEvents[i].bytes[b]);
        events->events[i] = reinterpret_cast<VstEvent*>(&midi);
    }
    // Plug-ins expect events in time order. Only the pointers move, and the stable sort keeps the
    // given order at equal offsets: a note-off listed before a note-on at sample 10 still comes
    // first.
    std::stable_sort(events->events, events->events + inNumEvents,
                     [](const VstEvent* a, const VstEvent* b) { return a->deltaFrames < b->deltaFrames; });
    events->numEvents = inNumEvents;
    events->reserved = 0;

    if (inFrames == 0)
        return true;   // nothing to render; the plug-in is not called

    // Set before the events are delivered, so that callbacks from effProcessEvents and from
    // processReplacing both count as part of this block.
    impl.currentCallIndex = impl.processCallCount;
    impl.blockTransportChanged = impl.transportChangePending;
    impl.transportChangePending = false;

    // Events go first because they apply to the block that follows. The list is held in Impl and
    // stays valid through processReplacing, when plug-ins commonly read the events they were
    // given.
    if (inNumEvents > 0)
        impl.Dispatch(effProcessEvents, 0, 0, events);
    effect->processReplacing(effect, impl.inputPointers.data(), impl.outputPointers.data(), inFrames);

    impl.currentCallIndex = -1;
    ++impl.processCallCount;
    // A stopped transport keeps its position. While playing, a 512-frame block started at 1000
    // leaves it at 1512.
    if (impl.transport.playing)
        impl.transport.samplePosition += double(inFrames);
    return true;
}

// Common body of ProcessRaw and ProcessDoubleRaw, with the same block bookkeeping as Process.
// Frame count and channel lists reach the plug-in unchecked and no events are sent, so the caller
// answers for sizes and pointers. A missing process function is reported with the same text as a
// plug-in that is not open.
template <typename T, typename Proc>
static bool ProcessListsAsGiven(VstHostedPlugin::Impl& impl, AEffect* inEffect, Proc inProc, int inFrames, T** inInputs,
                                T** inOutputs)
{
    if (inEffect == nullptr || !impl.opened || inProc == nullptr)
    {
        impl.error = "Process: plug-in not open";
        return false;
    }
    impl.currentCallIndex = impl.processCallCount;
    impl.blockTransportChanged = impl.transportChangePending;
    impl.transportChangePending = false;
    inProc(inEffect, inInputs, inOutputs, inFrames);
    impl.currentCallIndex = -1;
    ++impl.processCallCount;
    if (impl.transport.playing)
        impl.transport.samplePosition += double(inFrames);
    return true;
}

// The effect may be null here, so its function pointer is read only if it exists; the shared body
// then turns the null into an error.
bool VstHostedPlugin::ProcessRaw(int inFrames, float** inInputs, float** inOutputs)
{
    AEffect* effect = mImpl->effect;
    return ProcessListsAsGiven(*mImpl, effect, effect != nullptr ? effect->processReplacing : nullptr, inFrames,
                               inInputs, inOutputs);
}

bool VstHostedPlugin::ProcessDoubleRaw(int inFrames, double** inInputs, double** inOutputs)
{
    AEffect* effect = mImpl->effect;
    return ProcessListsAsGiven(*mImpl, effect, effect != nullptr ? effect->processDoubleReplacing : nullptr, inFrames,
                               inInputs, inOutputs);
}

// Sends any opcode as given, past the bookkeeping of this class. Sending effClose or
// effMainsChanged this way would leave the effect pointer and the resumed flag out of step with
// the plug-in.
intptr_t VstHostedPlugin::DispatchRaw(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void* inPtr, float inOpt)
{
    return mImpl->Dispatch(inOpcode, inIndex, inValue, inPtr, inOpt);
}

void VstHostedPlugin::Idle()
{
    mImpl->Dispatch(effEditIdle);
}

// The plug-in points rect at a rectangle of its own, which is only read. If it sets no pointer,
// both sizes stay 0 and the result is false. Edges 0 and 600 give a width of 600.
bool VstHostedPlugin::GetEditorSize(int& outWidth, int& outHeight)
{
    outWidth = outHeight = 0;
    ERect* rect = nullptr;
    mImpl->Dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    outWidth = rect->right - rect->left;
    outHeight = rect->bottom - rect->top;
    return true;
}

bool VstHostedPlugin::OpenEditor(void* inWindow)
{
    return mImpl->Dispatch(effEditOpen, 0, 0, inWindow) != 0;
}

// The handler serves audioMasterSizeWindow, and its presence also decides the answer to the
// "sizeWindow" question. An empty function removes it.
void VstHostedPlugin::SetSizeWindowHandler(std::function<bool(int, int)> inHandler)
{
    mImpl->sizeWindow = std::move(inHandler);
}

void VstHostedPlugin::CloseEditor()
{
    mImpl->Dispatch(effEditClose);
}

// On any failure outData is left empty, since it is cleared before the first check.
bool VstHostedPlugin::GetChunk(std::vector<uint8_t>& outData, bool inCurrentProgramOnly)
{
    Impl& impl = *mImpl;
    outData.clear();
    if (impl.effect == nullptr)
    {
        impl.error = "GetChunk: no plug-in loaded";
        return false;
    }
    if ((impl.effect->flags & effFlagsProgramChunks) == 0)
    {
        impl.error = "GetChunk: plug-in has no chunks";
        return false;
    }
    void* data = nullptr;
    // The index selects the current program (1) or the whole bank (0). The data stays the
    // plug-in's own, so it is copied out and not freed here.
    const VstIntPtr size = impl.Dispatch(effGetChunk, inCurrentProgramOnly ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
    {
        impl.error = "GetChunk: plug-in returned no data";
        return false;
    }
    if (size > kMaxChunkSize)
    {
        impl.error = "GetChunk: chunk size " + std::to_string(static_cast<long long>(size)) + " too large";
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    outData.assign(bytes, bytes + size);
    return true;
}

// True means the chunk was handed over, not that the plug-in accepted it, as the dispatcher's
// answer is not looked at. Empty data is sent as size 0 with a null pointer.
bool VstHostedPlugin::SetChunk(const std::vector<uint8_t>& inData, bool inCurrentProgramOnly)
{
    Impl& impl = *mImpl;
    if (impl.effect == nullptr)
    {
        impl.error = "SetChunk: no plug-in loaded";
        return false;
    }
    if ((impl.effect->flags & effFlagsProgramChunks) == 0)
    {
        impl.error = "SetChunk: plug-in has no chunks";
        return false;
    }
    // The plug-in gets a buffer it may read (and, badly behaved, write).
    std::vector<uint8_t> copy(inData);
    impl.Dispatch(effSetChunk, inCurrentProgramOnly ? 1 : 0, VstIntPtr(copy.size()),
                  copy.empty() ? nullptr : copy.data());
    return true;
}

float VstHostedPlugin::GetParameter(int inIndex)
{
    AEffect* effect = mImpl->effect;
    if (effect == nullptr || effect->getParameter == nullptr || inIndex < 0 || inIndex >= effect->numParams)
        return 0.0f;
    return effect->getParameter(effect, inIndex);
}

// Ignores a bad index silently and passes the value on without limiting its range.
void VstHostedPlugin::SetParameter(int inIndex, float inValue)
{
    AEffect* effect = mImpl->effect;
    if (effect == nullptr || effect->setParameter == nullptr || inIndex < 0 || inIndex >= effect->numParams)
        return;
    effect->setParameter(effect, inIndex, inValue);
}

std::string VstHostedPlugin::GetParameterName(int inIndex)
{
    AEffect* effect = mImpl->effect;
    if (effect == nullptr || inIndex < 0 || inIndex >= effect->numParams)
        return std::string();
    char text[kStringBufferSize] = {};
    mImpl->Dispatch(effGetParamName, inIndex, 0, text);
    text[kStringBufferSize - 1] = 0;
    return text;
}

std::string VstHostedPlugin::GetParameterDisplay(int inIndex)
{
    AEffect* effect = mImpl->effect;
    if (effect == nullptr || inIndex < 0 || inIndex >= effect->numParams)
        return std::string();
    char text[kStringBufferSize] = {};
    mImpl->Dispatch(effGetParamDisplay, inIndex, 0, text);
    text[kStringBufferSize - 1] = 0;
    return text;
}

// Can be called in any state and repeatedly; Load, LoadLinked and the destructor rely on that.
// Recorded MIDI, automation, counters and transport are kept and carry over to the next plug-in.
void VstHostedPlugin::Close()
{
    Impl& impl = *mImpl;
    if (impl.effect != nullptr)
    {
        // The order matters: switch off, then effClose, then unload. The effect is gone after
        // effClose, and dlclose may unmap the code that the dispatcher runs in.
        if (impl.resumed)
            impl.Dispatch(effMainsChanged, 0, 0);
        impl.Dispatch(effClose);   // the plug-in frees the effect here
        impl.effect = nullptr;
    }
    impl.resumed = false;
    impl.opened = false;
    if (impl.library != nullptr)
    {
        dlclose(impl.library);
        impl.library = nullptr;
    }
}

// Replaces unusable values with defaults instead of failing, so FillTimeInfo can divide without
// checks. GetTransport returns the corrected values.
void VstHostedPlugin::SetTransport(const VstHostTransport& inTransport)
{
    Impl& impl = *mImpl;
    VstHostTransport transport = inTransport;
    // NaN fails the comparison as well and becomes 120.
    if (!(transport.tempo > 0.0 && transport.tempo < 10000.0))
        transport.tempo = 120.0;
    if (transport.timeSigNumerator < 1 || transport.timeSigNumerator > 64)
        transport.timeSigNumerator = 4;
    if (transport.timeSigDenominator < 1 || transport.timeSigDenominator > 64)
        transport.timeSigDenominator = 4;
    if (!std::isfinite(transport.samplePosition))
        transport.samplePosition = 0.0;
    // Compared with the position Process has advanced to. After a 512-frame block played from 0,
    // setting 512 counts as continuing, while setting 0 again counts as a jump. Tempo or time
    // signature alone does not raise the flag.
    if (transport.playing != impl.transport.playing ||
        transport.samplePosition != impl.transport.samplePosition)
        impl.transportChangePending = true;
    impl.transport = transport;
}

const VstHostTransport& VstHostedPlugin::GetTransport() const
{
    return mImpl->transport;
}

// Refers to the live list, which grows whenever the plug-in sends events and is emptied by
// ClearReceivedMidi; copy it to keep a snapshot.
const std::vector<VstReceivedMidiEvent>& VstHostedPlugin::GetReceivedMidi() const
{
    return mImpl->receivedMidi;
}

void VstHostedPlugin::ClearReceivedMidi()
{
    mImpl->receivedMidi.clear();
}

const std::vector<VstAutomationRecord>& VstHostedPlugin::GetAutomation() const
{
    return mImpl->automation;
}

int64_t VstHostedPlugin::GetUpdateDisplayCount() const
{
    return mImpl->updateDisplayCount;
}

int64_t VstHostedPlugin::GetIOChangedCount() const
{
    return mImpl->ioChangedCount;
}

void VstHostedPlugin::ClearAutomation()
{
    mImpl->automation.clear();
}

int64_t VstHostedPlugin::GetProcessCallCount() const
{
    return mImpl->processCallCount;
}

int64_t VstHostedPlugin::GetTimeRequestCount() const
{
    return mImpl->timeRequestCount;
}

// Answers the plug-in's requests. It can run nested inside a call made by this class, such as
// effOpen or processReplacing, so it must cope with state that is only partly set up. Unknown
// opcodes get 0.
intptr_t VstHostedPlugin::HandleHostCallback(int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                                             void* inPtr, float inOpt)
{
    Impl& impl = *mImpl;
    switch (inOpcode)
    {
        case audioMasterVersion:
            return impl.versionAnswer;
        case audioMasterAutomate:
            // Gestures and values share one list, so the order of begin, change and end is
            // preserved. Only AUTOMATE carries a value; the edit marks store 0.
            impl.automation.push_back({kVstAutomationKind_AUTOMATE, inIndex, inOpt});
            return 0;
        case audioMasterBeginEdit:
            impl.automation.push_back({kVstAutomationKind_BEGIN_EDIT, inIndex, 0.0f});
            return 1;
        case audioMasterEndEdit:
            impl.automation.push_back({kVstAutomationKind_END_EDIT, inIndex, 0.0f});
            return 1;
        case audioMasterGetTime:
            ++impl.timeRequestCount;
            impl.FillTimeInfo();
            return reinterpret_cast<intptr_t>(&impl.timeInfo);
        case audioMasterProcessEvents:
            impl.CollectEvents(static_cast<const VstEvents*>(inPtr));
            return 1;
        case audioMasterIdle:
            return 0;
        case audioMasterGetSampleRate:
            // The answer is an integer, so a fractional rate is cut: 22050.5 is reported as 22050.
            // The exact rate is in the time info.
            return static_cast<intptr_t>(impl.sampleRate);
        case audioMasterGetBlockSize:
            return impl.maxBlockSize;
        case audioMasterGetCurrentProcessLevel:
            // The two fixed settings override the state of processing. Otherwise the answer is
            // realtime inside a block and user outside one.
            if (impl.processLevel == VstProcessLevelAnswer::kOffline)
                return kVstProcessLevelOffline;
            if (impl.processLevel == VstProcessLevelAnswer::kUnknown)
                return kVstProcessLevelUnknown;
            return impl.currentCallIndex >= 0 ? kVstProcessLevelRealtime : kVstProcessLevelUser;
        case audioMasterWantMidi:
            return 1;
        case audioMasterIOChanged:
            // Channel counts are fixed from Open on; Process refuses a change.
            ++impl.ioChangedCount;
            return 0;
        case audioMasterSizeWindow:
            // Width comes in the index and height in the value. Without a handler the answer is 0,
            // the same as when the handler declines.
            return impl.sizeWindow && impl.sizeWindow(inIndex, static_cast<int>(inValue)) ? 1 : 0;
        case audioMasterUpdateDisplay:
            ++impl.updateDisplayCount;
            return 1;
        case audioMasterGetVendorString:
            CopyHostString(inPtr, kHostVendor);
            return 1;
        case audioMasterGetProductString:
            CopyHostString(inPtr, kHostProduct);
            return 1;
        case audioMasterCanDo:
        {
            const char* what = static_cast<const char*>(inPtr);
            if (what == nullptr)
                return 0;
            static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                               "receiveVstEvents", "receiveVstMidiEvent"};
            for (const char* yes : kYes)
                if (std::strcmp(what, yes) == 0)
                    return 1;
            // Depends on whether a handler is set at the moment of asking, so it should be
            // installed before the plug-in asks.
            if (std::strcmp(what, "sizeWindow") == 0)
                return impl.sizeWindow ? 1 : -1;
            // In VST2, -1 is a definite no and 0 means "don't know", which is why an unlisted
            // ability and a null name get different answers.
            return -1;
        }
        default:
            (void)inValue;
            return 0;
    }
}

}  // namespace CORVANE_ZELKO_NUVO

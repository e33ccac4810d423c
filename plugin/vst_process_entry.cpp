#include "plugin/vst_process_entry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace CORVANE_ZELKO_NUVO::VstProcessEntry {

// Larger dumps than this are not SysEx a drum machine takes from a host.
constexpr Vst2::VstInt32 kMaxSysexBytes = 1 << 20;

bool IsWellFormedEvent (const Vst2::VstEvent* inEvent)
{
    if (inEvent == nullptr)
        return false;
    if (inEvent->type != Vst2::kVstSysExType)
        return true;
    const auto* sysex = reinterpret_cast<const Vst2::VstMidiSysexEvent*> (inEvent);
    return sysex->sysexDump != nullptr && sysex->dumpBytes > 0 && sysex->dumpBytes <= kMaxSysexBytes;
}

namespace {

// Channels one call can carry (inputs and outputs each); the processor has 2
// inputs and 34 outputs.
constexpr int kMaxChannels = 64;
// Events sent back to the host in one list; more go in further lists.
constexpr int kMaxOutEvents = 512;
// SysEx bytes one block can send back (the bypassed block passes the host's
// own MIDI through); a dump that does not fit is left out.
constexpr int kOutSysexBytes = 1 << 16;
// Bytes of host MIDI a block holds without growing the buffer.
constexpr int kMidiInBytes = 1 << 15;

template <typename T> struct Buffers;

class Entry final : public juce::AudioPlayHead
{
public:
    Entry (Vst2::AEffect* inEffect, juce::AudioProcessor* inProcessor, Vst2::audioMasterCallback inHost, Vst2::AEffectDispatcherProc inWrapper,
           const std::atomic<bool>* inSuspended)
        : mEffect (inEffect), mProcessor (inProcessor), mHost (inHost), mWrapper (inWrapper), mSuspendedFlag (inSuspended)
    {
        mMidiIn.ensureSize (kMidiInBytes);
        mPieceMidi.ensureSize (kMidiInBytes);
        for (int i = 0; i < kMaxOutEvents; ++i)
            mOutList.events[i] = nullptr;
    }

    // A host parameter write, as the wrapper makes it (an unchanged value is
    // dropped) but without its listener call: that takes the parameter's
    // listener lock, which the message thread holds while anything attaches
    // to or leaves the parameter, and in this build it reaches only the
    // wrapper, which ignores the echo of a write the host made itself. The
    // value goes to the processor's lock-free inbox.
    void SetParameter (Vst2::VstInt32 inIndex, float inValue)
    {
        if (juce::AudioProcessorParameter* parameter = mProcessor->getParameters()[inIndex])
            if (parameter->getValue() != inValue)
                parameter->setValue (inValue);
    }

    // The host's events are taken here; the wrapper never sees them.
    void AddEvents (const Vst2::VstEvents* inEvents)
    {
        if (inEvents == nullptr)
            return;
        for (Vst2::VstInt32 i = 0; i < inEvents->numEvents; ++i)
        {
            const Vst2::VstEvent* e = inEvents->events[i];
            if (! IsWellFormedEvent (e))
                continue;
            if (e->type == Vst2::kVstMidiType)
                mMidiIn.addEvent (reinterpret_cast<const juce::uint8*> (reinterpret_cast<const Vst2::VstMidiEvent*> (e)->midiData),
                                  4, e->deltaFrames);
            else if (e->type == Vst2::kVstSysExType)
            {
                const auto* se = reinterpret_cast<const Vst2::VstMidiSysexEvent*> (e);
                mMidiIn.addEvent (reinterpret_cast<const juce::uint8*> (se->sysexDump), se->dumpBytes, e->deltaFrames);
            }
        }
    }

    // After the wrapper resumed (prepared) the processor: the buffers for
    // this block size, and the next call is the first of a run.
    void Resumed()
    {
        mProcessing = true;
        mFirstCall = true;
        mCapacity = std::max (1, mBlockSize) * 2;
        const int channels = std::min (kMaxChannels, std::max (mProcessor->getTotalNumInputChannels(),
                                                               mProcessor->getTotalNumOutputChannels()));
        mFloat.Prepare (channels, mCapacity);
        mDouble.Prepare (channels, mCapacity);
        mMidiIn.clear();
        mCheckedOutputs = -1;
    }
    void Suspended() { mProcessing = false; }
    void SetBlockSize (Vst2::VstIntPtr inFrames) { mBlockSize = static_cast<int> (std::clamp<Vst2::VstIntPtr> (inFrames, 1, 1 << 20)); }
    void SetBypassed (bool inBypassed) { mBypassed = inBypassed; }

    template <typename T> void Process (T** inInputs, T** inOutputs, int32_t inFrames);
    juce::AudioProcessor* GetProcessor() const { return mProcessor; }

    juce::Optional<PositionInfo> getPosition() const override { return mPosition; }

private:
    template <typename T>
    struct Channels
    {
        // A buffer of its own, whose channel list is pointed at the host's
        // channels in place (building an AudioBuffer on more than 32 channels
        // allocates its list); its samples are the stand-ins for null or
        // repeated host channels.
        juce::AudioBuffer<T> buffer;
        std::array<T*, kMaxChannels> own {};
        int prepared = 0;
        int channels = -1;
        int frames = -1;
        // The list's outputs from hostFirst on are the host's own channels
        // in place, those of the output list checked as hostList (none: -1).
        int hostFirst = -1;
        uint64_t hostList = 0;

        void Prepare (int inChannels, int inCapacity)
        {
            buffer.setSize (inChannels, inCapacity);
            prepared = inChannels;
            channels = frames = -1;
            hostFirst = -1;
        }
        // The list for inChannels by inFrames (within what was prepared, so
        // nothing is allocated), for the caller to point at the host's
        // channels. Asking for it also tells the buffer its channels are no
        // longer known to be clear.
        T** Use (int inChannels, int inFrames)
        {
            if (inChannels != channels || inFrames != frames)
            {
                buffer.setSize (inChannels, inFrames, false, false, true);
                channels = inChannels;
                frames = inFrames;
                hostFirst = -1;
                T* const* list = buffer.getArrayOfWritePointers();
                for (int c = 0; c < inChannels; ++c)
                    own[size_t (c)] = list[c];
            }
            // The list lives in the buffer's own memory, which is writable.
            return const_cast<T**> (buffer.getArrayOfWritePointers());
        }
    };

    template <typename T> Channels<T>& Of();

    void UpdatePosition();
    bool CheckOutputs (void* const* inOutputs, int inCount);
    void AddOutEvent (const juce::MidiMessageMetadata& inEvent, int inOffset);
    void SendOutEvents();

    Vst2::AEffect* const mEffect;
    juce::AudioProcessor* const mProcessor;
    const Vst2::audioMasterCallback mHost;
    const Vst2::AEffectDispatcherProc mWrapper;
    const std::atomic<bool>* const mSuspendedFlag;

    bool ProcessorSuspended() const
    {
        return mSuspendedFlag != nullptr ? mSuspendedFlag->load (std::memory_order_seq_cst) : mProcessor->isSuspended();
    }

    bool mProcessing = false;
    bool mFirstCall = true;
    bool mBypassed = false;
    int mBlockSize = 1024;
    int mCapacity = 0;
    juce::Optional<PositionInfo> mPosition;
    juce::MidiBuffer mMidiIn;
    juce::MidiBuffer mPieceMidi;
    Channels<float> mFloat;
    Channels<double> mDouble;

    // The last output list checked, and which of its channels need a stand-in
    // (null, or the same as an earlier one).
    int mCheckedOutputs = -1;
    uint64_t mOutputLists = 0; // output lists checked that differed from the one before
    std::array<void*, kMaxChannels> mChecked {};
    std::array<bool, kMaxChannels> mStandIn {};
    bool mAnyStandIn = false;

    struct { Vst2::VstInt32 numEvents; Vst2::VstIntPtr reserved; Vst2::VstEvent* events[kMaxOutEvents]; } mOutList {};
    std::array<Vst2::VstMidiEvent, kMaxOutEvents> mOutMidi {};
    std::array<Vst2::VstMidiSysexEvent, kMaxOutEvents> mOutSysex {};
    std::array<char, kOutSysexBytes> mOutSysexBytes {};
    int mOutSysexUsed = 0;
};

template <> Entry::Channels<float>& Entry::Of<float>() { return mFloat; }
template <> Entry::Channels<double>& Entry::Of<double>() { return mDouble; }

bool Entry::CheckOutputs (void* const* inOutputs, int inCount)
{
    if (inCount == mCheckedOutputs && std::equal (inOutputs, inOutputs + inCount, mChecked.begin()))
        return mAnyStandIn;
    ++mOutputLists;
    mAnyStandIn = false;
    for (int i = 0; i < inCount; ++i)
    {
        bool standIn = inOutputs[i] == nullptr;
        for (int j = 0; j < i && ! standIn; ++j)
            standIn = inOutputs[j] == inOutputs[i];
        mStandIn[size_t (i)] = standIn;
        mAnyStandIn = mAnyStandIn || standIn;
        mChecked[size_t (i)] = inOutputs[i];
    }
    mCheckedOutputs = inCount;
    return mAnyStandIn;
}

template <typename T>
void Entry::Process (T** inInputs, T** inOutputs, int32_t inFrames)
{
    const int frames = std::max<int32_t> (0, inFrames);
    if (! mProcessing)
    {
        // A host that renders without resuming first: resumed here, as the
        // wrapper does for such hosts.
        mWrapper (mEffect, Vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        Resumed();
    }
    if (mFirstCall)
    {
        mFirstCall = false;
        mProcessor->setNonRealtime (mHost != nullptr
                                    && mHost (mEffect, Vst2::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f)
                                           == Vst2::kVstProcessLevelOffline);
    }

    const int numIn = mProcessor->getTotalNumInputChannels();
    const int numOut = mProcessor->getTotalNumOutputChannels();
    Channels<T>& own = Of<T>();
    const int numChannels = std::max (numIn, numOut);

    if (ProcessorSuspended() || numChannels > own.prepared || inOutputs == nullptr)
    {
        // Silence; the host's MIDI is dropped, never echoed back.
        for (int i = 0; inOutputs != nullptr && i < numOut; ++i)
            if (inOutputs[i] != nullptr)
                std::fill (inOutputs[i], inOutputs[i] + frames, T (0));
        mMidiIn.clear();
        return;
    }

    UpdatePosition();

    const bool standIns = CheckOutputs (reinterpret_cast<void* const*> (inOutputs), numOut);
    const bool bypassed = mBypassed && mProcessor->getBypassParameter() == nullptr;
    // The single-precision block writes every output channel; otherwise the
    // channels beyond the inputs start silent, as the wrapper gives them.
    const bool clearOutputs = ! std::is_same<T, float>::value || bypassed;
    // A block longer than the buffer's capacity goes in pieces (the kernel
    // renders the same samples whatever the host's block).
    const int piece = std::max (frames <= mCapacity ? frames : mCapacity, 1);
    const bool inPieces = frames > piece;
    mOutList.numEvents = 0;
    mOutSysexUsed = 0;

    for (int start = 0; start < frames || start == 0; start += piece)
    {
        const int n = std::min (piece, frames - start);
        T** list = own.Use (numChannels, n);
        // The same host channels as the last call: the list still points at
        // them past the inputs (which are copied in every call).
        const bool listed = ! standIns && ! clearOutputs && ! inPieces && own.hostFirst == numIn && own.hostList == mOutputLists
                            && numIn < numOut && list[numIn] == inOutputs[numIn] && list[numOut - 1] == inOutputs[numOut - 1];
        for (int i = 0; i < (listed ? numIn : numOut); ++i)
        {
            T* chan = standIns && mStandIn[size_t (i)] ? own.own[size_t (i)] : inOutputs[i] + start;
            if (i < numIn)
            {
                const T* in = inInputs != nullptr && inInputs[i] != nullptr ? inInputs[i] + start : nullptr;
                if (in == nullptr)
                    std::fill (chan, chan + n, T (0));
                else if (chan != in)
                    std::memcpy (chan, in, sizeof (T) * size_t (n));
            }
            else if (clearOutputs)
                std::fill (chan, chan + n, T (0));
            list[i] = chan;
        }
        own.hostFirst = ! standIns && ! clearOutputs && ! inPieces ? numIn : -1;
        own.hostList = mOutputLists;
        for (int i = numOut; i < numIn; ++i)
        {
            T* in = inInputs != nullptr && inInputs[i] != nullptr ? inInputs[i] + start : nullptr;
            if (in == nullptr)
            {
                in = own.own[size_t (i)];
                std::fill (in, in + n, T (0));
            }
            list[i] = in;
        }

        juce::MidiBuffer* midi = &mMidiIn;
        if (inPieces)
        {
            // This piece's events, at their place in it; the first takes any
            // event placed before the block, the last any placed past it.
            mPieceMidi.clear();
            const bool last = start + n >= frames;
            for (const auto event : mMidiIn)
                if ((event.samplePosition >= start || start == 0) && (event.samplePosition < start + n || last))
                    mPieceMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
            midi = &mPieceMidi;
        }

        juce::AudioBuffer<T>& target = own.buffer;
        if (bypassed)
            mProcessor->processBlockBypassed (target, *midi);
        else
            mProcessor->processBlock (target, *midi);
        // A suspension that began after the test above made the processor
        // return at once, leaving the inputs and the host's old samples in
        // these channels: this piece goes out silent instead.
        if (ProcessorSuspended())
            for (int i = 0; i < numOut; ++i)
                std::fill (list[i], list[i] + n, T (0));

        for (int i = 0; standIns && i < numOut; ++i)
            if (mStandIn[size_t (i)] && inOutputs[i] != nullptr)
                std::memcpy (inOutputs[i] + start, own.own[size_t (i)], sizeof (T) * size_t (n));

        for (const auto event : *midi)
            AddOutEvent (event, inPieces ? start : 0);
        if (inPieces)
            mPieceMidi.clear();
        if (frames == 0)
            break;
    }
    mMidiIn.clear();
    SendOutEvents();
}

void Entry::AddOutEvent (const juce::MidiMessageMetadata& inEvent, int inOffset)
{
    if (mOutList.numEvents == kMaxOutEvents)
        SendOutEvents();
    const int index = mOutList.numEvents;
    if (inEvent.numBytes <= 4)
    {
        Vst2::VstMidiEvent& e = mOutMidi[size_t (index)];
        e = Vst2::VstMidiEvent {};
        e.type = Vst2::kVstMidiType;
        e.byteSize = sizeof (Vst2::VstMidiEvent);
        e.deltaFrames = inEvent.samplePosition + inOffset;
        std::memcpy (e.midiData, inEvent.data, size_t (std::max (0, inEvent.numBytes)));
        mOutList.events[index] = reinterpret_cast<Vst2::VstEvent*> (&e);
    }
    else
    {
        if (inEvent.numBytes > kOutSysexBytes - mOutSysexUsed)
            return;
        char* bytes = mOutSysexBytes.data() + mOutSysexUsed;
        std::memcpy (bytes, inEvent.data, size_t (inEvent.numBytes));
        mOutSysexUsed += inEvent.numBytes;
        Vst2::VstMidiSysexEvent& e = mOutSysex[size_t (index)];
        e = Vst2::VstMidiSysexEvent {};
        e.type = Vst2::kVstSysExType;
        e.byteSize = sizeof (Vst2::VstMidiSysexEvent);
        e.deltaFrames = inEvent.samplePosition + inOffset;
        e.dumpBytes = inEvent.numBytes;
        e.sysexDump = bytes;
        mOutList.events[index] = reinterpret_cast<Vst2::VstEvent*> (&e);
    }
    mOutList.numEvents = index + 1;
}

void Entry::SendOutEvents()
{
    if (mOutList.numEvents > 0 && mHost != nullptr)
        mHost (mEffect, Vst2::audioMasterProcessEvents, 0, 0, &mOutList, 0.0f);
    mOutList.numEvents = 0;
    mOutSysexUsed = 0;
}

// The host's transport, asked once per call, as the processor reads it
// through its play head.
void Entry::UpdatePosition()
{
    const Vst2::VstTimeInfo* ti = nullptr;
    if (mHost != nullptr)
    {
        const intptr_t request = Vst2::kVstPpqPosValid | Vst2::kVstTempoValid | Vst2::kVstBarsValid | Vst2::kVstCyclePosValid
                               | Vst2::kVstTimeSigValid | Vst2::kVstSmpteValid | Vst2::kVstClockValid | Vst2::kVstNanosValid;
        ti = reinterpret_cast<const Vst2::VstTimeInfo*> (mHost (mEffect, Vst2::audioMasterGetTime, 0, request, nullptr, 0.0f));
    }
    if (ti == nullptr || ti->sampleRate <= 0)
    {
        mPosition.reset();
        return;
    }

    using juce::makeOptional;
    auto& info = mPosition.emplace();
    const auto has = [ti] (int inFlag) { return (ti->flags & inFlag) != 0; };
    info.setBpm (has (Vst2::kVstTempoValid) ? makeOptional (ti->tempo) : juce::nullopt);
    info.setTimeSignature (has (Vst2::kVstTimeSigValid) ? makeOptional (TimeSignature { ti->timeSigNumerator, ti->timeSigDenominator })
                                                        : juce::nullopt);
    info.setTimeInSamples (static_cast<juce::int64> (ti->samplePos + 0.5));
    info.setTimeInSeconds (ti->samplePos / ti->sampleRate);
    info.setPpqPosition (has (Vst2::kVstPpqPosValid) ? makeOptional (ti->ppqPos) : juce::nullopt);
    info.setPpqPositionOfLastBarStart (has (Vst2::kVstBarsValid) ? makeOptional (ti->barStartPos) : juce::nullopt);

    if (has (Vst2::kVstSmpteValid))
    {
        juce::Optional<FrameRate> rate;
        switch (ti->smpteFrameRate)
        {
            case Vst2::kVstSmpte24fps:     rate = FrameRate().withBaseRate (24); break;
            case Vst2::kVstSmpte239fps:    rate = FrameRate().withBaseRate (24).withPullDown(); break;
            case Vst2::kVstSmpte25fps:     rate = FrameRate().withBaseRate (25); break;
            case Vst2::kVstSmpte249fps:    rate = FrameRate().withBaseRate (25).withPullDown(); break;
            case Vst2::kVstSmpte30fps:     rate = FrameRate().withBaseRate (30); break;
            case Vst2::kVstSmpte30dfps:    rate = FrameRate().withBaseRate (30).withDrop(); break;
            case Vst2::kVstSmpte2997fps:   rate = FrameRate().withBaseRate (30).withPullDown(); break;
            case Vst2::kVstSmpte2997dfps:  rate = FrameRate().withBaseRate (30).withPullDown().withDrop(); break;
            case Vst2::kVstSmpte60fps:     rate = FrameRate().withBaseRate (60); break;
            case Vst2::kVstSmpte599fps:    rate = FrameRate().withBaseRate (60).withPullDown(); break;
            case Vst2::kVstSmpteFilm16mm:
            case Vst2::kVstSmpteFilm35mm:  rate = FrameRate().withBaseRate (24); break;
            default: break;
        }
        info.setFrameRate (rate);
        const double effective = rate.hasValue() ? rate->getEffectiveRate() : 0.0;
        info.setEditOriginTime (effective != 0.0 ? makeOptional (ti->smpteOffset / (80.0 * effective)) : juce::nullopt);
    }

    info.setIsRecording (has (Vst2::kVstTransportRecording));
    info.setIsPlaying (has (Vst2::kVstTransportRecording | Vst2::kVstTransportPlaying));
    info.setIsLooping (has (Vst2::kVstTransportCycleActive));
    info.setLoopPoints (has (Vst2::kVstCyclePosValid) ? makeOptional (LoopPoints { ti->cycleStartPos, ti->cycleEndPos })
                                                      : juce::nullopt);
    info.setHostTimeNs (has (Vst2::kVstNanosValid) ? makeOptional (static_cast<uint64_t> (ti->nanoSeconds)) : juce::nullopt);
}

// One slot per live effect; each slot has process functions of its own, so
// a call finds its entry without a search.
constexpr int kSlots = 64;
std::array<std::atomic<Entry*>, kSlots> gEntries {};
std::array<std::atomic<Vst2::AEffect*>, kSlots> gEffects {};

template <int N>
void ProcessFloat (Vst2::AEffect*, float** inInputs, float** inOutputs, Vst2::VstInt32 inFrames)
{
    gEntries[N].load (std::memory_order_acquire)->Process (inInputs, inOutputs, inFrames);
}
template <int N>
void ProcessDouble (Vst2::AEffect*, double** inInputs, double** inOutputs, Vst2::VstInt32 inFrames)
{
    gEntries[N].load (std::memory_order_acquire)->Process (inInputs, inOutputs, inFrames);
}

template <int N>
void SetParameterOf (Vst2::AEffect*, Vst2::VstInt32 inIndex, float inValue)
{
    gEntries[N].load (std::memory_order_acquire)->SetParameter (inIndex, inValue);
}

template <int... N>
constexpr std::array<Vst2::AEffectSetParameterProc, kSlots> MakeSetParameterTable (std::integer_sequence<int, N...>) { return { &SetParameterOf<N>... }; }
template <int... N>
constexpr std::array<Vst2::AEffectProcessProc, kSlots> MakeFloatTable (std::integer_sequence<int, N...>) { return { &ProcessFloat<N>... }; }
template <int... N>
constexpr std::array<Vst2::AEffectProcessDoubleProc, kSlots> MakeDoubleTable (std::integer_sequence<int, N...>) { return { &ProcessDouble<N>... }; }
constexpr auto kFloatProcs = MakeFloatTable (std::make_integer_sequence<int, kSlots>());
constexpr auto kDoubleProcs = MakeDoubleTable (std::make_integer_sequence<int, kSlots>());
constexpr auto kSetParameterProcs = MakeSetParameterTable (std::make_integer_sequence<int, kSlots>());

int SlotOf (const void* inEffect)
{
    for (int i = 0; i < kSlots; ++i)
        if (gEffects[size_t (i)].load (std::memory_order_acquire) == inEffect)
            return i;
    return -1;
}

} // namespace

bool Attach (Vst2::AEffect* effect, juce::AudioProcessor* inProcessor, Vst2::audioMasterCallback inHost,
             const std::atomic<bool>* inSuspended)
{
    if (effect == nullptr || inProcessor == nullptr || effect->dispatcher == nullptr)
        return false;
    for (int i = 0; i < kSlots; ++i)
    {
        Vst2::AEffect* expected = nullptr;
        if (gEffects[size_t (i)].load() != nullptr || gEntries[size_t (i)].load() != nullptr)
            continue;
        if (! gEffects[size_t (i)].compare_exchange_strong (expected, effect))
            continue;
        auto* entry = new Entry (effect, inProcessor, inHost, effect->dispatcher, inSuspended);
        gEntries[size_t (i)].store (entry, std::memory_order_release);
        inProcessor->setPlayHead (entry);
        effect->processReplacing = kFloatProcs[size_t (i)];
        effect->processDoubleReplacing = kDoubleProcs[size_t (i)];
        effect->setParameter = kSetParameterProcs[size_t (i)];
        return true;
    }
    return false;
}

bool OnDispatch (Vst2::AEffect* inEffect, Vst2::VstInt32 inOpcode, Vst2::VstInt32, Vst2::VstIntPtr inValue,
                 void* inPtr, float inOpt, Vst2::AEffectDispatcherProc inWrapper, Vst2::VstIntPtr& outResult)
{
    const bool watched = inOpcode == Vst2::effProcessEvents || inOpcode == Vst2::effMainsChanged
                      || inOpcode == Vst2::effSetBlockSize || inOpcode == Vst2::effSetBypass;
    if (! watched)
        return false;
    const int slot = SlotOf (inEffect);
    if (slot < 0)
        return false;
    Entry& entry = *gEntries[size_t (slot)].load (std::memory_order_acquire);
    switch (inOpcode)
    {
        case Vst2::effProcessEvents:
            entry.AddEvents (static_cast<const Vst2::VstEvents*> (inPtr));
            outResult = 1;
            return true;
        case Vst2::effSetBlockSize:
            outResult = inWrapper (inEffect, inOpcode, 0, inValue, inPtr, inOpt);
            entry.SetBlockSize (inValue);
            return true;
        case Vst2::effSetBypass:
            outResult = inWrapper (inEffect, inOpcode, 0, inValue, inPtr, inOpt);
            entry.SetBypassed (inValue != 0);
            return true;
        case Vst2::effMainsChanged:
            outResult = inWrapper (inEffect, inOpcode, 0, inValue, inPtr, inOpt);
            if (inValue != 0)
                entry.Resumed();
            else
                entry.Suspended();
            return true;
        default:
            return false;
    }
}

juce::AudioProcessor* ProcessorOf (const Vst2::AEffect* inEffect)
{
    const int slot = SlotOf (inEffect);
    Entry* entry = slot >= 0 ? gEntries[size_t (slot)].load (std::memory_order_acquire) : nullptr;
    return entry != nullptr ? entry->GetProcessor() : nullptr;
}

void Detach (Vst2::AEffect* inEffect)
{
    const int slot = SlotOf (inEffect);
    if (slot < 0)
        return;
    Entry* entry = gEntries[size_t (slot)].exchange (nullptr);
    gEffects[size_t (slot)].store (nullptr, std::memory_order_release);
    delete entry;
}

} // namespace CORVANE_ZELKO_NUVO::VstProcessEntry

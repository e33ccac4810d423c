#pragma once

// Hosts one VST 2.4 plug-in shared library the way a Linux host does: dlopen,
// VSTPluginMain with our host callback, effOpen / rate / block / resume, then
// block processing with MIDI and a transport the plug-in reads back through
// audioMasterGetTime.
//
// Thread contract: one thread owns a VstHostedPlugin and makes every call on
// it (Load, Open, Process, Idle, chunks, parameters, Close). That thread is
// the host's message thread and its audio thread at once, which is fine for
// an offline, command-line host. The host callback may be entered from other
// threads of the plug-in only for the benign opcodes; MIDI, automation and
// time requests are expected during Process on the owning thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

// What the effect struct reports after the entry point returned.
struct VstPluginInfo
{
    int32_t magic = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numParams = 0;
    int32_t numPrograms = 0;
    int32_t flags = 0;
    int32_t uniqueID = 0;
    int32_t version = 0;
};

// One short MIDI message for the next block, at a frame offset inside it.
struct VstHostMidiEvent
{
    int32_t sampleOffset = 0;
    uint8_t bytes[3] = {0, 0, 0};
};

// A MIDI message the plug-in sent to the host (audioMasterProcessEvents).
struct VstReceivedMidiEvent
{
    int64_t callIndex = -1;     // 0-based Process call it arrived in, -1 outside
    int32_t deltaFrames = 0;
    int32_t type = 0;           // kVstMidiType or another event type
    uint8_t bytes[4] = {0, 0, 0, 0};
};

enum VstAutomationKind
{
    kVstAutomationKind_AUTOMATE = 0,
    kVstAutomationKind_BEGIN_EDIT = 1,
    kVstAutomationKind_END_EDIT = 2
};

struct VstAutomationRecord
{
    VstAutomationKind kind = kVstAutomationKind_AUTOMATE;
    int32_t index = 0;
    float value = 0.0f;
};

// The host's play position. The position is the sample position of the
// next block; it advances by the block length after each Process while
// playing. Time signature is 4/4.
struct VstHostTransport
{
    double tempo = 120.0;
    bool playing = false;
    double samplePosition = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

// What audioMasterGetCurrentProcessLevel answers.
enum class VstProcessLevelAnswer
{
    kByCall,    // real time inside Process, user elsewhere
    kOffline,   // offline at all times, as a host rendering to a file says
    kUnknown    // 0 at all times, as some hosts answer even while they export
};

class VstHostedPlugin
{
public:
    VstHostedPlugin();
    ~VstHostedPlugin();   // Close()

    VstHostedPlugin(const VstHostedPlugin&) = delete;
    VstHostedPlugin& operator=(const VstHostedPlugin&) = delete;

    // Answer to audioMasterVersion (2400 by default; 0 makes a 2.4 plug-in
    // refuse to load). Set before Load.
    void SetVersionAnswer(intptr_t inAnswer);

    // Whether audioMasterGetCurrentProcessLevel answers offline (4) at all
    // times, as a host rendering to a file does: the plug-in may then take
    // the time it needs, e.g. for its streamed samples. Otherwise it answers
    // real time inside Process and user elsewhere. Set before Open.
    void SetOfflineRender(bool inOffline);
    void SetProcessLevelAnswer(VstProcessLevelAnswer inAnswer);

    // Loads the library, creates the effect through VSTPluginMain and sends
    // effOpen. False with GetError() set on any failure; the library is
    // unloaded again in that case.
    bool Load(const std::string& inPath);
    // The same with a plug-in linked into this process: inEntry is its
    // VSTPluginMain (for tests that reach the plug-in's insides meanwhile).
    bool LoadLinked(void* inEntry);
    bool IsLoaded() const;
    void* GetEffect() const;   // the AEffect the entry point made; null before Load
    const std::string& GetError() const;
    VstPluginInfo GetInfo() const;
    std::string GetEffectName();
    std::string GetOutputName(int inOutput);   // effGetOutputProperties label
    std::string GetInputName(int inInput);     // effGetInputProperties label

    // effSetSampleRate, effSetBlockSize, effMainsChanged(1); again later to
    // change them (suspends first). inMaxBlockSize is the largest block
    // Process will be given.
    bool Open(double inSampleRate, int inMaxBlockSize);
    bool IsOpen() const;
    double GetSampleRate() const;
    int GetMaxBlockSize() const;

    // One block: effProcessEvents (when there are events) and then
    // processReplacing. inInputs may be null (silent inputs); otherwise it
    // holds numInputs channels. inOutputs holds numOutputs channels of at
    // least inFrames samples. Event offsets must lie in [0, inFrames); they
    // are handed over sorted by offset (stable). A block of 0 frames is
    // accepted and not passed on.
    bool Process(int inFrames, const float* const* inInputs, float* const* inOutputs,
                 const VstHostMidiEvent* inEvents, int inNumEvents);

    // processReplacing (or processDoubleReplacing) with the channel lists as
    // they are given, null and repeated channels included, and no events:
    // for tests of the lists careless hosts hand over. Events go before it
    // through DispatchRaw (effProcessEvents).
    bool ProcessRaw(int inFrames, float** inInputs, float** inOutputs);
    bool ProcessDoubleRaw(int inFrames, double** inInputs, double** inOutputs);

    // effEditIdle: lets the plug-in run its pending messages on this thread.
    void Idle();

    // The plug-in's editor in a native window (an X window id on Linux):
    // effEditGetRect gives its size (0 x 0 when it tells none), effEditOpen
    // opens it there. False when the plug-in has no editor or refuses.
    bool GetEditorSize(int& outWidth, int& outHeight);
    bool OpenEditor(void* inWindow);
    void CloseEditor();
    // How the host answers audioMasterSizeWindow (the editor asking for a
    // new size): without a handler the request is refused, as a host with a
    // fixed window does; with one, its answer is passed on and canDo
    // "sizeWindow" says yes.
    void SetSizeWindowHandler(std::function<bool(int inWidth, int inHeight)> inHandler);

    // Any opcode, passed on as it is: for tests that hand the plug-in
    // input a careless host might send (event lists among them).
    intptr_t DispatchRaw(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void* inPtr, float inOpt = 0.0f);

    // Chunk of the whole plug-in state (bank) or of the current program.
    bool GetChunk(std::vector<uint8_t>& outData, bool inCurrentProgramOnly = false);
    bool SetChunk(const std::vector<uint8_t>& inData, bool inCurrentProgramOnly = false);

    float GetParameter(int inIndex);
    void SetParameter(int inIndex, float inValue);
    std::string GetParameterName(int inIndex);
    std::string GetParameterDisplay(int inIndex);

    // effMainsChanged(0), effClose, dlclose. Safe to call more than once.
    void Close();

    // Transport model read by audioMasterGetTime.
    void SetTransport(const VstHostTransport& inTransport);
    const VstHostTransport& GetTransport() const;

    const std::vector<VstReceivedMidiEvent>& GetReceivedMidi() const;
    void ClearReceivedMidi();
    const std::vector<VstAutomationRecord>& GetAutomation() const;
    void ClearAutomation();
    // audioMasterUpdateDisplay and audioMasterIOChanged calls so far: a host
    // may take either as a change of its session.
    int64_t GetUpdateDisplayCount() const;
    int64_t GetIOChangedCount() const;
    int64_t GetProcessCallCount() const;
    int64_t GetTimeRequestCount() const;

    // The host callback's work; public so the C callback can reach it.
    intptr_t HandleHostCallback(int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                                void* inPtr, float inOpt);

    struct Impl;

private:
    bool OpenEffect(void* inEntry);   // after Load found the entry point

    std::unique_ptr<Impl> mImpl;
};

}  // namespace CORVANE_ZELKO_NUVO

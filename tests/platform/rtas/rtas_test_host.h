#pragma once
// Our stand-in of the host: fresh folders, the VekRtas library loaded once
// with dlopen, its routines resolved, and one block of host buffers.

#include <gtest/gtest.h>
#include "platform/rtas/vek_rtas.h"
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

constexpr int kChannels = 34;
constexpr int kNumControls = 770;
constexpr int kFrames = 64;

// Fresh settings, library and temporary folders before the library loads.
class FreshFolders : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vek-rtas-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        mRoot = pattern;
        setenv ("VEK_SETTINGS_DIR", (mRoot / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (mRoot / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (mRoot / "temp").c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (mRoot, ignored);
    }

private:
    std::filesystem::path mRoot;
};

// The library, loaded once and never unloaded (it runs threads of its own).
struct RtasLibrary
{
    void* handle = nullptr;
    VekRtasWinPlugInOpenProc open = nullptr;
    VekRtasWinPlugInCloseProc close = nullptr;
    VekRtasNewPlugInProc newPlugIn = nullptr;
    VekRtasGetRoutineDescriptorProc routine = nullptr;

    VekRtasGetTypeCountProc getTypeCount = nullptr;
    VekRtasGetTypeProc getType = nullptr;
    VekRtasGetTypeInfoProc getTypeInfo = nullptr;
    VekRtasGetAuxOutputNameProc getAuxOutputName = nullptr;
    VekRtasCreateInstanceProc createInstance = nullptr;
    VekRtasDestroyInstanceProc destroyInstance = nullptr;
    VekRtasPrepareProc prepare = nullptr;
    VekRtasGetControlInfoProc getControlInfo = nullptr;
    VekRtasSetControlValueProc setControlValue = nullptr;
    VekRtasGetControlValueProc getControlValue = nullptr;
    VekRtasGetParameterValueProc getParameterValue = nullptr;
    VekRtasProcessProc process = nullptr;
    VekRtasGetChunkSizeProc getChunkSize = nullptr;
    VekRtasGetChunkProc getChunk = nullptr;
    VekRtasSetChunkProc setChunk = nullptr;

    template <typename Proc>
    void Resolve (Proc& outProc, int32_t inId)
    {
        outProc = reinterpret_cast<Proc> (routine (inId));
    }

    static RtasLibrary& Get()
    {
        static RtasLibrary library = Load();
        return library;
    }

    bool IsComplete() const
    {
        return open && close && newPlugIn && routine && getTypeCount && getType && getTypeInfo && getAuxOutputName
            && createInstance && destroyInstance && prepare && getControlInfo && setControlValue && getControlValue
            && getParameterValue && process && getChunkSize && getChunk && setChunk;
    }

private:
    static RtasLibrary Load()
    {
        RtasLibrary lib;
        lib.handle = dlopen (VEK_RTAS_PATH, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr)
            return lib;
        lib.open = reinterpret_cast<VekRtasWinPlugInOpenProc> (dlsym (lib.handle, "WinPlugInOpen"));
        lib.close = reinterpret_cast<VekRtasWinPlugInCloseProc> (dlsym (lib.handle, "WinPlugInClose"));
        lib.newPlugIn = reinterpret_cast<VekRtasNewPlugInProc> (dlsym (lib.handle, "NewPlugIn"));
        lib.routine = reinterpret_cast<VekRtasGetRoutineDescriptorProc> (dlsym (lib.handle, "_PI_GetRoutineDescriptor"));
        if (lib.routine == nullptr)
            return lib;
        lib.Resolve (lib.getTypeCount, kVekRtasRoutine_GetTypeCount);
        lib.Resolve (lib.getType, kVekRtasRoutine_GetType);
        lib.Resolve (lib.getTypeInfo, kVekRtasRoutine_GetTypeInfo);
        lib.Resolve (lib.getAuxOutputName, kVekRtasRoutine_GetAuxOutputName);
        lib.Resolve (lib.createInstance, kVekRtasRoutine_CreateInstance);
        lib.Resolve (lib.destroyInstance, kVekRtasRoutine_DestroyInstance);
        lib.Resolve (lib.prepare, kVekRtasRoutine_Prepare);
        lib.Resolve (lib.getControlInfo, kVekRtasRoutine_GetControlInfo);
        lib.Resolve (lib.setControlValue, kVekRtasRoutine_SetControlValue);
        lib.Resolve (lib.getControlValue, kVekRtasRoutine_GetControlValue);
        lib.Resolve (lib.getParameterValue, kVekRtasRoutine_GetParameterValue);
        lib.Resolve (lib.process, kVekRtasRoutine_Process);
        lib.Resolve (lib.getChunkSize, kVekRtasRoutine_GetChunkSize);
        lib.Resolve (lib.getChunk, kVekRtasRoutine_GetChunk);
        lib.Resolve (lib.setChunk, kVekRtasRoutine_SetChunk);
        return lib;
    }
};

// One block's worth of host buffers: 2 inputs, 34 outputs, MIDI both ways.
struct HostBlock
{
    explicit HostBlock (int inFrames = kFrames)
        : input (2, std::vector<float> (static_cast<size_t> (inFrames), 0.0f)),
          output (kChannels, std::vector<float> (static_cast<size_t> (inFrames), 0.0f)),
          midiOut (64)
    {
        for (auto& c : input)
            inputPointers.push_back (c.data());
        for (auto& c : output)
            outputPointers.push_back (c.data());
        data.inputs = inputPointers.data();
        data.numInputs = 2;
        data.outputs = outputPointers.data();
        data.numOutputs = kChannels;
        data.frames = inFrames;
        data.midiOut = midiOut.data();
        data.midiOutCapacity = static_cast<int32_t> (midiOut.size());
    }

    void FillOutputs (float inValue)
    {
        for (auto& c : output)
            std::fill (c.begin(), c.end(), inValue);
    }

    void SetMidiIn (const std::vector<VekRtasMidiEvent>& inEvents)
    {
        midiIn = inEvents;
        data.midiIn = midiIn.data();
        data.numMidiIn = static_cast<int32_t> (midiIn.size());
    }

    std::vector<std::vector<float>> input;
    std::vector<std::vector<float>> output;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<VekRtasMidiEvent> midiIn;
    std::vector<VekRtasMidiEvent> midiOut;
    VekRtasProcessData data {};
};

inline VekRtasMidiEvent ShortEvent (int32_t inOffset, uint8_t inStatus, uint8_t inData1, uint8_t inData2)
{
    VekRtasMidiEvent event {};
    event.sampleOffset = inOffset;
    event.size = 3;
    event.data[0] = inStatus;
    event.data[1] = inData1;
    event.data[2] = inData2;
    return event;
}

} // namespace CORVANE_ZELKO_NUVO::test

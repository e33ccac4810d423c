// The four exported entry points of VekRtas and the routines the host reaches
// through _PI_GetRoutineDescriptor. The handles the host holds are our own
// objects behind opaque C types.

#include "platform/rtas/rtas_effect.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

namespace CORVANE_ZELKO_NUVO {
namespace {

struct LibraryState
{
    int openCount = 0;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<CEffectGroupMIDI> group;
};

LibraryState& GetLibraryState()
{
    static LibraryState state;
    return state;
}

CEffectGroupMIDI* ToGroup (VekRtasGroup* inGroup) { return reinterpret_cast<CEffectGroupMIDI*> (inGroup); }
CEffectTypeRTAS* ToType (VekRtasType* inType) { return reinterpret_cast<CEffectTypeRTAS*> (inType); }
CEffectProcessMIDI* ToProcess (VekRtasInstance* inInstance) { return reinterpret_cast<CEffectProcessMIDI*> (inInstance); }

//==============================================================================
int32_t GetInterfaceVersion() { return VEK_RTAS_INTERFACE_VERSION; }

int32_t GetTypeCount (VekRtasGroup* inGroup)
{
    return inGroup != nullptr ? ToGroup (inGroup)->GetTypeCount() : 0;
}

VekRtasType* GetType (VekRtasGroup* inGroup, int32_t inIndex)
{
    return inGroup != nullptr ? reinterpret_cast<VekRtasType*> (ToGroup (inGroup)->GetType (inIndex)) : nullptr;
}

int32_t GetTypeInfo (VekRtasType* inType, VekRtasTypeInfo* outInfo)
{
    if (inType == nullptr || outInfo == nullptr)
        return 0;
    ToType (inType)->FillInfo (*outInfo);
    return 1;
}

int32_t GetAuxOutputName (VekRtasType* inType, int32_t inAuxIndex, char* outName, int32_t inCapacity)
{
    if (inType == nullptr || outName == nullptr || inCapacity < 1 || inAuxIndex < 0 || inAuxIndex >= kRtasNumAuxOutputs)
        return 0;
    std::snprintf (outName, static_cast<size_t> (inCapacity), "%s", ToType (inType)->GetAuxOutputName (inAuxIndex).c_str());
    return 1;
}

VekRtasInstance* CreateInstance (VekRtasType* inType)
{
    auto& state = GetLibraryState();
    if (inType == nullptr || state.group == nullptr)
        return nullptr;
    return reinterpret_cast<VekRtasInstance*> (state.group->CreateInstance (*ToType (inType)));
}

void DestroyInstance (VekRtasInstance* inInstance)
{
    auto& state = GetLibraryState();
    if (inInstance != nullptr && state.group != nullptr)
        state.group->DestroyInstance (ToProcess (inInstance));
}

int32_t Prepare (VekRtasInstance* inInstance, double inSampleRate, int32_t inMaxFrames)
{
    return inInstance != nullptr && ToProcess (inInstance)->Prepare (inSampleRate, inMaxFrames) ? 1 : 0;
}

int32_t GetControlInfo (VekRtasInstance* inInstance, int32_t inControlIndex, VekRtasControlInfo* outInfo)
{
    return inInstance != nullptr && outInfo != nullptr && ToProcess (inInstance)->GetControlInfo (inControlIndex, *outInfo) ? 1 : 0;
}

int32_t SetControlValue (VekRtasInstance* inInstance, int32_t inControlIndex, float inValue)
{
    return inInstance != nullptr && ToProcess (inInstance)->SetControlValue (inControlIndex, inValue) ? 1 : 0;
}

int32_t GetControlValue (VekRtasInstance* inInstance, int32_t inControlIndex, float* outValue)
{
    return inInstance != nullptr && outValue != nullptr && ToProcess (inInstance)->GetControlValue (inControlIndex, *outValue) ? 1 : 0;
}

int32_t GetParameterValue (VekRtasInstance* inInstance, int32_t inParameterId, float* outValue)
{
    return inInstance != nullptr && outValue != nullptr && ToProcess (inInstance)->GetParameterValue (inParameterId, *outValue) ? 1 : 0;
}

int32_t Process (VekRtasInstance* inInstance, VekRtasProcessData* ioData)
{
    return inInstance != nullptr && ioData != nullptr && ToProcess (inInstance)->Process (*ioData) ? 1 : 0;
}

int32_t GetChunkSize (VekRtasInstance* inInstance)
{
    return inInstance != nullptr ? ToProcess (inInstance)->GetChunkSize() : 0;
}

int32_t GetChunk (VekRtasInstance* inInstance, void* outData, int32_t inCapacity)
{
    return inInstance != nullptr ? ToProcess (inInstance)->GetChunk (outData, inCapacity) : 0;
}

int32_t SetChunk (VekRtasInstance* inInstance, const void* inData, int32_t inSize)
{
    return inInstance != nullptr && ToProcess (inInstance)->SetChunk (inData, inSize) ? 1 : 0;
}

// The host casts each routine back to its type in vek_rtas.h; keep them equal.
template <typename Proc, typename Function>
VekRtasRoutine AsRoutine (Function* inFunction)
{
    static_assert (std::is_same_v<Proc, Function*>, "routine does not match its type in vek_rtas.h");
    return reinterpret_cast<VekRtasRoutine> (inFunction);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

#define VEK_RTAS_EXPORT extern "C" __attribute__ ((visibility ("default")))

VEK_RTAS_EXPORT int32_t WinPlugInOpen (void* /*inModule*/)
{
    using namespace CORVANE_ZELKO_NUVO;
    auto& state = GetLibraryState();
    if (state.openCount++ == 0)
        state.initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    return 1;
}

VEK_RTAS_EXPORT int32_t WinPlugInClose (void* /*inModule*/)
{
    using namespace CORVANE_ZELKO_NUVO;
    auto& state = GetLibraryState();
    if (state.openCount == 0)
        return 0;
    if (state.openCount == 1)
    {
        if (state.group != nullptr && state.group->GetInstanceCount() > 0)
        {
            std::printf ("WinPlugInClose: refused, %d instances still live\n", state.group->GetInstanceCount());
            return 0;
        }
        state.group.reset();
        state.initialiser.reset();
    }
    --state.openCount;
    return 1;
}

VEK_RTAS_EXPORT VekRtasGroup* NewPlugIn (void)
{
    using namespace CORVANE_ZELKO_NUVO;
    auto& state = GetLibraryState();
    if (state.openCount == 0)
        return nullptr;
    if (state.group == nullptr)
        state.group = std::make_unique<CEffectGroupMIDI>();
    return reinterpret_cast<VekRtasGroup*> (state.group.get());
}

VEK_RTAS_EXPORT VekRtasRoutine _PI_GetRoutineDescriptor (int32_t inRoutineId)
{
    using namespace CORVANE_ZELKO_NUVO;
    switch (inRoutineId)
    {
        case kVekRtasRoutine_GetInterfaceVersion: return AsRoutine<VekRtasGetInterfaceVersionProc> (&GetInterfaceVersion);
        case kVekRtasRoutine_GetTypeCount:        return AsRoutine<VekRtasGetTypeCountProc> (&GetTypeCount);
        case kVekRtasRoutine_GetType:             return AsRoutine<VekRtasGetTypeProc> (&GetType);
        case kVekRtasRoutine_GetTypeInfo:         return AsRoutine<VekRtasGetTypeInfoProc> (&GetTypeInfo);
        case kVekRtasRoutine_GetAuxOutputName:    return AsRoutine<VekRtasGetAuxOutputNameProc> (&GetAuxOutputName);
        case kVekRtasRoutine_CreateInstance:      return AsRoutine<VekRtasCreateInstanceProc> (&CreateInstance);
        case kVekRtasRoutine_DestroyInstance:     return AsRoutine<VekRtasDestroyInstanceProc> (&DestroyInstance);
        case kVekRtasRoutine_Prepare:             return AsRoutine<VekRtasPrepareProc> (&Prepare);
        case kVekRtasRoutine_GetControlInfo:      return AsRoutine<VekRtasGetControlInfoProc> (&GetControlInfo);
        case kVekRtasRoutine_SetControlValue:     return AsRoutine<VekRtasSetControlValueProc> (&SetControlValue);
        case kVekRtasRoutine_GetControlValue:     return AsRoutine<VekRtasGetControlValueProc> (&GetControlValue);
        case kVekRtasRoutine_GetParameterValue:   return AsRoutine<VekRtasGetParameterValueProc> (&GetParameterValue);
        case kVekRtasRoutine_Process:             return AsRoutine<VekRtasProcessProc> (&Process);
        case kVekRtasRoutine_GetChunkSize:        return AsRoutine<VekRtasGetChunkSizeProc> (&GetChunkSize);
        case kVekRtasRoutine_GetChunk:            return AsRoutine<VekRtasGetChunkProc> (&GetChunk);
        case kVekRtasRoutine_SetChunk:            return AsRoutine<VekRtasSetChunkProc> (&SetChunk);
        default:                                  return nullptr;
    }
}

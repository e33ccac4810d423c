#include "kernel/vek_software_kernel.h"

#include "engine/program/block_map.h"
#include "engine/program/module_type_registry.h"
#include "kernel/kernel_globals.h"
#include "kernel/module_dispatch.h"
#include "kernel/module_instance.h"
#include "kernel/parameter_mirror.h"

#include <cstring>
#include <new>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kCommandKind = 83;

struct GlobalRecordPlace
{
    int mBlock;
    int mOffset;
};

// Byte offsets of the global records in the area; each record has its
// module type's record size.
constexpr GlobalRecordPlace kGlobalRecordPlaces[] = {
    { 1169, 0 },    { 1171, 40 },   { 1161, 152 },  { 1162, 504 },  { 1163, 856 },
    { 1164, 1208 }, { 1165, 1368 }, { 1166, 1528 }, { 1167, 1688 }, { 1172, 1848 },
    { 1168, 1896 }, { 1174, 1944 }, { 1173, 1992 }, { 1153, 2024 }, { 1154, 2144 },
    { 1155, 2264 }, { 1156, 2384 }, { 1157, 2504 }, { 1158, 2624 }, { 1159, 2744 },
    { 1160, 2864 },
};

constexpr int kFirstGlobalEffectBlock = 1164;

int FindGlobalRecordOffset (int inBlock)
{
    for (const GlobalRecordPlace& place : kGlobalRecordPlaces)
        if (place.mBlock == inBlock)
            return place.mOffset;
    return -1;
}

} // namespace

VekSoftwareKernel::VekSoftwareKernel()
    : PluginSoftwareKernel (new (std::nothrow) KernelGlobals())
{
    if (ModuleInstancePools* const pools = GetModuleArea())
        for (ModuleInstance*& effect : mGlobalEffects)
            effect = AllocateModuleInstance (pools, kModuleTypeId_EFFECT);
}

VekSoftwareKernel::~VekSoftwareKernel()
{
    if (ModuleInstancePools* const pools = GetModuleArea())
        for (ModuleInstance* effect : mGlobalEffects)
            if (effect != nullptr)
            {
                ResetModuleByType (effect);
                ReleaseModuleBlock (pools, effect);
            }
}

void VekSoftwareKernel::Init()
{
    PluginSoftwareKernel::Init();
    ResetGlobalRecords();
    mBlocksPer20ms = static_cast<uint32_t> (20.0 * GetSampleRate() / kKernelFrames / 1000.0);
}

void VekSoftwareKernel::Reset()
{
    ResetGlobalRecords();
    mTransportPlaying = false;
    mTransportPpq = 0.0;
}

void VekSoftwareKernel::ResetGlobalRecords()
{
    std::memset (mGlobalRecords, 0, sizeof (mGlobalRecords));
    for (const GlobalRecordPlace& place : kGlobalRecordPlaces)
        InitModuleInstance (mGlobalRecords + place.mOffset, 0, place.mBlock, GetGlobals());
}

float VekSoftwareKernel::ReadParameter (int inId) const
{
    return mParameters != nullptr ? mParameters->Get (inId) : 0.0f;
}

bool VekSoftwareKernel::SetSampleRate (double inRate)
{
    if (! PluginSoftwareKernel::SetSampleRate (inRate))
        return false;
    mBlocksPer20ms = static_cast<uint32_t> (20.0 * GetSampleRate() / kKernelFrames / 1000.0);
    return true;
}

bool VekSoftwareKernel::SetSampleRate (double inRate, int /*inHostBlockSize*/)
{
    const double before = GetSampleRate();
    return SetSampleRate (inRate) && GetSampleRate() != before;
}

ModuleInstance* VekSoftwareKernel::GetGlobalModuleInstance (int inBlock)
{
    const int slot = inBlock - kFirstGlobalEffectBlock;
    return slot >= 0 && slot < kGlobalEffectSlotCount ? mGlobalEffects[slot] : nullptr;
}

ModuleRecordSpan VekSoftwareKernel::GetGlobalModuleRecord (int inBlock)
{
    const int offset = FindGlobalRecordOffset (inBlock);
    if (offset < 0)
        return {};
    return { mGlobalRecords + offset, GetModuleRecordSize (GetModuleBlockType (inBlock)) };
}

int VekSoftwareKernel::HandleCommand (uint32_t inHeader, const uint32_t* /*inPayload*/, int /*inPayloadWords*/)
{
    // Kernel commands are taken; what they do comes with the command handler.
    return (inHeader & 0x7Fu) == kCommandKind ? 0 : -1;
}

void VekSoftwareKernel::StartTransport (double inPpq)
{
    mTransportPlaying = true;
    mTransportPpq = inPpq;
}

void VekSoftwareKernel::StopTransport (bool inStop)
{
    mTransportPlaying = false;
    if (inStop)
        mTransportPpq = 0.0;
}

void VekSoftwareKernel::Locate (double inPpq, int)
{
    mTransportPpq = inPpq;
}

void VekSoftwareKernel::SetParameter (int, float, bool)
{
}

} // namespace CORVANE_ZELKO_NUVO

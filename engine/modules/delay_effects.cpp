/*
 * Connects six delay-line effects to the kernel's dispatch. Registration stores function pointers
 * per module type. The graph-rate entry turns connection arrays into one stereo block and hands it
 * to the block process of the instance's type, so the audio work happens in one place for both
 * routes. The two memory queries pick the matching per-type function from the instance's type id
 * and answer false for a type they do not list.
 */
#include "engine/modules/delay_effects.h"

#include "engine/modules/delay_effects_common.h"
#include "engine/program/connection.h"

namespace CORVANE_ZELKO_NUVO
{

using namespace delayfx;

int32_t DelayEffect_Process(ModuleInstance* ioInstance, const Connection* inConnections,
                            PinBuffer* const* inSources, const int32_t* inPinCounts)
{
    if (ioInstance == nullptr)
        return -1;
    const int32_t type = GetModuleInstanceType(ioInstance);
    float* outLeft;
    float* outRight;
    // A missing array still has to leave defined output, so the pins are silenced when the
    // instance can supply them.
    if (inPinCounts == nullptr || inConnections == nullptr || inSources == nullptr)
    {
        if (GetEffectOutputs(ioInstance, &outLeft, &outRight))
            WriteSilence(outLeft, outRight);
        return 0;
    }
    int32_t counts[2];
    BoundPinCounts(inPinCounts, 2, counts);
    // The chorus scales its inputs by the connection amounts; the others take
    // them as they are.
    const bool amounts = type == kModuleTypeId_CHORUS;
    // Both channels start on the shared silent buffer, so a pin skipped in the loop below reads
    // silence, not a null pointer.
    StereoBlock input{kSilentPinBuffer.mValues, kSilentPinBuffer.mValues};
    float gains[2] = {1.0f, 1.0f};
    // The connections of both pins lie in one flat array, pin 1 directly after pin 0. With counts
    // {2, 1} pin 0 reads entry 0 and pin 1 reads entry 2; entry 1 is not read.
    const int32_t firsts[2] = {0, counts[0]};
    const float** channels[2] = {&input.mLeft, &input.mRight};
    for (int pin = 0; pin < 2; ++pin)
    {
        if (counts[pin] <= 0 || inSources[firsts[pin]] == nullptr)
            continue;
        *channels[pin] = inSources[firsts[pin]]->mValues;
        if (amounts)
            gains[pin] = static_cast<float>(inConnections[firsts[pin]].GetAmount()) * kRawToFraction;
    }
    ProcessBlockByType(ioInstance, &input, gains, 0);
    // The result counts every connection of the two pins, including those beyond the first that
    // were not read.
    return counts[0] + counts[1];
}

bool DelayEffect_HasMemory(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return false;
    switch (GetModuleInstanceType(inInstance))
    {
    case kModuleTypeId_CHORUS:
        return Chorus_HasMemory(inInstance);
    case kModuleTypeId_DELAY:
        return Delay_HasMemory(inInstance);
    case kModuleTypeId_REVERB:
        return Reverb_HasMemory(inInstance);
    case kModuleTypeId_REVERB2:
        return Reverb2_HasMemory(inInstance);
    case kModuleTypeId_PLATE_REVERB:
        return PlateReverb_HasMemory(inInstance);
    case kModuleTypeId_HALDEN_MODULAR_CHORUS:
        return HaldenModularChorus_HasMemory(inInstance);
    default:
        return false;
    }
}

bool DelayEffect_IsClearing(ModuleInstance* inInstance)
{
    if (inInstance == nullptr)
        return false;
    switch (GetModuleInstanceType(inInstance))
    {
    case kModuleTypeId_REVERB:
        return Reverb_IsClearing(inInstance);
    case kModuleTypeId_REVERB2:
        return Reverb2_IsClearing(inInstance);
    case kModuleTypeId_PLATE_REVERB:
        return PlateReverb_IsClearing(inInstance);
    case kModuleTypeId_HALDEN_MODULAR_CHORUS:
        return HaldenModularChorus_IsClearing(inInstance);
    // Chorus and delay have no case above, so they end here and never report clearing.
    default:
        return false;
    }
}

bool RegisterDelayEffectKernels()
{
    // Built before any audio thread can bind a modular chorus.
    HaldenModularChorus_BuildModTable();
    bool ok = true;
    ModuleOperations chorus;
    chorus.mReset = &Chorus_Reset;
    chorus.mBind = &Chorus_Bind;
    chorus.mProcess = &DelayEffect_Process;
    chorus.mProcessBlock = &Chorus_ProcessBlock;
    // The call stands left of && so that it runs even after an earlier failure; swapped, one
    // failure would skip all later effects.
    ok = RegisterModuleOperations(kModuleTypeId_CHORUS, chorus) && ok;
    ModuleOperations delay;
    delay.mReset = &Delay_Reset;
    delay.mBind = &Delay_Bind;
    delay.mProcess = &DelayEffect_Process;
    delay.mProcessBlock = &Delay_ProcessBlock;
    ok = RegisterModuleOperations(kModuleTypeId_DELAY, delay) && ok;
    ModuleOperations reverb;
    reverb.mReset = &Reverb_Reset;
    reverb.mBind = &Reverb_Bind;
    reverb.mProcess = &DelayEffect_Process;
    reverb.mProcessBlock = &Reverb_ProcessBlock;
    ok = RegisterModuleOperations(kModuleTypeId_REVERB, reverb) && ok;
    ModuleOperations reverb2;
    reverb2.mReset = &Reverb2_Reset;
    reverb2.mBind = &Reverb2_Bind;
    // No mProcess is set here: this effect registers only its block form.
    reverb2.mProcessBlock = &Reverb2_ProcessBlock;
    ok = RegisterModuleOperations(kModuleTypeId_REVERB2, reverb2) && ok;
    ModuleOperations plate;
    // Neither mReset nor mProcess is assigned for the plate, so both keep the defaults of
    // ModuleOperations.
    plate.mBind = &PlateReverb_Bind;
    plate.mProcessBlock = &PlateReverb_ProcessBlock;
    ok = RegisterModuleOperations(kModuleTypeId_PLATE_REVERB, plate) && ok;
    ModuleOperations modular;
    modular.mReset = &HaldenModularChorus_Reset;
    modular.mBind = &HaldenModularChorus_Bind;
    modular.mProcess = &DelayEffect_Process;
    modular.mProcessBlock = &HaldenModularChorus_ProcessBlock;
    ok = RegisterModuleOperations(kModuleTypeId_HALDEN_MODULAR_CHORUS, modular) && ok;
    return ok;
}

} // namespace CORVANE_ZELKO_NUVO

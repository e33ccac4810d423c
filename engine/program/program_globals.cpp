// The kernel globals' look-ups that go through the programs they hold: the
// globals sit on the floor below the program model and know a program only
// by its pointer, so the program model hands them these (InstallProgramLookups).
#include "core/kernel_globals.h"

#include "core/block_map.h"
#include "engine/program/program_base.h"
#include "engine/program/voice.h"

namespace CORVANE_ZELKO_NUVO
{

namespace
{

uint32_t VoiceStateWordThroughPrograms(const KernelGlobals& inGlobals, int inVoice)
{
    // The voices are the kernel's, reached through any program that has them.
    if (inVoice < 0 || inVoice >= kKernelVoiceCount)
        return 0;
    for (const Program* program : inGlobals.mPrograms)
        if (program != nullptr)
            if (const Voice* voice = program->GetVoice(inVoice))
                return voice->mStateWord;
    return 0;
}

bool ProgramPointersThroughPrograms(const KernelGlobals& inGlobals, int inProgram, void** outPointers)
{
    // The modules find their program's records (its header above all)
    // through the first pointer: the program's record table by block.
    if (inProgram < 0 || inProgram >= kKernelProgramCount || inGlobals.mPrograms[inProgram] == nullptr || outPointers == nullptr)
        return false;
    for (int i = 0; i < kProgramCachedPointerCount; ++i)
        outPointers[i] = nullptr;
    uint8_t** const table = inGlobals.mPrograms[inProgram]->GetRecordTable();
    outPointers[kProgramPointer_RECORDS] = table;
    // The sample instrument's records lie one after the other in block order.
    outPointers[kProgramPointer_ZONE_GROUPS] = table[kFirstSampleZoneGroupBlock];
    outPointers[kProgramPointer_ZONES] = table[kFirstSampleZoneBlock];
    outPointers[kProgramPointer_SAMPLES] = table[kFirstSampleBlock];
    return true;
}

const ProgramLookups kProgramLookups{&VoiceStateWordThroughPrograms, &ProgramPointersThroughPrograms};

} // namespace

void InstallProgramGlobalsLookups()
{
    InstallProgramLookups(&kProgramLookups);
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Keeps sixteen programs, one per instrument, and moves them to and from images. Instruments run
 * from 1 to 16 and slot k holds instrument k + 1, so lookups subtract one after a range check.
 * Each slot also has a default flag, which decides whether a save writes an empty block or a full
 * image. Loading and editing keep that flag in step with the program.
 */
#include "store/program_section.h"

#include "core/block_map.h"

#include <atomic>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {
std::atomic<bool> gPlainSlots { false };
} // namespace

void VekProgramSection::SetPlainSlotsForTests (bool inPlain)
{
    gPlainSlots.store (inPlain);
}

VekProgramSection::VekProgramSection (bool inBuildDefaults)
{
    // Either condition gives fully constructed presets, but only inBuildDefaults goes on to load
    // kind 0; the test switch alone leaves the constructor's sample-player program in place.
    const bool plain = inBuildDefaults || gPlainSlots.load();
    for (int slot = 0; slot < 16; ++slot)
    {
        auto& program = mPrograms[static_cast<size_t> (slot)];
        // Without defaults the owner loads every slot first: a default image
        // read here would only be reset over.
        program = plain ? std::make_unique<VekProgramPreset>()
                                  : std::make_unique<VekProgramPreset> (VekProgramPreset::LoadedLater {});
        // The number goes in before the default is loaded, because a default image is built for
        // the program's number.
        program->SetProgramNumber (slot + 1);
        if (inBuildDefaults)
            program->LoadDefaultProgram (0);
        mRaw[static_cast<size_t> (slot)] = program.get();
        // True even for a slot that holds no program yet, so a save at this point writes an empty
        // block.
        mDefault[static_cast<size_t> (slot)] = true;
    }
}

// The flag is cleared as soon as the pointer is handed out, whether or not the caller changes
// anything. A change made through GetProgram leaves it set, and WriteProgramImage would then write
// an empty block in place of the change.
VekProgramPreset* VekProgramSection::EditProgram (int inInstrument)
{
    VekProgramPreset* const program = GetProgram (inInstrument);
    if (program != nullptr)
        mDefault[static_cast<size_t> (inInstrument - 1)] = false;
    return program;
}

bool VekProgramSection::IsDefaultProgram (int inInstrument) const
{
    return inInstrument >= 1 && inInstrument <= 16 && mDefault[static_cast<size_t> (inInstrument - 1)];
}

VekProgramPreset* VekProgramSection::GetProgram (int inInstrument)
{
    return inInstrument >= 1 && inInstrument <= 16 ? mRaw[static_cast<size_t> (inInstrument - 1)] : nullptr;
}

bool VekProgramSection::WriteProgramImage (int inInstrument, juce::MemoryBlock& outImage)
{
    VekProgramPreset* const program = GetProgram (inInstrument);
    if (program == nullptr)
        return false;
    if (IsDefaultProgram (inInstrument))
    {
        outImage.reset();
        return true;
    }
    // The buffer has the full capacity because WriteProgramImageTo returns 0 for a smaller one.
    std::vector<uint8_t> image (GetProgramImageCapacity());
    const std::size_t length = program->WriteProgramImageTo (image.data(), image.size());
    if (length == 0)
        return false;
    outImage.replaceAll (image.data(), length);
    return true;
}

bool VekProgramSection::CheckProgramImage (int inInstrument, const void* inImage, std::size_t inLength)
{
    return GetProgram (inInstrument) != nullptr && inImage != nullptr
           && CORVANE_ZELKO_NUVO::CheckProgramImage (static_cast<const uint8_t*> (inImage), inLength);
}

void VekProgramSection::LoadProgramImage (int inInstrument, const void* inImage, std::size_t inLength)
{
    if (VekProgramPreset* const program = GetProgram (inInstrument))
    {
        const bool read = program->ReadProgramImage (static_cast<const uint8_t*> (inImage), inLength);
        // A refused image leaves the earlier program in place, so kind 0 is loaded over it and the
        // slot counts as default again.
        if (! read)
            program->LoadDefaultProgram (0);
        mDefault[static_cast<size_t> (inInstrument - 1)] = ! read;
    }
}

void VekProgramSection::LoadDefaultProgram (int inInstrument, int inKind)
{
    if (VekProgramPreset* const program = GetProgram (inInstrument))
    {
        program->LoadDefaultProgram (inKind);
        // Only kind 0 is the slot's own default; another kind is a program of its own.
        mDefault[static_cast<size_t> (inInstrument - 1)] = inKind == 0;
    }
}

int VekProgramSection::GetProgramImageVersion (int inInstrument) const
{
    return inInstrument >= 1 && inInstrument <= 16 ? mRaw[static_cast<size_t> (inInstrument - 1)]->GetImageVersion()
                                                   : kProgramImageVersion;
}

int VekProgramSection::GetAssignPitchKind (int inInstrument, int inSlot) const
{
    if (inInstrument < 1 || inInstrument > 16 || inSlot < 0 || inSlot >= kAssignSlotCount)
        return 0;
    return mRaw[static_cast<size_t> (inInstrument - 1)]->GetAssignPitchKind (inSlot);
}

int VekProgramSection::GetInsertEffectKind (int inInstrument, int inInsert) const
{
    if (inInstrument < 1 || inInstrument > 16 || inInsert < 0 || inInsert > 1)
        return -1;
    // The kind sits in the high byte of the Effect record's word 11.
    int16_t word = 0;
    if (! mRaw[static_cast<size_t> (inInstrument - 1)]->GetStoredWord (kFirstInsertSlotBlock + inInsert, 11, &word))
        return -1;
    // Word 0x0301 gives kind 3; the low byte plays no part.
    return (static_cast<uint16_t> (word) >> 8) & 0xFF;
}

} // namespace CORVANE_ZELKO_NUVO

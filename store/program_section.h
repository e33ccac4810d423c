#pragma once
// The 16 programs of a project (instrument 1-16) as the project chunk reads
// and writes them: the chunk manager checks every image through this section
// before it reads any, so a damaged chunk leaves all 16 as they were.
//
// Thread contract: the message thread and the loading/saving threads, under
// the project lock (the chunk manager holds it around its calls); never the
// audio thread, which plays the kernel's own copies.

#include "store/program_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <array>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekProgramSection : public ProgramImageSection
{
public:
    // Every slot holds the empty default program (kind 0). A caller that
    // gives every slot a default of its own straight away (the processor's
    // start-up kit loads kind 0 into each before anything reads them) passes
    // false: the slots then hold no program until it does.
    explicit VekProgramSection (bool inBuildDefaults = true);
    // From here on a section without defaults makes its slots as one with
    // them does, before they are loaded (the plain form tests hold it to).
    static void SetPlainSlotsForTests (bool inPlain);

    bool WriteProgramImage (int inInstrument, juce::MemoryBlock& outImage) override;
    bool CheckProgramImage (int inInstrument, const void* inImage, std::size_t inLength) override;
    void LoadProgramImage (int inInstrument, const void* inImage, std::size_t inLength) override;
    void LoadDefaultProgram (int inInstrument, int inKind) override;
    int GetProgramImageVersion (int inInstrument) const override;
    int GetAssignPitchKind (int inInstrument, int inSlot) const override;
    int GetInsertEffectKind (int inInstrument, int inInsert) const override;
    VekProgramPreset* EditProgramPreset (int inInstrument) override { return EditProgram (inInstrument); }
    const VekProgramPreset* GetProgramPreset (int inInstrument) const override
    {
        return inInstrument >= 1 && inInstrument <= 16 ? mRaw[static_cast<size_t> (inInstrument - 1)] : nullptr;
    }

    // Instrument 1-16; null otherwise.
    VekProgramPreset* GetProgram (int inInstrument);
    // The same for a change: the slot then holds its own program, which the
    // chunk carries as an image.
    VekProgramPreset* EditProgram (int inInstrument);
    // Whether the slot holds its default program (stored as an empty block;
    // the instance decides what a default slot plays).
    bool IsDefaultProgram (int inInstrument) const;
    // Slot k is instrument k + 1 (the form the engine image loader takes).
    VekProgramPreset* const* GetPrograms() const { return mRaw.data(); }

private:
    std::array<std::unique_ptr<VekProgramPreset>, 16> mPrograms;
    std::array<VekProgramPreset*, 16> mRaw {};
    std::array<bool, 16> mDefault {};
};

} // namespace CORVANE_ZELKO_NUVO

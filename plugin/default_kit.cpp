#include "plugin/default_kit.h"

#include "core/module_type_registry.h"
#include "kernel/voice_program_builder.h"
#include "engine/program/block_header.h"
#include "engine/program/program_base.h"
#include "core/block_map.h"
#include "engine/program/record_upgrade.h"
#include "kernel/vek_software_kernel.h"
#include "plugin/vek_audio_processor.h"
#include "store/program_image.h"
#include "store/engine_image_loader.h"
#include "store/program_section.h"
#include "kernel/parameter_ids.h"

#include <cstring>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kHeaderUnisonDetuneWord = 17;
constexpr float kStripUnity = 90.0f / 114.0f; // 0 dB on the strip's level law

WiredProgram DefaultVoice()
{
    const WiredModule kb { kModuleTypeId_KEYBOARD, 0 }, osc { kModuleTypeId_OSCILLATOR, 0 },
        env { kModuleTypeId_ENVELOPE, 0 }, vca { kModuleTypeId_VCA, 0 };
    return { { kb, osc, env, vca }, { { kb, 0, env, 0 }, { env, 0, vca, 1 }, { osc, 0, vca, 0 } } };
}

int VoiceBlock (const WiredModule& inModule)
{
    return GetModuleBlockId (kModuleLevel_VOICE, inModule.mType, inModule.mInstance);
}

} // namespace

bool MakeDefaultKitVoiceProgram (VekProgramPreset& ioProgram)
{
    if (! ioProgram.LoadDefaultProgram (0))
        return false;
    auto refuse = [&ioProgram] {
        ioProgram.LoadDefaultProgram (0);
        return false;
    };
    // The voice plays each module as its type's default record has it (the
    // empty instrument's amplifier, and a module added in the editor, differ).
    auto toDefault = [&ioProgram] (int inBlock, int inType, int inInstance, int inLevel) {
        const int place = ioProgram.GetStoredPlaceBytes (inBlock);
        std::vector<uint8_t> record (static_cast<size_t> (place), 0);
        if (place <= 8 || ! MakeDefaultModuleRecord (record.data(), GetModuleTypeName (inType), inInstance, inLevel, record.size()))
            return false;
        for (int word = 4; word < place / 2; ++word)
        {
            int16_t value = 0;
            std::memcpy (&value, record.data() + 2 * word, 2);
            ioProgram.SetStoredWord (inBlock, word, value);
        }
        return true;
    };
    const WiredProgram voice = DefaultVoice();
    int x = 0;
    for (const WiredModule& module : voice.mModules)
    {
        const int block = VoiceBlock (module);
        const uint8_t* const stored = ioProgram.GetStoredBlock (block);
        const bool present = stored != nullptr && BlockHeader::GetWord3 (stored) != -1;
        if (! present && ioProgram.AddModuleNode (block, 0, x, 0) != 0)
            return refuse();
        x += 80;
        if (! toDefault (block, module.mType, module.mInstance, kModuleLevel_VOICE))
            return refuse();
    }
    // The empty instrument's second amplifier is not the voice's.
    const int secondVca = GetModuleBlockId (kModuleLevel_VOICE, kModuleTypeId_VCA, 1);
    const uint8_t* const second = ioProgram.GetStoredBlock (secondVca);
    if (second != nullptr && BlockHeader::GetWord3 (second) != -1 && ioProgram.RemoveModuleNode (secondVca) != 0)
        return refuse();
    for (const WiredConnection& c : voice.mConnections)
        if (ioProgram.AddConnection (VoiceBlock (c.mFrom), c.mFromPin, VoiceBlock (c.mTo), c.mToPin, c.mAmount, 0, 0) < 0)
            return refuse();
    // The voice is gated (it sounds while its note is held), not one-shot as
    // a program read from an image plays: its header says the mode is its
    // own, so a saved and restored voice keeps it too. It plays in tune: the
    // header's unison detune would pull its one oscillator 6 cents flat.
    if (! ioProgram.SetStoredWord (kProgramHeaderBlock, kProgramHeaderVoiceModeWord,
                                   kProgramHeaderOwnVoiceMode | kVoiceMode_POLY)
        || ! ioProgram.SetStoredWord (kProgramHeaderBlock, kHeaderUnisonDetuneWord, 0))
        return refuse();
    return true;
}

bool LoadDefaultKitVoice (VekSoftwareKernel& ioKernel, int inTrack, VekProgramPreset& ioProgram,
                          const std::function<void (int)>& inRender)
{
    // The engine takes the voice as it takes any stored program, so it plays
    // as the same program read back from a saved project does (its header's
    // voice mode among the rest).
    return MakeDefaultKitVoiceProgram (ioProgram) && LoadProgramIntoKernel (ioKernel, inTrack + 1, ioProgram, inRender);
}

bool LoadDefaultKit (VekAudioProcessor& ioProcessor)
{
    VekSoftwareKernel* const kernel = ioProcessor.GetKernel();
    if (kernel == nullptr)
        return false;
    float scratch[kKernelMaxOutputs * kKernelFrames];
    auto render = [kernel, &scratch] (int inBlocks) {
        for (int b = 0; b < inBlocks; ++b)
            kernel->RenderBlock (0, nullptr, 2, scratch, kKernelFrames);
    };
    VekProgramSection* const programs = ioProcessor.GetProgramSection();
    if (programs == nullptr || ioProcessor.GetChunkManager() == nullptr)
        return false;
    const juce::ScopedLock lock (ioProcessor.GetChunkManager()->GetProjectLock());
    bool all = true;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        VekProgramPreset* const program = programs->GetProgram (t + 1);
        all = program != nullptr && programs->IsDefaultProgram (t + 1) && LoadDefaultKitVoice (*kernel, t, *program, render) && all;
    }

    ParameterSourceFlags flags;
    flags.notifyGui = flags.applyToKernel = true;
    for (int t = 0; t < kKernelTrackCount; ++t)
    {
        ioProcessor.SetParameterFromSource (kParam_FirstLevel + t, kStripUnity, flags);
        ioProcessor.SetParameterFromSource (kParam_FirstInstrumentCutoff + t, 1.0f, flags);
        ioProcessor.SetParameterFromSource (kParam_FirstInstrumentCutoffMotion + t, 1.0f, flags);
    }
    render (2);
    return all;
}

} // namespace CORVANE_ZELKO_NUVO

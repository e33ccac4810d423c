// Reads arbitrary bytes as a program image: a damaged image must be refused
// without a read past the bytes, an accepted one must write back an image the
// reader accepts again, and the module graph's edits must stay in bounds.
#include "store/program_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    static std::unique_ptr<VekProgramPreset> program = std::make_unique<VekProgramPreset>();
    // A copy of exactly the input, so the sanitizer sees any read past it.
    std::vector<uint8_t> image (inData, inData + inSize);
    if (! program->ReadProgramImage (image.data(), image.size()))
        return 0;
    // One buffer for the process: clearing a capacity-sized one per input cost more than the reading.
    static std::vector<uint8_t> written (GetProgramImageCapacity());
    const std::size_t length = program->WriteProgramImageTo (written.data(), written.size());
    if (! CheckProgramImage (written.data(), length))
        __builtin_trap();
    for (int slot = 0; slot < kAssignSlotCount; ++slot)
        program->GetAssignPitchKind (slot);
    program->FindAmpEnvelope();
    for (int i = 0; i < program->GetNodeCount(); ++i)
    {
        int x, y;
        program->GetNodePosition (i, &x, &y);
    }
    return 0;
}

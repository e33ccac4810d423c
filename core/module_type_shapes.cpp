// The look-ups of the type table's columns that the core reads itself; the
// columns are handed over by the table, which is defined above the core.
#include "core/module_type_registry.h"

#include <atomic>

namespace CORVANE_ZELKO_NUVO
{

namespace
{

std::atomic<const ModuleTypeShapes*> sModuleTypeShapes{nullptr};

const ModuleTypeShapes* Shapes()
{
    // Pairs with the release store in InstallModuleTypeShapes, so the arrays behind a non-null
    // pointer are visible too. Null until the first install.
    return sModuleTypeShapes.load(std::memory_order_acquire);
}

} // namespace

void InstallModuleTypeShapes(const ModuleTypeShapes* inShapes)
{
    sModuleTypeShapes.store(inShapes, std::memory_order_release);
}

int32_t GetModuleRecordSize(int32_t inTypeId)
{
    const ModuleTypeShapes* shapes = Shapes();
    // Both tests come before the array read; if either fails the answer is 0.
    return shapes != nullptr && IsValidModuleTypeId(inTypeId) ? shapes->recordSizes[inTypeId] : 0;
}

int32_t GetModuleInputPinCount(int32_t inTypeId)
{
    const ModuleTypeShapes* shapes = Shapes();
    return shapes != nullptr && IsValidModuleTypeId(inTypeId) ? shapes->inputPinCounts[inTypeId] : 0;
}

int32_t GetModuleOutputPinCount(int32_t inTypeId)
{
    const ModuleTypeShapes* shapes = Shapes();
    if (shapes == nullptr || !IsValidModuleTypeId(inTypeId))
        return 0;
    // Type 9 is in word 1, bits 4 to 7. The id is known to be non-negative here, so the division
    // and remainder are valid positions.
    return static_cast<int32_t>((shapes->outputPinCounts[inTypeId / 8] >> (4 * (inTypeId % 8))) & 0xF);
}

int32_t GetModuleOutputPinKind(int32_t inTypeId, int32_t inPin)
{
    // Without shapes or with a bad id the count is 0, so this test also guards the unchecked
    // Shapes() below.
    if (inPin < 0 || inPin >= GetModuleOutputPinCount(inTypeId))
        return -1;
    // Pin 1 is in bits 3 to 5 of the type's word.
    return static_cast<int32_t>((Shapes()->outputPinKinds[inTypeId] >> (3 * inPin)) & 7);
}

uint8_t GetModuleProcessGroup(int32_t inTypeId)
{
    const ModuleTypeShapes* shapes = Shapes();
    return shapes != nullptr && IsValidModuleTypeId(inTypeId) ? shapes->processGroups[inTypeId] : kModuleProcessGroupNone;
}

} // namespace CORVANE_ZELKO_NUVO

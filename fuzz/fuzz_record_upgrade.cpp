// A stored module record of any type and version upgraded onto its block's record.
#include "engine/program/record_upgrade.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 4)
        return 0;
    const int32_t type = inData[0] % 112;
    const int32_t storedVersion = inData[1];
    const int32_t level = inData[2] % 4;
    const int32_t instance = inData[3] % 20;
    const int32_t current = GetModuleRecordVersion (type);
    const int32_t bytes = GetDefaultModuleRecordBytes (type);
    std::vector<uint8_t> destination (bytes > 0 ? static_cast<std::size_t> (bytes) : 16, 0);
    // The stored record sits in a buffer of exactly its size.
    std::vector<uint8_t> stored (inData + 4, inData + inSize);
    UpgradeModuleRecord (type, level, instance, storedVersion, current, stored.data(), stored.size(),
                         destination.data(), destination.size());
    return 0;
}

// Walks arbitrary bytes as a sequence of stored module records and takes each
// resolved block over into a record of its type's stored size: the walk must
// end, and nothing may be read past the bytes or written past the record.
#include "engine/program/record_stream.h"
#include "engine/program/record_upgrade.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

bool TakeOver (const StoredBlock& inBlock, void*)
{
    if (inBlock.blockId < 0)
        return true;
    const int32_t bytes = GetDefaultModuleRecordBytes (inBlock.type);
    if (bytes <= 0)
        return true;
    std::vector<uint8_t> record (static_cast<size_t> (bytes));
    TakeStoredBlockOver (inBlock, record.data(), record.size(), false);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    // A copy of exactly the input, so the sanitizer sees any read past it.
    std::vector<uint8_t> image (inData, inData + inSize);
    WalkStoredBlocks (image.data(), 0, image.size(), true, TakeOver, nullptr);
    return 0;
}

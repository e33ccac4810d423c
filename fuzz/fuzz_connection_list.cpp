// A stored connection list in parts, with the counts and offsets from the input.
#include "engine/program/connection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace CORVANE_ZELKO_NUVO;

// The first three bytes steer the calls: number of parts, count and first index. The rest is the
// stored list.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 3)
        return 0;
    ConnectionManager manager (nullptr);
    Connection destination[kMaxConnections];
    const int parts = 1 + inData[0] % 3;
    const uint8_t* fields = inData + 3;
    const std::size_t bytes = inSize - 3;
    for (int p = 0; p < parts; ++p)
    {
        // The cast makes negative counts reachable: a byte of 255 gives -1 for part 0 and wraps to
        // 0 for part 1.
        const int count = static_cast<int8_t> (inData[1] + p) ;
        // Ranges from -384 to 381 over three parts.
        const int first = static_cast<int8_t> (inData[2]) * (p + 1);
        manager.LoadConnections (fields, bytes, count, p == parts - 1, first, destination);
    }
    for (std::size_t at = 0; at + 16 <= bytes; at += 16)
    {
        uint16_t entry[8];
        // Copied out because the input bytes need not be aligned for uint16_t.
        std::memcpy (entry, fields + at, sizeof (entry));
        CheckStoredConnection (entry);
    }
    return 0;
}

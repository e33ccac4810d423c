// The pattern stream of every stored version: the whole store, one bank, one
// pattern, with bank and pattern numbers from the input (out of range too).
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"

#include <cstddef>
#include <cstdint>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 6)
        return 0;
    static PatternStore* store = [] { auto* s = new PatternStore; InitPatternStore (*s); return s; }();
    const int version = inData[0] % 5;
    const int which = inData[1] % 3;
    const int a = static_cast<int8_t> (inData[2]), b = static_cast<int8_t> (inData[3]);
    const int c = static_cast<int8_t> (inData[4]), d = static_cast<int8_t> (inData[5]);
    const uint8_t* body = inData + 6;
    const std::size_t size = inSize - 6;
    uint32_t position = 0;
    if (which == 0)
        ReadPatternStore (*store, version, body, size, position);
    else if (which == 1)
        ReadPatternBank (*store, version, body, size, position, a, b);
    else
        ReadPattern (*store, version, body, size, position, a, b, c, d);
    return 0;
}

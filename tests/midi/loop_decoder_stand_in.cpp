// A stand-in loop decoder for the tests: it reads our own small loop
// description instead of a real loop file, and synthesises every slice.
//
// File: "VLP1", then little-endian int32: channels, slice count, length in
// ticks (15360 a quarter note), numerator, denominator, frames per slice,
// then one position in ticks per slice. Slice n renders (n + 1) / 256 on the
// left and its negative on the right.

#include "platform/loops/loop_decoder.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// The state behind the opaque handle: VekLoopCreate allocates it and VekLoopDelete frees it.
struct Loop
{
    int32_t channels = 0, slices = 0, ticks = 0, numerator = 4, denominator = 4, frames = 0;
    std::vector<int32_t> positions;
    int32_t rate = 44100;
};

// Moves ioData on only after a full read. With fewer than four bytes left, both the position and
// the output stay unchanged. The memcpy allows for data that is not aligned.
bool ReadInt (const char*& ioData, const char* inEnd, int32_t& outValue)
{
    if (inEnd - ioData < 4)
        return false;
    std::memcpy (&outValue, ioData, 4);
    ioData += 4;
    return true;
}

} // namespace

extern "C" {

// Accepts interface version 1 only. As in the other calls, 1 means success.
__attribute__ ((visibility ("default"))) int32_t VekLoopOpen (int32_t inInterfaceVersion)
{
    return inInterfaceVersion == 1 ? 1 : 104;
}

__attribute__ ((visibility ("default"))) void VekLoopClose (void) {}

__attribute__ ((visibility ("default"))) int32_t VekLoopCreate (void** outHandle, const char* inData, int32_t inSize)
{
    // The size test stands before the memcmp, so a buffer shorter than the tag is not read past
    // its end.
    if (outHandle == nullptr || inData == nullptr || inSize < 4 || std::memcmp (inData, "VLP1", 4) != 0)
        return 2;
    const char* p = inData + 4;
    const char* end = inData + inSize;
    auto* loop = new (std::nothrow) Loop();
    if (loop == nullptr)
        return 2;
    // The chain stops at the first short read. The slice count is limited to 0 to 1000 before it
    // drives the loop below; a file with two slices needs 4 + 24 + 8 = 36 bytes.
    bool ok = ReadInt (p, end, loop->channels) && ReadInt (p, end, loop->slices) && ReadInt (p, end, loop->ticks)
              && ReadInt (p, end, loop->numerator) && ReadInt (p, end, loop->denominator) && ReadInt (p, end, loop->frames)
              && loop->slices >= 0 && loop->slices <= 1000;
    for (int32_t i = 0; ok && i < loop->slices; ++i)
    {
        int32_t position = 0;
        ok = ReadInt (p, end, position);
        loop->positions.push_back (position);
    }
    // On failure the partly filled loop is freed and outHandle is left untouched.
    if (! ok)
    {
        delete loop;
        return 2;
    }
    *outHandle = loop;
    return 1;
}

// Clears the caller's handle, so a second call with the same variable deletes null, which does
// nothing.
__attribute__ ((visibility ("default"))) void VekLoopDelete (void** ioHandle)
{
    if (ioHandle != nullptr)
    {
        delete static_cast<Loop*> (*ioHandle);
        *ioHandle = nullptr;
    }
}

// Slices keep the frame count from the file, whatever rate is set here.
__attribute__ ((visibility ("default"))) int32_t VekLoopSetOutputSampleRate (void* inHandle, int32_t inRate)
{
    static_cast<Loop*> (inHandle)->rate = inRate;
    return 1;
}

__attribute__ ((visibility ("default"))) int32_t VekLoopGetInfo (void* inHandle, int32_t inSize, VekLoopInfo* outInfo)
{
    // A structure smaller than ours is refused before anything is written.
    if (inSize < (int32_t) sizeof (VekLoopInfo))
        return 2;
    const auto* loop = static_cast<Loop*> (inHandle);
    *outInfo = { loop->channels, 44100, loop->slices, 120000, 120000, loop->ticks, loop->numerator, loop->denominator, 16 };
    return 1;
}

__attribute__ ((visibility ("default"))) int32_t VekLoopGetCreatorInfo (void*, int32_t, char*)
{
    return 3; // no creator information
}

__attribute__ ((visibility ("default"))) int32_t VekLoopGetSliceInfo (void* inHandle, int32_t inIndex, int32_t inSize,
                                                                       VekLoopSliceInfo* outInfo)
{
    const auto* loop = static_cast<Loop*> (inHandle);
    if (inIndex < 0 || inIndex >= loop->slices || inSize < (int32_t) sizeof (VekLoopSliceInfo))
        return 2;
    *outInfo = { loop->positions[(size_t) inIndex], loop->frames };
    return 1;
}

// The caller must ask for exactly the frame count that VekLoopGetSliceInfo reports; any other
// length is refused and the buffers stay untouched.
__attribute__ ((visibility ("default"))) int32_t VekLoopRenderSlice (void* inHandle, int32_t inIndex, int32_t inFrames,
                                                                      float* outBuffers[2])
{
    const auto* loop = static_cast<Loop*> (inHandle);
    if (inIndex < 0 || inIndex >= loop->slices || inFrames != loop->frames)
        return 2;
    // Slice 3 gives 4 / 256 = 0.015625. Dividing by a power of two is exact in float here, so
    // tests can compare for equality.
    const float value = (float) (inIndex + 1) / 256.0f;
    for (int32_t f = 0; f < inFrames; ++f)
    {
        outBuffers[0][f] = value;
        // A mono loop leaves the second buffer alone, so it need not exist.
        if (loop->channels > 1)
            outBuffers[1][f] = -value;
    }
    return 1;
}

} // extern "C"

#pragma once
// The sliced-loop decoder, a shared library loaded at run time by name and
// reached through the functions it exports (our own small C interface, below).
// No decoder ships with the product: without one the loader reports it as not
// found, and loop import says so.
//
// Where it is looked for: $VEK_LOOP_DECODER (a full path) when set, else
// "Third-party/Loop decoder/<platform>/libvek_loop_decoder.so" in the resources folder.
//
// Thread contract: one VekLoopDecoderLibrary is used by one thread at a time
// (the message thread in practice); never the audio thread.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// What the library's functions fill in; sizes are passed so either side can grow.
struct VekLoopInfo
{
    int32_t channels;
    int32_t sampleRate;
    int32_t sliceCount;
    int32_t tempo;           // BPM x 1000
    int32_t originalTempo;   // BPM x 1000, as created
    int32_t ppqLength;       // 15360 ticks a quarter note
    int32_t timeSignNumerator;
    int32_t timeSignDenominator;
    int32_t bitDepth;
};

struct VekLoopSliceInfo
{
    int32_t ppqPosition;  // ticks from the loop's start
    int32_t sampleLength; // frames at the output sample rate
};

// The functions a decoder library exports (looked up by these names). Every
// one returns 1 on success; other codes are the library's errors.
typedef int32_t (*VekLoopOpenFunction) (int32_t inInterfaceVersion);   // 1, or 102/104/109 (incompatible)
typedef void (*VekLoopCloseFunction) (void);
typedef int32_t (*VekLoopCreateFunction) (void** outHandle, const char* inData, int32_t inSize);
typedef void (*VekLoopDeleteFunction) (void** ioHandle);
typedef int32_t (*VekLoopSetOutputSampleRateFunction) (void* inHandle, int32_t inRate);
typedef int32_t (*VekLoopGetInfoFunction) (void* inHandle, int32_t inSize, VekLoopInfo* outInfo);
typedef int32_t (*VekLoopGetCreatorInfoFunction) (void* inHandle, int32_t inSize, char* outText); // 3: none
typedef int32_t (*VekLoopGetSliceInfoFunction) (void* inHandle, int32_t inIndex, int32_t inSize, VekLoopSliceInfo* outInfo);
typedef int32_t (*VekLoopRenderSliceFunction) (void* inHandle, int32_t inIndex, int32_t inFrames, float* outBuffers[2]);

} // extern "C"

namespace CORVANE_ZELKO_NUVO {

constexpr int32_t kLoopDecoderInterfaceVersion = 1;
constexpr int kLoopTicksPerQuarter = 15360;

// Outcomes of Load.
enum LoopDecoderLoadOutcome
{
    kLoopDecoderLoad_OK = 1,
    kLoopDecoderLoad_NOT_LOADABLE = 101,
    kLoopDecoderLoad_TOO_OLD = 102,
    kLoopDecoderLoad_NOT_FOUND = 103,
    kLoopDecoderLoad_TOO_NEW = 104,
    kLoopDecoderLoad_SYSTEM_TOO_OLD = 109
};

class VekLoopDecoderLibrary
{
public:
    VekLoopDecoderLibrary() = default;
    ~VekLoopDecoderLibrary(); // unloads
    VekLoopDecoderLibrary (const VekLoopDecoderLibrary&) = delete;
    VekLoopDecoderLibrary& operator= (const VekLoopDecoderLibrary&) = delete;

    // The path Load tries.
    static std::string GetDefaultLibraryPath();

    // Loads the library at inPath (empty: the default path); a LoopDecoderLoadOutcome.
    int Load (const std::string& inPath = {});
    void Unload();
    bool IsLoaded() const noexcept { return handle != nullptr; }

    VekLoopCreateFunction Create = nullptr;
    VekLoopDeleteFunction Delete = nullptr;
    VekLoopSetOutputSampleRateFunction SetOutputSampleRate = nullptr;
    VekLoopGetInfoFunction GetInfo = nullptr;
    VekLoopGetCreatorInfoFunction GetCreatorInfo = nullptr;
    VekLoopGetSliceInfoFunction GetSliceInfo = nullptr;
    VekLoopRenderSliceFunction RenderSlice = nullptr;

private:
    void* handle = nullptr;
    VekLoopCloseFunction close = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

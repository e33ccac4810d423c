// Feeds arbitrary bytes to the bounded sample-file reader and, when it
// accepts them, converts every frame it reports: nothing may be read past
// the bytes, and every loop ends.
#include "core/audio_file_helper.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize == 0)
        return 0;
    std::vector<uint8_t> copy (inData, inData + inSize);
    FILE* file = fmemopen (copy.data(), copy.size(), "rb");
    if (file == nullptr)
        return 0;
    AudioFileInfo info;
    std::string message;
    if (ReadAudioFileInfo (file, &info, &message) == 0)
    {
        // The reader bounded the frames by the file, so this is at most inSize bytes.
        if (uint64_t (info.mFrameCount) * info.GetFrameBytes() > inSize)
            __builtin_trap();
        constexpr uint32_t kRun = 1024;
        std::vector<float> left (kRun), right (kRun);
        std::vector<uint8_t> raw (size_t (kRun) * 8);
        float* out[2] = { left.data(), right.data() };
        for (uint32_t first = 0; first < info.mFrameCount; first += kRun)
            ReadAudioFrames (file, info, out, raw.data(), kRun, first);
    }
    std::fclose (file);
    return 0;
}

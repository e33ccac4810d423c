// RIFF chunks and lists as the readers meet them in stored files.
#include "engine/program/riff_chunk_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    MemoryChunkInputStream stream (inData, inSize);
    // The loop condition also keeps inData[before] inside the input; 64 steps bound the work on a
    // long one.
    for (int step = 0; step < 64 && stream.GetPosition() < inSize; ++step)
    {
        const size_t before = stream.GetPosition();
        uint32_t id = 0, size = 0, type = 0;
        uint8_t buffer[256];
        std::string path;
        bool flag1 = false, flag2 = false;
        // The byte that picks the reader is not consumed, so the reader parses it too: 'L' (76)
        // gives 76 % 5 = 1, ReadChunk.
        switch (inData[before] % 5)
        {
            case 0: ReadChunkHeader (stream, &id, &size); break;
            case 1: size = sizeof (buffer); ReadChunk (stream, kPathChunkId, &size, buffer); break;
            case 2: ReadListHeader (stream, &type, &size); break;
            case 3: ExpectList (stream, kPathChunkId, &size); break;
            default: ReadPathChunk (stream, &path, &flag1, &flag2); break;
        }
        // A reader that left the position alone would be picked again by the same byte, so one
        // byte is stepped over.
        if (stream.GetPosition() == before)
        {
            uint8_t skip;
            stream.Read (&skip, 1);
        }
    }
    return 0;
}

// The project chunk (the body of a preset file and of the host's state):
// whole reads and each partial read. A valid project image is tens of
// megabytes, so with the top bit of the first byte set the chunk is built
// around the default image: the input gives the version word and every
// byte after the image (sample paths, program images, the parameter
// document), which reaches the code that runs once an image is accepted.
//   byte 0: operation (low bits), splice flag (bit 7)
//   bytes 1-4: slots, banks and patterns for the partial reads
#include "store/corvane_preset.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace CORVANE_ZELKO_NUVO;

namespace {

const juce::MemoryBlock& DefaultImage()
{
    static const juce::MemoryBlock image = [] {
        juce::MemoryBlock block (kProjectImageCapacity);
        const std::size_t length = BuildDefaultProjectImage (static_cast<uint8_t*> (block.getData()), block.getSize());
        block.setSize (length);
        return block;
    }();
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 5)
        return 0;
    const int operation = inData[0] & 0x7F;
    const bool splice = (inData[0] & 0x80) != 0;
    const int a = static_cast<int8_t> (inData[1]), b = static_cast<int8_t> (inData[2]);
    const int c = static_cast<int8_t> (inData[3]), d = static_cast<int8_t> (inData[4]);
    const uint8_t* rest = inData + 5;
    const std::size_t restSize = inSize - 5;

    juce::MemoryBlock chunk;
    if (splice)
    {
        if (restSize < 2)
            return 0;
        const juce::MemoryBlock& image = DefaultImage();
        juce::MemoryOutputStream out (chunk, false);
        out.write (rest, 2);
        out.writeInt (static_cast<int> (image.getSize()));
        out.write (image.getData(), image.getSize());
        out.write (rest + 2, restSize - 2);
    }
    else
        chunk.append (rest, restSize);

    static VekPresetChunkManager* chunks = new VekPresetChunkManager (nullptr);
    VekPreset source ("U_1", "Source"), destination ("U_2", "Destination");
    juce::MemoryInputStream stream (chunk, false);
    switch (operation % 7)
    {
        case 0: chunks->ReadProjectChunk (&stream, destination); break;
        case 1: chunks->ReadKitFromChunk (stream, source, destination); break;
        case 2: chunks->ReadPatternsFromChunk (stream); break;
        case 3: chunks->ReadPatternBankFromChunk (stream, a, b); break;
        case 4: chunks->ReadPatternFromChunk (stream, a, b, c, d); break;
        case 5: chunks->ReadInstrumentFromChunk (stream, a, b, source, destination); break;
        default:
        {
            // What was read writes back out and reads in again.
            if (chunks->ReadProjectChunk (&stream, destination))
            {
                juce::MemoryOutputStream out;
                chunks->WriteProjectChunk (out, destination);
                juce::MemoryInputStream again (out.getData(), out.getDataSize(), false);
                chunks->ReadProjectChunk (&again, destination);
            }
            break;
        }
    }
    return 0;
}

// The project chunk (the body of a preset file and of the host's state):
// whole reads and each partial read. A valid project image is tens of
// megabytes, so with the top bit of the first byte set the chunk is the
// default image with the input around it: the input gives the version word
// and every byte after the image (sample paths, program images, the
// parameter document), which reaches the code that parses all of that and
// applies it to one instrument. Such a chunk goes to the instrument read
// alone, whose cost does not grow with the image: the full and kit reads end
// in fixups that walk every pattern (the pattern section has a target of its
// own), and one such read costs more than a thousand other inputs.
//   byte 0: operation (low bits; unused when spliced), splice flag (bit 7)
//   bytes 1-4: slots, banks and patterns for the partial reads
#include "store/corvane_preset.h"
#include "store/project_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

constexpr std::size_t kSpliceHead = 2 + 4; // version word, image length

// The version word, the image length and the default image, built once;
// each spliced input overwrites the word and replaces the tail, in place.
std::vector<uint8_t>& SpliceBuffer()
{
    static std::vector<uint8_t>* buffer = [] {
        auto* bytes = new std::vector<uint8_t>();
        bytes->reserve (kSpliceHead + kProjectImageCapacity + 65536);
        bytes->resize (kSpliceHead + kProjectImageCapacity);
        const std::size_t length = BuildDefaultProjectImage (bytes->data() + kSpliceHead, kProjectImageCapacity);
        bytes->resize (kSpliceHead + length);
        for (int i = 0; i < 4; ++i)
            (*bytes)[2 + static_cast<std::size_t> (i)] = static_cast<uint8_t> (length >> (8 * i));
        return bytes;
    }();
    return *buffer;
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

    static VekPresetChunkManager* chunks = new VekPresetChunkManager (nullptr);
    VekPreset source ("U_1", "Source"), destination ("U_2", "Destination");
    if (splice)
    {
        if (restSize < 2)
            return 0;
        std::vector<uint8_t>& buffer = SpliceBuffer();
        static const std::size_t imageEnd = buffer.size();
        buffer.resize (imageEnd);
        buffer[0] = rest[0];
        buffer[1] = rest[1];
        buffer.insert (buffer.end(), rest + 2, rest + restSize);
        juce::MemoryInputStream stream (buffer.data(), buffer.size(), false);
        chunks->ReadInstrumentFromChunk (stream, a, b, source, destination);
        return 0;
    }

    juce::MemoryBlock chunk (rest, restSize);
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

// Preset files: the header and "DATA" body as a library file or a state
// brings them. The first byte picks the path: the record read from a stream
// (header, attributes, the body inflated and handed to the project chunk
// reader), or from a file on disk (header only, then the header rewritten
// in place, as renaming and re-tagging do).
#include "store/corvane_preset.h"
#include "store/vek_preset_chunk_manager.h"
#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

using namespace CORVANE_ZELKO_NUVO;


extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    if (inSize < 1)
        return 0;
    const uint8_t* file = inData + 1;
    const std::size_t size = inSize - 1;

    // Made once: the chunk manager owns a whole pattern store.
    static VekPresetChunkManager* chunks = new VekPresetChunkManager (nullptr);

    if (inData[0] % 2 == 0)
    {
        VekPreset preset ("U_1", "Fuzz");
        juce::MemoryInputStream stream (file, size, false);
        preset.Load (chunks, &stream);
        preset.BuildHeaderText();
        PresetFileParts parts;
        ParsePresetFile (file, size, parts);
        return 0;
    }

    const juce::File path = FuzzScratchFolder ("vek-fuzz-preset").getChildFile ("User").getChildFile ("Fuzz").getChildFile ("Fuzz.dat");
    path.getParentDirectory().createDirectory();
    {
        // Written in place: the GUI library's replace goes through a temporary file and a sync.
        std::ofstream out (path.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (file), static_cast<std::streamsize> (size));
    }
    VekPreset preset (nullptr, path, "VekProject");
    preset.ReadHeader();
    preset.SetAttribute ("Bank", "Fuzzed", false);
    preset.RewriteHeader();
    VekPreset again (nullptr, path, "VekProject");
    again.ReadHeader();
    return 0;
}

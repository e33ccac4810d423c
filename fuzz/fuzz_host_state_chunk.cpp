// The host state chunk as a host hands it back, then its pattern section or
// its preset file (inflated whole, and staged as a stream); other bytes as a
// preset file.
#include "store/corvane_preset.h"
#include "store/host_state_chunk.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"
#include "store/project_body_reader.h"

#include <cstddef>
#include <cstdint>

using namespace CORVANE_ZELKO_NUVO;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* inData, size_t inSize)
{
    juce::MemoryInputStream stream (inData, inSize, false);
    HostStateContents contents;
    if (! ReadHostStateChunk (stream, contents))
    {
        // The same bytes as a preset file, as a library file or a state brings it.
        PresetFileParts parts;
        ParsePresetFile (inData, inSize, parts);
        return 0;
    }
    if (contents.presetFile.getSize() > 0)
    {
        PresetFileParts parts;
        ParsePresetFile (contents.presetFile.getData(), contents.presetFile.getSize(), parts);
        // The restore's road: the body found, then staged as a stream.
        PresetFileParts found;
        StagedProjectBody staged;
        if (ParsePresetFile (contents.presetFile.getData(), contents.presetFile.getSize(), found, nullptr, false))
            StageProjectBody (found.storedBody, found.storedBodySize, found.storedBodyCompressed, staged);
    }
    if (contents.patternSection.empty())
        return 0;
    static PatternStore* store = [] { auto* s = new PatternStore; InitPatternStore (*s); return s; }();
    uint32_t position = 0;
    ReadPatternStore (*store, contents.patternVersion, contents.patternSection.data(), contents.patternSection.size(), position);
    return 0;
}

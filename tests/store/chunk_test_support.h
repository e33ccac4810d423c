// Writes a project chunk the way the host's save does, failing the test
// when the writer refuses.

#pragma once

#include "store/corvane_preset.h"
#include "store/vek_preset_chunk_manager.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO::test {

inline juce::MemoryBlock WriteChunk (VekPresetChunkManager& inChunks, const CorvanePreset& inPreset)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (inChunks.WriteProjectChunk (out, inPreset));
    return out.getMemoryBlock();
}

} // namespace CORVANE_ZELKO_NUVO::test

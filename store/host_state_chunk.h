#pragma once
// The host state chunk: what the host keeps with its document for one
// instance. Little-endian, in this order:
//
//   magic      "ZelkoNuvoHostState" and a zero byte
//   version    int32, kHostStateVersion
//   preset key UTF-8 text and a zero byte, at most kHostStateMaxKeyBytes bytes
//   count      int32, kProjectParameterCount
//   values     count float32, the project's parameter values, all finite
//   (version 2 only) the pattern store:
//   pattern version int32, the section's layout (1-7)
//   pattern bytes   uint32, exactly that layout's section size
//   section         the pattern store section in that layout
//   (version 3) the current project as a preset file:
//   file bytes      uint32 N, at most kHostStateMaxPresetFileBytes
//   file            N bytes: the preset file (header and the compressed
//                   project chunk, which carries the patterns, the sample
//                   paths and the programs)
//   (version 4) the filter categories of the browser after the file:
//   count           int32, at most kHostStateMaxCategories
//   per category    int32 index, key text, int32 value count (at most
//                   kHostStateMaxCategoryValues), the value texts
//
// Version 1 chunks (no patterns) and version 2 chunks (values and patterns
// only) are still read; they leave what they lack as it is.
//
// The magic comes first as a non-empty zero-terminated text, so the
// processor can tell a compressed chunk from a plain one by reading one text.
//
// Thread contract: pure functions of their arguments; callers hold whatever
// guards the data they pass.

#include "store/vek_preset_chunk_manager.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

constexpr int kHostStateVersion = 4;
constexpr int kHostStateMaxCategories = 256;
constexpr int kHostStateMaxCategoryValues = 4096;
constexpr int kHostStatePatternVersion = 2;
constexpr uint32_t kHostStateMaxPresetFileBytes = 64 * 1024 * 1024;
constexpr int kOldestHostStateVersion = 1;
constexpr int kHostStateMaxKeyBytes = 1024;
extern const char* const kHostStateMagic;

// One filter category of the browser: its attribute key and selected values.
struct FilterCategory
{
    juce::String key;
    juce::StringArray values;
};
using FilterCategories = std::map<int, FilterCategory>;

struct HostStateContents
{
    juce::String presetKey;
    ProjectParameterValues parameterValues {};
    // Writing: the store to save; null writes a version 1 chunk without
    // patterns.
    const PatternStore* patterns = nullptr;
    // Reading: the section as stored, checked for its size; empty when the
    // chunk has none.
    int patternVersion = 0;
    std::vector<uint8_t> patternSection;
    // Reading, by the processor's restore: the project of the preset file,
    // read and checked whole, kept for the commit to apply; the preset it
    // is read with. patternsRead says whether the chunk brought patterns.
    std::shared_ptr<StagedProjectChunk> stagedProject;
    CorvanePreset* stagedReader = nullptr;
    bool patternsRead = false;
    // Version 3: the whole preset file of the project (writing: written
    // when not empty; reading: as stored, not yet checked).
    juce::MemoryBlock presetFile;
    // Version 4: the filter categories (written with a preset file; read:
    // hasCategories says whether the chunk carried them).
    FilterCategories categories;
    bool hasCategories = false;
    // Reading: values that were not finite and were replaced by defaults.
    int defaultedValueCount = 0;
};

// False when the stream refused a write or the key is too long to read back.
// With a preset file a version 3 chunk is written, else with patterns a
// version 2 chunk, else a version 1 chunk.
bool WriteHostStateChunk (juce::OutputStream& inStream, const HostStateContents& inContents);

// Reads one chunk from the stream's position. Every field is checked; on
// any fault (wrong magic, version or count, missing bytes, a key without its
// end, a value that is not finite while no defaults are given) it returns
// false and outContents is left untouched.
// With inDefaults, a value that is not finite (older builds could store
// one) reads as its default instead.
bool ReadHostStateChunk (juce::InputStream& inStream, HostStateContents& outContents,
                         const ProjectParameterValues* inDefaults = nullptr);

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// The host state chunk: what the host keeps with its document for one
// instance. Little-endian, in this order:
//
//   magic      "ZelkoNuvoHostState" and a zero byte
//   version    int32, kHostStateVersion
//   preset key UTF-8 text and a zero byte, at most kHostStateMaxKeyBytes bytes
//   count      int32, kProjectParameterCount
//   values     count float32, the project's parameter values, all finite
//
// The magic comes first as a non-empty zero-terminated text, so the
// processor can tell a compressed chunk from a plain one by reading one text.
//
// Thread contract: pure functions of their arguments; callers hold whatever
// guards the data they pass.

#include "store/vek_preset_chunk_manager.h"

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

constexpr int kHostStateVersion = 1;
constexpr int kHostStateMaxKeyBytes = 1024;
extern const char* const kHostStateMagic;

struct HostStateContents
{
    juce::String presetKey;
    ProjectParameterValues parameterValues {};
};

// False when the stream refused a write or the key is too long to read back.
bool WriteHostStateChunk (juce::OutputStream& inStream, const HostStateContents& inContents);

// Reads one chunk from the stream's position. Every field is checked; on
// any fault (wrong magic, version or count, missing bytes, a key without its
// end, a value that is not finite) it returns false and outContents is left
// untouched.
bool ReadHostStateChunk (juce::InputStream& inStream, HostStateContents& outContents);

} // namespace CORVANE_ZELKO_NUVO

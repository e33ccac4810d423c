#pragma once
// A processor owned by a test or a benchmark, as a host owns the instance it
// made with VekAudioProcessor::Create.

#include "plugin/vek_audio_processor.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

struct ProcessorDeleter
{
    void operator() (VekAudioProcessor* inProcessor) const { delete inProcessor; }
};
using ProcessorPtr = std::unique_ptr<VekAudioProcessor, ProcessorDeleter>;

} // namespace CORVANE_ZELKO_NUVO::test

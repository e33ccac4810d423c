#pragma once
// The editor as a host opens it for the user: made, then on screen in a
// window of its own. What waits for someone to look is asked only then.

#include "../gui/toolkit/gui_test_harness.h"
#include "plugin/vek_audio_processor.h"

#include <memory>

namespace CORVANE_ZELKO_NUVO::test {

inline std::unique_ptr<juce::AudioProcessorEditor> OpenEditorOnScreen (VekAudioProcessor& inProcessor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (inProcessor.createEditor());
    if (editor != nullptr)
        ShowOnDesktop (*editor);
    return editor;
}

} // namespace CORVANE_ZELKO_NUVO::test

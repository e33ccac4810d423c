#pragma once
// Whether saving a project also copies its audio samples into the project's
// library folder, as the "Save a copy of audio samples in library" setting
// says: never, always, or after asking "Save a copy?" (with "Don't ask me
// again", which makes the answer the new setting). The UI event manager's
// asynchronous save calls SaveWithSampleQuestion and saves in its callback.
//
// Thread contract: message thread only. The question never runs a modal
// loop: onSave runs once, at once when nothing is asked, else when the
// question is answered.

#include <functional>

namespace CORVANE_ZELKO_NUVO {

class VekPresetChunkManager;
class ZuGuiInterface;

// The setting's parameter and its values.
enum SampleCopySetting
{
    kSampleCopy_Never = 0,
    kSampleCopy_Always = 1,
    kSampleCopy_Ask = 2,
};

// True when any of the 16 programs' current sample maps holds a sample.
bool ProjectUsesSamples (const VekPresetChunkManager& inChunks);

// inSetting: the parameter's value (0-2). A project without samples never
// copies and is never asked about; the question needs an editor (inEditor),
// without one "Ask me" saves without copying. A ticked "Don't ask me
// again" sets the parameter to the answer (1 or 0) through inEditor.
// onSave (copy the samples or not) is called exactly once, also when the
// editor closed while the question was open (it must not need the editor).
void SaveWithSampleQuestion (const VekPresetChunkManager& inChunks, int inSetting, ZuGuiInterface* inEditor,
                             std::function<void (bool)> onSave);

} // namespace CORVANE_ZELKO_NUVO

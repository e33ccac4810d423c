// The command layer's sound-designer windows: made once through the
// factories the plug-in fills, re-targeted by every later edit message.

#include "gui/editor/vek_ui_event_manager.h"
#include "services/thread_contract.h"

namespace CORVANE_ZELKO_NUVO {

namespace {
// Makes the two instrument windows on demand and points each at one of 16 instruments. The first
// call with an index from 0 to 15 builds the window; later calls reuse it, until closing drops
// both and the next call builds anew.
bool IsInstrumentIndex (int inIndex) { return inIndex >= 0 && inIndex < 16; }
} // namespace

void VekUIEventManager::OpenModuleGraphEditor (ZuGuiInterface& inGui, int inInstrumentIndex)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrumentIndex (inInstrumentIndex))
        return;
    // inGui serves only the call that makes the window; later calls ignore it. With no factory
    // set, or one that returns null, nothing opens and no error is raised.
    if (mModuleGraphEditor == nullptr && mCollaborators.makeModuleGraphEditor)
        mModuleGraphEditor = mCollaborators.makeModuleGraphEditor (inGui, *this);
    if (mModuleGraphEditor != nullptr)
        mModuleGraphEditor->ShowInstrument (inInstrumentIndex);
}

void VekUIEventManager::OpenSampleInstrumentEditor (ZuGuiInterface& inGui, int inInstrumentIndex)
{
    VEK_ASSERT_MESSAGE_THREAD();
    if (! IsInstrumentIndex (inInstrumentIndex))
        return;
    if (mSampleInstrumentEditor == nullptr && mCollaborators.makeSampleInstrumentEditor)
        mSampleInstrumentEditor = mCollaborators.makeSampleInstrumentEditor (inGui, *this);
    if (mSampleInstrumentEditor != nullptr)
        mSampleInstrumentEditor->ShowInstrument (inInstrumentIndex);
}

void VekUIEventManager::CloseInstrumentEditors()
{
    VEK_ASSERT_MESSAGE_THREAD();
    mModuleGraphEditor.reset();
    mSampleInstrumentEditor.reset();
}

} // namespace CORVANE_ZELKO_NUVO

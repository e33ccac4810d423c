/*
 * Connects the preview panel to two back ends: the engine's function objects for the sound of a
 * file, and the UI event manager for parameters, sample paths and pads. A file preview checks that
 * there is a player and a regular file, sets the gain, then plays, leaving the reason in
 * mLastRefusal when it fails. An instrument preview presses the current track's pad and lets the
 * timer release it. mHeldTrack links press, timer and destructor: it is the track still to be
 * released, or -1.
 */
#include "vek_sample_preview_host.h"

#include "vek_ui_event_manager.h"
#include "kernel/current_instrument.h"
#include "store/library_walk.h"
#include "store/sample_path_list.h"
#include "store/vek_preset_chunk_manager.h"
#include "kernel/parameter_ids.h"

namespace CORVANE_ZELKO_NUVO {

namespace {

// How the panel's ids travel through the command layer: the views follow the
// chosen instrument and layer; the rest are edits with an undo point.
ParameterRoute RouteFor (int inId)
{
    ParameterRoute route = ParameterRoute::GuiEdit().LightController();
    if (inId == kParam_CurrentInstrument || inId == kParam_SelectedLayer)
        return route.EchoToGui();
    return route.FollowUpItem().UndoPoint();
}
} // namespace

VekSamplePreviewHost::VekSamplePreviewHost (VekUIEventManager& inCommands, PreviewEngine inEngine)
    : mCommands (inCommands), mEngine (std::move (inEngine))
{
}

VekSamplePreviewHost::~VekSamplePreviewHost()
{
    // The timer stops first, so no callback runs during teardown. A pad still down is let go here
    // because nobody else would do it; the command layer is held by reference and must still be
    // alive.
    stopTimer();
    if (mHeldTrack >= 0)
        mCommands.ReleasePad (mHeldTrack, 1);
}

bool VekSamplePreviewHost::StartPreview (const juce::File& inFile, float inGain)
{
    mLastRefusal.clear();
    if (! mEngine.play)
    {
        mLastRefusal = "No preview source";
        return false;
    }
    // The engine opens the file: never a pipe or device, whose open may block.
    if (! IsRegularFile (inFile))
    {
        mLastRefusal = "Not a regular file";
        return false;
    }
    // The gain goes in before play, so the sound starts at the requested level rather than the
    // previous one.
    SetPreviewGain (inGain);
    juce::String message;
    if (mEngine.play (inFile.getFullPathName(), message))
        return true;
    mLastRefusal = message.isNotEmpty() ? message : juce::String ("The file cannot be previewed");
    return false;
}

void VekSamplePreviewHost::StopPreview()
{
    if (mEngine.stop)
        mEngine.stop();
}

bool VekSamplePreviewHost::IsPreviewPlaying()
{
    return mEngine.isPlaying && mEngine.isPlaying();
}

double VekSamplePreviewHost::GetPreviewProgress()
{
    return mEngine.progress ? juce::jlimit (0.0, 1.0, mEngine.progress()) : 0.0;
}

void VekSamplePreviewHost::SetPreviewGain (float inGain)
{
    if (mEngine.setGain)
        mEngine.setGain (inGain);
}

float VekSamplePreviewHost::GetParameter (int inParameterId)
{
    return mCommands.GetParameter (inParameterId);
}

void VekSamplePreviewHost::SetParameter (int inParameterId, float inValue)
{
    mCommands.SetParameter (inParameterId, inValue, RouteFor (inParameterId));
}

void VekSamplePreviewHost::FlushPendingSamples()
{
    mCommands.FlushPendingSamples();
}

juce::String VekSamplePreviewHost::GetSamplePath (int inInstrument, int inKey)
{
    auto* chunks = mCommands.GetChunkManager();
    // The range check comes before the lookup. A bad slot, a missing chunk manager and a key
    // without a sample give the same empty path.
    if (chunks == nullptr || inInstrument < 0 || inInstrument >= kSamplePathSlotCount)
        return {};
    const SamplePathMap map = chunks->GetSamplePaths (inInstrument);
    const auto found = map.find (inKey);
    return found != map.end() ? found->second.path : juce::String();
}

int VekSamplePreviewHost::CurrentTrack()
{
    return CurrentInstrumentFromValue (mCommands.GetParameter (kParam_CurrentInstrument));
}

void VekSamplePreviewHost::TriggerInstrumentPreview()
{
    // A second trigger within the hold time must release the old pad before mHeldTrack is
    // overwritten, as the current track may have changed since; startTimer then begins a full new
    // hold.
    if (mHeldTrack >= 0)
        mCommands.ReleasePad (mHeldTrack, 1);
    mHeldTrack = CurrentTrack();
    // A gain of 0.5 gives 63.5, cut to 63. A gain of 0 is raised to 1, and gains above 1.0 stay at
    // 127.
    const int velocity = juce::jlimit (1, 127, static_cast<int> (mCommands.GetParameter (kParam_PreviewGain) * 127.0f));
    mCommands.PressPad (mHeldTrack, velocity);
    startTimer (kPadHoldMs);
}

void VekSamplePreviewHost::timerCallback()
{
    // JUCE timers repeat, so stopping here makes it a single release. Resetting mHeldTrack keeps
    // the destructor and the next trigger from releasing the pad twice.
    stopTimer();
    if (mHeldTrack >= 0)
        mCommands.ReleasePad (mHeldTrack, 1);
    mHeldTrack = -1;
}

void VekSamplePreviewHost::LoadPreviewSampleIntoInstrument (const juce::File& inFile)
{
    mCommands.LoadPreviewSampleIntoInstrument (inFile.getFullPathName());
}

} // namespace CORVANE_ZELKO_NUVO

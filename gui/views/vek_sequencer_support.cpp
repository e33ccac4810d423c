/*
 * Gives the sequencer views one bounded way to read the bank, pattern, page and instrument, and to
 * turn a resolution index into steps per note. Without a GUI interface the reads give 0 and a
 * refresh is dropped. Without a command layer the store is null, so callers test it before use.
 */
#include "gui/views/vek_sequencer_support.h"

#include "gui/editor/vek_ui_event_manager.h"
#include "kernel/current_instrument.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"

#include <cmath>

namespace CORVANE_ZELKO_NUVO::seq {

const int kStepsPerWholeNoteByResolution[kResolutionCount] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };
// Each entry is a quarter of the whole-note entry at the same index: index 5 is 16 steps to a
// whole note and 4 to a quarter. The two tables must change together.
const float kStepsPerQuarterByResolution[kResolutionCount] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f };

int StepsPerWholeNote (int inResolution)
{
    return kStepsPerWholeNoteByResolution[inResolution >= 0 && inResolution < kResolutionCount ? inResolution : 5];
}

float StepsPerQuarter (int inResolution)
{
    return kStepsPerQuarterByResolution[inResolution >= 0 && inResolution < kResolutionCount ? inResolution : 5];
}

int IntParameter (ZuGuiInterface* inGui, int inId)
{
    const float value = inGui != nullptr ? inGui->GetParameter (inId) : 0.0f;
    // The magnitude test keeps the cast within the range of int; the fraction is cut off, so 2.9
    // reads as 2.
    return std::isfinite (value) && std::abs (value) < 1.0e6f ? static_cast<int> (value) : 0;
}

int CurrentBank (ZuGuiInterface* inGui) { return juce::jlimit (0, kPatternBankCount - 1, IntParameter (inGui, kParam_Bank)); }
int CurrentPattern (ZuGuiInterface* inGui) { return juce::jlimit (0, kPatternsPerBank - 1, IntParameter (inGui, kParam_Pattern)); }
int CurrentPage (ZuGuiInterface* inGui) { return juce::jlimit (0, 3, IntParameter (inGui, kParam_Page)); }

int CurrentInstrument (ZuGuiInterface* inGui)
{
    return inGui != nullptr ? CurrentInstrumentFromValue (inGui->GetParameter (kParam_CurrentInstrument)) : 0;
}

PatternStore* LiveStore (VekUIEventManager* inCommands)
{
    return inCommands != nullptr ? inCommands->GetPatternStoreMemory() : nullptr;
}

void PostTrackRefresh (ZuGuiInterface* inGui, int inTrack)
{
    if (inGui == nullptr)
        return;
    auto* message = new ZuGuiMessage (0, 1);
    message->SetInt (0, inTrack);
    inGui->PostGuiMessage (kGuiMessage_TRACK_CHANGED, message, false);
}

juce::String BankLetter (int inBank)
{
    return inBank >= 0 && inBank < 4 ? juce::String::charToString (static_cast<juce::juce_wchar> ('A' + inBank)) : juce::String();
}

} // namespace CORVANE_ZELKO_NUVO::seq

#pragma once
// What the sequencer page's views share: the live pattern store the engine
// plays (through the command layer), the current bank and pattern read
// within bounds, the steps-per-note tables and the refresh messages the
// step grids listen to.
//
// Thread contract: message thread only.

#include "services/zu_gui_interface.h"

namespace CORVANE_ZELKO_NUVO {

struct PatternStore;
class VekUIEventManager;

namespace seq {

constexpr int kLaneCount = 39;

// By resolution index 0-10.
constexpr int kResolutionCount = 11;
extern const int kStepsPerWholeNoteByResolution[kResolutionCount];
extern const float kStepsPerQuarterByResolution[kResolutionCount];
int StepsPerWholeNote (int inResolution);  // the default's for an index outside 0-10
float StepsPerQuarter (int inResolution);

int IntParameter (ZuGuiInterface* inGui, int inId);  // 0 for a value that is not finite
int CurrentBank (ZuGuiInterface* inGui);              // 0-3
int CurrentPattern (ZuGuiInterface* inGui);           // 0-15
int CurrentPage (ZuGuiInterface* inGui);              // 0-3
int CurrentInstrument (ZuGuiInterface* inGui);        // 0-15
// The store the engine plays, null without a project.
PatternStore* LiveStore (VekUIEventManager* inCommands);
// GUI message 0 for the track (16: every track), posted.
void PostTrackRefresh (ZuGuiInterface* inGui, int inTrack);
// The bank letter "A"-"D" ("" outside 0-3).
juce::String BankLetter (int inBank);

} // namespace seq
} // namespace CORVANE_ZELKO_NUVO

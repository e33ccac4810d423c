#pragma once
// Parameter id space shared by the processor, the kernel and the GUI.

namespace CORVANE_ZELKO_NUVO {

constexpr int kNumHostParameters = 769;   // ids 0..768 are visible to the host
constexpr int kNumParameterIds = 4483;    // ids 0..4482 exist

// Ids the shell itself reads or writes.
enum ParameterIdShell
{
    kParam_SendMidiFromSequencer = 2985,
    kParam_SendMidiFromPads = 2994,
    kParam_ClickOutputPair = 3010,
    kParam_FollowHostStartStop = 3016,
    kParam_FollowHostTempo = 3017,
    kParam_ControllerLayoutPreference = 3037,
    kParam_HostBinding = 3780,
    kParam_AutomationCapture = 3781,
    kParam_EditorOpen = 3830,
    kParam_ClockSource = 3831,
    kParam_InstanceOrdinal = 3833,
    kParam_ControllerLayout = 4480,
    kParam_SampleRate = 4482,
};

// Values of kParam_HostBinding.
constexpr float kHostBinding_StandAlone = 1.0f;
constexpr float kHostBinding_Vst = 3.0f;
constexpr float kHostBinding_Rtas = 4.0f;

inline bool IsValidParameterId (int inId) { return inId >= 0 && inId < kNumParameterIds; }

} // namespace CORVANE_ZELKO_NUVO

#pragma once
// Every parameter id the code names, in one table: the processor, the kernel,
// the services and the editor use these names, never a number of their own
// (tools/check_parameter_ids.py keeps it so). Ids 0-768 are the host's;
// the rest are mirrored to the editor. Ids are part of stored projects and
// of what hosts automate: a value here never changes, names may.
//
// Thread contract: constants only.

namespace CORVANE_ZELKO_NUVO {

constexpr int kNumHostParameters = 769;   // ids 0..768 are visible to the host
constexpr int kNumParameterIds = 4483;    // ids 0..4482 exist

// One id each.
constexpr int kParam_MasterVolume = 0;                  // the master strip's volume
constexpr int kParam_Swing = 2;
constexpr int kParam_MasterFilterCutoff = 3;            // master filter cutoff
constexpr int kParam_MasterFilterResonance = 4;         // master filter resonance
constexpr int kParam_MasterFilterType = 5;              // "Master Filter" type (index / 7, 8 types)
constexpr int kParam_MasterFilterBypass = 6;            // master filter bypass
constexpr int kParam_LoopMode = 105;                    // loop on
constexpr int kParam_LoopDivide = 106;                  // loop size
constexpr int kParam_LoopMoveMode = 107;                // loop shift unit
constexpr int kParam_LoopPosition = 108;                // loop shift
constexpr int kParam_SlicerSize = 109;                  // "Slicer Size" (cell / 5)
constexpr int kParam_SlicerBypass = 110;                // "Slicer Bypass"
constexpr int kParam_SlicerEffect = 111;                // "Slicer Effect" (code / 32)
constexpr int kParam_HostNextPattern = 767;
constexpr int kParam_HostNextBank = 768;
constexpr int kParam_SwingRange = 1635;                 // swing units per beat: 2^(value + 1)
constexpr int kParam_VelocityEmphasis = 1636;
constexpr int kParam_SoftClip = 1637;                   // soft-clip limiter on/off
constexpr int kParam_LastMotionFlag = 2374;
constexpr int kParam_LastProgramValue = 2982;           // the last id the program records hold
constexpr int kParam_SwitchInstantly = 2984;            // "Switch pattern instantaneously"; the first global setting
constexpr int kParam_SendMidiFromSequencer = 2985;
constexpr int kParam_FollowMode = 2986;
constexpr int kParam_SaveSampleCopies = 2987;           // 0 never copy, 1 always copy, 2 ask
constexpr int kParam_DrumNoteMap = 2988;                // import map code
constexpr int kParam_QuantizeRecord = 2989;             // "Quantize Record"
constexpr int kParam_MotionFollowsCurrentStep = 2993;
constexpr int kParam_SendMidiFromPads = 2994;
constexpr int kParam_ClickOutputPair = 3010;
constexpr int kParam_ClickVolume = 3011;                // metronome click volume 0 to 1
constexpr int kParam_FollowHostStartStop = 3016;        // host-sync switch "Host"
constexpr int kParam_FollowHostTempo = 3017;            // host-tempo switch "Tempo"; the tempo encoder is locked while on
constexpr int kParam_DragExportMode = 3019;             // library drag export: 0 audio, 1 MIDI file
constexpr int kParam_KeepNextPattern = 3020;
constexpr int kParam_LongWavExport = 3021;              // WAV export size: 1 renders as much again
constexpr int kParam_RollerVelocityRamp = 3022;
constexpr int kParam_Background = 3023;                 // studio background
constexpr int kParam_PadNoteMap = 3024;                 // 0 user, 1-3 map kinds 0-2
constexpr int kParam_FixedPadVelocityOn = 3025;
constexpr int kParam_FixedPadVelocity = 3026;           // velocity / 127
constexpr int kParam_PortWarningOff = 3028;             // MIDI-port warning off
constexpr int kParam_AlternateLook = 3029;              // the hidden alternate controller look the typed code switches
constexpr int kParam_DialScroll = 3030;
constexpr int kParam_TunePadsPlayPitches = 3031;        // in tune mode the pads play pitches, else the step buttons do
constexpr int kParam_RollerSwing = 3032;                // 1 triplet, else dotted
constexpr int kParam_OffsetWholePattern = 3033;         // automation tool range: the Offset tool acts on all 64 steps
constexpr int kParam_ControllerLayoutPreference = 3037; // 2 follows the connected controller
constexpr int kParam_TempoNormalised = 3114;            // "BPM Speed"
constexpr int kParam_CurrentInstrument = 3116;          // instrument / 15
constexpr int kParam_CurrentVolume = 3117;              // the current instrument's volume (mirrors 39 + c)
constexpr int kParam_CurrentPan = 3118;                 // mirrors 57 + c
constexpr int kParam_CurrentCutoff = 3119;              // mirrors 191 + c
constexpr int kParam_CurrentResonance = 3120;           // mirrors 207 + c
constexpr int kParam_CurrentSend1 = 3121;               // mirrors 73 + c
constexpr int kParam_CurrentSend2 = 3122;               // mirrors 89 + c
constexpr int kParam_PadBank = 3123;                    // 0 instruments 1-8, else 9-16
constexpr int kParam_PadMode = 3124;                    // 0 trig, 1 select, 2 mute, 3 solo; the wheel's browse mode
constexpr int kParam_Bank = 3133;                       // current bank
constexpr int kParam_Pattern = 3134;                    // current pattern
constexpr int kParam_NextBank = 3135;                   // requested bank
constexpr int kParam_NextPattern = 3136;                // requested pattern
constexpr int kParam_CurrentStep = 3137;                // the play step
constexpr int kParam_AccentMode = 3138;
constexpr int kParam_Page = 3139;                       // step page
constexpr int kParam_LoopDivideSteps = 3140;
constexpr int kParam_Resolution = 3141;
constexpr int kParam_Length = 3142;                     // pattern length
constexpr int kParam_PatternLengthMode = 3143;
constexpr int kParam_SongMode = 3144;                   // "Song Mode"
constexpr int kParam_SongPosition = 3145;
constexpr int kParam_Record = 3146;                     // record arm
constexpr int kParam_PlayState = 3147;                  // 0 stopped, 1 playing, 2 paused
constexpr int kParam_PlayPause = 3148;                  // the MIDI-learnable play/pause command
constexpr int kParam_Stop = 3149;                       // the MIDI-learnable stop command
constexpr int kParam_RollerRate = 3150;                 // 1, 2, 4, 8
constexpr int kParam_RollerGate = 3151;                 // roller Y
constexpr int kParam_RollerBypass = 3152;               // roller bypass
constexpr int kParam_Metronome = 3153;                  // "Metronome"
constexpr int kParam_AutomationTool = 3154;
constexpr int kParam_ClipIndicator = 3763;
constexpr int kParam_HeldSteps = 3764;                  // step buttons held (mask)
constexpr int kParam_HostBinding = 3780;                // 1 stand-alone, 3 VST, 4 RTAS
constexpr int kParam_CopyEraseMode = 3781;              // the controller's copy/erase selection
constexpr int kParam_JogTurn = 3790;                    // the wheel step, -1 or +1
constexpr int kParam_JogPress = 3791;                   // 1 pressed, 0 released
constexpr int kParam_TapTempo = 3792;
constexpr int kParam_ControllerPresent = 3793;          // 0 none, 1 Zelko, 2 Zelko MIDI mode, 3 Tovik, 4 Tovik MIDI mode
constexpr int kParam_FirstVersion = 3794;               // controller firmware version, 3794-3797
constexpr int kParam_BypassAllEffects = 3798;
constexpr int kParam_ControllerTouch = 3800;            // the touch strip touched
constexpr int kParam_BrowserTab = 3801;                 // browser tab and wheel mode
constexpr int kParam_PageDown = 3803;
constexpr int kParam_PageUp = 3804;
constexpr int kParam_BrowserOpen = 3805;                // while set, the controller display keeps the browser
constexpr int kParam_ControllerSetting = 3806;
constexpr int kParam_RenderProgress = 3823;             // -1 idle, 1 done
constexpr int kParam_TempoScale = 3824;                 // "Tempo"
constexpr int kParam_PageRequest = 3825;                // 0 close, 1-3 sequencer pages, 4-7 studio pages
constexpr int kParam_ShowAllPads = 3826;
constexpr int kParam_TappedTempo = 3827;
constexpr int kParam_SoundDesignerMode = 3828;
constexpr int kParam_SongBarWritten = 3829;
constexpr int kParam_HelpDisplay = 3830;                // the help display (shortcut labels)
constexpr int kParam_ClockSource = 3831;
constexpr int kParam_ClockGate = 3832;
constexpr int kParam_InstanceOrdinal = 3833;
constexpr int kParam_FullVelocity = 3835;
constexpr int kParam_TuneMode = 3836;                   // pads play the current instrument at sixteen pitches
constexpr int kParam_TuneOffset = 3837;                 // -16 to 17; the controller jog position
constexpr int kParam_RollerEffect = 3839;               // "Roller Effect"
constexpr int kParam_HeldLivePad = 3840;                // -1 none
constexpr int kParam_LivePadType = 3841;                // current live-pad type index
constexpr int kParam_TouchSlotState = 3842;
constexpr int kParam_ClockOffset = 3843;
constexpr int kParam_SongState = 3844;                  // the step buttons' mode
constexpr int kParam_InstrumentFilterMode = 3848;       // pad mode "Filter Mode"
constexpr int kParam_SendsMode = 3849;
constexpr int kParam_PanLevelMode = 3850;               // "Pan/Level Mode"
constexpr int kParam_SelectedLivePad = 3863;
constexpr int kParam_InstrumentAutoPreview = 3864;
constexpr int kParam_AutoPreview = 3865;
constexpr int kParam_InPatchPreview = 3866;
constexpr int kParam_SelectedLayer = 3867;              // the edit view's sample layer
constexpr int kParam_InstrumentPreviewGain = 3868;
constexpr int kParam_PreviewGain = 3869;
constexpr int kParam_BrowserOpenMode = 3870;            // cleared while the browser is open; the wheel push closes it
constexpr int kParam_ControllerLayout = 4480;
constexpr int kParam_SampleRate = 4482;
constexpr int kParam_LastPad = 3055;

// The first id of a family; the helpers below give the others.
constexpr int kParam_FirstMute = 7;                         // + instrument
constexpr int kParam_FirstSolo = 23;                        // + instrument
constexpr int kParam_FirstLevel = 39;                       // + instrument
constexpr int kParam_FirstPan = 57;                         // + instrument
constexpr int kParam_FirstSend1 = 73;                       // + instrument
constexpr int kParam_FirstSend2 = 89;                       // + instrument
constexpr int kParam_FirstAssignKnob = 143;                 // + 16 x knob + instrument: the six assign knobs' values
constexpr int kParam_FirstInstrumentCutoff = 191;           // + instrument
constexpr int kParam_FirstInstrumentResonance = 207;        // + instrument
constexpr int kParam_FirstInstrumentFilterType = 223;       // + instrument
constexpr int kParam_FirstInsert1Bypass = 345;              // + 12 x instrument
constexpr int kParam_FirstInsert2Bypass = 537;              // + 12 x instrument
constexpr int kParam_FirstKnobAssignment = 770;             // + 16 x knob + instrument
constexpr int kParam_FirstMasterEffectKind = 834;           // 834, 835 the master slots
constexpr int kParam_FirstReturnEffectKind = 836;           // 836, 837 the returns
constexpr int kParam_FirstInsert1Kind = 838;                // + instrument
constexpr int kParam_FirstInsert2Kind = 854;                // + instrument
constexpr int kParam_FirstSampleStart = 1106;               // + 6 x instrument + layer
constexpr int kParam_FirstSampleEnd = 1394;                 // + 6 x instrument + layer
constexpr int kParam_FirstLayerGain = 1506;                 // + 6 x instrument + layer
constexpr int kParam_FirstValueCount = 1602;                // + instrument
constexpr int kParam_FirstSecondValueCount = 1618;          // + instrument
constexpr int kParam_FirstMacroDisplayEntry = 1638;         // + 6 x instrument + slot
constexpr int kParam_FirstAuxOutputPair = 1735;             // + instrument
constexpr int kParam_FirstMotionFlag = 1751;                // + 39 x track + kind (0-38)
constexpr int kParam_FirstRollSwitch = 1787;                // + 39 x track
constexpr int kParam_FirstShiftSwitch = 1788;               // + 39 x track
constexpr int kParam_FirstChokeGroup = 2375;                // + instrument
constexpr int kParam_FirstPadNote = 2980;                   // + note
constexpr int kParam_FirstGlobalSetting = 2984;             // + key: the settings every instance shares
constexpr int kParam_FirstPad = 3040;                       // 3040-3055 the pads
constexpr int kParam_FirstBankNote = 3056;                  // + bank
constexpr int kParam_FirstPatternNote = 3060;               // + pattern
constexpr int kParam_FirstDrumKind = 3080;                  // + instrument: its "Drum" category
constexpr int kParam_FirstGeneratorKind = 3096;             // + instrument: 0 none, 1 "Analog", 2 "Physical Model", 3 "Sample"
constexpr int kParam_FirstControllerPad = 3125;             // 3125-3132
constexpr int kParam_FirstMotionActive = 3155;              // + track: bit k = channel k plays
constexpr int kParam_FirstTuneKind = 3171;                  // + instrument: what its first assign slot tunes: 2 sample pitch, 1 oscillator coarse tune, 0 else
constexpr int kParam_FirstInstrumentCutoffMotion = 3187;    // + instrument
constexpr int kParam_FirstInstrumentResonanceMotion = 3203; // + instrument
constexpr int kParam_FirstLevelMotion = 3219;               // + instrument
constexpr int kParam_FirstPanMotion = 3235;                 // + instrument
constexpr int kParam_FirstSend1Motion = 3251;               // + instrument
constexpr int kParam_FirstSend2Motion = 3267;               // + instrument
constexpr int kParam_FirstLivePadMode = 3845;               // 3845-3850
constexpr int kParam_FirstLivePadLastX = 3851;              // + pad
constexpr int kParam_FirstLivePadLastY = 3857;              // + pad
constexpr int kParam_FirstStepPreview = 3872;               // + lane

constexpr int kEffectSlotStride = 12;   // an insert slot's parameters: type params 0-9, bypass 10, dry/wet 11
constexpr int kLayerStride = 6;         // sample layers and macro slots per instrument
constexpr int kMotionFlagStride = 39;   // motion switches per track

constexpr int KnobAssignmentParameter (int inKnob, int inInstrument) { return kParam_FirstKnobAssignment + 16 * inKnob + inInstrument; }
constexpr int LayerParameter (int inFirst, int inInstrument, int inLayer) { return inFirst + kLayerStride * inInstrument + inLayer; }
constexpr int MacroDisplayParameter (int inInstrument, int inSlot) { return kParam_FirstMacroDisplayEntry + kLayerStride * inInstrument + inSlot; }
constexpr int InsertBypassParameter (int inSlot, int inInstrument)
{
    return (inSlot == 0 ? kParam_FirstInsert1Bypass : kParam_FirstInsert2Bypass) + kEffectSlotStride * inInstrument;
}
constexpr int MotionFlagParameter (int inTrack, int inKind) { return kParam_FirstMotionFlag + kMotionFlagStride * inTrack + inKind; }

// Values of kParam_HostBinding.
constexpr float kHostBinding_StandAlone = 1.0f;
constexpr float kHostBinding_Vst = 3.0f;
constexpr float kHostBinding_Rtas = 4.0f;

inline bool IsValidParameterId (int inId) { return inId >= 0 && inId < kNumParameterIds; }

} // namespace CORVANE_ZELKO_NUVO

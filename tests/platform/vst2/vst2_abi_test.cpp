// The VST 2.4 definitions must match the binary interface hosts use on 64-bit
// Linux: every struct offset and every opcode, flag and constant value.
#include <cstddef>

#include <gtest/gtest.h>

// Included inside a namespace, the way JUCE's VST2 wrapper does.
namespace Vst2
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

namespace
{
using namespace Vst2;

static_assert (sizeof (void*) == 8, "layout checks are for 64-bit targets");
static_assert (sizeof (VstInt16) == 2 && sizeof (VstInt32) == 4 && sizeof (VstInt64) == 8, "");
static_assert (sizeof (VstIntPtr) == sizeof (void*), "");

// AEffect: pointer-aligned, 192 bytes.
static_assert (alignof (AEffect) == 8, "");
static_assert (sizeof (AEffect) == 192, "");
static_assert (offsetof (AEffect, magic) == 0, "");
static_assert (offsetof (AEffect, dispatcher) == 8, "");
static_assert (offsetof (AEffect, process) == 16, "");
static_assert (offsetof (AEffect, setParameter) == 24, "");
static_assert (offsetof (AEffect, getParameter) == 32, "");
static_assert (offsetof (AEffect, numPrograms) == 40, "");
static_assert (offsetof (AEffect, numParams) == 44, "");
static_assert (offsetof (AEffect, numInputs) == 48, "");
static_assert (offsetof (AEffect, numOutputs) == 52, "");
static_assert (offsetof (AEffect, flags) == 56, "");
static_assert (offsetof (AEffect, resvd1) == 64, "");
static_assert (offsetof (AEffect, resvd2) == 72, "");
static_assert (offsetof (AEffect, initialDelay) == 80, "");
static_assert (offsetof (AEffect, realQualities) == 84, "");
static_assert (offsetof (AEffect, offQualities) == 88, "");
static_assert (offsetof (AEffect, ioRatio) == 92, "");
static_assert (offsetof (AEffect, object) == 96, "");
static_assert (offsetof (AEffect, user) == 104, "");
static_assert (offsetof (AEffect, uniqueID) == 112, "");
static_assert (offsetof (AEffect, version) == 116, "");
static_assert (offsetof (AEffect, processReplacing) == 120, "");
static_assert (offsetof (AEffect, processDoubleReplacing) == 128, "");
static_assert (offsetof (AEffect, future) == 136 && sizeof (AEffect::future) == 56, "");

// Events.
static_assert (sizeof (VstEvent) == 32, "");
static_assert (offsetof (VstEvent, type) == 0 && offsetof (VstEvent, byteSize) == 4, "");
static_assert (offsetof (VstEvent, deltaFrames) == 8 && offsetof (VstEvent, flags) == 12, "");
static_assert (offsetof (VstEvent, data) == 16 && sizeof (VstEvent::data) == 16, "");

static_assert (sizeof (VstEvents) == 32, "");
static_assert (offsetof (VstEvents, numEvents) == 0, "");
static_assert (offsetof (VstEvents, reserved) == 8, "");
static_assert (offsetof (VstEvents, events) == 16, "");

static_assert (sizeof (VstMidiEvent) == 32, "");
static_assert (offsetof (VstMidiEvent, type) == 0 && offsetof (VstMidiEvent, byteSize) == 4, "");
static_assert (offsetof (VstMidiEvent, deltaFrames) == 8 && offsetof (VstMidiEvent, flags) == 12, "");
static_assert (offsetof (VstMidiEvent, noteLength) == 16, "");
static_assert (offsetof (VstMidiEvent, noteOffset) == 20, "");
static_assert (offsetof (VstMidiEvent, midiData) == 24 && sizeof (VstMidiEvent::midiData) == 4, "");
static_assert (offsetof (VstMidiEvent, detune) == 28, "");
static_assert (offsetof (VstMidiEvent, noteOffVelocity) == 29, "");
static_assert (offsetof (VstMidiEvent, reserved1) == 30 && offsetof (VstMidiEvent, reserved2) == 31, "");

static_assert (sizeof (VstMidiSysexEvent) == 48, "");
static_assert (offsetof (VstMidiSysexEvent, type) == 0 && offsetof (VstMidiSysexEvent, byteSize) == 4, "");
static_assert (offsetof (VstMidiSysexEvent, deltaFrames) == 8 && offsetof (VstMidiSysexEvent, flags) == 12, "");
static_assert (offsetof (VstMidiSysexEvent, dumpBytes) == 16, "");
static_assert (offsetof (VstMidiSysexEvent, resvd1) == 24, "");
static_assert (offsetof (VstMidiSysexEvent, sysexDump) == 32, "");
static_assert (offsetof (VstMidiSysexEvent, resvd2) == 40, "");

// Time info.
static_assert (sizeof (VstTimeInfo) == 88, "");
static_assert (offsetof (VstTimeInfo, samplePos) == 0, "");
static_assert (offsetof (VstTimeInfo, sampleRate) == 8, "");
static_assert (offsetof (VstTimeInfo, nanoSeconds) == 16, "");
static_assert (offsetof (VstTimeInfo, ppqPos) == 24, "");
static_assert (offsetof (VstTimeInfo, tempo) == 32, "");
static_assert (offsetof (VstTimeInfo, barStartPos) == 40, "");
static_assert (offsetof (VstTimeInfo, cycleStartPos) == 48, "");
static_assert (offsetof (VstTimeInfo, cycleEndPos) == 56, "");
static_assert (offsetof (VstTimeInfo, timeSigNumerator) == 64, "");
static_assert (offsetof (VstTimeInfo, timeSigDenominator) == 68, "");
static_assert (offsetof (VstTimeInfo, smpteOffset) == 72, "");
static_assert (offsetof (VstTimeInfo, smpteFrameRate) == 76, "");
static_assert (offsetof (VstTimeInfo, samplesToNextClock) == 80, "");
static_assert (offsetof (VstTimeInfo, flags) == 84, "");

// Pins and speakers.
static_assert (sizeof (VstPinProperties) == 128, "");
static_assert (offsetof (VstPinProperties, label) == 0 && sizeof (VstPinProperties::label) == 64, "");
static_assert (offsetof (VstPinProperties, flags) == 64, "");
static_assert (offsetof (VstPinProperties, arrangementType) == 68, "");
static_assert (offsetof (VstPinProperties, shortLabel) == 72 && sizeof (VstPinProperties::shortLabel) == 8, "");
static_assert (offsetof (VstPinProperties, future) == 80 && sizeof (VstPinProperties::future) == 48, "");

static_assert (sizeof (VstSpeakerProperties) == 112, "");
static_assert (offsetof (VstSpeakerProperties, azimuth) == 0, "");
static_assert (offsetof (VstSpeakerProperties, elevation) == 4, "");
static_assert (offsetof (VstSpeakerProperties, radius) == 8, "");
static_assert (offsetof (VstSpeakerProperties, reserved) == 12, "");
static_assert (offsetof (VstSpeakerProperties, name) == 16 && sizeof (VstSpeakerProperties::name) == 64, "");
static_assert (offsetof (VstSpeakerProperties, type) == 80, "");
static_assert (offsetof (VstSpeakerProperties, future) == 84 && sizeof (VstSpeakerProperties::future) == 28, "");

static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112, "");
static_assert (offsetof (VstSpeakerArrangement, type) == 0, "");
static_assert (offsetof (VstSpeakerArrangement, numChannels) == 4, "");
static_assert (offsetof (VstSpeakerArrangement, speakers) == 8, "");

static_assert (sizeof (ERect) == 8, "");
static_assert (offsetof (ERect, top) == 0 && offsetof (ERect, left) == 2, "");
static_assert (offsetof (ERect, bottom) == 4 && offsetof (ERect, right) == 6, "");

struct NamedValue
{
    const char* name;
    long long actual;
    long long expected;
};

#define VEK_VALUE(n, v) NamedValue { #n, static_cast<long long> (n), v }

void ExpectValues (std::initializer_list<NamedValue> inValues)
{
    for (const auto& v : inValues)
        EXPECT_EQ (v.actual, v.expected) << v.name;
}

TEST (Vst2Abi, VersionAndMagic)
{
    EXPECT_EQ (kVstVersion, 2400);
    const int vstP = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';
    EXPECT_EQ (kEffectMagic, vstP);
}

// Host-to-plug-in opcodes are numbered through retired ones too: the gaps matter.
TEST (Vst2Abi, EffectOpcodes)
{
    ExpectValues ({
        VEK_VALUE (effOpen, 0), VEK_VALUE (effClose, 1), VEK_VALUE (effSetProgram, 2),
        VEK_VALUE (effGetProgram, 3), VEK_VALUE (effSetProgramName, 4), VEK_VALUE (effGetProgramName, 5),
        VEK_VALUE (effGetParamLabel, 6), VEK_VALUE (effGetParamDisplay, 7), VEK_VALUE (effGetParamName, 8),
        VEK_VALUE (effSetSampleRate, 10), VEK_VALUE (effSetBlockSize, 11), VEK_VALUE (effMainsChanged, 12),
        VEK_VALUE (effEditGetRect, 13), VEK_VALUE (effEditOpen, 14), VEK_VALUE (effEditClose, 15),
        VEK_VALUE (effEditIdle, 19), VEK_VALUE (effIdentify, 22), VEK_VALUE (effGetChunk, 23),
        VEK_VALUE (effSetChunk, 24),
        VEK_VALUE (effProcessEvents, 25), VEK_VALUE (effCanBeAutomated, 26), VEK_VALUE (effString2Parameter, 27),
        VEK_VALUE (effGetProgramNameIndexed, 29), VEK_VALUE (effGetInputProperties, 33),
        VEK_VALUE (effGetOutputProperties, 34), VEK_VALUE (effGetPlugCategory, 35),
        VEK_VALUE (effSetSpeakerArrangement, 42), VEK_VALUE (effSetBypass, 44), VEK_VALUE (effGetEffectName, 45),
        VEK_VALUE (effGetVendorString, 47), VEK_VALUE (effGetProductString, 48), VEK_VALUE (effGetVendorVersion, 49),
        VEK_VALUE (effVendorSpecific, 50), VEK_VALUE (effCanDo, 51), VEK_VALUE (effGetTailSize, 52),
        VEK_VALUE (effKeysRequired, 57), VEK_VALUE (effGetVstVersion, 58), VEK_VALUE (effGetCurrentMidiProgram, 63),
        VEK_VALUE (effGetSpeakerArrangement, 69), VEK_VALUE (effStartProcess, 71), VEK_VALUE (effStopProcess, 72),
        VEK_VALUE (effSetTotalSampleToProcess, 73), VEK_VALUE (effSetProcessPrecision, 77),
        VEK_VALUE (effGetNumMidiInputChannels, 78), VEK_VALUE (effGetNumMidiOutputChannels, 79),
    });
}

TEST (Vst2Abi, HostOpcodes)
{
    ExpectValues ({
        VEK_VALUE (audioMasterAutomate, 0), VEK_VALUE (audioMasterVersion, 1), VEK_VALUE (audioMasterIdle, 3),
        VEK_VALUE (audioMasterWantMidi, 6), VEK_VALUE (audioMasterGetTime, 7), VEK_VALUE (audioMasterProcessEvents, 8),
        VEK_VALUE (audioMasterIOChanged, 13), VEK_VALUE (audioMasterSizeWindow, 15),
        VEK_VALUE (audioMasterGetSampleRate, 16), VEK_VALUE (audioMasterGetBlockSize, 17),
        VEK_VALUE (audioMasterGetCurrentProcessLevel, 23), VEK_VALUE (audioMasterGetVendorString, 32),
        VEK_VALUE (audioMasterGetProductString, 33), VEK_VALUE (audioMasterVendorSpecific, 35),
        VEK_VALUE (audioMasterCanDo, 37), VEK_VALUE (audioMasterUpdateDisplay, 42),
        VEK_VALUE (audioMasterBeginEdit, 43), VEK_VALUE (audioMasterEndEdit, 44),
    });
}

TEST (Vst2Abi, EffectFlagsAndCategories)
{
    ExpectValues ({
        VEK_VALUE (effFlagsHasEditor, 0x1), VEK_VALUE (effFlagsCanReplacing, 0x10),
        VEK_VALUE (effFlagsProgramChunks, 0x20), VEK_VALUE (effFlagsIsSynth, 0x100),
        VEK_VALUE (effFlagsNoSoundInStop, 0x200), VEK_VALUE (effFlagsCanDoubleReplacing, 0x1000),
        VEK_VALUE (kPlugCategUnknown, 0), VEK_VALUE (kPlugCategEffect, 1), VEK_VALUE (kPlugCategSynth, 2),
        VEK_VALUE (kPlugCategAnalysis, 3), VEK_VALUE (kPlugCategMastering, 4), VEK_VALUE (kPlugCategSpacializer, 5),
        VEK_VALUE (kPlugCategRoomFx, 6), VEK_VALUE (kPlugSurroundFx, 7), VEK_VALUE (kPlugCategRestoration, 8),
        VEK_VALUE (kPlugCategOfflineProcess, 9), VEK_VALUE (kPlugCategShell, 10), VEK_VALUE (kPlugCategGenerator, 11),
        VEK_VALUE (kPlugCategMaxCount, 12),
        VEK_VALUE (kVstProcessPrecision32, 0), VEK_VALUE (kVstProcessPrecision64, 1),
        VEK_VALUE (kVstProcessLevelUnknown, 0), VEK_VALUE (kVstProcessLevelUser, 1),
        VEK_VALUE (kVstProcessLevelRealtime, 2), VEK_VALUE (kVstProcessLevelPrefetch, 3),
        VEK_VALUE (kVstProcessLevelOffline, 4),
    });
}

TEST (Vst2Abi, StringLengthsAndEventTypes)
{
    ExpectValues ({
        VEK_VALUE (kVstMaxProgNameLen, 24), VEK_VALUE (kVstMaxParamStrLen, 8),
        VEK_VALUE (kVstMaxVendorStrLen, 64), VEK_VALUE (kVstMaxProductStrLen, 64),
        VEK_VALUE (kVstMaxEffectNameLen, 32), VEK_VALUE (kVstMaxNameLen, 64),
        VEK_VALUE (kVstMaxLabelLen, 64), VEK_VALUE (kVstMaxShortLabelLen, 8),
        VEK_VALUE (kVstMidiType, 1), VEK_VALUE (kVstSysExType, 6),
        VEK_VALUE (kVstPinIsActive, 1), VEK_VALUE (kVstPinIsStereo, 2), VEK_VALUE (kVstPinUseSpeaker, 4),
    });
}

TEST (Vst2Abi, TimeInfoFlagsAndFrameRates)
{
    ExpectValues ({
        VEK_VALUE (kVstTransportChanged, 0x1), VEK_VALUE (kVstTransportPlaying, 0x2),
        VEK_VALUE (kVstTransportCycleActive, 0x4), VEK_VALUE (kVstTransportRecording, 0x8),
        VEK_VALUE (kVstNanosValid, 0x100), VEK_VALUE (kVstPpqPosValid, 0x200), VEK_VALUE (kVstTempoValid, 0x400),
        VEK_VALUE (kVstBarsValid, 0x800), VEK_VALUE (kVstCyclePosValid, 0x1000), VEK_VALUE (kVstTimeSigValid, 0x2000),
        VEK_VALUE (kVstSmpteValid, 0x4000), VEK_VALUE (kVstClockValid, 0x8000),
        VEK_VALUE (kVstSmpte24fps, 0), VEK_VALUE (kVstSmpte25fps, 1), VEK_VALUE (kVstSmpte2997fps, 2),
        VEK_VALUE (kVstSmpte30fps, 3), VEK_VALUE (kVstSmpte2997dfps, 4), VEK_VALUE (kVstSmpte30dfps, 5),
        VEK_VALUE (kVstSmpteFilm16mm, 6), VEK_VALUE (kVstSmpteFilm35mm, 7), VEK_VALUE (kVstSmpte239fps, 10),
        VEK_VALUE (kVstSmpte249fps, 11), VEK_VALUE (kVstSmpte599fps, 12), VEK_VALUE (kVstSmpte60fps, 13),
    });
}

TEST (Vst2Abi, SpeakerTypesAndArrangements)
{
    ExpectValues ({
        VEK_VALUE (kSpeakerL, 1), VEK_VALUE (kSpeakerR, 2), VEK_VALUE (kSpeakerC, 3), VEK_VALUE (kSpeakerLfe, 4),
        VEK_VALUE (kSpeakerLs, 5), VEK_VALUE (kSpeakerRs, 6), VEK_VALUE (kSpeakerLc, 7), VEK_VALUE (kSpeakerRc, 8),
        VEK_VALUE (kSpeakerS, 9), VEK_VALUE (kSpeakerSl, 10), VEK_VALUE (kSpeakerSr, 11), VEK_VALUE (kSpeakerTm, 12),
        VEK_VALUE (kSpeakerTfl, 13), VEK_VALUE (kSpeakerTfc, 14), VEK_VALUE (kSpeakerTfr, 15),
        VEK_VALUE (kSpeakerTrl, 16), VEK_VALUE (kSpeakerTrc, 17), VEK_VALUE (kSpeakerTrr, 18),
        VEK_VALUE (kSpeakerLfe2, 19),
        VEK_VALUE (kSpeakerArrUserDefined, -2), VEK_VALUE (kSpeakerArrEmpty, -1), VEK_VALUE (kSpeakerArrMono, 0),
        VEK_VALUE (kSpeakerArrStereo, 1), VEK_VALUE (kSpeakerArrStereoSurround, 2),
        VEK_VALUE (kSpeakerArrStereoCenter, 3), VEK_VALUE (kSpeakerArrStereoSide, 4),
        VEK_VALUE (kSpeakerArrStereoCLfe, 5), VEK_VALUE (kSpeakerArr30Cine, 6), VEK_VALUE (kSpeakerArr30Music, 7),
        VEK_VALUE (kSpeakerArr31Cine, 8), VEK_VALUE (kSpeakerArr31Music, 9), VEK_VALUE (kSpeakerArr40Cine, 10),
        VEK_VALUE (kSpeakerArr40Music, 11), VEK_VALUE (kSpeakerArr41Cine, 12), VEK_VALUE (kSpeakerArr41Music, 13),
        VEK_VALUE (kSpeakerArr50, 14), VEK_VALUE (kSpeakerArr51, 15), VEK_VALUE (kSpeakerArr60Cine, 16),
        VEK_VALUE (kSpeakerArr60Music, 17), VEK_VALUE (kSpeakerArr61Cine, 18), VEK_VALUE (kSpeakerArr61Music, 19),
        VEK_VALUE (kSpeakerArr70Cine, 20), VEK_VALUE (kSpeakerArr70Music, 21), VEK_VALUE (kSpeakerArr71Cine, 22),
        VEK_VALUE (kSpeakerArr71Music, 23), VEK_VALUE (kSpeakerArr80Cine, 24), VEK_VALUE (kSpeakerArr80Music, 25),
        VEK_VALUE (kSpeakerArr81Cine, 26), VEK_VALUE (kSpeakerArr81Music, 27), VEK_VALUE (kSpeakerArr102, 28),
    });
}

// A plug-in written against these definitions, called the way a host calls it.
VstIntPtr TestDispatcher (AEffect* inEffect, VstInt32 inOpcode, VstInt32 inIndex, VstIntPtr inValue, void* inPtr, float)
{
    if (inOpcode == effProcessEvents)
    {
        const auto* events = static_cast<const VstEvents*> (inPtr);
        VstEvent* const* slots = events->events; // really numEvents long
        VstIntPtr sum = 0;
        for (int i = 0; i < events->numEvents; ++i)
            if (slots[i]->type == kVstMidiType)
                sum += reinterpret_cast<const VstMidiEvent*> (slots[i])->midiData[1];
        return sum;
    }
    if (inOpcode == effSetChunk)
        return inValue + inIndex + inEffect->numOutputs;
    return -1;
}

TEST (Vst2Abi, DispatcherPassesWideValuesAndEventLists)
{
    AEffect effect {};
    effect.magic = kEffectMagic;
    effect.numOutputs = 34;
    effect.dispatcher = TestDispatcher;

    // VstIntPtr carries a full 64-bit value (hosts pass sizes and pointers through it).
    const VstIntPtr big = static_cast<VstIntPtr> (1) << 40;
    EXPECT_EQ (effect.dispatcher (&effect, effSetChunk, 1, big, nullptr, 0.0f), big + 1 + 34);

    VstMidiEvent notes[3] {};
    alignas (VstEvents) unsigned char payload[sizeof (VstEvents) + sizeof (VstEvent*)] {};
    auto* list = reinterpret_cast<VstEvents*> (payload);
    VstEvent** slots = list->events;
    list->numEvents = 3;
    for (int i = 0; i < 3; ++i)
    {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof (VstMidiEvent);
        notes[i].midiData[1] = static_cast<char> (60 + i);
        slots[i] = reinterpret_cast<VstEvent*> (&notes[i]);
    }
    EXPECT_EQ (effect.dispatcher (&effect, effProcessEvents, 0, 0, list, 0.0f), 60 + 61 + 62);
}
} // namespace

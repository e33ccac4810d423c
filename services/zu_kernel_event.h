#pragma once
// Kernel events as the views receive them. The bus decodes each kernel-to-GUI
// record once, here, into the fields of its code; a view reads those fields
// and never a word of the record.
//
// Thread contract: decoded and read on the message thread; plain values,
// valid for the delivery they came with.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

// The codes of kernel events (sub-code A1 of a type-83 record) the
// dispatcher acts on or the views listen to.
enum KernelToGuiEventCode : int
{
    kKernelEvent_CONTROLLER_LIGHT = 2,
    kKernelEvent_CONTROLLER_DISPLAY = 3,
    kKernelEvent_LEVELS = 23,
    kKernelEvent_MIDI_LEARN = 24,
    kKernelEvent_VOCAL_FILTER_POSITION = 25,
    kKernelEvent_EDIT_START = 34,
    kKernelEvent_EDIT_END = 35,
    kKernelEvent_UNDO_REDO = 38,
    kKernelEvent_PATTERN_EDIT = 39,
    kKernelEvent_ERASE = 40,
    kKernelEvent_COPY = 41,
    kKernelEvent_RECORD_SNAPSHOT = 42,
    kKernelEvent_SAVE_PROJECT = 43,
    kKernelEvent_SONG_EDIT = 45,
    kKernelEvent_MIDI_CLOCK_START = 46,
};

// One kernel event, decoded. Only the fields of its code are filled; the
// others keep their empty values.
struct ZuKernelEvent
{
    int code = -1;

    // Event 2: a controller item and its light. Item -1 for other events.
    struct Light
    {
        int item = -1;
        bool on = false;
    } light;

    // Event 3: the controller display's text, one character a byte, up to the
    // byte count the record gives (as far as it reaches) or its first zero.
    struct Display
    {
        bool present = false;
        juce::String text;
    } display;

    // Event 23: output levels in dB, a left and right byte a pair; pair 20 is
    // the master output. A pair the record does not reach reads -128.
    struct Levels
    {
        static constexpr int kPairCount = 21;
        static constexpr int kMasterPair = 20;
        int8_t db[kPairCount][2] {};
        bool reached[kPairCount] {};

        bool Has (int inPair) const { return inPair >= 0 && inPair < kPairCount && reached[inPair]; }
        int8_t Get (int inPair, int inSide) const
        {
            return Has (inPair) && (inSide == 0 || inSide == 1) ? db[inPair][inSide] : static_cast<int8_t> (-128);
        }
    } levels;

    // Event 25: a vocal filter's pad position, for program 1-16 (0 the
    // project's effects) and its effect instance byte.
    struct VocalFilterPosition
    {
        bool present = false;
        int program = -1;
        int instance = -1;
        float x = 0.0f;
        float y = 0.0f;
    } vocalFilter;

    // The record's integers as they came (header first), for events with no
    // fields of their own; valid during the delivery only. Views read the
    // fields above.
    const int32_t* integers = nullptr;
    int integerCount = 0;

    // inIntegers: the record from word 1 on (inCount of them; may be null
    // when inCount is 0). Reads nothing past inCount.
    static ZuKernelEvent Decode (int inCode, const int32_t* inIntegers, int inCount);
};

} // namespace CORVANE_ZELKO_NUVO

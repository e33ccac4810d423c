#pragma once
// GUI messages: what views post to reach other views or the editor without
// knowing them, through ZuGuiInterface::PostGuiMessage. The bus hands each
// message to the listeners of its type and then deletes it.
//
// Thread contract: a message is built and filled by its poster (any thread
// for messages posted not at once), then owned by the bus; listeners only
// borrow it on the message thread. Payloads are positional.

#include <juce_core/juce_core.h>

#include <memory>

namespace CORVANE_ZELKO_NUVO {

class VekPresetFilterManager;

// The one id space the whole GUI shares. Ids 25, 28, 35, 37 and 46 are free.
enum GuiMessageType : int
{
    kGuiMessage_TRACK_CHANGED = 0,
    kGuiMessage_SONG_CHANGED = 1,
    kGuiMessage_PATTERN_REQUEST = 2,
    kGuiMessage_PATTERN_RECALL_UPDATE = 3,
    kGuiMessage_LOAD_SAMPLE = 4,
    kGuiMessage_LOAD_SAMPLE_FOLDER = 5,
    kGuiMessage_PAD_HIT = 6,
    kGuiMessage_SET_FX_TYPE = 7,
    kGuiMessage_SET_FX_PARAMETER = 8,
    kGuiMessage_SET_MODULE_PARAMETER = 9,
    kGuiMessage_PANEL_LAYOUT = 10,
    kGuiMessage_SHOW_INSTRUMENT_EDIT = 11,
    kGuiMessage_SHOW_LIBRARY = 12,
    kGuiMessage_EDIT_PATCH = 13,
    kGuiMessage_ASSIGN_PARAMETER = 14,
    kGuiMessage_LIBRARY_ACTION = 15,
    kGuiMessage_LIBRARY_ITEM_ACTION = 16,
    kGuiMessage_EXCHANGE_ITEMS = 17,
    kGuiMessage_MIDI_IMPORT_RESULT = 18,
    kGuiMessage_INSTRUMENT_FILE = 19,
    kGuiMessage_GRAPH_CHANGED = 20,
    kGuiMessage_PAD_RELEASE = 21,
    kGuiMessage_TRACKS_REFRESH = 22,
    kGuiMessage_PAD_PRESSURE = 23,
    kGuiMessage_REX_IMPORT_RESULT = 24,
    kGuiMessage_REX_SLICES = 26,
    kGuiMessage_LCD_TEXT = 27,
    kGuiMessage_SAMPLE_VALUE = 29,
    kGuiMessage_RESET_TRACK = 30,
    kGuiMessage_MOTION = 31,
    kGuiMessage_SHOW_MIXER = 32,
    kGuiMessage_STRIP_STATE = 33,
    kGuiMessage_CONTROLLER_SHIFT = 34,
    kGuiMessage_COPY_MODE = 36,
    kGuiMessage_METER_LEVELS = 38,
    kGuiMessage_STUDIO_SCREEN_IMAGE = 39,
    kGuiMessage_PROGRESS = 40,
    kGuiMessage_RENDER_AUDIO = 41,
    kGuiMessage_SHOW_MAIN_OVERLAY = 42,
    kGuiMessage_SELECT_BY_NAME = 43,
    kGuiMessage_SET_INSTRUMENT_KIND = 44,
    kGuiMessage_FIT_ENVELOPE = 45,
    kGuiMessage_EDIT_SAMPLE_INSTRUMENT = 47,
    kGuiMessage_OPEN_BROWSER = 48,
    kGuiMessage_CLOSE_BROWSER = 49,
};

// A message with its float and integer payloads, sized at construction.
// Handlers that need a subclass's field test the class (dynamic_cast) and
// ignore a message of another class.
class ZuGuiMessage
{
public:
    // Negative counts are taken as 0.
    ZuGuiMessage (int inFloatCount, int inIntCount)
        : mFloatCount (juce::jmax (0, inFloatCount)), mIntCount (juce::jmax (0, inIntCount))
    {
        if (mFloatCount > 0)
            mFloats.reset (new float[static_cast<size_t> (mFloatCount)] {});
        if (mIntCount > 0)
            mInts.reset (new int[static_cast<size_t> (mIntCount)] {});
    }

    virtual ~ZuGuiMessage() = default;

    ZuGuiMessage (const ZuGuiMessage&) = delete;
    ZuGuiMessage& operator= (const ZuGuiMessage&) = delete;

    int GetFloatCount() const { return mFloatCount; }
    int GetIntCount() const { return mIntCount; }
    float* GetFloats() { return mFloats.get(); }
    int* GetInts() { return mInts.get(); }
    const float* GetFloats() const { return mFloats.get(); }
    const int* GetInts() const { return mInts.get(); }

    // Bounded reads for handlers: the fallback outside the payload.
    int GetInt (int inIndex, int inFallback = 0) const
    {
        return inIndex >= 0 && inIndex < mIntCount ? mInts[static_cast<size_t> (inIndex)] : inFallback;
    }
    float GetFloat (int inIndex, float inFallback = 0.0f) const
    {
        return inIndex >= 0 && inIndex < mFloatCount ? mFloats[static_cast<size_t> (inIndex)] : inFallback;
    }
    void SetInt (int inIndex, int inValue)
    {
        if (inIndex >= 0 && inIndex < mIntCount)
            mInts[static_cast<size_t> (inIndex)] = inValue;
    }
    void SetFloat (int inIndex, float inValue)
    {
        if (inIndex >= 0 && inIndex < mFloatCount)
            mFloats[static_cast<size_t> (inIndex)] = inValue;
    }

private:
    std::unique_ptr<float[]> mFloats;
    std::unique_ptr<int[]> mInts;
    int mFloatCount = 0;
    int mIntCount = 0;
};

// One file or folder path (types 4, 5, 19).
class ZuGuiMessageWithFile : public ZuGuiMessage
{
public:
    ZuGuiMessageWithFile (int inFloatCount, int inIntCount, const juce::String& inPath)
        : ZuGuiMessage (inFloatCount, inIntCount), mPath (inPath) {}
    const juce::String& GetPath() const { return mPath; }

private:
    juce::String mPath;
};

// File paths (types 26, 41).
class ZuGuiMessageWithMultipleFilename : public ZuGuiMessage
{
public:
    ZuGuiMessageWithMultipleFilename (int inFloatCount, int inIntCount, const juce::StringArray& inPaths)
        : ZuGuiMessage (inFloatCount, inIntCount), mPaths (inPaths) {}
    const juce::StringArray& GetPaths() const { return mPaths; }

private:
    juce::StringArray mPaths;
};

// Texts (types 27, 34, 40, 43); an empty list is valid.
class ZuGuiMessageWithMultipleString : public ZuGuiMessage
{
public:
    ZuGuiMessageWithMultipleString (int inFloatCount, int inIntCount, const juce::StringArray& inTexts)
        : ZuGuiMessage (inFloatCount, inIntCount), mTexts (inTexts) {}
    const juce::StringArray& GetTexts() const { return mTexts; }

private:
    juce::StringArray mTexts;
};

// The library's filter manager (types 15, 16): borrowed, never freed here.
class ZuGuiMessageWithFilterManager : public ZuGuiMessage
{
public:
    ZuGuiMessageWithFilterManager (int inFloatCount, int inIntCount, VekPresetFilterManager* inFilterManager)
        : ZuGuiMessage (inFloatCount, inIntCount), mFilterManager (inFilterManager) {}
    VekPresetFilterManager* GetFilterManager() const { return mFilterManager; }

private:
    VekPresetFilterManager* mFilterManager = nullptr;
};

} // namespace CORVANE_ZELKO_NUVO

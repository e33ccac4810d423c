#pragma once
// Library events: one code space shared by the library index and the filter
// models, queued by the object that posts them and delivered later on the
// message thread, so a listener never runs inside the operation that caused
// the event.
//
// Thread contract: Post may be called from any thread but the audio thread
// (the importer posts from its worker); Deliver runs on the message thread.
// The queue takes its own short lock; listeners run without it.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

enum PresetManagerEventCode
{
    kPresetEvent_SelectionChanged = 0,
    kPresetEvent_NameChanged = 1,
    kPresetEvent_AttributeChanged = 2,
    kPresetEvent_SortChanged = 3,
    kPresetEvent_PresetDataLoaded = 4,
    kPresetEvent_LibraryChanged = 5,
    kPresetEvent_PresetDeleted = 6,
    kPresetEvent_ModifiedChanged = 7,
    kPresetEvent_PresetSaved = 8,
    kPresetEvent_PresetSet = 9,
    kPresetEvent_CategoryKeySet = 11,
    kPresetEvent_InstrumentCopied = 13,
};

// Event 9's first int: another project became current (a load, a new
// project, a host's restore). 0: the current project's data changed or it
// goes on under another record (a kit load, a save as a copy).
constexpr int kPresetSet_AnotherProject = 1;

struct PresetManagerEvent
{
    int code = 0;
    int a = 0;
    int b = 0;
    void* pointer = nullptr;
};

// Reports the fraction (0-1) of a long library job.
class CorvaneProgressListener
{
public:
    virtual ~CorvaneProgressListener() = default;
    virtual void SetProgress (float inFraction) = 0;
};

// A queue of posted events. The poster asks for a later call of Deliver on
// the message thread (default: the GUI library's message queue when one
// exists; tests call Deliver themselves).
class PresetEventQueue
{
public:
    using Handler = std::function<void (const PresetManagerEvent&)>;
    explicit PresetEventQueue (Handler inHandler);
    ~PresetEventQueue();

    void Post (int inCode, int inA, int inB, void* inPointer);
    // Runs every event posted so far through the handler; returns how many.
    int Deliver();
    void SetPoster (std::function<void (std::function<void()>)> inPoster);

    PresetEventQueue (const PresetEventQueue&) = delete;
    PresetEventQueue& operator= (const PresetEventQueue&) = delete;

private:
    Handler mHandler;
    std::mutex mMutex;
    std::vector<PresetManagerEvent> mPending;
    bool mDeliveryAsked = false;
    std::function<void (std::function<void()>)> mPoster;
    std::shared_ptr<int> mAlive;
};

} // namespace CORVANE_ZELKO_NUVO

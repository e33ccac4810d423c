// The audio callback allocates nothing, frees nothing and takes no lock.
// malloc, free and the pthread locks are interposed in this executable and
// counted on the thread that runs the callback while counting is on.

#include "plugin_test_support.h"
#include "kernel/vek_software_kernel.h"
#include <pthread.h>
#include <mutex>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace {
thread_local bool tCounting = false;
std::atomic<int> gAllocations { 0 };
std::atomic<int> gFrees { 0 };
std::atomic<int> gLocks { 0 };

} // namespace

// glibc's own entry points behind the public lock functions.
extern "C" int vek_real_mutex_lock (pthread_mutex_t*);
extern "C" int vek_real_mutex_trylock (pthread_mutex_t*);
__asm__ (".symver vek_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver vek_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" {
void* malloc (size_t n) { if (tCounting) ++gAllocations; return __libc_malloc (n); }
void* calloc (size_t a, size_t b) { if (tCounting) ++gAllocations; return __libc_calloc (a, b); }
void* realloc (void* p, size_t n) { if (tCounting) ++gAllocations; return __libc_realloc (p, n); }
void* memalign (size_t a, size_t n) { if (tCounting) ++gAllocations; return __libc_memalign (a, n); }
int posix_memalign (void** out, size_t a, size_t n)
{
    if (tCounting) ++gAllocations;
    *out = __libc_memalign (a, n);
    return *out != nullptr ? 0 : 12;
}
void* aligned_alloc (size_t a, size_t n) { if (tCounting) ++gAllocations; return __libc_memalign (a, n); }
void free (void* p) { if (tCounting && p != nullptr) ++gFrees; __libc_free (p); }

int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (tCounting) ++gLocks;
    return vek_real_mutex_lock (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    if (tCounting) ++gLocks;
    return vek_real_mutex_trylock (m);
}
}

namespace CORVANE_ZELKO_NUVO::test {
namespace {

struct Counting
{
    Counting() { gAllocations = 0; gFrees = 0; gLocks = 0; tCounting = true; }
    ~Counting() { tCounting = false; }
};

TEST (Realtime, TheCountersSeeWhatTheyCount)
{
    std::mutex m;
    Counting counting;
    void* volatile p = std::malloc (16);
    std::free (p);
    m.lock();
    m.unlock();
    EXPECT_EQ (gAllocations, 1);
    EXPECT_EQ (gFrees, 1);
    EXPECT_EQ (gLocks, 1);
}

TEST (Realtime, AudioCallbackNeitherAllocatesNorLocks)
{
    ProcessorPtr processor (VekAudioProcessor::Create());
    processor->prepareToPlay (44100.0, 100);
    processor->GetKernel()->SetEditorOpen (true);

    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    // Host MIDI, host parameter writes, learned controllers and transport
    // bytes all travel during the counted calls.
    processor->GetMidiManager().MapCC (1, 40);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        processor->processBlock (buffer, midi);

    int allocations = 0, frees = 0, locks = 0;
    for (int call = 0; call < 300; ++call)
    {
        const int frames = 1 + (call * 37) % 512;
        buffer.setSize (34, frames, false, false, true);
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, call % 128), 0);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, call % 128), frames / 2);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), frames - 1);
        if (call % 20 == 0)
            midi.addEvent (juce::MidiMessage::midiStart(), 0);
        processor->getParameters()[call % kNumHostParameters]->setValue (0.5f);

        {
            Counting counting;
            processor->processBlock (buffer, midi);
            allocations += gAllocations;
            frees += gFrees;
            locks += gLocks;
        }
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

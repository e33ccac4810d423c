/*
 * Saves and loads the host state through a filter manager attached to one preset library and one
 * chunk manager, and compares what comes back. The tests fill the project, take a chunk with
 * SaveState, change the project and feed the chunk, whole or altered, to LoadState. The offset
 * constants spell out the byte layout, so PutInt32 and PutFloat can spoil a chosen field of a good
 * chunk. Refused data goes through ExpectRefusedWithoutChange, which looks at the project and the
 * current preset before and after. Probing streams test the locks from a second thread while a
 * state call is running.
 */
#include "store/store.h"
#include "patterns/pattern_store.h"
#include "patterns/pattern_store_stream.h"

#include "store/scoped_test_folders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

// A processor's-eye view: one project, the library index and the main
// filter manager, all over fresh folders.
class HostState : public ::testing::Test
{
protected:
    // The filter is attached last, once both the chunk manager and the preset manager exist. A
    // failed assertion returns early, and gtest then skips the test body.
    void SetUp() override
    {
        presets = VekPresetManager::CreateInstance (CorvaneFindFolder::GetInstance());
        auto kit = std::make_unique<VekPreset> ("U_1", "Kit A");
        kit->SetAttribute ("Kit", "Acoustic");
        library = presets->RegisterPreset (std::move (kit));
        ASSERT_NE (library, nullptr);
        chunks = std::make_unique<VekPresetChunkManager> (nullptr);
        filter.Attach (chunks.get(), presets, kFilterManagerMode_MAIN);
    }

    // Deletes the preset manager before the folder finder it was created with, the reverse of
    // SetUp, so the next test starts with new instances.
    void TearDown() override
    {
        VekPresetManager::DeleteInstance();
        CorvaneFindFolder::DeleteInstance();
    }

    // Gives neighbouring parameters values 0.25 apart, so a value restored to the wrong id shows
    // up. With offset 1.0, id 0 gets 1.0, id 1 gets 1.25 and id 4 gets 2.0. A failed assertion
    // leaves only this helper, not the calling test.
    void FillProject (float inOffset)
    {
        for (int id = 0; id < kProjectParameterCount; ++id)
            ASSERT_TRUE (chunks->GetProject().SetParameterValue (id, inOffset + static_cast<float> (id) * 0.25f));
    }

    ProjectParameterValues ProjectValues() const
    {
        ProjectParameterValues values;
        chunks->GetProject().CopyParameterValues (values);
        return values;
    }

    // Uses EXPECT because gtest's ASSERT macros need a void function; after a failed save the test
    // goes on with whatever reached the stream.
    juce::MemoryBlock SaveState()
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (filter.SaveHostState (out));
        return out.getMemoryBlock();
    }

    // The last stream argument turns off its internal copy, so inData is read in place and must
    // outlive the call.
    bool LoadState (const void* inData, size_t inSize)
    {
        juce::MemoryInputStream in (inData, inSize, false);
        return filter.LoadHostState (in);
    }

    // Refused data must leave the project and the current preset as they were.
    void ExpectRefusedWithoutChange (const void* inData, size_t inSize)
    {
        const ProjectParameterValues before = ProjectValues();
        // Comparing the pointer is enough: a successful load gives the main manager a new copy, so
        // even a chunk with the same key would change it.
        CorvanePreset* current = filter.GetCurrentPreset();
        EXPECT_FALSE (LoadState (inData, inSize));
        EXPECT_TRUE (ProjectValues() == before);
        EXPECT_EQ (filter.GetCurrentPreset(), current);
    }

    // Declared first, so the temporary folders exist before the other members are built and are
    // destroyed after them. The filter comes last and is destroyed before the chunk manager it was
    // attached to.
    ScopedTestFolders folders;
    VekPresetManager* presets = nullptr;
    CorvanePreset* library = nullptr;
    std::unique_ptr<VekPresetChunkManager> chunks;
    VekPresetFilterManager filter;
};

// Offsets of the fields in a chunk whose key is "U_1".
constexpr size_t kMagicBytes = 19;                  // "ZelkoNuvoHostState" + 0
// With 19 bytes of magic, the version sits at byte 19, the key at 23, the count at 27 and the
// first value at 31. This holds only for a key of three characters plus its terminator; a longer
// key shifts the count and what follows it.
constexpr size_t kVersionOffset = kMagicBytes;
constexpr size_t kKeyOffset = kVersionOffset + 4;
constexpr size_t kCountOffset = kKeyOffset + 4;     // "U_1" + 0
constexpr size_t kValuesOffset = kCountOffset + 4;
// Values are four-byte floats, so N parameters end at byte 31 + 4 * N.
constexpr size_t kValuesEnd = kValuesOffset + 4 * kProjectParameterCount;
// Version 3: the project's preset file follows the values.
constexpr size_t kPresetFileBytesOffset = kValuesEnd;
// The file's bytes begin behind its four-byte size, so a chunk longer than this offset holds at
// least one byte of the file.
constexpr size_t kPresetFileOffset = kPresetFileBytesOffset + 4;
// Version 2: the pattern section follows the values.
constexpr size_t kPatternVersionOffset = kValuesEnd;
// The bytes right after the values mean a file size in version 3 and a pattern section version in
// version 2, so the version field decides how they are read.
constexpr size_t kPatternBytesOffset = kPatternVersionOffset + 4;
constexpr size_t kPatternSectionOffset = kPatternBytesOffset + 4;
constexpr size_t kVersion2ChunkBytes = kPatternSectionOffset + kPatternSectionSizeV7;

// Writes the low byte first, the order JUCE's writeInt uses. For example, 0x7FFFFFFF becomes FF FF
// FF 7F. The block must already reach inOffset + 4, since nothing here makes it larger.
void PutInt32 (juce::MemoryBlock& ioBlock, size_t inOffset, uint32_t inValue)
{
    for (int i = 0; i < 4; ++i)
        ioBlock[inOffset + static_cast<size_t> (i)] = static_cast<char> ((inValue >> (8 * i)) & 0xFF);
}

// Copies the bit pattern instead of converting the number, so NaN and infinity reach the chunk
// unchanged, which the corruption cases need.
void PutFloat (juce::MemoryBlock& ioBlock, size_t inOffset, float inValue)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &inValue, 4);
    PutInt32 (ioBlock, inOffset, bits);
}

} // namespace

TEST_F (HostState, RoundTripRestoresProjectAndPreset)
{
    FillProject (1.0f);
    filter.SetCurrentPreset (library);
    const ProjectParameterValues saved = ProjectValues();
    const juce::MemoryBlock chunk = SaveState();
    ASSERT_GT (chunk.getSize(), kPresetFileOffset);

    // Both halves of the state are changed, so an equal result can only come from the chunk and
    // not from leftovers.
    FillProject (-7.0f);
    filter.SetCurrentPreset (presets->GetNewProjectPreset());

    ASSERT_TRUE (LoadState (chunk.getData(), chunk.getSize()));
    EXPECT_TRUE (ProjectValues() == saved);
    CorvanePreset* current = filter.GetCurrentPreset();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->GetId(), "U_1");
    EXPECT_EQ (current->GetAttribute ("Kit"), "Acoustic");
    EXPECT_NE (current, library) << "the main manager keeps its own copy";
    // The copy must still be a VekPreset; a copy made as the base type could pass the id and
    // attribute checks but would fail this cast.
    EXPECT_NE (dynamic_cast<VekPreset*> (current), nullptr);

    // Loading the same state again makes a fresh copy each time.
    ASSERT_TRUE (LoadState (chunk.getData(), chunk.getSize()));
    EXPECT_EQ (filter.GetCurrentPreset()->GetId(), "U_1");
    EXPECT_NE (filter.GetCurrentPreset(), current);
}

TEST_F (HostState, CompressedAsTheProcessorStoresIt)
{
    FillProject (3.0f);
    filter.SetCurrentPreset (library);
    const ProjectParameterValues saved = ProjectValues();

    juce::MemoryOutputStream compressed (256);
    {
        // The inner scope ends the compressor before its output is read. It holds data back until
        // it is flushed and finished, and a shortened stream would not unpack fully.
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        ASSERT_TRUE (filter.SaveHostState (zip));
        zip.flush();
    }
    const juce::MemoryBlock plain = SaveState();

    // The processor tells compressed from plain data by reading one text
    // through the decompressor: our chunk must answer with a non-empty one.
    {
        juce::MemoryInputStream raw (compressed.getData(), compressed.getDataSize(), false);
        juce::GZIPDecompressorInputStream unzip (raw);
        EXPECT_EQ (unzip.readString(), juce::String (kHostStateMagic));
        // The magic must not be the end of the data: the version, key and values still have to
        // follow it.
        EXPECT_FALSE (unzip.isExhausted());
    }
    {
        juce::MemoryInputStream raw (plain.getData(), plain.getSize(), false);
        juce::GZIPDecompressorInputStream unzip (raw);
        // Plain bytes are no valid compressed stream, so unpacking fails and the first text comes
        // out empty.
        EXPECT_TRUE (unzip.readString().isEmpty());
    }

    FillProject (0.0f);
    // A new pair of streams is needed, since the checks above have read from theirs and
    // LoadHostState has to start at the magic.
    juce::MemoryInputStream raw (compressed.getData(), compressed.getDataSize(), false);
    juce::GZIPDecompressorInputStream unzip (raw);
    ASSERT_TRUE (filter.LoadHostState (unzip));
    EXPECT_TRUE (ProjectValues() == saved);
}

TEST_F (HostState, UnknownOrMissingPresetLoadsIntoTheNewProject)
{
    // No current preset: the project is still saved, with an empty key.
    FillProject (2.0f);
    // Holds because SetUp attaches the filter without choosing a preset.
    ASSERT_EQ (filter.GetCurrentPreset(), nullptr);
    const ProjectParameterValues saved = ProjectValues();
    const juce::MemoryBlock chunk = SaveState();

    FillProject (0.0f);
    ASSERT_TRUE (LoadState (chunk.getData(), chunk.getSize()));
    EXPECT_TRUE (ProjectValues() == saved);
    ASSERT_NE (filter.GetCurrentPreset(), nullptr);
    EXPECT_EQ (filter.GetCurrentPreset()->GetId(), "New Project");

    // A key the library no longer knows: the project still loads.
    auto gone = std::make_unique<VekPreset> ("U_gone", "Deleted");
    // This preset is never registered, so its id goes into the chunk but is not found in the
    // library on loading.
    filter.SetCurrentPreset (gone.get());
    const juce::MemoryBlock orphan = SaveState();
    filter.SetCurrentPreset (library);
    ASSERT_TRUE (LoadState (orphan.getData(), orphan.getSize()));
    EXPECT_EQ (filter.GetCurrentPreset()->GetId(), "New Project");
}

TEST_F (HostState, BadDataIsRefusedWithoutChange)
{
    FillProject (5.0f);
    filter.SetCurrentPreset (library);
    const juce::MemoryBlock good = SaveState();
    ASSERT_GT (good.getSize(), kPresetFileOffset);
    // The project now differs from the chunk, 9.0 against 5.0 in the first parameter, so a refused
    // load that had already copied some values would be noticed.
    FillProject (9.0f);

    // Truncations: every cut through the header, then cuts through the values.
    std::vector<size_t> cuts;
    // The values start at 31, so sizes 0 to 39 are tried one by one. That covers an empty stream
    // and cuts inside the magic, version, key, count and first two values.
    for (size_t size = 0; size <= kValuesOffset + 8; ++size)
        cuts.push_back (size);
    // From 40 on, an odd step lands at differing places within the floats: 40, 137 and 234 are 1,
    // 2 and 3 bytes past a value boundary.
    for (size_t size = kValuesOffset + 9; size < kPresetFileOffset + 8; size += 97)
        cuts.push_back (size);
    for (size_t size = kPresetFileOffset + 8; size < good.getSize(); size += 7919)
        cuts.push_back (size);
    // One byte missing at the very end must be noticed as well, and the coarse steps above can
    // pass over this size.
    cuts.push_back (good.getSize() - 1);
    for (size_t size : cuts)
    {
        SCOPED_TRACE (size);
        ExpectRefusedWithoutChange (good.getData(), size);
    }

    // One way to spoil a good chunk: what names it in failure messages, and apply changes the
    // block in place. std::function lets some lambdas capture a float while others capture
    // nothing.
    struct Corruption
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> apply;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The entries go through the chunk from front to back. Around the parameter count they take
    // the nearest wrong values, one below and one above. The last float sits in the four bytes
    // before kValuesEnd, so an infinity there shows that the value check reaches the end of the
    // list.
    const Corruption corruptions[] = {
        { "magic", [] (juce::MemoryBlock& b) { b[0] = 'X'; } },
        { "magic without its end", [] (juce::MemoryBlock& b) { b[kMagicBytes - 1] = 'X'; } },
        { "version 0", [] (juce::MemoryBlock& b) { PutInt32 (b, kVersionOffset, 0); } },
        { "a later version", [] (juce::MemoryBlock& b) { PutInt32 (b, kVersionOffset, kHostStateVersion + 1); } },
        { "negative version", [] (juce::MemoryBlock& b) { PutInt32 (b, kVersionOffset, 0xFFFFFFFFu); } },
        { "key without its end", [] (juce::MemoryBlock& b) { b[kCountOffset - 1] = 'X'; } },
        { "count one short", [] (juce::MemoryBlock& b) { PutInt32 (b, kCountOffset, kProjectParameterCount - 1); } },
        { "count one over", [] (juce::MemoryBlock& b) { PutInt32 (b, kCountOffset, kProjectParameterCount + 1); } },
        { "count negative", [] (juce::MemoryBlock& b) { PutInt32 (b, kCountOffset, 0x80000000u); } },
        { "NaN first", [nan] (juce::MemoryBlock& b) { PutFloat (b, kValuesOffset, nan); } },
        { "infinity last", [infinity] (juce::MemoryBlock& b) { PutFloat (b, kValuesEnd - 4, -infinity); } },
        { "preset file size 0", [] (juce::MemoryBlock& b) { PutInt32 (b, kPresetFileBytesOffset, 0); } },
        { "preset file size huge", [] (juce::MemoryBlock& b) { PutInt32 (b, kPresetFileBytesOffset, 0x7FFFFFFFu); } },
        { "preset file without its body tag", [] (juce::MemoryBlock& b) {
              // Compares five bytes so the terminating zero has to match too, which keeps a longer
              // word beginning with DATA from being taken for the tag. The bound keeps the
              // comparison inside the block.
              for (size_t i = kPresetFileOffset; i + 5 < b.getSize(); ++i)
                  if (std::memcmp (static_cast<const char*> (b.getData()) + i, "DATA", 5) == 0)
                  {
                      b[i] = 'X';
                      return;
                  }
          } },
        { "compressed body damaged", [] (juce::MemoryBlock& b) {
              for (size_t i = kPresetFileOffset; i + 5 < b.getSize(); ++i)
                  if (std::memcmp (static_cast<const char*> (b.getData()) + i, "DATA", 5) == 0)
                  {
                      // Changes up to 28 bytes, from 12 to 39 past the start of the tag, and
                      // leaves the tag itself intact. XOR with a value other than zero alters
                      // every byte it touches, whatever the body holds.
                      for (size_t k = i + 12; k < i + 40 && k < b.getSize(); ++k)
                          b[k] = static_cast<char> (b[k] ^ 0x5A);
                      return;
                  }
          } },
    };
    for (const auto& corruption : corruptions)
    {
        SCOPED_TRACE (corruption.what);
        // Works on a copy, since good has to stay whole for the entries that follow.
        juce::MemoryBlock bad (good);
        corruption.apply (bad);
        ExpectRefusedWithoutChange (bad.getData(), bad.getSize());
    }

    // A key longer than any writer makes.
    {
        juce::MemoryOutputStream out;
        out.writeString (kHostStateMagic);
        out.writeInt (kHostStateVersion);
        out.writeString (juce::String::repeatedString ("k", kHostStateMaxKeyBytes + 1));
        out.writeInt (kProjectParameterCount);
        for (int i = 0; i < kProjectParameterCount; ++i)
            out.writeFloat (0.0f);
        ExpectRefusedWithoutChange (out.getData(), out.getDataSize());
    }

    // Noise, and noise behind a valid magic.
    std::mt19937 random (1234);
    for (int round = 0; round < 50; ++round)
    {
        // The added 1 rules out an empty block, so sizes run from 1 to 2 * kValuesEnd. The fixed
        // seed gives the same blocks in every run, so a failure can be repeated.
        juce::MemoryBlock noise (static_cast<size_t> (random() % (2 * kValuesEnd)) + 1);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = static_cast<char> (random());
        // Odd rounds get a valid magic, terminator included, so the noise reaches the checks
        // behind it. Blocks of 19 bytes or fewer stay pure noise.
        if (round % 2 == 1 && noise.getSize() > kMagicBytes)
            noise.copyFrom (kHostStateMagic, 0, kMagicBytes);
        ExpectRefusedWithoutChange (noise.getData(), noise.getSize());
    }
}

TEST_F (HostState, ChunkWhosePresetIsNotAProjectIsRefused)
{
    // The library holds a base CorvanePreset under this id, while the preset that is current
    // during the save is a VekPreset with the same id. The chunk is therefore written normally,
    // and the lookup of U_plain on loading meets a preset of the wrong type.
    presets->RegisterPreset (std::make_unique<CorvanePreset> ("U_plain", "Not a project"));
    auto plain = std::make_unique<VekPreset> ("U_plain", "Stand-in");
    filter.SetCurrentPreset (plain.get());
    const juce::MemoryBlock chunk = SaveState();

    filter.SetCurrentPreset (library);
    FillProject (4.0f);
    ExpectRefusedWithoutChange (chunk.getData(), chunk.getSize());
}

TEST_F (HostState, KeyTooLongToReadBackIsNotWritten)
{
    // The letter k takes one byte, so the key is exactly one byte over the limit.
    auto longKey = std::make_unique<VekPreset> (juce::String::repeatedString ("k", kHostStateMaxKeyBytes + 1), "Long");
    filter.SetCurrentPreset (longKey.get());
    juce::MemoryOutputStream out;
    EXPECT_FALSE (filter.SaveHostState (out));
}

TEST_F (HostState, UnattachedManagerRefusesBoth)
{
    VekPresetFilterManager loose;
    juce::MemoryOutputStream out;
    EXPECT_FALSE (loose.SaveHostState (out));
    // The chunk comes from the attached filter and is good, so the refusal below is due to the
    // missing attachment and not to the data.
    const juce::MemoryBlock chunk = SaveState();
    juce::MemoryInputStream in (chunk, false);
    EXPECT_FALSE (loose.LoadHostState (in));
}

namespace {

// What another thread finds while a state call is inside its stream.
struct LockProbe
{
    // Both start as true, so a probe that never ran fails the tests that expect a held lock.
    bool projectLockFree = true;
    bool presetLockFree = true;

    // Tries the locks from a second thread, because a juce::CriticalSection is re-entrant and the
    // thread that holds it would simply get in again. A lock that was obtained is released at
    // once. Waiting in join keeps the state call inside its stream until both results are written.
    void Run (const juce::CriticalSection& inProjectLock, VekPresetFilterManager& inFilter)
    {
        std::thread other ([&] {
            projectLockFree = inProjectLock.tryEnter();
            if (projectLockFree)
                inProjectLock.exit();
            presetLockFree = inFilter.LockPresets (true);
            if (presetLockFree)
                inFilter.LockPresets (false);
        });
        other.join();
    }
};

// Forwards its data to sink and runs the probe inside the first write, by which time the locks
// must already be held.
class ProbingOutputStream : public juce::OutputStream
{
public:
    explicit ProbingOutputStream (std::function<void()> inProbe) : probe (std::move (inProbe)) {}
    bool write (const void* inData, size_t inSize) override
    {
        // Emptying probe before the call makes it run once; later writes go straight to the sink.
        if (probe)
            std::exchange (probe, nullptr)();
        return sink.write (inData, inSize);
    }
    void flush() override {}
    juce::int64 getPosition() override { return sink.getPosition(); }
    bool setPosition (juce::int64 inPosition) override { return sink.setPosition (inPosition); }

    juce::MemoryOutputStream sink;

private:
    std::function<void()> probe;
};

// The reading counterpart: the probe runs inside the first read, before a byte is delivered. The
// source does not copy the data, so the block must outlive this stream.
class ProbingInputStream : public juce::InputStream
{
public:
    ProbingInputStream (const juce::MemoryBlock& inData, std::function<void()> inProbe)
        : source (inData, false), probe (std::move (inProbe)) {}
    int read (void* outData, int inCount) override
    {
        if (probe)
            std::exchange (probe, nullptr)();
        return source.read (outData, inCount);
    }
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 inPosition) override { return source.setPosition (inPosition); }

private:
    juce::MemoryInputStream source;
    std::function<void()> probe;
};

} // namespace

TEST_F (HostState, SaveAndLoadHoldTheProjectAndPresetLocks)
{
    filter.SetCurrentPreset (library);

    LockProbe duringSave;
    ProbingOutputStream out ([&] { duringSave.Run (chunks->GetProjectLock(), filter); });
    ASSERT_TRUE (filter.SaveHostState (out));
    EXPECT_FALSE (duringSave.projectLockFree);
    EXPECT_FALSE (duringSave.presetLockFree);

    LockProbe duringLoad;
    const juce::MemoryBlock chunk = out.sink.getMemoryBlock();
    ProbingInputStream in (chunk, [&] { duringLoad.Run (chunks->GetProjectLock(), filter); });
    ASSERT_TRUE (filter.LoadHostState (in));
    EXPECT_FALSE (duringLoad.projectLockFree);
    EXPECT_FALSE (duringLoad.presetLockFree);

    // And both are released afterwards.
    LockProbe after;
    // Runs outside a state call; a lock still held by the test's thread would make the other
    // thread's attempt fail.
    after.Run (chunks->GetProjectLock(), filter);
    EXPECT_TRUE (after.projectLockFree);
    EXPECT_TRUE (after.presetLockFree);
}

namespace {

TEST_F (HostState, PatternsTravelWithTheChunkAndOlderChunksKeepThem)
{
    PatternStore* const store = chunks->GetPatternStore();
    ASSERT_NE (store, nullptr);
    filter.SetCurrentPreset (library);
    SetStepVelocity (*store, 2, 7, 13, 5, 99);
    SetPatternLength (*store, 2, 7, 48);
    // The sample paths travel in the project chunk too.
    const juce::File sample = juce::File (folders.library().string()).getChildFile ("User/Kit A/Audio/kick.wav");
    SamplePathMap paths;
    paths[57] = { -1, sample.getFullPathName(), false, false, false };
    chunks->SetSamplePaths (4, paths);
    const juce::MemoryBlock chunk = SaveState();
    // Emptied after saving, so the single entry found after the load must come from the chunk.
    chunks->SetSamplePaths (4, {});
    ASSERT_GT (chunk.getSize(), kPresetFileOffset);

    InitPatternStore (*store);
    ASSERT_EQ (GetStepVelocity (*store, 2, 7, 13, 5), 0);
    ASSERT_TRUE (LoadState (chunk.getData(), chunk.getSize()));
    EXPECT_EQ (GetStepVelocity (*store, 2, 7, 13, 5), 99);
    EXPECT_EQ (GetPatternLength (*store, 2, 7), 48);
    ASSERT_EQ (chunks->GetSamplePaths (4).size(), 1u);
    EXPECT_EQ (chunks->GetSamplePaths (4).at (57).path, sample.getFullPathName());

    // A version 2 chunk (values and the pattern section) is still read.
    {
        HostStateContents contents;
        contents.presetKey = "U_1";
        chunks->GetProject().CopyParameterValues (contents.parameterValues);
        // The load above has put velocity 99 back into the store, so this chunk carries it too.
        // With no preset file given in contents, the writer produces the version 2 layout, whose
        // exact size is checked next.
        contents.patterns = store;
        juce::MemoryOutputStream out;
        ASSERT_TRUE (WriteHostStateChunk (out, contents));
        ASSERT_EQ (out.getDataSize(), kVersion2ChunkBytes);
        // Cleared only after writing, because contents merely points at the store.
        InitPatternStore (*store);
        ASSERT_TRUE (LoadState (out.getData(), out.getDataSize()));
        EXPECT_EQ (GetStepVelocity (*store, 2, 7, 13, 5), 99);
    }

    // A chunk written before patterns were saved: the values load, the
    // patterns in the store stay as they are.
    juce::MemoryBlock older (chunk.getData(), kValuesEnd);
    // The version has to change along with the length: the same bytes under their old version
    // number would be refused as cut short.
    PutInt32 (older, kVersionOffset, 1);
    // Set after the chunk was made, so 42 survives only if a version 1 load leaves the store
    // alone.
    SetStepVelocity (*store, 0, 0, 0, 0, 42);
    ASSERT_TRUE (LoadState (older.getData(), older.getSize()));
    EXPECT_EQ (GetStepVelocity (*store, 0, 0, 0, 0), 42);
}

} // namespace

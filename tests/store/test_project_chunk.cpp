/*
 * Checks that a project survives being written to a chunk and read back whole, in part or from an
 * older version, and that damaged input is refused. Chunk tests typically fill the fixture's
 * manager, write it to memory and read the bytes into a separate manager, so values left over in
 * the source cannot pass for loaded ones. Other tests check the preset file around such a chunk: a
 * readable header followed by a compressed body. Jobs meant for the message thread are queued by
 * the fixture, so a test decides when they run. Command dispatch and zlib inflation are tested
 * without the fixture.
 */
#include "store/cmd_sender.h"
#include "store/corvane_preset.h"
#include "patterns/pattern_store.h"
#include "store/sample_path_list.h"
#include "store/vek_preset_chunk_manager.h"

#include "platform/system/millisecond_clock.h"
#include "store/scoped_test_folders.h"
#include "store/chunk_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace CORVANE_ZELKO_NUVO;

namespace {

using test::WriteChunk;

bool ReadChunk (VekPresetChunkManager& inChunks, const juce::MemoryBlock& inChunk, CorvanePreset& inPreset)
{
    // The stream refers to the block's bytes without copying them, so the block must outlive the
    // read, as it does within this call.
    juce::MemoryInputStream in (inChunk, false);
    return inChunks.ReadProjectChunk (&in, inPreset);
}

// Makes a byte pattern that depends on the seed, so an image delivered to the wrong instrument
// shows up in a comparison. Seed 1 starts 31, 38, 45 and so on; the mask wraps each value into one
// byte.
juce::MemoryBlock ProgramImage (int inSeed, int inLength)
{
    juce::MemoryBlock image (static_cast<size_t> (inLength));
    for (int i = 0; i < inLength; ++i)
        image[static_cast<size_t> (i)] = static_cast<char> ((inSeed * 31 + i * 7) & 0xFF);
    return image;
}

// Builds a chunk of any version by hand from its parts.
juce::MemoryBlock HandMadeChunk (int inVersion, const juce::MemoryBlock& inFrom, const std::vector<uint8_t>& inPaths)
{
    // inFrom: a version 6 chunk of ours, to take the image and the rest from.
    const auto* data = static_cast<const uint8_t*> (inFrom.getData());
    // A chunk starts with a two-byte version, then a four-byte little-endian image length, so the
    // length is at offset 2 and the image at offset 6.
    const int32_t imageLength = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (data + 2));
    // The sample path list directly follows the image and its size varies with the paths, so it
    // has to be measured before the programs behind it can be found.
    const std::size_t listSize = GetSamplePathListSize (data + 6 + imageLength, inFrom.getSize() - 6 - imageLength);
    juce::MemoryOutputStream out;
    out.writeShort (static_cast<short> (inVersion));
    // Copies the length field and the image in one go: 4 bytes of length plus the image itself,
    // both unchanged from the source chunk.
    out.write (data + 2, 4 + static_cast<size_t> (imageLength));
    // Versions below 6 have no list, so for them inPaths is ignored and the rest follows the image
    // directly.
    if (inVersion >= 6)
        out.write (inPaths.data(), inPaths.size());
    // Skips the source's own list whatever the target version, so the old list can't end up in
    // front of the programs.
    const std::size_t rest = 6 + static_cast<std::size_t> (imageLength) + listSize;
    out.write (data + rest, inFrom.getSize() - rest);
    return out.getMemoryBlock();
}

// Gives each test a user preset folder with one real sample, a preset that knows its file and
// library root, and a manager bound to the same library. Relative sample paths resolve against the
// preset's folder, so these settings have to agree.
class ProjectChunk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = juce::File (folders.library().string());
        presetFolder = library.getChildFile ("User").getChildFile ("Groove");
        ASSERT_TRUE (presetFolder.getChildFile ("Samples").createDirectory());
        kick = presetFolder.getChildFile ("Samples").getChildFile ("kick.wav");
        // Four bytes are enough, because the tests need the file to exist and don't decode it.
        ASSERT_TRUE (kick.replaceWithText ("RIFF"));
        preset.SetFile (presetFolder.getChildFile ("Groove.dat"));
        preset.SetLibraryRoot (library);
        chunks.SetLibraryFolder (library);
        // Jobs are stored instead of run, which lets a test tell work that was deferred from work
        // done during the read.
        chunks.SetMessageThreadPoster ([this] (std::function<void()> inJob) { posted.push_back (std::move (inJob)); });
    }

    void FillProject()
    {
        // Gives neighbouring parameters different values so that a shifted or skipped one is
        // noticed. The values repeat every 997 ids: id 996 holds 0.996, id 997 holds 0 again and
        // id 2982 holds 0.988.
        for (int id = 0; id < kChunkParameterCount; ++id)
            chunks.GetProject().SetParameterValue (id, 0.001f * static_cast<float> (id % 997));
        SetStepVelocity (*chunks.GetPatternStore(), 1, 3, 4, 9, 101);
        SamplePathMap paths;
        // One entry is relative and exists on disk; the other, at 60, is absolute, inside the
        // library, and its file is not created. Together they cover both ways of storing a path
        // and both states of the file.
        paths[56] = { -1, kick.getFullPathName(), true, true, true };
        paths[60] = { -1, library.getChildFile ("Shared/snare.wav").getFullPathName(), false, false, false };
        chunks.SetSamplePaths (2, paths);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ScopedTestFolders folders;
    juce::File library, presetFolder, kick;
    VekPreset preset { "U_7", "Groove" };
    VekPresetChunkManager chunks { nullptr };
    std::vector<std::function<void()>> posted;
};

} // namespace

TEST_F (ProjectChunk, RoundTripIsByteIdenticalAndRestoresWhatAUserGetsBack)
{
    FillProject();
    const juce::MemoryBlock first = WriteChunk (chunks, preset);
    // A hard stop, because the next check reads the first byte of the chunk.
    ASSERT_GT (first.getSize(), kProjectImageWrittenBytes);
    EXPECT_EQ (static_cast<const uint8_t*> (first.getData())[0], 6);

    VekPresetChunkManager other (nullptr);
    other.SetLibraryFolder (library);
    ASSERT_TRUE (ReadChunk (other, first, preset));
    EXPECT_EQ (GetStepVelocity (*other.GetPatternStore(), 1, 3, 4, 9), 101);
    const SamplePathMap paths = other.GetSamplePaths (2);
    ASSERT_EQ (paths.size(), 2u);
    EXPECT_EQ (paths.at (56).path, kick.getFullPathName());
    EXPECT_TRUE (paths.at (56).relative);
    EXPECT_TRUE (paths.at (56).factory);
    EXPECT_TRUE (paths.at (56).exists);
    EXPECT_FALSE (paths.at (60).exists);
    // The ids cover the start of the range, the last value before the pattern repeats at 996, and
    // 2982, which lies in the third run of the pattern. Equality is exact: the floats must come
    // back without rounding.
    for (int id : { 0, 5, 996, 2982 })
        EXPECT_EQ (other.GetProject().GetParameterValue (id), chunks.GetProject().GetParameterValue (id)) << id;

    // The first read settles the values older builds left open (the
    // fix-ups); from then on a chunk read and written again is the same bytes.
    const juce::MemoryBlock second = WriteChunk (other, preset);
    VekPresetChunkManager third (nullptr);
    third.SetLibraryFolder (library);
    ASSERT_TRUE (ReadChunk (third, second, preset));
    // Compared with the second chunk and not the first, since the first read may already have
    // changed values. From the second chunk on, reading and writing must give back the same bytes.
    EXPECT_TRUE (WriteChunk (third, preset) == second);

    // The relative entry is stored against the preset's folder.
    const std::string text (static_cast<const char*> (first.getData()), first.getSize());
    // The text is built with an explicit size because the chunk is binary and may hold zero bytes.
    // The relative form must be present and the full path of the same file absent, so that the
    // project can move with its folder.
    EXPECT_NE (text.find ("Samples/kick.wav"), std::string::npos);
    EXPECT_EQ (text.find (kick.getFullPathName().toStdString()), std::string::npos);
}

TEST_F (ProjectChunk, DamagedOrForeignChunksChangeNothing)
{
    FillProject();
    const juce::MemoryBlock good = WriteChunk (chunks, preset);

    VekPresetChunkManager target (nullptr);
    // These two marks differ from what the good chunk holds, where parameter 10 is 0.01, so even a
    // partly applied read would overwrite at least one of them visibly.
    target.GetProject().SetParameterValue (10, 0.75f);
    SetStepVelocity (*target.GetPatternStore(), 0, 0, 0, 0, 77);

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    // Each case breaks one place in the layout: the version's low byte at 0, the length at 2, the
    // image's first byte at 6, and the list's first byte at 6 plus the image length. The two cuts
    // end the data early, in the image or in the programs.
    const Case cases[] = {
        { "version 0", [] (juce::MemoryBlock& b) { b[0] = 0; } },
        { "version 7", [] (juce::MemoryBlock& b) { b[0] = 7; } },
        { "image length over the capacity", [] (juce::MemoryBlock& b) {
              const uint32_t huge = static_cast<uint32_t> (kProjectImageCapacity + 1);
              std::memcpy (static_cast<char*> (b.getData()) + 2, &huge, 4);
          } },
        { "image magic", [] (juce::MemoryBlock& b) { b[6] = 'X'; } },
        { "cut inside the image", [] (juce::MemoryBlock& b) { b.setSize (1000); } },
        { "cut inside the programs", [&good] (juce::MemoryBlock& b) { b.setSize (good.getSize() - 200000); } },
        { "sample path list missing", [] (juce::MemoryBlock& b) {
              const uint32_t length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + 2);
              b[6 + length] = 'X';
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case damages its own copy of the good chunk, while the target is shared, so its
        // marks have to survive the whole series.
        juce::MemoryBlock bad (good);
        c.damage (bad);
        EXPECT_FALSE (ReadChunk (target, bad, preset));
        EXPECT_EQ (target.GetProject().GetParameterValue (10), 0.75f);
        EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 0, 0, 0, 0), 77);
    }
}

TEST_F (ProjectChunk, OlderVersionsConvert)
{
    FillProject();
    // Replaces the 0.639 that the fill leaves at this id with a value that floats hold exactly, so
    // the checks below can compare for equality.
    chunks.GetProject().SetParameterValue (1636, 0.5f);
    const juce::MemoryBlock six = WriteChunk (chunks, preset);

    // Version 5 has no sample path list: the programs follow the image.
    const juce::MemoryBlock five = HandMadeChunk (5, six, {});
    VekPresetChunkManager target (nullptr);
    ASSERT_TRUE (ReadChunk (target, five, preset));
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 1, 3, 4, 9), 101);
    // With no list in the chunk, the slot stays empty, although the chunk it was made from had two
    // paths there.
    EXPECT_TRUE (target.GetSamplePaths (2).empty());
    EXPECT_EQ (target.GetProject().GetParameterValue (1636), 0.5f);

    // Version 1 resets the master send values older projects did not have.
    ASSERT_TRUE (ReadChunk (target, HandMadeChunk (1, six, {}), preset));
    EXPECT_EQ (target.GetProject().GetParameterValue (1636), 0.0f);
    // The image holds 0.638 at 1635 and 0.5 at 1636, so 1 and 0 can only come from the conversion.
    EXPECT_EQ (target.GetProject().GetParameterValue (1635), 1.0f);

    // Version 3: hi-hats pair by their order (closed in 2, open in 5 and 7).
    VekPreset old ("U_8", "Old");
    // The conversion takes the drum names from the preset passed with the chunk, so the attributes
    // must be set before the read.
    old.SetInstrumentAttribute (2, "Drum", "Closed Hi-Hat");
    old.SetInstrumentAttribute (5, "Drum", "Open Hi-Hat");
    old.SetInstrumentAttribute (7, "Drum", "Open Hi-Hat");
    ASSERT_TRUE (ReadChunk (target, HandMadeChunk (3, six, {}), old));
    EXPECT_EQ (target.GetProject().GetParameterValue (2375 + 2), 1.0f);
    EXPECT_EQ (target.GetProject().GetParameterValue (2375 + 5), 1.0f);
    // There is one closed hi-hat, and it pairs with the first open one, in 5. The open one in 7
    // has no partner left and must not be marked.
    EXPECT_NE (target.GetProject().GetParameterValue (2375 + 7), 1.0f);
    EXPECT_EQ (target.GetProject().GetParameterValue (3080 + 2), 3.0f);
}

TEST_F (ProjectChunk, PartialReadsTakeOnlyTheirPart)
{
    FillProject();
    // Marks instrument 3 in two parameter groups: one with a single id per instrument from 112,
    // one with six ids per instrument from 1506, where 18 is 3 times 6.
    chunks.GetProject().SetParameterValue (112 + 3, 0.625f);
    chunks.GetProject().SetParameterValue (1506 + 18, 0.25f);
    SetStepVelocity (*chunks.GetPatternStore(), 2, 5, 0, 0, 55);
    const juce::MemoryBlock source = WriteChunk (chunks, preset);

    VekPresetChunkManager target (nullptr);
    target.SetLibraryFolder (library);
    VekPreset destination ("U_9", "Target");
    // Hands out a new stream for each call, because a read moves the position and every partial
    // read has to begin at the start of the chunk.
    auto stream = [&source] { return std::make_unique<juce::MemoryInputStream> (source, false); };

    // An instrument: slot 2's samples into slot 9, its parameters with it.
    SamplePathMap paths = chunks.GetSamplePaths (2);
    // The same two paths are copied to slot 3, the instrument that is read below, and a second
    // chunk is written because the first one was made before they were there.
    chunks.SetSamplePaths (3, paths);
    const juce::MemoryBlock withSlot3 = WriteChunk (chunks, preset);
    {
        juce::MemoryInputStream in (withSlot3, false);
        // Source slot 3 goes to slot 9 of the target. Both presets are passed: one describes where
        // the data comes from, the other receives it and is marked as modified.
        ASSERT_TRUE (target.ReadInstrumentFromChunk (in, 3, 9, preset, destination));
    }
    EXPECT_EQ (target.GetSamplePaths (9).size(), 2u);
    EXPECT_EQ (target.GetProject().GetParameterValue (112 + 9), 0.625f);
    // The second group moves by whole instruments: 1506 + 3 * 6 in the source becomes 1506 + 9 * 6
    // in the target.
    EXPECT_EQ (target.GetProject().GetParameterValue (1506 + 54), 0.25f);
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 1, 3, 4, 9), 0) << "no patterns with an instrument";
    EXPECT_TRUE (destination.IsModified());

    // One pattern, then one bank, then all patterns.
    ASSERT_TRUE (target.ReadPatternFromChunk (*stream(), 1, 0, 3, 6));
    // The arguments are source bank, target bank, source pattern and target pattern, so bank 1
    // pattern 3 arrives as bank 0 pattern 6 with its step 101 in the same place.
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 0, 6, 4, 9), 101);
    // The pattern with velocity 55 was not asked for, so it must still be empty.
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 2, 5, 0, 0), 0);
    ASSERT_TRUE (target.ReadPatternBankFromChunk (*stream(), 2, 3));
    // Bank 2 lands in bank 3, and the patterns keep their numbers within the bank.
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 3, 5, 0, 0), 55);
    ASSERT_TRUE (target.ReadPatternsFromChunk (*stream()));
    EXPECT_EQ (GetStepVelocity (*target.GetPatternStore(), 1, 3, 4, 9), 101);

    // The kit: samples and values, never the patterns.
    VekPresetChunkManager kit (nullptr);
    kit.SetLibraryFolder (library);
    ASSERT_TRUE (kit.ReadKitFromChunk (*stream(), preset, destination));
    EXPECT_EQ (kit.GetSamplePaths (2).size(), 2u);
    EXPECT_EQ (kit.GetProject().GetParameterValue (112 + 3), 0.625f);
    EXPECT_EQ (GetStepVelocity (*kit.GetPatternStore(), 1, 3, 4, 9), 0);

    // The same through the records, from the source project's file.
    preset.SetInstrumentAttribute (3, "Drum", "Clap");
    {
        juce::MemoryOutputStream out;
        // The record writes its header and the manager's chunk together, and the result is stored
        // at the preset's own path so that another record can open it from disk.
        ASSERT_TRUE (preset.WriteToStream (chunks, out));
        ASSERT_TRUE (preset.GetFile().replaceWithData (out.getData(), out.getDataSize()));
    }
    VekPreset sourceRecord (nullptr, preset.GetFile(), "VekProject");
    sourceRecord.ReadHeader();
    VekPresetChunkManager records (nullptr);
    records.SetLibraryFolder (library);
    VekPreset receiver ("U_10", "Receiver");
    ASSERT_TRUE (receiver.ReadPatternFrom (records, sourceRecord, 1, 0, 3, 6));
    EXPECT_EQ (GetStepVelocity (*records.GetPatternStore(), 0, 6, 4, 9), 101);
    ASSERT_TRUE (receiver.ReadKitFrom (records, sourceRecord));
    // Instrument attributes live in the header and not in the chunk, so a kit read through the
    // records has to bring the drum name along as well.
    EXPECT_EQ (receiver.GetInstrumentAttribute (3, "Drum"), "Clap");
    ASSERT_TRUE (receiver.ReadInstrumentFrom (records, sourceRecord, 3, 11));
    EXPECT_EQ (receiver.GetInstrumentAttribute (11, "Drum"), "Clap");
    EXPECT_TRUE (receiver.ResetInstrument (records, 11, 0));
    // Resetting the instrument also clears the drum name that had just been copied to slot 11.
    EXPECT_EQ (receiver.GetInstrumentAttribute (11, "Drum"), "");
    VekPreset gone (nullptr, library.getChildFile ("User/Gone/Gone.dat"), "VekProject");
    // No file exists at this path, so the read fails; the receiver stays modified because of the
    // earlier successful reads.
    EXPECT_FALSE (receiver.ReadPatternsFrom (records, gone));
    EXPECT_TRUE (receiver.IsModified());
}

TEST_F (ProjectChunk, SamplePathsNeverLeaveTheLibraryAndMissingOnesAreReportedOnce)
{
    // Counts the calls and keeps the last report, so a test can check both how often it was told
    // and what about.
    struct Listener : MissingSampleListener
    {
        void OnMissingSamples (const std::vector<MissingSample>& inMissing) override
        {
            ++calls;
            missing = inMissing;
        }
        int calls = 0;
        std::vector<MissingSample> missing;
    } listener;
    chunks.SetMissingSampleListener (&listener);

    // The name has 604 characters, more than common file systems allow, so no such file can exist.
    // It tests that long text comes back whole and that the entry is reported as missing.
    const juce::String longName = juce::String::repeatedString ("n", 600) + ".wav";
    const juce::File longFile = presetFolder.getChildFile (longName);
    SamplePathMap map;
    map[56] = { -1, longFile.getFullPathName(), true, false, false };
    map[57] = { -1, kick.getFullPathName(), false, false, false };
    chunks.SetSamplePaths (0, map);
    const juce::MemoryBlock chunk = WriteChunk (chunks, preset);

    // The paths as another project file might hold them.
    SamplePathContext context { presetFolder, library };
    // Relative paths start at the preset folder, User/Groove. One step up stays in User; three
    // steps up leave the library and are refused. Backslashes count as separators, an empty path
    // is refused, and an accepted path need not exist.
    const struct
    {
        const char* stored;
        bool relative;
        bool accepted;
    } cases[] = {
        { "Samples/kick.wav", true, true },
        { "Samples\\kick.wav", true, true },
        { "../Other/snare.wav", true, true },        // stays inside the library
        { "../../../outside.wav", true, false },
        { "/etc/passwd", false, false },
        { "", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        const juce::String resolved = ResolveStoredSamplePath (c.stored, c.relative, context);
        EXPECT_EQ (resolved.isNotEmpty(), c.accepted) << resolved;
        if (c.accepted)
            EXPECT_TRUE (juce::File (resolved).isAChildOf (library));
    }

    // The whole list read back: the long path intact; nothing reported on the
    // loading thread, once on the message thread.
    VekPresetChunkManager other (nullptr);
    other.SetLibraryFolder (library);
    other.SetMissingSampleListener (&listener);
    other.SetMessageThreadPoster ([this] (std::function<void()> inJob) { posted.push_back (std::move (inJob)); });
    ASSERT_TRUE (ReadChunk (other, chunk, preset));
    EXPECT_EQ (other.GetSamplePaths (0).at (56).path, longFile.getFullPathName());
    EXPECT_EQ (listener.calls, 0) << "never on the loading thread";
    // Both managers post into the same queue, so a size of one also shows that writing the chunk
    // posted nothing.
    ASSERT_EQ (posted.size(), 1u);
    posted[0]();
    EXPECT_EQ (listener.calls, 1);
    ASSERT_EQ (listener.missing.size(), 1u);
    // Block 57 points at the real kick file, so only 56 is missing. Not refused means that its
    // path was acceptable and just the file is absent.
    EXPECT_EQ (listener.missing[0].blockId, 56);
    EXPECT_FALSE (listener.missing[0].refused);

    // An absolute path outside the library, planted in a stored list, is
    // refused and reported; the project still loads.
    SamplePathMap outside;
    outside[58] = { -1, "/tmp/outside-library.wav", false, false, false };
    SamplePathMaps maps;
    maps[4] = outside;
    std::vector<uint8_t> list;
    // Building the list does not filter the outside path; the check happens on reading, which is
    // where paths from another project come in.
    ASSERT_TRUE (BuildSamplePathList (maps, context, list));
    SamplePathMaps read;
    std::vector<MissingSample> missing;
    EXPECT_EQ (ReadSamplePathList (list.data(), list.size(), context, read, missing), 0);
    EXPECT_TRUE (read[4].empty());
    ASSERT_EQ (missing.size(), 1u);
    EXPECT_TRUE (missing[0].refused);
    // The measured size must equal the size built, because the programs in a chunk are found by
    // skipping exactly this many bytes.
    EXPECT_EQ (GetSamplePathListSize (list.data(), list.size()), list.size());

    // Sixteen empty slots make the smallest list.
    std::vector<uint8_t> empty;
    ASSERT_TRUE (BuildSamplePathList (SamplePathMaps {}, context, empty));
    EXPECT_EQ (empty.size(), 12u + kEmptySamplePathListBody);
}

//==============================================================================
namespace {

// A body of known bytes, so the file layout can be checked alone.
struct BytesChunk : CorvanePresetChunkInterface
{
    // The length of 19 covers the text without its terminating zero.
    juce::MemoryBlock written { "project chunk bytes", 19 };
    juce::MemoryBlock read;
    bool refuse = false;
    bool ReadProjectChunk (juce::InputStream* inStream, CorvanePreset&) override
    {
        // readIntoMemoryBlock appends to the block, so without the reset a second load would add
        // its bytes to those of the first.
        read.reset();
        if (inStream != nullptr)
            inStream->readIntoMemoryBlock (read);
        return ! refuse;
    }
    bool WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset&) override
    {
        return outStream.write (written.getData(), written.getSize());
    }
};

} // namespace

TEST_F (ProjectChunk, PresetFileHeaderAttributesAndRename)
{
    BytesChunk body;
    // A fixed clock makes the new preset's id predictable, since it is built from the time in
    // milliseconds.
    ScriptedMillisecondClock clock (1700000000123);
    VekPreset record (nullptr, "VekProject", ".dat", library, clock);
    EXPECT_EQ (record.GetId(), "U_1700000000123");
    EXPECT_TRUE (record.IsUserPreset());
    record.SetName ("Four On The Floor");
    record.SetAttribute ("ZelkoByGenreVersion", kProductEditionCode, true);
    record.AddAttribute ("Style", "House");
    record.AddAttribute ("Style", "Techno");
    record.SetInstrumentAttribute (0, "Drum", "Bass Drum");
    record.SetInstrumentAttribute (0, "Generator", "Sample", false);
    ASSERT_TRUE (record.Save (body, false));
    const juce::File file = library.getChildFile ("User/Four On The Floor/Four On The Floor.dat");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    // The comparison covers four bytes, including the zero after XML. The header length follows at
    // offset 4 and the header text at offset 8.
    ASSERT_EQ (std::memcmp (data, "XML", 4), 0);
    const uint32_t headerLength = juce::ByteOrder::littleEndianInt (data + 4);
    // The stored length counts the terminating zero, so the text is one byte shorter; that zero is
    // checked separately below.
    const juce::String header (reinterpret_cast<const char*> (data + 8), headerLength - 1);
    EXPECT_FALSE (header.containsChar ('\n'));
    EXPECT_FALSE (header.startsWith ("<?xml"));
    EXPECT_EQ (data[8 + headerLength - 1], 0);
    EXPECT_EQ (std::memcmp (data + 8 + headerLength, "DATA", 5), 0);
    // The tag DATA with its zero takes five bytes and four more follow, so the compressed stream
    // starts nine bytes after the end of the header.
    EXPECT_TRUE (IsZlibHeader (data + 8 + headerLength + 9, 2));

    VekPreset back (nullptr, file, "VekProject");
    // With no stream given, the record opens its own file, which tests the path from disk.
    ASSERT_TRUE (back.Load (&body, nullptr));
    EXPECT_TRUE (body.read == body.written);
    EXPECT_EQ (back.GetName(), "Four On The Floor");
    EXPECT_EQ (back.GetId(), record.GetId());
    juce::StringArray styles;
    back.CollectAttributeValues ("Style", styles);
    EXPECT_EQ (styles, juce::StringArray ({ "House", "Techno" }));
    EXPECT_EQ (back.GetInstrumentAttribute (0, "Generator"), "Sample");
    EXPECT_TRUE (back.IsOfCurrentEdition());
    EXPECT_EQ (back.GetAttribute ("Fact_User"), "User");

    // A new header, every byte of the body unchanged.
    const std::size_t bodyTag = 8 + headerLength;
    back.SetAttribute ("Bank", "Grooves", true);
    back.SetName ("Renamed Groove");
    ASSERT_TRUE (back.RewriteHeader());
    juce::MemoryBlock rewritten;
    ASSERT_TRUE (file.loadFileAsData (rewritten));
    const uint32_t newLength = juce::ByteOrder::littleEndianInt (static_cast<const char*> (rewritten.getData()) + 4);
    // The sizes must match before the bytes are compared, or the comparison could run past the end
    // of the shorter file. The new name changes the header but not the path, so the same file is
    // read again.
    ASSERT_EQ (rewritten.getSize() - (8 + newLength), bytes.getSize() - bodyTag);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (rewritten.getData()) + 8 + newLength, data + bodyTag,
                            bytes.getSize() - bodyTag), 0);
    VekPreset header2 (nullptr, file, "VekProject");
    header2.ReadHeader();
    EXPECT_EQ (header2.GetName(), "Renamed Groove");
    EXPECT_EQ (header2.GetAttribute ("Bank"), "Grooves");

    // A damaged body: no load, the header still names the preset.
    juce::MemoryBlock damaged (rewritten);
    // The body tag and the start of the zlib stream, at 9 from the header's end, stay intact. From
    // 12 on every byte changes, so the failure has to come from decoding and not from the format
    // check.
    for (size_t i = 8 + newLength + 12; i < damaged.getSize(); ++i)
        damaged[i] = static_cast<char> (damaged[i] ^ 0x33);
    VekPreset hurt (nullptr, file, "VekProject");
    juce::MemoryInputStream in (damaged, false);
    EXPECT_FALSE (hurt.Load (&body, &in));
    EXPECT_EQ (hurt.GetName(), "Renamed Groove");

    // A write that cannot land keeps the old file.
    if (geteuid() != 0)
    {
        // Removing write permission from the folder prevents new files from being created in it.
        // The superuser ignores such permissions, hence the condition around this block.
        chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0500);
        back.SetAttribute ("Bank", "Lost", true);
        EXPECT_FALSE (back.RewriteHeader());
        // Write access is given back at once, so the folder can be changed and removed again after
        // the test.
        chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0700);
        juce::MemoryBlock kept;
        ASSERT_TRUE (file.loadFileAsData (kept));
        EXPECT_TRUE (kept == rewritten);
    }
}

TEST_F (ProjectChunk, AttributeRulesBankNamesAndOldHeaders)
{
    VekPreset factory ("U_1", "F");
    factory.SetAttribute ("Fact_User", "Factory");
    factory.SetAttribute ("ZelkoByGenreVersion", "ORLA");
    EXPECT_EQ (factory.GetBankDisplayName(), "Factory");
    factory.SetAttribute ("Bank", "Mine");
    // A factory preset shows the factory name even when it has a bank of its own; a user preset
    // without a bank falls back to Default.
    EXPECT_EQ (factory.GetBankDisplayName(), "Factory");
    VekPreset user ("U_2", "U");
    user.SetAttribute ("Fact_User", "User");
    EXPECT_EQ (user.GetBankDisplayName(), "Default");

    // Version 1 headers hold drum numbers.
    const char* text = "<VekProject><PresetId ids=\"U_3\" name=\"Old\" version=\"1\"/>"
                       "<Instrument3Attributes Drum=\"4\"/></VekProject>";
    auto root = juce::parseXML (juce::String (text));
    VekPreset old ("", "");
    old.ReadXml (root.get());
    EXPECT_EQ (old.GetInstrumentAttribute (3, "Drum"), "Open Hi-Hat");

    // Folder attributes from where the file lies.
    const struct
    {
        const char* path;
        const char* factUser;
        const char* demo;
    } places[] = {
        { "Factory/Demo/Song/Song.dat", "Factory", "True" },
        { "Factory/Kit/Kit.dat", "Factory", "False" },
        { "User/Mine/Mine.dat", "User", "False" },
    };
    for (const auto& place : places)
    {
        // The attributes come from the path alone, as no files are created here. The places lie at
        // different depths, yet each must lead back to the same library root.
        CorvanePreset record (nullptr, library.getChildFile (place.path), "VekProject");
        record.AssignFolderAttributes();
        EXPECT_EQ (record.GetAttribute ("Fact_User"), place.factUser) << place.path;
        EXPECT_EQ (record.GetAttribute ("Demo"), place.demo) << place.path;
        EXPECT_EQ (record.GetLibraryRoot(), library) << place.path;
    }

    // zlib headers are told by their check bits, not guessed.
    const uint8_t headers[][2] = { { 0x78, 0xDA }, { 0x78, 0x9C }, { 0x78, 0x01 }, { 0x78, 0x00 }, { 'Z', 'e' }, { 0x1F, 0x8B } };
    const bool expected[] = { true, true, true, false, false, false };
    for (size_t i = 0; i < std::size (headers); ++i)
        EXPECT_EQ (IsZlibHeader (headers[i], 2), expected[i]) << i;
}

TEST (CmdSender, CallsEveryListenerOfTheCodeInOrder)
{
    struct Recorder : CmdListener
    {
        std::vector<int>* log;
        int tag;
        // The tag is scaled above the largest 16-bit word, so one number tells both who was called
        // and with what.
        void HandleCmd (uint16_t inWord0, uint16_t, uint16_t, float) override { log->push_back (tag * 100000 + inWord0); }
    };
    std::vector<int> log;
    Recorder a, b;
    a.log = b.log = &log;
    a.tag = 1;
    b.tag = 2;
    CmdSender sender;
    sender.AddCmdListener (5, &a);
    sender.AddCmdListener (5, &b);
    // Adding the same listener twice is intended: it is then called twice, in the order of
    // registration.
    sender.AddCmdListener (5, &a);
    sender.SendCmd ({ 0x0305, 1, 2, 0.5f }); // the low byte is the code
    EXPECT_EQ (log, (std::vector<int> { 100000 + 0x0305, 200000 + 0x0305, 100000 + 0x0305 }));
    log.clear();
    // Removing takes away one registration, the earliest, so the order left is b and then a.
    sender.RemoveCmdListener (5, &a);
    sender.SendCmd ({ 5, 0, 0, 0.0f });
    EXPECT_EQ (log, (std::vector<int> { 200005, 100005 }));
    log.clear();
    sender.SendCmd ({ 6, 0, 0, 0.0f });
    EXPECT_TRUE (log.empty());
}

// Follows program images from a section into the chunk and back. The managers share one section
// but use different sides of it: one writes, the other checks and loads.
TEST_F (ProjectChunk, ProgramImagesGoThroughTheAttachedSection)
{
    struct Section : ProgramImageSection
    {
        bool WriteProgramImage (int inInstrument, juce::MemoryBlock& outImage) override
        {
            // Instrument 2 supplies an empty image; the others differ in both content and length,
            // 101 bytes for instrument 1.
            outImage = inInstrument == 2 ? juce::MemoryBlock() : ProgramImage (inInstrument, 100 + inInstrument);
            return true;
        }
        bool CheckProgramImage (int, const void* inImage, std::size_t inLength) override
        {
            return ! refuse && inLength > 0 && inImage != nullptr;
        }
        void LoadProgramImage (int inInstrument, const void* inImage, std::size_t inLength) override
        {
            // Copies the bytes, so the record doesn't depend on memory that belongs to the reader.
            loaded.push_back ({ inInstrument, juce::MemoryBlock (inImage, inLength) });
        }
        void LoadDefaultProgram (int inInstrument, int) override { defaults.push_back (inInstrument); }
        int GetProgramImageVersion (int) const override { return 6; }
        bool refuse = false;
        std::vector<std::pair<int, juce::MemoryBlock>> loaded;
        std::vector<int> defaults;
    } section;
    chunks.SetProgramImageSection (&section);
    const juce::MemoryBlock chunk = WriteChunk (chunks, preset);

    VekPresetChunkManager other (nullptr);
    other.SetProgramImageSection (&section);
    ASSERT_TRUE (ReadChunk (other, chunk, preset));
    // Fifteen images and one default make up the sixteen instruments.
    ASSERT_EQ (section.loaded.size(), 15u);
    EXPECT_EQ (section.loaded[0].first, 1);
    EXPECT_TRUE (section.loaded[0].second == ProgramImage (1, 101));
    EXPECT_EQ (section.defaults, std::vector<int> { 2 }) << "an empty block is the default program";

    // An image the section refuses refuses the whole chunk, before anything changes.
    section.loaded.clear();
    section.refuse = true;
    other.GetProject().SetParameterValue (10, 0.5f);
    EXPECT_FALSE (ReadChunk (other, chunk, preset));
    // The images are checked before any is loaded, so a refusal leaves the section as well as the
    // parameters untouched.
    EXPECT_TRUE (section.loaded.empty());
    EXPECT_EQ (other.GetProject().GetParameterValue (10), 0.5f);
}

TEST (ZlibBodies, InflateGivesTheWholeStreamWhateverRoomItFirstGuesses)
{
    // Zeros with a tail of text: far more compressible than any guess of 1 : 1.
    juce::MemoryBlock plain (3 * 1024 * 1024 + 5, true);
    std::memcpy (static_cast<char*> (plain.getData()) + plain.getSize() - 5, "tail!", 5);
    juce::MemoryOutputStream packed;
    {
        // The inner scope ends the compressor, which writes out the rest of the stream; without it
        // the packed data would be incomplete when the text is added.
        juce::GZIPCompressorOutputStream zlib (packed, 9);
        zlib.write (plain.getData(), plain.getSize());
    }
    packed.writeString ("after the stream");
    for (std::size_t ratio : { std::size_t (1), std::size_t (320), std::size_t (100000) })
    {
        SCOPED_TRACE (ratio);
        juce::MemoryBlock inflated;
        std::size_t used = 0;
        ASSERT_TRUE (InflateZlib (packed.getData(), packed.getDataSize(), 64 * 1024 * 1024, inflated, &used, ratio));
        EXPECT_TRUE (inflated == plain);
        // The text behind the stream takes 17 bytes, 16 characters and a zero, and must not be
        // counted as used.
        EXPECT_EQ (used, packed.getDataSize() - 17);
        // A stream larger than the limit is refused, never cut short.
        EXPECT_FALSE (InflateZlib (packed.getData(), packed.getDataSize(), (juce::int64) plain.getSize() - 1, inflated,
                                   nullptr, ratio));
    }
}

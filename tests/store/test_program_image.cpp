// Program images: the default programs, the image written and read back
// whole, the fix-ups older images get, damaged images refused whole, the
// module graph and the assignment slots.

#include "store/default_programs.h"
#include "store/program_image.h"
#include "support/resident_pages.h"

#include "engine/program/block_header.h"
#include "core/module_type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Ids of blocks in a program. They serve as the first argument of the stored word calls and as the
// ends of connections.
constexpr int kKeyboardId = 0, kEnv1 = 14, kEnv2 = 15, kEnv3 = 16, kVca1 = 20, kVca2 = 21, kBod1 = 30, kBod2 = 31,
              kSamplePlayerId = 45, kProgramHeaderId = 47, kStereoFilterId = 40;

// A length of 0 stands for the full capacity, so this can't be used to get an empty buffer.
std::vector<uint8_t> Image (std::size_t inLength = 0)
{
    return std::vector<uint8_t> (inLength == 0 ? GetProgramImageCapacity() : inLength, 0);
}

// Writes into a buffer of full capacity, then cuts it to the count of bytes the writer returned,
// so two images can be compared with == without any tail of zeros.
std::vector<uint8_t> Written (VekProgramPreset& ioProgram)
{
    std::vector<uint8_t> image = Image();
    image.resize (ioProgram.WriteProgramImageTo (image.data(), image.size()));
    return image;
}

// Reads one stored 16-bit word as a signed number, which is why an absent module shows as -1. A
// failed read marks the test as failed and gives 0, and the test goes on.
int Word (const VekProgramPreset& inProgram, int inId, int inWord)
{
    int16_t value = 0;
    EXPECT_TRUE (inProgram.GetStoredWord (inId, inWord, &value)) << inId << " " << inWord;
    return value;
}

// What a reader gets back: every stored place, the nodes and the connections.
struct Snapshot
{
    // Three lists, because the stored blocks leave out the nodes and the connections:
    // GetStoredBlock has no bytes to give for the node list, for one.
    std::vector<uint8_t> stored;
    std::vector<int> nodes;
    std::vector<uint64_t> connections;
    bool operator== (const Snapshot& o) const
    {
        return stored == o.stored && nodes == o.nodes && connections == o.connections;
    }
};

Snapshot Take (const VekProgramPreset& inProgram)
{
    Snapshot s;
    // Blocks without a stored place answer null and are skipped. The program is const here, so
    // reading it does not make its records its own, which the memory test below depends on.
    for (int id = 0; id <= kLastProgramBlock; ++id)
        if (const uint8_t* block = inProgram.GetStoredBlock (id))
            s.stored.insert (s.stored.end(), block, block + inProgram.GetStoredPlaceBytes (id));
    // Goes over the whole node capacity and not just the count, so free places and entries held
    // beyond the count are compared too.
    for (int i = 0; i < kProgramNodeCapacity; ++i)
    {
        const ProgramNode& n = inProgram.GetNode (i);
        s.nodes.insert (s.nodes.end(), { n.scope, n.type, n.subIndex, n.x, n.y });
    }
    for (int i = 0; i < inProgram.GetConnectionManager().GetConnectionCount(); ++i)
        s.connections.push_back (inProgram.GetConnectionManager().GetConnectionAt (i).mBits);
    return s;
}

TEST (DefaultPrograms, TemplatesHaveTheirSizesModulesAndConnections)
{
    // The sizes can be checked against each other: variant 1 of kind 3 has one connection more
    // than variant 0, and a connection takes 8 words, so 1803 + 16 = 1819. In the same way 1419 +
    // 16 = 1435 for kind 2.
    struct Case
    {
        int kind, variant;
        std::size_t bytes;
        int modules, connections, nodes;
    };
    for (const Case& c : { Case { 3, 0, 1803, 8, 11, 8 }, Case { 3, 1, 1819, 8, 12, 8 }, Case { 2, 1, 1435, 11, 7, 5 },
                           Case { 2, 0, 1419, 11, 7, 5 } /* loaded as variant 1 */, Case { 0, 1, 1123, 3, 0, 4 }, Case { 7, 0, 1123, 3, 0, 4 } })
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " variant " << c.variant);
        std::vector<uint8_t> image = Image();
        EXPECT_EQ (BuildDefaultProgramImage (image.data(), image.size(), c.kind, c.variant, 0), c.bytes);
        // Compares nine bytes by memcmp, since the eighth is a zero that would end a string
        // comparison before the version byte, 6, is reached.
        EXPECT_EQ (std::memcmp (image.data(), "PGM VEK\0\x06", 9), 0);
        EXPECT_TRUE (CheckProgramImage (image.data(), c.bytes));

        auto program = std::make_unique<VekProgramPreset>();
        // Only the sample call takes a variant. For the other kinds LoadDefaultProgram picks it,
        // so the counts in the table are those of the variant it loads.
        ASSERT_TRUE (c.kind == 3 ? program->LoadDefaultSampleProgram (c.variant) : program->LoadDefaultProgram (c.kind));
        EXPECT_EQ (program->GetModuleCount(), c.modules);
        EXPECT_EQ (program->GetConnectionCount(), c.connections);
        EXPECT_EQ (program->GetNodeCount(), c.nodes);
        // The reader's repairs: the header's word 4, slot 1 never empty.
        EXPECT_EQ (Word (*program, kProgramHeaderId, 4), 5);
        // Entries lie one after another from word 4, four to a slot, so entry 0 of slot 1 is the
        // entry with index 4.
        int16_t entry[kAssignEntryWords];
        for (int w = 0; w < kAssignEntryWords; ++w)
            entry[w] = static_cast<int16_t> (Word (*program, kVekProgSpecBlock, 4 + kAssignEntryWords * 4 + w));
        EXPECT_EQ (entry[0], 1);
        // Kinds 0 and 7 have no entry of their own for this slot; the one checked here comes from
        // the repair. Its 2032 is an eighth of the full amount, 16256.
        if (c.kind != 3 && c.kind != 2)
        {
            EXPECT_EQ (entry[3], kModuleTypeId_ENVELOPE);
            EXPECT_EQ (entry[5], 9);
            EXPECT_EQ (entry[7], 2032);
        }
        // Too small a buffer is refused.
        EXPECT_EQ (BuildDefaultProgramImage (image.data(), c.bytes - 1, c.kind, c.variant, 0), 0u);
    }
}

TEST (DefaultPrograms, TheSamplePlayerTemplateIsWiredAndPlacedAsGiven)
{
    auto program = std::make_unique<VekProgramPreset>(); // construction loads kind 3, variant 1
    EXPECT_EQ (program->GetModuleCount(), 8);
    EXPECT_EQ (program->GetConnectionCount(), 12);
    // Word 3 of a module's block is its variant, or -1 when the module is absent, so 0 here means
    // present. Word 2 is the length of the block in words.
    EXPECT_EQ (Word (*program, kKeyboardId, 3), 0);
    EXPECT_EQ (Word (*program, kKeyboardId, 2), 40);
    // Amounts run up to 16256, so 8128 is one half. The assignment test below finds 0.5 for the
    // same word.
    EXPECT_EQ (Word (*program, kSamplePlayerId, 5), 8128);
    EXPECT_EQ (Word (*program, kEnv2, 9), 812);
    EXPECT_EQ (Word (*program, kBod1, 9), 3);
    EXPECT_EQ (Word (*program, kVca2, 7), 16256);
    int x = 0, y = 0;
    program->GetNodePosition (kEnv1, &x, &y);
    EXPECT_EQ (x, 600);
    EXPECT_EQ (y, 400);
    program->GetNodePosition (kVca2, &x, &y);
    EXPECT_EQ (x, 800);
    EXPECT_EQ (y, 600);
    // The sample records of the template are in use; a zone names its keys.
    EXPECT_TRUE (BlockHeader::IsInUse (program->GetStoredBlock (kSampleInstrumentBlock)));
    EXPECT_TRUE (BlockHeader::IsInUse (program->GetStoredBlock (kFirstSampleZoneGroupBlock)));
    EXPECT_TRUE (BlockHeader::IsInUse (program->GetStoredBlock (kFirstSampleZoneBlock)));
    // The template uses one zone. The next record exists but does not carry the in-use mark, which
    // is how a free record is told from a used one.
    EXPECT_FALSE (BlockHeader::IsInUse (program->GetStoredBlock (kFirstSampleZoneBlock + 1)));
    EXPECT_EQ (Word (*program, kFirstSampleZoneBlock, 6), 0x0603);
    // Envelope 1 feeds both outputs.
    EXPECT_EQ (program->FindAmpEnvelope(), 0);
    // Entries carry the program number they are built for.
    EXPECT_EQ (Word (*program, kVekProgSpecBlock, 5), 0);
    auto fifth = std::make_unique<VekProgramPreset>();
    // The number has to be set before the load, because the load builds the assignment entries and
    // puts the number into word 1 of each one checked below.
    fifth->SetProgramNumber (6);
    ASSERT_TRUE (fifth->LoadDefaultSampleProgram (1));
    EXPECT_EQ (Word (*fifth, kVekProgSpecBlock, 5), 6);
    // Slot 3 starts at entry 3 * 4 = 12, hence the 12 in the offset; the 1 added is the entry's
    // word for the program number.
    EXPECT_EQ (Word (*fifth, kVekProgSpecBlock, 4 + kAssignEntryWords * 12 + 1), 6); // slot 3, entry 0
}

TEST (ProgramImage, WrittenAndReadBackWholeAndThroughAStream)
{
    for (int kind : { 3, 2, 0 })
    {
        SCOPED_TRACE (kind);
        auto a = std::make_unique<VekProgramPreset>();
        // The programs compared here all get the same number. The assignment entries carry it, and
        // the snapshot compares the stored bytes one by one.
        a->SetProgramNumber (3);
        ASSERT_TRUE (a->LoadDefaultProgram (kind));
        // Edits a user makes: a knob word, a node moved, an amount changed.
        a->SetStoredWord (kVca1, 8, 9000);
        a->SetNodePosition (kVca1, 11, 22);
        const std::vector<uint8_t> image = Written (*a);
        // Nine bytes are just the header, so an image must hold at least one block for the
        // comparisons below to mean anything.
        ASSERT_GT (image.size(), 9u);
        EXPECT_EQ (a->GetImageVersion(), 6);

        auto b = std::make_unique<VekProgramPreset>();
        b->SetProgramNumber (3);
        ASSERT_TRUE (b->ReadProgramImage (image.data(), image.size()));
        EXPECT_TRUE (Take (*a) == Take (*b));
        EXPECT_EQ (b->GetModuleCount(), a->GetModuleCount());
        // Writing what was read gives the same bytes again, so saving a project repeatedly does
        // not make an image drift.
        EXPECT_EQ (Written (*b), image);

        juce::MemoryOutputStream out;
        ASSERT_TRUE (a->WriteProgramImage (out));
        // The stream form puts a 4-byte length in front of the same image. The reader needs it,
        // because other data may follow in the stream.
        EXPECT_EQ (out.getDataSize(), image.size() + 4);
        auto c = std::make_unique<VekProgramPreset>();
        c->SetProgramNumber (3);
        // The false tells the stream not to copy the data, so out has to stay alive and unchanged
        // until the read is done.
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        ASSERT_TRUE (c->LoadProgramImage (&in));
        EXPECT_TRUE (Take (*a) == Take (*c));
    }
}

TEST (ProgramImage, AbsentModulesAreNotWrittenAndComeBackAtTheirDefaults)
{
    auto a = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (a->LoadDefaultProgram (0));
    // Kind 0 has three modules, and Oscillator 1 is not one of them, so its block should be
    // missing from the image.
    EXPECT_EQ (Word (*a, 1, 3), -1); // Oscillator 1 absent
    const std::vector<uint8_t> image = Written (*a);
    // Only the keyboard and the two outputs among the voice modules.
    int voiceBlocks = 0;
    // Walks the image from the end of the nine-byte header, moving on by the size each block
    // states. Scope 0 marks the blocks of voice modules.
    for (std::size_t p = 9; p < image.size(); p += static_cast<std::size_t> (BlockHeader::GetBlockBytes (image.data() + p)))
        voiceBlocks += BlockHeader::GetScope (image.data() + p) == 0 ? 1 : 0;
    EXPECT_EQ (voiceBlocks, 3);

    auto b = std::make_unique<VekProgramPreset>();
    // Makes the target hold a module that the image lacks. A reader that only copied the blocks it
    // finds would leave it present; the checks below show that the read resets it first.
    b->AddModuleNode (1, 0, 5, 5); // present before the read
    ASSERT_TRUE (b->ReadProgramImage (image.data(), image.size()));
    EXPECT_EQ (Word (*b, 1, 3), -1);
    // The length word is back along with the absent mark, so the block is a whole default block
    // and not one filled with zeros.
    EXPECT_EQ (Word (*b, 1, 2), 23);
    EXPECT_EQ (b->GetModuleCount(), 3);
}

// An image assembled block by block, to give the reader what older builds wrote.
struct ImageBuilder
{
    std::vector<uint8_t> bytes;
    explicit ImageBuilder (int inVersion)
    {
        // The nine-byte header: eight characters, the last a zero, then the version, which selects
        // the fix-ups the reader applies.
        bytes.assign ({ 'P', 'G', 'M', ' ', 'V', 'E', 'K', 0, static_cast<uint8_t> (inVersion) });
    }
    // The words are copied as they lie in memory, two bytes each and with no padding, so the
    // caller gives a block as plain numbers, its own header included.
    void Add (const std::vector<uint16_t>& inWords)
    {
        const auto* b = reinterpret_cast<const uint8_t*> (inWords.data());
        bytes.insert (bytes.end(), b, b + 2 * inWords.size());
    }
    void Connections (const std::vector<std::vector<uint16_t>>& inEntries)
    {
        // A block opens with three words, and the third is its length in words counting those
        // three. One connection gives 3 + 8 = 11.
        std::vector<uint16_t> words = { 0x0101, 50 << 8, static_cast<uint16_t> (3 + 8 * inEntries.size()) };
        for (const auto& e : inEntries)
            words.insert (words.end(), e.begin(), e.end());
        Add (words);
    }
    void Nodes (int inCount)
    {
        // Each node takes five words, so 20 nodes make a block of 3 + 100 = 103 words.
        std::vector<uint16_t> words = { 0x0101, 69 << 8, static_cast<uint16_t> (3 + 5 * inCount) };
        for (int i = 0; i < inCount; ++i)
        {
            // Blocks 1-20: each entry names a block of its own.
            const int block = 1 + i % 20;
            // The x position is ten times the entry's index, so a test can tell from a position
            // which entry it came from. From entry 20 on the blocks repeat: entry 20 names block 1
            // again.
            words.insert (words.end(), { static_cast<uint16_t> (GetModuleBlockLevel (block)), static_cast<uint16_t> (GetModuleBlockType (block)),
                                         static_cast<uint16_t> (GetModuleBlockInstance (block)), static_cast<uint16_t> (10 * i), static_cast<uint16_t> (i) });
        }
        Add (words);
    }
};

// Keyboard output 0 (kind 4) into input inInput of a voice module (type in the
// low byte, sub-index in the high byte).
std::vector<uint16_t> KeyboardInto (int inDestType, int inInput)
{
    // Eight words: the first four describe the source, with the kind of its pin in the high byte
    // of the third, then come the destination's type, its input, the amount and a spare 0. A wrong
    // kind gets the whole image refused, as the test of damaged images shows.
    return { 0x0000, 2, 4 << 8, 0x0000, static_cast<uint16_t> (inDestType), static_cast<uint16_t> (inInput), 16256, 0 };
}

TEST (ProgramImage, OlderImagesGetTheirFixUps)
{
    // Both versions are given the same blocks, so any difference in the result is due to the
    // version byte.
    for (int version : { 1, 2 })
    {
        SCOPED_TRACE (version);
        ImageBuilder builder (version);
        builder.Connections ({ KeyboardInto (kModuleTypeId_STEREO_FILTER, 3) });
        // A ProgramHeader whose word 4 holds 2 and whose word 16 holds 3.
        std::vector<uint16_t> header (27, 0);
        // The third word must agree with the 27 words of the vector, since it is the block's
        // length.
        header[0] = 0x0101, header[1] = 45 << 8, header[2] = 27, header[4] = 2, header[16] = 3;
        builder.Add (header);
        auto program = std::make_unique<VekProgramPreset>();
        ASSERT_TRUE (program->ReadProgramImage (builder.bytes.data(), builder.bytes.size()));
        EXPECT_EQ (program->GetImageVersion(), version);
        ASSERT_EQ (program->GetConnectionCount(), 1);
        const Connection c = program->GetConnectionManager().GetConnectionAt (0);
        EXPECT_EQ (c.GetDestinationBlock(), kStereoFilterId);
        // Input 3 of the stereo filter becomes input 4 when the image is version 1 and stays 3
        // from version 2. Applying the shift to a newer image would move a correct connection.
        EXPECT_EQ (c.GetDestinationPin(), version == 1 ? 4 : 3);
        // The header is taken over, but word 4 is always 5.
        EXPECT_EQ (Word (*program, kProgramHeaderId, 4), 5);
        // Word 16 comes through as 3, which shows that the block was read and that only word 4 was
        // replaced.
        EXPECT_EQ (Word (*program, kProgramHeaderId, 16), 3);
        // No FloatingCoords block: no nodes.
        EXPECT_EQ (program->GetNodeCount(), 0);
    }
}

// A read plays every program one-shot, unless its header says the voice
// mode is its own (a mode the engine has); a written program keeps that.
TEST (ProgramImage, AReadKeepsOnlyAVoiceModeTheProgramCallsItsOwn)
{
    // The mark has to be set and the rest has to be a mode from 0 to 5. With the mark, 4 is kept,
    // while 6 or an extra bit such as 0x200 turns the whole word into plain 5. The value -1 has
    // all bits set, the mark among them, and fails on the rest.
    const struct { int stored, read; } kCases[] = {
        { 0, 5 }, { 2, 5 }, { 4, 5 },
        { kProgramHeaderOwnVoiceMode | 0, kProgramHeaderOwnVoiceMode | 0 },
        { kProgramHeaderOwnVoiceMode | 4, kProgramHeaderOwnVoiceMode | 4 },
        { kProgramHeaderOwnVoiceMode | 5, kProgramHeaderOwnVoiceMode | 5 },
        { kProgramHeaderOwnVoiceMode | 6, 5 }, // no such mode
        { kProgramHeaderOwnVoiceMode | 0x200, 5 }, { 0x7F00, 5 }, { -1, 5 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.stored);
        ImageBuilder builder (6);
        std::vector<uint16_t> header (27, 0);
        header[0] = 0x0101, header[1] = 45 << 8, header[2] = 27, header[4] = static_cast<uint16_t> (c.stored);
        // The image holds this one block and nothing else. The reader accepts that and leaves the
        // other blocks at their defaults.
        builder.Add (header);
        auto program = std::make_unique<VekProgramPreset>();
        ASSERT_TRUE (program->ReadProgramImage (builder.bytes.data(), builder.bytes.size()));
        EXPECT_EQ (Word (*program, kProgramHeaderId, 4), c.read);
        const std::vector<uint8_t> written = Written (*program);
        auto again = std::make_unique<VekProgramPreset>();
        ASSERT_TRUE (again->ReadProgramImage (written.data(), written.size()));
        // The second round shows that the writer keeps the mark together with the mode. If it
        // dropped the mark, the next read would fall back to 5.
        EXPECT_EQ (Word (*again, kProgramHeaderId, 4), c.read) << "written and read again";
    }
}

TEST (ProgramImage, NodeListsTakeNineteenAndKeepTheRestInTheOverflow)
{
    ImageBuilder builder (6);
    // One more than the visible list takes, so a single entry goes to the overflow.
    builder.Nodes (20);
    auto program = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (program->ReadProgramImage (builder.bytes.data(), builder.bytes.size()));
    // The count covers the first list alone; entries in the overflow have to be looked for by
    // position or through GetNode.
    EXPECT_EQ (program->GetNodeCount(), 19);
    for (int i = 0; i < 20; ++i)
    {
        int x = 0, y = 0;
        program->GetNodePosition (1 + i, &x, &y); // the 20th is found in the overflow list
        EXPECT_EQ (x, 10 * i);
    }
    // The 20th entry is kept across a write and a read.
    const std::vector<uint8_t> image = Written (*program);
    auto again = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (again->ReadProgramImage (image.data(), image.size()));
    EXPECT_EQ (again->GetNodeCount(), 19);
    // Compares the node places themselves. The count of 19 would be the same if the overflow entry
    // had been lost on the way.
    EXPECT_EQ (Take (*program).nodes, Take (*again).nodes);

    // More than 39 entries: only the first 39 are taken.
    ImageBuilder many (6);
    // Of 45 entries 19 go into the list and 20 into the overflow, which makes 39, and the last 6
    // are dropped. The image is still accepted: a long list is cut, not treated as damage.
    many.Nodes (45);
    ASSERT_TRUE (program->ReadProgramImage (many.bytes.data(), many.bytes.size()));
    EXPECT_EQ (program->GetNodeCount(), 19);
}

TEST (ProgramImage, DamagedImagesAreRefusedWholeAndTheProgramIsKept)
{
    auto program = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (program->LoadDefaultProgram (2));
    // An edit no template has. A reader that answered a damaged image by loading a default program
    // would be caught by the snapshot, which holds this word.
    program->SetStoredWord (kVca1, 8, 1234);
    const Snapshot before = Take (*program);
    const std::vector<uint8_t> good = Written (*program);

    // Each image is a good one with a single defect, or a small one built around it, so the
    // refusal has one possible cause.
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back (good), bad.back()[0] = 'X';                       // magic
    bad.push_back (good), bad.back().resize (good.size() - 3);        // truncated last block
    bad.push_back (good), bad.back().resize (5);                      // shorter than the header
    // A block that states a size of 0 would never move a walk forward, so the reader has to refuse
    // it before it steps on.
    bad.push_back (good), bad.back().insert (bad.back().end(), { 0, 0, 0, 0, 0, 0, 0, 0 }); // a block of size 0
    {
        ImageBuilder b (6);
        b.Connections ({ KeyboardInto (kModuleTypeId_VCA, 9) }); // a Vca has no input 9
        bad.push_back (b.bytes);
    }
    {
        ImageBuilder b (6);
        std::vector<uint16_t> entry = KeyboardInto (kModuleTypeId_VCA, 0);
        // The source's pin kind is stored in the connection although it follows from the module
        // type, and the reader compares the two. Elsewhere in this file the keyboard's output 0
        // has kind 4.
        entry[2] = 7 << 8; // not the kind of the keyboard's output 0
        b.Connections ({ entry });
        bad.push_back (b.bytes);
    }
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (program->ReadProgramImage (bad[i].data(), bad[i].size()));
        // Checked after each image on the same program, so a reader must test an image in full
        // before it changes a first word.
        EXPECT_TRUE (Take (*program) == before);
    }
    // On a stream: a length past the capacity, a stream that ends early.
    juce::MemoryOutputStream out;
    // The length is one above the capacity, so it has to be refused on its own account; the data
    // that follows is a good image.
    out.writeInt (static_cast<int> (GetProgramImageCapacity()) + 1);
    out.write (good.data(), good.size());
    juce::MemoryInputStream tooLong (out.getData(), out.getDataSize(), false);
    EXPECT_FALSE (program->LoadProgramImage (&tooLong));
    juce::MemoryOutputStream shortOut;
    shortOut.writeInt (static_cast<int> (good.size()));
    // The length is honest but ten bytes are missing. A short read must not be taken for an image
    // that ends there.
    shortOut.write (good.data(), good.size() - 10);
    juce::MemoryInputStream shortIn (shortOut.getData(), shortOut.getDataSize(), false);
    EXPECT_FALSE (program->LoadProgramImage (&shortIn));
    EXPECT_TRUE (Take (*program) == before);
}

TEST (ProgramImage, ASampleRecordsObjectIdIsNeverWritten)
{
    // The id of the sample object a Sample record plays is given when the
    // project's samples are opened, per instance: an image written with one
    // must read back as an image written without, and its other words stay.
    auto program = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (program->LoadDefaultProgram (3));
    // A Sample record in use, as a loaded sample makes it.
    int16_t mark = 0;
    ASSERT_TRUE (program->GetStoredWord (kFirstSampleBlock, 1, &mark));
    // The mark is added to the word read just before, so its other bits stay. Without it the
    // record would count as free, and the comparison would not show what happens to a record that
    // is being played.
    ASSERT_TRUE (program->SetStoredWord (kFirstSampleBlock, 1, static_cast<uint16_t> (mark) | BlockHeader::kInUseMark));
    // The id takes two neighbouring words, so both are set here and both have to come back neutral
    // after a read.
    ASSERT_TRUE (program->SetStoredWord (kFirstSampleBlock, kSampleRecordObjectWord, kNoSampleRecordObject));
    ASSERT_TRUE (program->SetStoredWord (kFirstSampleBlock, kSampleRecordObjectWord + 1, 0));
    const std::vector<uint8_t> without = Written (*program);
    ASSERT_TRUE (program->SetStoredWord (kFirstSampleBlock, kSampleRecordObjectWord, 17));
    ASSERT_TRUE (program->SetStoredWord (kFirstSampleBlock, kSampleRecordObjectWord + 1, 3));
    // Equal images although the program now holds 17 and 3 in those words: the writer puts the
    // neutral id into the image and, as the next line shows, leaves the program's own record
    // alone.
    EXPECT_EQ (Written (*program), without);
    EXPECT_EQ (Word (*program, kFirstSampleBlock, kSampleRecordObjectWord), 17) << "the program keeps playing it";

    auto read = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (read->ReadProgramImage (without.data(), without.size()));
    // The stored word is read as a signed number, so the constant is converted the same way before
    // the two are compared.
    EXPECT_EQ (Word (*read, kFirstSampleBlock, kSampleRecordObjectWord), static_cast<int16_t> (kNoSampleRecordObject));
    EXPECT_EQ (Word (*read, kFirstSampleBlock, kSampleRecordObjectWord + 1), 0);
}

TEST (ProgramImage, TheSampleRecordsResetAsThePlainFormResetsThemOverAnyBytes)
{
    // The reset built once writes exactly the bytes the plain one writes,
    // each program's owner among them, and leaves the rest as they were.
    // Record by record: a program's records become its own as they are reached.
    const auto liveBytes = [] (VekProgramPreset& inProgram) {
        std::vector<uint8_t> bytes;
        for (int id = 0; id <= kLastProgramBlock; ++id)
            if (const uint8_t* const record = inProgram.GetLiveBlock (id))
                bytes.insert (bytes.end(), record, record + std::max (GetModuleBlockRecordSize (id), 0));
        return bytes;
    };
    for (int number : { 0, 5, 16 })
        for (bool loadedFirst : { false, true })
        {
            // Index 0 holds the result of the reset built once, index 1 that of the plain one.
            std::vector<uint8_t> after[2];
            for (bool plain : { false, true })
            {
                auto program = std::make_unique<VekProgramPreset>();
                program->SetProgramNumber (number);
                if (loadedFirst)
                {
                    ASSERT_TRUE (program->LoadDefaultProgram (3));
                }
                // The seed depends on the program number alone, so both forms of the reset start
                // from exactly the same bytes. The multiplication wraps around, which is well
                // defined for an unsigned type.
                uint32_t seed = 12345u + static_cast<uint32_t> (number);
                // Offsets below are measured from here, across records, so the pattern runs on
                // without starting again at each record.
                uint8_t* const first = program->GetLiveBlock (kFirstSampleBlock);
                // Over a loaded program's records every other stretch of bytes.
                for (int id = kFirstSampleBlock; id <= kLastProgramBlock; ++id)
                {
                    uint8_t* const record = program->GetLiveBlock (id);
                    for (uint8_t* b = record; b < record + GetModuleBlockRecordSize (id); ++b)
                    {
                        seed = seed * 1664525u + 1013904223u;
                        // Over a loaded program the first 256 bytes of each 512 are overwritten
                        // and the next 256 keep what the load put there. The reset thus meets
                        // random bytes and real records, and the boundary falls at different
                        // places within a record.
                        if (! loadedFirst || (b - first) % 512 < 256)
                            *b = static_cast<uint8_t> (seed >> 24);
                    }
                }
                // The switch is static and so holds for all programs. It is set just before the
                // reset and cleared right after it, so that neither the next pass nor another test
                // runs with the plain form.
                VekProgramPreset::SetPlainSampleResetForTests (plain);
                program->ResetProgram (false);
                VekProgramPreset::SetPlainSampleResetForTests (false);
                // Takes the live records of the whole program, not just those scrambled, so a
                // reset that reached outside its records differently would show up as well.
                after[plain ? 1 : 0] = liveBytes (*program);
            }
            EXPECT_TRUE (after[0] == after[1]) << "program " << number << (loadedFirst ? ", loaded first" : "");
        }
}

// A program made to be loaded later, given its first load, ends as one that
// read the default sample-player image when made and was then given the same
// load: stored and live records, nodes, connections, assignments, counts and
// the image it writes, for each way a first load can come.
TEST (ProgramImage, AProgramLoadedLaterEndsAsOneThatHeldTheDefaultFirst)
{
    // The image for the saved case comes from a third program with another number, 9, and with a
    // word, a node and a connection that no template holds.
    std::vector<uint8_t> edited;
    {
        auto source = std::make_unique<VekProgramPreset>();
        source->SetProgramNumber (9);
        ASSERT_TRUE (source->LoadDefaultProgram (2));
        source->SetStoredWord (kVca1, 8, 9000);
        source->SetNodePosition (kVca1, 11, 22);
        // AddConnection answers the index of the connection, so 0 is a success and only a negative
        // answer is a failure.
        ASSERT_GE (source->AddConnection (kEnv2, 0, kVca2, 1, 1200, 0, 0), 0);
        edited = Written (*source);
    }
    // Copies one stretch from the first live record to the end of the last. Unlike a copy made
    // record by record, this includes whatever lies between records; it requires them to lie in a
    // single block of memory in the order of their ids.
    const auto liveBytes = [] (VekProgramPreset& inProgram) {
        uint8_t* const first = inProgram.GetLiveBlock (0);
        uint8_t* const last = inProgram.GetLiveBlock (kLastProgramBlock);
        return std::vector<uint8_t> (first, last + GetModuleBlockRecordSize (kLastProgramBlock));
    };
    // The name goes into the trace, so a failure says which of the first loads went wrong.
    struct Load
    {
        const char* what;
        std::function<bool (VekProgramPreset&)> load;
    };
    const Load loads[] = {
        { "empty default", [] (VekProgramPreset& p) { return p.LoadDefaultProgram (0); } },
        { "oscillator default", [] (VekProgramPreset& p) { return p.LoadDefaultProgram (2); } },
        { "sample player default", [] (VekProgramPreset& p) { return p.LoadDefaultProgram (3); } },
        { "sample variant", [] (VekProgramPreset& p) { return p.LoadDefaultSampleProgram (2); } },
        { "saved image", [&] (VekProgramPreset& p) { return p.ReadProgramImage (edited.data(), edited.size()); } },
        { "no stream", [] (VekProgramPreset& p) { return p.LoadProgramImage (nullptr); } },
        { "reset", [] (VekProgramPreset& p) { p.ResetProgram (false); return true; } },
    };
    for (int number : { 1, 16 })
        for (const Load& load : loads)
        {
            SCOPED_TRACE (std::string (load.what) + " into program " + std::to_string (number));
            // The default constructor loads the sample player program at once. The tag makes a
            // program that puts that off, so its first load has to end in the same state without
            // having had those records.
            auto plain = std::make_unique<VekProgramPreset>();
            auto later = std::make_unique<VekProgramPreset> (VekProgramPreset::LoadedLater {});
            for (VekProgramPreset* program : { plain.get(), later.get() })
            {
                // The number comes before the load on both, since a load writes it into the
                // assignment entries.
                program->SetProgramNumber (number);
                ASSERT_TRUE (load.load (*program));
            }
            EXPECT_TRUE (Take (*plain) == Take (*later));
            EXPECT_TRUE (liveBytes (*plain) == liveBytes (*later)) << "the live records";
            EXPECT_EQ (plain->GetModuleCount(), later->GetModuleCount());
            EXPECT_EQ (plain->GetConnectionCount(), later->GetConnectionCount());
            EXPECT_EQ (plain->GetNodeCount(), later->GetNodeCount());
            EXPECT_EQ (plain->GetImageVersion(), later->GetImageVersion());
            // The cached assignment values are held apart from the stored words they are taken
            // from, so the snapshot would not show a difference in them.
            for (int slot = 0; slot < kAssignSlotCount; ++slot)
                for (int entry = 0; entry < kAssignEntriesPerSlot; ++entry)
                    EXPECT_EQ (plain->GetAssignValue (slot, entry), later->GetAssignValue (slot, entry)) << slot << " " << entry;
            EXPECT_EQ (Written (*plain), Written (*later)) << "the image it saves";
        }
}

// Every record of a program, stored and live, taken as its own: the form in
// which each byte is held in the program's memory from the start.
void OwnEveryRecord (VekProgramPreset& ioProgram)
{
    // Calling the accessors is the whole point, and their results are dropped: on a program that
    // is not const, handing out a pointer that can be written through makes the record the
    // program's own.
    for (int id = 0; id <= kLastProgramBlock; ++id)
    {
        ioProgram.GetStoredBlock (id);
        ioProgram.GetLiveBlock (id);
    }
}

// Asks for the live records through a program that is not const, so afterwards it holds them all.
// That is why this comparison comes last in the test below.
std::vector<uint8_t> LiveRecords (VekProgramPreset& ioProgram)
{
    std::vector<uint8_t> bytes;
    for (int id = 0; id <= kLastProgramBlock; ++id)
        if (const uint8_t* const record = ioProgram.GetLiveBlock (id))
            bytes.insert (bytes.end(), record, record + std::max (GetModuleBlockRecordSize (id), 0));
    return bytes;
}

TEST (ProgramImage, RecordsNeverWrittenStayOutOfMemoryAndReadAsWhenHeldWhole)
{
    // Records far from the first ones lie on pages a default program has not touched, so a write
    // there shows both the copying and the growth in memory.
    constexpr int kFarSample = kFirstSampleBlock + 600, kFarZone = kFirstSampleZoneBlock + 40;
    // Each step as a user or a load takes it; after every prefix of them a
    // program that holds only what it wrote reads, writes and builds its
    // live records as one that holds every record.
    const std::vector<std::function<void (VekProgramPreset&)>> steps = {
        [] (VekProgramPreset& p) { ASSERT_TRUE (p.LoadDefaultProgram (kDefaultProgram_SAMPLE_PLAYER)); },
        [] (VekProgramPreset& p) { ASSERT_TRUE (p.SetStoredWord (kFarSample, 4, 1234)); },
        [] (VekProgramPreset& p) { ASSERT_TRUE (p.SetStoredWord (kFarZone, 5, -7)); },
        [] (VekProgramPreset& p) { p.GetLiveBlock (kFarSample + 1)[30] = 0x5A; },
        [] (VekProgramPreset& p) { p.SetProgramNumber (9); p.ResetProgram (false); },
        [] (VekProgramPreset& p) { ASSERT_TRUE (p.BuildLiveRecord (kSamplePlayerId)); },
        [] (VekProgramPreset& p) { ASSERT_TRUE (p.LoadDefaultProgram (kDefaultProgram_SAMPLE_OSCILLATOR)); },
        [] (VekProgramPreset& p) {
            // The image comes from another program with its own far record. Reading it has to
            // replace the far records written by the earlier steps, not add to them.
            auto other = std::make_unique<VekProgramPreset>();
            other->SetStoredWord (kFarSample + 3, 4, 77);
            other->SetStoredWord (kVca1, 8, 9000);
            const std::vector<uint8_t> image = Written (*other);
            ASSERT_TRUE (p.ReadProgramImage (image.data(), image.size()));
        },
    };
    // Starts again from new programs for each length: a length of 3 runs steps 0, 1 and 2. A
    // difference is thus reported at the first step that causes it.
    for (std::size_t n = 1; n <= steps.size(); ++n)
    {
        SCOPED_TRACE (n);
        auto lazy = std::make_unique<VekProgramPreset>();
        auto whole = std::make_unique<VekProgramPreset>();
        // Done before the steps, so that each step finds all records already held in one program
        // and mostly shared ones in the other.
        OwnEveryRecord (*whole);
        for (std::size_t k = 0; k < n; ++k)
        {
            // An assertion inside a step leaves that step alone; the loop goes on, and the
            // comparisons below still run.
            steps[k] (*lazy);
            steps[k] (*whole);
        }
        EXPECT_TRUE (Take (*lazy) == Take (*whole));
        EXPECT_EQ (Written (*lazy), Written (*whole));
        EXPECT_EQ (LiveRecords (*lazy), LiveRecords (*whole));
    }

    // Memory: a default program holds under half of its records' pages, a
    // write into a far record adds at most the two pages its part spans, and
    // a record read without a write adds none.
    auto program = std::make_unique<VekProgramPreset>();
    std::size_t bytes = 0;
    const void* const memory = program->GetRecordMemory (&bytes);
    const std::size_t page = ReservedRegion::GetPageBytes();
    // A program just made always holds some pages, so 0 can only mean that the platform does not
    // tell. Everything above has been checked by then, and the skip leaves out just the memory
    // part.
    const std::size_t atStart = ResidentBytes (memory, bytes);
    if (atStart == 0)
        GTEST_SKIP() << "residency cannot be read here";
    EXPECT_LT (atStart, bytes / 2);
    int16_t value = 0;
    // The const view is essential. The same call on the program itself could pick an accessor that
    // takes the record over, and the check below would then count its pages.
    EXPECT_TRUE (std::as_const (*program).GetStoredWord (kFarSample, 4, &value));
    EXPECT_EQ (ResidentBytes (memory, bytes), atStart);
    ASSERT_TRUE (program->SetStoredWord (kFarSample, 4, 4321));
    const std::size_t afterWrite = ResidentBytes (memory, bytes);
    EXPECT_GT (afterWrite, atStart);
    // The part written can lie across a page boundary, so one write may bring in two pages and no
    // more.
    EXPECT_LE (afterWrite, atStart + 2 * page);
    EXPECT_EQ (Word (*program, kFarSample, 4), 4321);
    // The record next to it still reads as kFarSample did before the write, so the write changed
    // the program's own copy and not content that records share.
    EXPECT_EQ (Word (*program, kFarSample + 1, 4), value);
}

TEST (ProgramImage, StoredWordsAndBlockParameters)
{
    auto program = std::make_unique<VekProgramPreset>();
    EXPECT_TRUE (program->SetStoredWord (kVca1, 9, 1000));
    EXPECT_EQ (Word (*program, kVca1, 9), 1000);
    EXPECT_EQ (Word (*program, kVca2, 9), 1000);
    EXPECT_TRUE (program->SetStoredWord (kVca1, 8, 1000));
    // A word 8 written to the first output does not appear in the second: the two have separate
    // places.
    EXPECT_NE (Word (*program, kVca2, 8), 1000);
    EXPECT_FALSE (program->SetStoredWord (kConnectionsBlock, 3, 1));
    // Words count from 0, so a place of 20 bytes ends with word 9. Connections, in the line
    // before, can't be set word by word at all; they go through the connection calls.
    EXPECT_FALSE (program->SetStoredWord (kVca1, 10, 1)); // past the 20-byte place
    EXPECT_EQ (program->GetStoredBlock (kFloatingCoordsBlock), nullptr);
    EXPECT_EQ (program->GetStoredBlock (1153), nullptr);
    int words = 0;
    ASSERT_NE (program->GetStoredBlock (kKeyboardId, &words), nullptr);
    // The count is in words, not bytes, and equals the length stored in word 2 of the same block.
    EXPECT_EQ (words, 40);

    // A list of pairs that ends at the first id 0. The 11 after it and its 110 are there to show
    // that reading stops.
    const int ids[4] = { 7, 9, 0, 11 };
    const int32_t values[4] = { 70, 90, 0, 110 };
    uint8_t* const live = program->GetLiveBlock (kEnv1);
    ASSERT_NE (live, nullptr);
    // Gives the record a known value that differs from 110, so an unchanged 5 can be told from a
    // write.
    SetRecordInt (live, 11, 5);
    EXPECT_TRUE (program->SetProgramBlockParameter (kEnv1, 9, 4000, ids, values));
    // One call does two things: it sets the stored word 9 of the block and writes the listed
    // numbers into the live record, 70 at 7 and 90 at 9.
    EXPECT_EQ (Word (*program, kEnv1, 9), 4000);
    EXPECT_EQ (GetRecordInt (live, 7), 70);
    EXPECT_EQ (GetRecordInt (live, 9), 90);
    EXPECT_EQ (GetRecordInt (live, 11), 5); // stopped at the zero id
}

// ---------------------------------------------------------------- graph

TEST (ProgramGraph, ModulesAreAddedAndRemovedWithinTheLimit)
{
    // A new program holds the sample player template: 8 modules, 12 connections and 8 nodes. The
    // counts below start from those.
    auto program = std::make_unique<VekProgramPreset>();
    // Envelope 3 made present with variant 1 and no node.
    EXPECT_EQ (program->AddModuleNode (kEnv3, 1, -1, 100), 0);
    EXPECT_EQ (Word (*program, kEnv3, 3), 1);
    EXPECT_EQ (Word (*program, kEnv3, 18), 1);
    int x = 0, y = 0;
    program->GetNodePosition (kEnv3, &x, &y);
    // An x of -1 means no position, both when a module is added and when its position is asked
    // for.
    EXPECT_EQ (x, -1);
    EXPECT_EQ (program->GetModuleCount(), 9);

    // Removing Envelope 1 takes its four connections (two from the keyboard, to both outputs).
    EXPECT_EQ (program->RemoveModuleNode (kEnv1), 0);
    // 12 - 4 = 8. A connection left behind would point at a module that is no longer there.
    EXPECT_EQ (program->GetConnectionCount(), 8);
    EXPECT_EQ (Word (*program, kEnv1, 3), -1);
    program->GetNodePosition (kEnv1, &x, &y);
    EXPECT_EQ (x, -1);
    // 8 - 1 = 7: Envelope 1 had a node, while Envelope 3 was added without one and so did not
    // raise the count.
    EXPECT_EQ (program->GetNodeCount(), 7);
    EXPECT_EQ (program->RemoveModuleNode (kEnv1), -1);

    // Up to 20 modules, then -1 with nothing changed.
    for (int id = 1; id <= kLastVoiceBlock && program->GetModuleCount() < kProgramModuleLimit; ++id)
        if (Word (*program, id, 3) == -1)
            ASSERT_EQ (program->AddModuleNode (id, 0, id, id), 0);
    EXPECT_EQ (program->GetModuleCount(), 20);
    // The search comes to an end because the keyboard takes one of the 20 places, so at least one
    // of the blocks 1 to 20 is absent.
    int absent = 1;
    while (Word (*program, absent, 3) != -1)
        ++absent;
    EXPECT_EQ (program->AddModuleNode (absent, 0, 1, 1), -1);
    // The refusal must come before the block is changed; otherwise the module would be present but
    // not counted.
    EXPECT_EQ (Word (*program, absent, 3), -1);
}

TEST (ProgramGraph, ConnectionsAndTheAmplifierEnvelope)
{
    auto program = std::make_unique<VekProgramPreset>();
    EXPECT_EQ (program->FindAmpEnvelope(), 0);
    // Rewired: Envelope 2 into Vca 1 ahead of Envelope 1's connection.
    EXPECT_GE (program->RemoveConnection (kEnv1, 0, kVca1, 1), 0);
    EXPECT_GE (program->RemoveConnection (kEnv1, 0, kVca2, 1), 0);
    EXPECT_GE (program->AddConnection (kEnv2, 0, kVca1, 1, 16256, 0, 0), 0);
    EXPECT_EQ (program->FindAmpEnvelope(), 1);
    // 12 - 2 + 1 = 11.
    EXPECT_EQ (program->GetConnectionCount(), 11);
    const Connection c = program->GetConnectionManager().GetConnectionAt (
        program->GetConnectionManager().IndexOf (kEnv2, 0, 0, kVca1, 1));
    // AddConnection is not told the kind of the source pin. It looks it up from the module type,
    // and an image with a wrong kind would be refused when read back.
    EXPECT_EQ (c.GetSourcePinKind(), GetModuleOutputPinKind (kModuleTypeId_ENVELOPE, 0));
    EXPECT_EQ (program->RemoveConnection (kEnv1, 0, kVca1, 1), -1);

    // 80 at most.
    auto empty = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (empty->LoadDefaultProgram (0));
    int added = 0;
    // Counts successes only, so a pair that is refused does not bring the total closer to 80. The
    // second group of loops fills up what the first leaves open.
    for (int from = 1; from <= 9 && added < 80; ++from)
        for (int to = 10; to <= 13 && added < 80; ++to)
            for (int in = 0; in < GetModuleInputPinCount (kModuleTypeId_FILTER) && added < 80; ++in)
                added += empty->AddConnection (from, 0, to, in, 100, 0, 0) >= 0 ? 1 : 0;
    for (int from = 14; from <= 19 && added < 80; ++from)
        for (int in = 0; in < GetModuleInputPinCount (kModuleTypeId_VCA) && added < 80; ++in)
            for (int to : { kVca1, kVca2 })
                added += empty->AddConnection (from, 0, to, in, 100, 0, 0) >= 0 ? 1 : 0;
    ASSERT_EQ (empty->GetConnectionCount(), 80);
    // The keyboard is not a source in the loops above, so this connection is new and the refusal
    // is due to the limit, not to a duplicate.
    EXPECT_EQ (empty->AddConnection (kKeyboardId, 0, kVca1, 0, 100, 0, 0), -1);
    EXPECT_EQ (empty->GetConnectionCount(), 80);
}

TEST (ProgramGraph, NodesStayDenseWhenRemoved)
{
    auto program = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (program->LoadDefaultProgram (0));
    // The template comes with nodes of its own. They are cleared so that the indexes below start
    // at 0.
    program->ClearNodes();
    EXPECT_EQ (program->SetNodePosition (1, 10, 10), 0);
    EXPECT_EQ (program->SetNodePosition (2, 20, 20), 1);
    EXPECT_EQ (program->SetNodePosition (3, 30, 30), 2);
    // A new node answers its index, 0, 1 and 2 above. An update answers 3, the count, so the
    // result can't be used as an index without knowing which of the two happened.
    EXPECT_EQ (program->SetNodePosition (2, 25, 25), 3); // an update answers the count
    program->RemoveNode (1);
    EXPECT_EQ (program->GetNodeCount(), 2);
    // Removing the first node moves the others down in their order, 25 before 30, and the place at
    // the end becomes free. Code that remembers an index must look it up again after a removal.
    EXPECT_EQ (program->GetNode (0).x, 25);
    EXPECT_EQ (program->GetNode (1).x, 30);
    EXPECT_TRUE (program->GetNode (2).IsFree());
    const std::vector<uint8_t> image = Written (*program);
    auto again = std::make_unique<VekProgramPreset>();
    ASSERT_TRUE (again->ReadProgramImage (image.data(), image.size()));
    int x = 0, y = 0;
    again->GetNodePosition (3, &x, &y);
    EXPECT_EQ (x, 30);
    again->GetNodePosition (1, &x, &y);
    // The removed node is not found after a write and a read either, so its place did not go into
    // the image.
    EXPECT_EQ (x, -1);
}

// ---------------------------------------------------------------- assignment slots

void SetEntry (VekProgramPreset& ioProgram, int inSlot, int inEntry, std::vector<int> inWords)
{
    // Short lists are filled up with zeros, so an empty list clears an entry completely.
    inWords.resize (kAssignEntryWords, 0);
    for (int w = 0; w < kAssignEntryWords; ++w)
        ioProgram.SetStoredWord (kVekProgSpecBlock, 4 + kAssignEntryWords * (4 * inSlot + inEntry) + w, inWords[static_cast<size_t> (w)]);
}

TEST (AssignSlots, CachedValuesFollowTheirTargets)
{
    auto program = std::make_unique<VekProgramPreset>();
    // Slot 0 entry 0: SamplePlayer word 5 (8128).
    EXPECT_FLOAT_EQ (program->GetAssignValue (0, 0), 8128.0f / 16256.0f);
    // Slot 3 entry 0: the amount of Envelope 2 -> BodShift 1 (0).
    EXPECT_FLOAT_EQ (program->GetAssignValue (3, 0), 0.0f);
    // Changes the amount in the connection manager, past the program. UpdateAssignValue then reads
    // the target again: 4064 / 16256 = 0.25.
    program->GetConnectionManager().SetConnectionAmount (kEnv2, 0, 0, kBod1, 1, 4064, 0, 0);
    program->UpdateAssignValue (3, 0);
    EXPECT_FLOAT_EQ (program->GetAssignValue (3, 0), 0.25f);
    // Slot 5 entry 0 runs from 16256 down to 0: the range does not enter the value.
    program->SetStoredWord (kBod1, 11, 16256);
    program->UpdateAssignValue (5, 0);
    // The whole of 16256 gives 1. If the entry's reversed range were applied, the same word would
    // give 0.
    EXPECT_FLOAT_EQ (program->GetAssignValue (5, 0), 1.0f);
    // A target that does not resolve keeps the previous value.
    SetEntry (*program, 5, 0, { 1, 0, 0, kModuleTypeId_OSCILLATOR, 9, 3, 0, 0, 16256 });
    program->UpdateAssignValue (5, 0);
    // The 1 comes from the update before. An entry that points nowhere thus leaves a usable value
    // behind, and no error is reported.
    EXPECT_FLOAT_EQ (program->GetAssignValue (5, 0), 1.0f);
}

TEST (AssignSlots, PitchKindAndReport)
{
    auto program = std::make_unique<VekProgramPreset>();
    // In an entry, word 0 is 1 when it counts, word 3 is the type of the target, word 4 its
    // sub-index and word 5 the word it controls. The last two numbers are the range.
    SetEntry (*program, 0, 0, { 1, 0, 0, kModuleTypeId_SAMPLE_PLAYER, 0, 5, 0, 0, 16256 });
    SetEntry (*program, 0, 1, { 1, 0, 0, kModuleTypeId_ENVELOPE, 0, 8, 0, 0, 16256 });
    // One entry that does not control a pitch is enough to make the answer 0, although entry 0
    // does.
    EXPECT_EQ (program->GetAssignPitchKind (0), 0);
    SetEntry (*program, 0, 1, { 0, 0, 0, kModuleTypeId_ENVELOPE, 0, 8, 0, 0, 16256 });
    // With word 0 cleared the envelope entry no longer counts, though its other words are the
    // same, and the sample player's pitch decides.
    EXPECT_EQ (program->GetAssignPitchKind (0), 2);

    SetEntry (*program, 2, 0, { 1, 0, 0, kModuleTypeId_OSCILLATOR, 0, 10, 0, 100, 200 });
    SetEntry (*program, 2, 1, { 1, 0, 0, kModuleTypeId_SAMPLE_OSCILLATOR, 0, 7, 0, 0, 16256 });
    // The last two entries are emptied so that nothing the template put there takes part in the
    // answer.
    SetEntry (*program, 2, 2, {});
    SetEntry (*program, 2, 3, {});
    EXPECT_EQ (program->GetAssignPitchKind (2), 1);
    juce::MemoryOutputStream out;
    // Both start at values the report has to change, so the checks below can't pass on what was
    // there before.
    bool notPitch = true;
    int ranges = 0;
    EXPECT_EQ (program->WriteAssignPitchReport (2, &out, &notPitch, &ranges, true), 2);
    EXPECT_FALSE (notPitch);
    // The first entry runs from 100 to 200 and the second over the default 0 to 16256, so one
    // range is out of the ordinary.
    EXPECT_EQ (ranges, 1);
    juce::StringArray lines;
    // The report is a row of strings, each closed by a zero byte. The step is the string's length
    // plus 1 for that zero, and the size of the data ends the loop, since no extra mark follows
    // the last string.
    for (const char* p = static_cast<const char*> (out.getData()); p < static_cast<const char*> (out.getData()) + out.getDataSize();
         p += std::strlen (p) + 1)
        lines.add (p);
    // One line for each of the two pitches and one for the total. This must stop the test when it
    // fails, because the lines are indexed next.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "\t\tPitch Oscill Coarse  sP0  -> Pitch Range: 100-200Range not default on pitch not in param 0\n");
    EXPECT_EQ (lines[1], "\t\tPitch Sample Osc 0-16256\n");
    EXPECT_EQ (lines[2], "\t\t---- Number of pitches: 2\n");
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

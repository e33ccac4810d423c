// The default images a new program slot is built from: a sample-player
// instrument (two variants), a sample-oscillator instrument and an empty
// instrument, each followed by the two bypassed insert effects and the
// program header.

#include "store/default_programs.h"
#include "store/program_image.h"

#include "engine/program/block_header.h"
#include "core/block_map.h"
#include "engine/program/effect_catalogue.h"
#include "core/module_type_registry.h"
#include "engine/program/record_upgrade.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr int kFull = kRawParameterMax;
constexpr int kHalf = 8128;

// Names a module by its registry type id and sub index. BlockOf turns the pair into a voice-level
// block id, so entries used in a Wire must be voice modules.
struct Module
{
    int type, sub;
};
constexpr Module kKeyboard { kModuleTypeId_KEYBOARD, 0 }, kSamplePlayer { kModuleTypeId_SAMPLE_PLAYER, 0 },
    kEnv1 { kModuleTypeId_ENVELOPE, 0 }, kEnv2 { kModuleTypeId_ENVELOPE, 1 }, kBod1 { kModuleTypeId_BOD_SHIFT, 0 },
    kBod2 { kModuleTypeId_BOD_SHIFT, 1 }, kVca1 { kModuleTypeId_VCA, 0 }, kVca2 { kModuleTypeId_VCA, 1 },
    kSampleOsc { kModuleTypeId_SAMPLE_OSCILLATOR, 0 };

// One connection of a template: output and output index of one module, input and input index of
// another, and the stored amount. An amount of 0 still creates the connection, so that an
// assignment has something to drive.
struct Wire
{
    Module from;
    int out, outIndex;
    Module to;
    int in, inIndex;
    int amount;
};

// The place of a module's box on the patch canvas. WriteNodes stores it and nothing else in the
// image depends on it.
struct Node
{
    Module module;
    int x, y;
};

// A target of an assignment entry: mode 1 a record word, mode 2 a connection's amount.
struct Assign
{
    // slot and entry together select the position in the assignment table: one slot can hold
    // several entries, so one assigned parameter can move several targets.
    int slot, entry, mode;
    Module target;
    int word;     // mode 1
    Module to;    // mode 2
    int fromInst; // mode 2
    int toInst;   // mode 2
    int minimum, maximum;
};

// Appends records to a caller-owned buffer, one after another. Failure is sticky: once a
// reservation does not fit, each later one returns null too, so the templates run to their end
// without checks and only the final Ok() decides whether the image counts.
class ImageWriter
{
public:
    ImageWriter (uint8_t* outImage, std::size_t inCapacity) : mImage (outImage), mCapacity (inCapacity) {}

    bool Ok() const { return mOk; }
    std::size_t Length() const { return mPosition; }

    // Hands out the next inBytes, zeroed, so writers need to set just the words that differ from
    // 0. When they don't fit, the position stays where it was and null is returned.
    uint8_t* Reserve (std::size_t inBytes)
    {
        if (! mOk || mPosition + inBytes > mCapacity)
        {
            mOk = false;
            return nullptr;
        }
        uint8_t* const at = mImage + mPosition;
        std::memset (at, 0, inBytes);
        mPosition += inBytes;
        return at;
    }

    // A short-form record with its header and word 3; other words 0.
    uint8_t* Short (int inScope, int inType, int inSub, int inSizeWords, int inWord3)
    {
        uint8_t* const r = Reserve (static_cast<std::size_t> (2 * inSizeWords));
        if (r == nullptr)
            return nullptr;
        BlockHeader::MakeShort (inScope, GetModuleRecordVersion (inType), inSub, inType, inSizeWords).Write (r);
        Put (r, 3, inWord3);
        return r;
    }

    // A long-form record, in use, its size field the whole block.
    uint8_t* Long (int inType, int inSub, int inBytes)
    {
        // The size is given in bytes here, while Short takes it in 16-bit words and doubles it.
        uint8_t* const r = Reserve (static_cast<std::size_t> (inBytes));
        if (r == nullptr)
            return nullptr;
        BlockHeader::MakeLong (1, GetModuleRecordVersion (inType), inSub, inType | BlockHeader::kInUseMark, inBytes).Write (r);
        return r;
    }

    // Ignores a null record, which lets callers chain it straight onto Short or Long after a
    // failed reservation. The value is cut to 16 bits and stored in the machine's byte order.
    static void Put (uint8_t* ioRecord, int inWord, int inValue)
    {
        if (ioRecord == nullptr)
            return;
        // Copied with memcpy because records need not be aligned: the 9-byte image header puts the
        // first one at an odd offset.
        const int16_t v = static_cast<int16_t> (inValue);
        std::memcpy (ioRecord + 2 * inWord, &v, 2);
    }
    // Both ends are included: Fill (r, 9, 13, v) sets five words.
    static void Fill (uint8_t* ioRecord, int inFirst, int inLast, int inValue)
    {
        for (int w = inFirst; w <= inLast; ++w)
            Put (ioRecord, w, inValue);
    }

private:
    uint8_t* mImage;
    std::size_t mCapacity;
    std::size_t mPosition = 0;
    bool mOk = true;
};

int BlockOf (const Module& inModule)
{
    return GetModuleBlockId (kModuleLevel_VOICE, inModule.type, inModule.sub);
}

// Stores the wires as one record: three header words, then a group of kConnectionFieldCount words
// per wire. The order of the wires in the vector is their order in the image.
void WriteConnections (ImageWriter& ioWriter, const std::vector<Wire>& inWires)
{
    const int n = static_cast<int> (inWires.size());
    uint8_t* const r = ioWriter.Short (1, kModuleTypeId_CONNECTIONS, 0, 3 + kConnectionFieldCount * n, 0);
    if (r == nullptr)
        return;
    for (int i = 0; i < n; ++i)
    {
        const Wire& w = inWires[static_cast<size_t> (i)];
        // Make takes its arguments in another order than Wire holds them: on the input side the
        // index comes before the input itself.
        const Connection c = Connection::Make (w.out, BlockOf (w.from), w.outIndex, 0, BlockOf (w.to), w.inIndex, w.in,
                                               w.amount, 0);
        uint16_t fields[kConnectionFieldCount];
        c.UnpackToFields (fields, 0);
        // Entries start at byte 6, right after the three header words, so word 3 is the first
        // field of the first wire and not a separate value.
        std::memcpy (r + 6 + i * kStoredConnectionBytes, fields, sizeof (fields));
    }
}

// Reserves the block itself instead of calling Short, since here word 3 already belongs to the
// first node. Each node takes five words (0, type, sub index, x, y), so four nodes give 3 + 20 =
// 23 words, 46 bytes.
void WriteNodes (ImageWriter& ioWriter, std::initializer_list<Node> inNodes)
{
    const int c = static_cast<int> (inNodes.size());
    uint8_t* const r = ioWriter.Reserve (static_cast<std::size_t> (2 * (3 + 5 * c)));
    if (r == nullptr)
        return;
    BlockHeader::MakeShort (1, 1, 0, kModuleTypeId_FLOATING_COORDS, 3 + 5 * c).Write (r);
    int i = 0;
    for (const Node& n : inNodes)
    {
        // Node i starts at byte 6 + 10 i: the second one is at byte 16, which is word 8.
        uint8_t* const e = r + 6 + 10 * i++;
        ImageWriter::Put (e, 0, 0), ImageWriter::Put (e, 1, n.module.type), ImageWriter::Put (e, 2, n.module.sub);
        ImageWriter::Put (e, 3, n.x), ImageWriter::Put (e, 4, n.y);
    }
}

// Writes the assignment table at its full fixed size, whatever the number of entries used.
// Positions not listed keep mode 0.
void WriteProgSpec (ImageWriter& ioWriter, int inProgram, std::initializer_list<Assign> inEntries)
{
    uint8_t* const r = ioWriter.Short (1, kModuleTypeId_VEK_PROG_SPEC, 0, 364, 0);
    if (r == nullptr)
        return;
    // Gives each position the full maximum first. The listed entries must come after this loop,
    // because they put their own maximum into the same word.
    for (int e = 0; e < kAssignSlotCount * kAssignEntriesPerSlot; ++e)
        ImageWriter::Put (r, 4 + kAssignEntryWords * e + 8, kFull);
    for (const Assign& a : inEntries)
    {
        // Entries lie slot by slot from word 4 on: slot 2, entry 1 has the index 2 *
        // kAssignEntriesPerSlot + 1.
        const int w = 4 + kAssignEntryWords * (kAssignEntriesPerSlot * a.slot + a.entry);
        ImageWriter::Put (r, w + 0, a.mode);
        // The program number is part of each used entry, so the same template built for another
        // slot gives different bytes.
        ImageWriter::Put (r, w + 1, inProgram);
        ImageWriter::Put (r, w + 2, 0), ImageWriter::Put (r, w + 3, a.target.type), ImageWriter::Put (r, w + 4, a.target.sub);
        // A connection's amount has no record word, hence -1; the other end of the connection goes
        // into words 9 to 13 below.
        ImageWriter::Put (r, w + 5, a.mode == 1 ? a.word : -1);
        ImageWriter::Put (r, w + 7, a.minimum), ImageWriter::Put (r, w + 8, a.maximum);
        if (a.mode == 2)
        {
            ImageWriter::Put (r, w + 9, 0), ImageWriter::Put (r, w + 10, a.to.type), ImageWriter::Put (r, w + 11, a.to.sub);
            ImageWriter::Put (r, w + 12, a.fromInst), ImageWriter::Put (r, w + 13, a.toInst);
        }
    }
}

// Builds a mode 1 entry. inMin may be larger than inMax, which stores a reversed range, as the
// player's last slot does.
Assign Word (int inSlot, int inEntry, Module inTarget, int inWord, int inMin, int inMax)
{
    return { inSlot, inEntry, 1, inTarget, inWord, {}, 0, 0, inMin, inMax };
}

// Builds a mode 2 entry over the full range 0 to kFull. The two instance numbers have to match the
// output index and input index of a wire in the same template.
Assign Amount (int inSlot, int inEntry, Module inFrom, int inFromInst, Module inTo, int inToInst)
{
    return { inSlot, inEntry, 2, inFrom, -1, inTo, inFromInst, inToInst, 0, kFull };
}

// The default record comes marked absent (word 3 is -1). Setting the word to 0 makes it present;
// the kernel load skips a voice record that still has -1 there.
void WriteKeyboard (ImageWriter& ioWriter)
{
    uint8_t* const r = ioWriter.Reserve (80);
    if (r != nullptr && BuildDefaultKeyboardRecord (r, 0, 0))
        ImageWriter::Put (r, 3, 0);
}

// The two records differ only in sub index and word 7: 0 for the first, kFull for the second. The
// templates with a sound source feed its output index 0 to the first and index 1 to the second.
void WriteVcas (ImageWriter& ioWriter)
{
    uint8_t* v = ioWriter.Short (0, kModuleTypeId_VCA, 0, 10, 0);
    ImageWriter::Put (v, 8, kFull), ImageWriter::Put (v, 9, kHalf);
    v = ioWriter.Short (0, kModuleTypeId_VCA, 1, 10, 0);
    ImageWriter::Put (v, 7, kFull), ImageWriter::Put (v, 8, kFull), ImageWriter::Put (v, 9, kHalf);
}

// Sets the last words of a 20-word envelope record, the same for each envelope; word 17 keeps its
// 0.
void WriteEnvelopeTail (uint8_t* ioEnvelope)
{
    ImageWriter::Put (ioEnvelope, 16, kHalf), ImageWriter::Put (ioEnvelope, 18, 1), ImageWriter::Put (ioEnvelope, 19, kHalf);
}

// Closes the image for each kind: 2 * 80 bytes of effects and 54 bytes of program header, 214
// bytes together. It has to run after the template.
void WriteCommonTail (ImageWriter& ioWriter)
{
    for (int slot = 0; slot < 2; ++slot)
        if (uint8_t* const e = ioWriter.Reserve (80))
            effect_catalogue::BuildDefaultEffectRecord (e, slot, kModuleTypeId_BYPASS, 1);
    uint8_t* const h = ioWriter.Short (1, kModuleTypeId_PROGRAM_HEADER, 0, 27, 0);
    // The explicit std::pair in the first element fixes the list's type; the bare braces after it
    // convert to that. Words 25 and 26 are the lowest and highest note answered: 25 stays 0 and 26
    // is 127, so the default answers all keys.
    for (auto [word, value] : { std::pair { 4, 4 }, { 6, 1 }, { 7, 2 }, { 8, 1 }, { 10, 1 }, { 14, 1 }, { 16, 1 },
                                { 17, 6000 }, { 18, 1 }, { 26, 127 } })
        ImageWriter::Put (h, word, value);
}

// Builds two parallel chains, one per player output index: player, shift module, amplifier. The
// first envelope drives both amplifiers and the second reaches both shift modules.
void WriteSamplePlayerTemplate (ImageWriter& w, int inVariant, int inProgram)
{
    std::vector<Wire> wires = { { kKeyboard, 4, 0, kEnv1, 0, 0, kFull }, { kKeyboard, 4, 0, kEnv2, 0, 0, kFull },
                                { kKeyboard, 4, 0, kSamplePlayer, 0, 0, kFull } };
    // Tests for exactly 1, while the oscillator template takes any variant but 0. The wire goes in
    // fourth place, ahead of the audio chain, and makes the image 16 bytes longer.
    if (inVariant == 1)
        wires.push_back ({ kKeyboard, 3, 5, kEnv1, 0, 5, kFull });
    // The wires from the second envelope to the shift modules have amount 0, so by default it
    // shifts nothing. They must stay in the list, as slot 3 below assigns exactly these two
    // amounts.
    wires.insert (wires.end(), { { kEnv1, 0, 0, kVca1, 0, 1, kFull },        { kEnv1, 0, 0, kVca2, 0, 1, kFull },
                                 { kEnv2, 0, 0, kBod1, 0, 1, 0 },            { kEnv2, 0, 0, kBod2, 0, 1, 0 },
                                 { kSamplePlayer, 1, 0, kBod1, 0, 0, kFull }, { kSamplePlayer, 1, 1, kBod2, 0, 0, kFull },
                                 { kBod1, 1, 2, kVca1, 0, 0, kFull },        { kBod2, 1, 2, kVca2, 0, 0, kFull } });
    WriteConnections (w, wires);
    WriteKeyboard (w);
    ImageWriter::Put (w.Short (0, kModuleTypeId_SAMPLE_PLAYER, 0, 6, 0), 5, kHalf);
    uint8_t* e = w.Short (0, kModuleTypeId_ENVELOPE, 0, 20, 0);
    ImageWriter::Fill (e, 9, 13, kFull);
    WriteEnvelopeTail (e);
    e = w.Short (0, kModuleTypeId_ENVELOPE, 1, 20, 0);
    ImageWriter::Fill (e, 9, 10, 812), ImageWriter::Put (e, 11, kHalf), ImageWriter::Fill (e, 12, 13, kFull);
    WriteEnvelopeTail (e);
    for (int sub = 0; sub < 2; ++sub)
    {
        uint8_t* const b = w.Short (0, kModuleTypeId_BOD_SHIFT, sub, 12, 0);
        ImageWriter::Put (b, 7, kHalf), ImageWriter::Put (b, 8, kFull), ImageWriter::Put (b, 9, 3);
        ImageWriter::Put (b, 10, kHalf), ImageWriter::Put (b, 11, kFull);
    }
    WriteVcas (w);
    WriteNodes (w, { { kKeyboard, 200, 400 }, { kSamplePlayer, 400, 200 }, { kEnv2, 400, 600 }, { kEnv1, 600, 400 },
                     { kBod1, 600, 200 }, { kBod2, 600, 600 }, { kVca1, 800, 200 }, { kVca2, 800, 600 } });
    // The slots follow the order of kSamplePlayerAssignNames, so changing one means changing the
    // other. Slots 2 to 5 have two entries each and move two targets together; slot 5 runs from
    // kFull down to 0.
    WriteProgSpec (w, inProgram,
                   { Word (0, 0, kSamplePlayer, 5, 0, kFull), Word (1, 0, kEnv1, 8, 0, kFull),
                     Word (2, 0, kEnv1, 9, 2032, kFull), Word (2, 1, kEnv1, 10, 2032, kFull),
                     Amount (3, 0, kEnv2, 0, kBod1, 1), Amount (3, 1, kEnv2, 0, kBod2, 1),
                     Word (4, 0, kEnv2, 9, 2032, kFull), Word (4, 1, kEnv2, 10, 2032, kFull),
                     Word (5, 0, kBod1, 11, kFull, 0), Word (5, 1, kBod2, 11, kFull, 0) });
    uint8_t* const instrument = w.Long (kModuleTypeId_SAMPLE_INSTRUMENT, 0, 24);
    ImageWriter::Fill (instrument, 5, 11, -1);
    // 176 bytes are 88 words. Word 24 keeps its 0, which lists zone 0 as the only zone, and the -1
    // in words 25 to 87 ends the list.
    uint8_t* const group = w.Long (kModuleTypeId_SAMPLE_ZONE_GROUP, 0, 176);
    ImageWriter::Fill (group, 25, 87, -1);
    uint8_t* const zone = w.Long (kModuleTypeId_SAMPLE_ZONE, 0, 124);
    // Two bytes per word, low byte first: 0x7F00 is the range 0 to 127, for keys and then
    // velocities, and 0x0603 is play mode 3 followed by a 6. MakeSamplePlayerKitProgram writes the
    // same fields as bytes 8 to 15.
    ImageWriter::Fill (zone, 4, 5, 0x7F00), ImageWriter::Put (zone, 6, 0x0603), ImageWriter::Put (zone, 7, 0x0606);
    // Leaves the velocity splits unused (0xFF bytes from byte 16) and all 36 layers empty (words
    // 26 to 61).
    ImageWriter::Fill (zone, 8, 61, -1);
}

// Sends the oscillator's two output indexes straight to the two amplifiers, with one envelope on
// both and no shift stage. The kind has no zone records either.
void WriteSampleOscillatorTemplate (ImageWriter& w, int inVariant, int inProgram)
{
    std::vector<Wire> wires = { { kKeyboard, 4, 0, kEnv1, 0, 0, kFull },      { kEnv1, 0, 0, kVca1, 0, 1, kFull },
                                { kEnv1, 0, 0, kVca2, 0, 1, kFull },          { kSampleOsc, 1, 0, kVca1, 0, 0, kFull },
                                { kSampleOsc, 1, 1, kVca2, 0, 0, kFull },     { kKeyboard, 4, 0, kSampleOsc, 0, 0, kFull } };
    if (inVariant != 0)
        wires.push_back ({ kKeyboard, 3, 5, kEnv1, 0, 5, kFull });
    WriteConnections (w, wires);
    WriteKeyboard (w);
    uint8_t* const osc = w.Short (0, kModuleTypeId_SAMPLE_OSCILLATOR, 0, 15, 0);
    ImageWriter::Put (osc, 7, kHalf), ImageWriter::Put (osc, 8, 1);
    for (int sub = 0; sub < 6; ++sub)
        ImageWriter::Fill (w.Short (0, kModuleTypeId_SAMPLE_SERVER_SETTINGS, sub, 10, 0), 7, 9, kFull);
    uint8_t* const e = w.Short (0, kModuleTypeId_ENVELOPE, 0, 20, 0);
    ImageWriter::Fill (e, 9, 11, kFull), ImageWriter::Put (e, 12, kHalf), ImageWriter::Put (e, 13, kFull);
    WriteEnvelopeTail (e);
    WriteVcas (w);
    WriteNodes (w, { { kKeyboard, 60, 260 }, { kSampleOsc, 200, 200 }, { kEnv1, 500, 100 }, { kVca1, 630, 200 },
                     { kVca2, 630, 300 } });
    // The entries for words 13 and 14 run from 0 to 5 instead of up to kFull.
    WriteProgSpec (w, inProgram,
                   { Word (0, 0, kSampleOsc, 7, 0, kFull), Word (1, 0, kSampleOsc, 13, 0, 5),
                     Word (2, 0, kSampleOsc, 14, 0, 5) });
}

// Has no wires, so its connection record is the three header words alone.
void WriteEmptyTemplate (ImageWriter& w, int inProgram)
{
    WriteConnections (w, {});
    WriteKeyboard (w);
    WriteVcas (w);
    // The envelope's node is kept although the template has no envelope.
    WriteNodes (w, { { kKeyboard, 60, 260 }, { kEnv1, 530, 170 }, { kVca1, 630, 200 }, { kVca2, 630, 300 } });
    WriteProgSpec (w, inProgram, {});
}

} // namespace

bool BuildDefaultKeyboardRecord (void* outRecord, int inSubIndex, int inScope)
{
    return MakeDefaultModuleRecord (outRecord, GetModuleTypeName (kModuleTypeId_KEYBOARD), inSubIndex, inScope, 80);
}

std::size_t BuildDefaultProgramImage (uint8_t* outImage, std::size_t inCapacity, int inKind, int inVariant,
                                      int inProgramNumber)
{
    ImageWriter w (outImage, inCapacity);
    if (uint8_t* const header = w.Reserve (9))
    {
        // Copies the seven characters and the terminating zero; the version byte follows as the
        // ninth.
        std::memcpy (header, "PGM VEK", 8);
        header[8] = kProgramImageVersion;
    }
    if (inKind == kDefaultProgram_SAMPLE_PLAYER)
        WriteSamplePlayerTemplate (w, inVariant, inProgramNumber);
    else if (inKind == kDefaultProgram_SAMPLE_OSCILLATOR)
        WriteSampleOscillatorTemplate (w, inVariant, inProgramNumber);
    else
        WriteEmptyTemplate (w, inProgramNumber);
    WriteCommonTail (w);
    // The parts add up to the length: the empty kind gives 9 + 6 + 80 + 40 + 46 + 728 + 214 =
    // 1,123 bytes. After a failure the buffer may hold the first part of an image, and the 0 tells
    // the caller not to use it.
    return w.Ok() ? w.Length() : 0;
}

std::size_t VekProgramPreset::BuildDefaultProgram (uint8_t* outImage, std::size_t inCapacity, int inKind,
                                                   int inVariant) const
{
    // Passes the preset's own number, so the assignments point at the program that will hold the
    // image.
    return BuildDefaultProgramImage (outImage, inCapacity, inKind, inVariant, mProgramNumber);
}

// The template's assignment slots: the player's pitch, the amplifier
// envelope's attack and decay, the shift envelope's amount and rate, and the
// shift range.
const char* const kSamplePlayerAssignNames[6] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };

// Works on top of the default program: load it, check the whole layout, then edit the stored
// records in place. The checks come before the first edit, so a refused layout leaves the plain
// default.
bool MakeSamplePlayerKitProgram (VekProgramPreset& ioProgram, const std::vector<SampleZoneLayout>& inZones)
{
    constexpr int kLayers = 36;
    constexpr int kProgramHeaderBlock = 47;
    constexpr int kLastSampleNumber = kFirstSampleZoneBlock - kFirstSampleBlock - 1;
    if (! ioProgram.LoadDefaultProgram (kDefaultProgram_SAMPLE_PLAYER))
        return false;
    if (inZones.size() > static_cast<size_t> (kFirstSampleZoneGroupBlock - kFirstSampleZoneBlock))
        return false;
    for (const SampleZoneLayout& zone : inZones)
    {
        if (zone.samples.size() > static_cast<size_t> (kLayers))
            return false;
        for (int sample : zone.samples)
            if (sample < 0 || sample > kLastSampleNumber)
                return false;
    }

    // Sets the in-use mark of a stored long-form record and returns the record for editing, or
    // null if the block is missing or has another form. The mark shares word 1 with the type, so
    // it is ORed in and the type bits stay.
    auto markInUse = [&ioProgram] (int inBlockId) -> uint8_t* {
        uint8_t* const block = ioProgram.GetStoredBlock (inBlockId);
        if (block == nullptr || BlockHeader::GetForm (block) != 2)
            return nullptr;
        int16_t word1 = 0;
        std::memcpy (&word1, block + 2, 2);
        WriteRecordWord16 (block, 1, static_cast<uint16_t> (word1) | BlockHeader::kInUseMark);
        return block;
    };

    for (size_t z = 0; z < inZones.size(); ++z)
    {
        const SampleZoneLayout& layout = inZones[z];
        uint8_t* const zone = markInUse (kFirstSampleZoneBlock + static_cast<int> (z));
        if (zone == nullptr)
            return false;
        zone[8] = 0, zone[9] = 127;
        zone[10] = static_cast<uint8_t> (std::clamp (layout.lowVelocity, 0, 127));
        zone[11] = static_cast<uint8_t> (std::clamp (layout.highVelocity, 0, 127));
        zone[12] = static_cast<uint8_t> (std::clamp (layout.playMode, 0, 5));
        zone[13] = zone[14] = zone[15] = 6;
        // Covers bytes 16 to 51, up to where the layer words begin, and so clears the splits. A
        // kit that wants splits fills them with WriteSampleZoneVelocitySplits afterwards.
        std::memset (zone + 16, 0xFF, kLayers);
        // Writes all 36 layers so that none of the old ones remain: samples 5 and 9 give word 26 =
        // 5, word 27 = 9 and -1 in words 28 to 61.
        for (int l = 0; l < kLayers; ++l)
            WriteRecordWord16 (zone, 26 + l, l < static_cast<int> (layout.samples.size()) ? layout.samples[static_cast<size_t> (l)] : -1);
        for (int sample : layout.samples)
        {
            uint8_t* const record = markInUse (kFirstSampleBlock + sample);
            // 52 bytes is the reach of WriteWholeSamplePlayback, whose last float starts at byte
            // 48. A sample named by several zones is simply prepared again with the same values.
            if (record == nullptr || ioProgram.GetStoredPlaceBytes (kFirstSampleBlock + sample) < 52)
                return false;
            WriteRecordWord16 (record, 4, -1); // the sample id: none yet
            WriteRecordWord16 (record, 5, 0);
            WriteWholeSamplePlayback (record);
        }
    }
    // The instrument answers its own pad's note only (slot k: note 60 + k),
    // as every pad and sequencer track plays; the default answers every key.
    const int note = 60 + std::clamp (ioProgram.GetProgramNumber() - 1, 0, 15);
    if (! ioProgram.SetStoredWord (kProgramHeaderBlock, 25, note) || ! ioProgram.SetStoredWord (kProgramHeaderBlock, 26, note))
        return false;
    // Zone group 0 lists the zones in order; the first negative entry ends it.
    uint8_t* const group = markInUse (kFirstSampleZoneGroupBlock);
    if (group == nullptr)
        return false;
    // Rewrites all 64 entries: three zones give 0, 1, 2 and then -1, and an empty layout gives a
    // group without zones.
    for (int k = 0; k < 64; ++k)
        WriteRecordWord16 (group, 24 + k, k < static_cast<int> (inZones.size()) ? k : -1);
    return true;
}

// Touches bytes 12 to 17 and 40 to 51 only; the sample id and the remaining bytes keep what the
// caller put there.
void WriteWholeSamplePlayback (uint8_t* ioRecord)
{
    const auto putFloat = [ioRecord] (int inOffset, float inValue) { std::memcpy (ioRecord + inOffset, &inValue, 4); };
    putFloat (12, 0.0f); // fixed pitch: no transpose
    ioRecord[16] = 1;
    ioRecord[17] = 1;    // forward
    putFloat (40, 0.0f);
    putFloat (44, 100.0f);
    putFloat (48, 1.0f);
}

// The last layer gets no split, as it takes what lies above the others. One layer or fewer never
// enters the loop, so there is no division by 0.
void WriteSampleZoneVelocitySplits (uint8_t* ioZone, int inLayers)
{
    constexpr int kFirstSplitByte = 16, kSplits = 35;
    std::memset (ioZone + kFirstSplitByte, 0xFF, kSplits);
    // The division rounds down before the multiplication: four layers give 127 / 4 = 31 and the
    // splits 31, 62 and 93, leaving the top layer the extra velocities.
    for (int i = 0; i + 1 < inLayers && i < kSplits; ++i)
        ioZone[kFirstSplitByte + i] = static_cast<uint8_t> ((127 / inLayers) * (i + 1));
}

} // namespace CORVANE_ZELKO_NUVO

/*
 * Reads a project body in two passes, so that the pattern store changes only after the body has
 * been read to its end. StageProjectBody keeps the pattern headers, the reset mask and the song
 * chain, and builds a shorter body without the pattern section. WriteStagedPatterns later opens
 * the same bytes again and writes the cells into the store. Both use BodySource, which gives plain
 * and zlib bodies the same forward-only reads. The staged result points into the input, so that
 * memory must stay alive and unchanged until the second pass ends.
 */
#include "store/project_body_reader.h"

#include "store/corvane_preset.h"
#include "patterns/pattern_store_stream.h"
#include "store/project_image.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr std::size_t kBodyHeadBytes = 6; // chunk version (16 bits), image length (32 bits)
constexpr std::size_t kImageHeadBytes = kProjectImageMagicBytes + 1;

// The body's bytes in order, from memory or from a zlib stream; every read
// is bounded by kPresetMaxBodyBytes in all.
class BodySource
{
public:
    BodySource (const uint8_t* inData, std::size_t inSize, bool inCompressed)
        : mData (inData), mSize (inSize), mCompressed (inCompressed)
    {
        if (! mCompressed)
            return;
        mStream.next_in = const_cast<Bytef*> (inData);
        mStream.avail_in = static_cast<uInt> (inSize);
        // The header test runs first, so a body it refuses does not reach inflateInit; mReady is
        // then false and the destructor makes no inflateEnd call.
        mReady = IsZlibHeader (inData, inSize) && inflateInit (&mStream) == Z_OK;
    }

    ~BodySource()
    {
        if (mCompressed && mReady)
            inflateEnd (&mStream);
    }

    // A copy would share the inflate state, and two destructors would end it.
    BodySource (const BodySource&) = delete;
    BodySource& operator= (const BodySource&) = delete;

    bool IsReady() const { return ! mCompressed || mReady; }

    // Exactly inCount bytes, or false.
    bool Read (uint8_t* outBytes, std::size_t inCount)
    {
        // Subtracting from the limit cannot wrap, since mProduced never passes it, whereas adding
        // inCount to mProduced could. For a compressed body the limit counts inflated bytes, so a
        // small input cannot grow without bound.
        if (inCount > static_cast<std::size_t> (kPresetMaxBodyBytes) - mProduced)
            return false;
        if (! mCompressed)
        {
            if (inCount > mSize - mPosition)
                return false;
            std::memcpy (outBytes, mData + mPosition, inCount);
            mPosition += inCount;
            mProduced += inCount;
            return true;
        }
        return Inflate (outBytes, inCount) == inCount;
    }

    // inCount bytes where they lie in an uncompressed body, else read into
    // inScratch (room for inCount); null when they are not there.
    const uint8_t* View (uint8_t* inScratch, std::size_t inCount)
    {
        if (mCompressed)
            return Read (inScratch, inCount) ? inScratch : nullptr;
        if (inCount > static_cast<std::size_t> (kPresetMaxBodyBytes) - mProduced || inCount > mSize - mPosition)
            return nullptr;
        const uint8_t* const bytes = mData + mPosition;
        mPosition += inCount;
        mProduced += inCount;
        return bytes;
    }

    // Everything to the end of the body, appended.
    bool ReadRest (std::vector<uint8_t>& ioBytes)
    {
        if (! mCompressed)
        {
            const std::size_t left = mSize - mPosition;
            if (left > static_cast<std::size_t> (kPresetMaxBodyBytes) - mProduced)
                return false;
            ioBytes.insert (ioBytes.end(), mData + mPosition, mData + mSize);
            mPosition = mSize;
            mProduced += left;
            return true;
        }
        constexpr std::size_t kStep = 64 * 1024;
        while (! mEnded)
        {
            const std::size_t room = std::min (kStep, static_cast<std::size_t> (kPresetMaxBodyBytes) - mProduced);
            if (room == 0)
                return false; // more than a body may hold
            const std::size_t before = ioBytes.size();
            ioBytes.resize (before + room);
            const std::size_t got = Inflate (ioBytes.data() + before, room);
            // Inflate may stop short at the stream's end, so the unused tail is cut off: 20,000
            // bytes got from a 65,536-byte step leave just those 20,000.
            ioBytes.resize (before + got);
            if (mFailed)
                return false;
        }
        return true;
    }

private:
    std::size_t Inflate (uint8_t* outBytes, std::size_t inCount)
    {
        if (! mReady || mFailed)
            return 0;
        mStream.next_out = outBytes;
        mStream.avail_out = static_cast<uInt> (inCount);
        // One inflate call may give fewer bytes than asked for, so the loop goes on until the
        // output is full, the stream ends or an error comes. Z_STREAM_END comes only after zlib
        // has matched the stream's checksum.
        while (mStream.avail_out > 0 && ! mEnded)
        {
            const int result = inflate (&mStream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                mEnded = true;
            else if (result != Z_OK)
            {
                // Damaged data, or the input ended before the stream did.
                mFailed = true;
                break;
            }
        }
        const std::size_t got = inCount - mStream.avail_out;
        mProduced += got;
        return got;
    }

    const uint8_t* mData;
    std::size_t mSize;
    std::size_t mPosition = 0;
    std::size_t mProduced = 0;
    bool mCompressed;
    bool mReady = false;
    bool mEnded = false;
    // Once set it stays set, and Inflate gives nothing more.
    bool mFailed = false;
    z_stream mStream {};
};

bool Refuse (const char* inReason)
{
    std::fprintf (stderr, "StageProjectBody (%s)\n", inReason);
    return false;
}

// Least significant byte first: the bytes 10 02 00 00 (hex) give 0x210, which is 528.
uint32_t ReadLE32 (const uint8_t* inBytes)
{
    return static_cast<uint32_t> (inBytes[0]) | (static_cast<uint32_t> (inBytes[1]) << 8)
           | (static_cast<uint32_t> (inBytes[2]) << 16) | (static_cast<uint32_t> (inBytes[3]) << 24);
}

void WriteLE32 (uint8_t* outBytes, uint32_t inValue)
{
    for (int i = 0; i < 4; ++i)
        outBytes[i] = static_cast<uint8_t> (inValue >> (8 * i));
}

} // namespace

bool StageProjectBody (const uint8_t* inData, std::size_t inSize, bool inCompressed, StagedProjectBody& outBody)
{
    if (inData == nullptr)
        return Refuse ("no body");
    BodySource source (inData, inSize, inCompressed);
    if (! source.IsReady())
        return Refuse ("not a zlib stream");

    StagedProjectBody staged;
    uint8_t head[kBodyHeadBytes + kImageHeadBytes];
    if (! source.Read (head, sizeof (head)))
        return Refuse ("damaged or truncated before the image");
    const uint32_t imageLength = ReadLE32 (head + 2);
    // A length above the magic size is at least kImageHeadBytes, which keeps the subtraction in
    // the section test below from wrapping.
    if (imageLength <= kProjectImageMagicBytes || imageLength > kProjectImageCapacity)
        return Refuse ("bad image length");
    const int imageVersion = GetProjectImageVersion (head + kBodyHeadBytes, kImageHeadBytes);
    const std::size_t section = PatternSectionSize (imageVersion);
    if (imageVersion < 1 || section == 0 || section > imageLength - kImageHeadBytes)
        return Refuse ("image refused");
    staged.patternVersion = imageVersion;

    // The patterns one by one (through one buffer when inflating): only their headers are
    // kept, and whether they are reset.
    const std::size_t patternSize = PatternStreamPatternSize (imageVersion);
    const std::size_t headerSize = PatternStreamHeaderSize (imageVersion);
    std::vector<uint8_t> one (inCompressed ? patternSize : 0);
    for (int index = 0; index < kStagedPatternCount; ++index)
    {
        const uint8_t* const bytes = source.View (one.data(), patternSize);
        if (bytes == nullptr)
            return Refuse ("damaged or truncated patterns");
        // Copied now because the next View overwrites the scratch buffer when inflating.
        std::memcpy (staged.headers[static_cast<size_t> (index)].data(), bytes, headerSize);
        // Bit n stands for pattern n, so pattern 5 sets the value 32. The one is 64 bits wide so
        // that the shift also works past bit 31.
        if (IsResetPatternStream (imageVersion, bytes))
            staged.resetPatterns |= uint64_t {1} << index;
    }
    if (! source.Read (staged.chain.data(), kSongChainSize))
        return Refuse ("damaged or truncated song chain");

    // The body with the section cut out: the records and all after them.
    const std::size_t records = imageLength - kImageHeadBytes - section;
    staged.body.assign (head, head + sizeof (head));
    // The stored length must shrink by the section, or the next reader would count bytes that are
    // gone: a 5,000-byte image with a 4,000-byte section becomes 1,000.
    WriteLE32 (staged.body.data() + 2, static_cast<uint32_t> (kImageHeadBytes + records));
    staged.body.resize (sizeof (head) + records);
    if (! source.Read (staged.body.data() + sizeof (head), records))
        return Refuse ("damaged or truncated image");
    // For a zlib body this runs on to the stream's end, so damage after the image is found here,
    // before outBody is touched.
    if (! source.ReadRest (staged.body))
        return Refuse ("damaged body or over its size limit");

    staged.source = inData;
    staged.sourceSize = inSize;
    staged.sourceCompressed = inCompressed;
    // Assigned only on success; each refusal above leaves outBody as it was.
    outBody = std::move (staged);
    return true;
}

void WriteStagedPatterns (const StagedProjectBody& inBody, PatternStore& ioStore)
{
    const uint64_t withCells = StagedPatternsWithCells (inBody);
    // With bits 0 and 5 set in the mask, last becomes 5: patterns 0 to 5 are read again and the
    // later ones need no source. With no bit set it stays -1 and the body is not opened.
    int last = -1;
    for (int index = 0; index < kStagedPatternCount; ++index)
        if ((withCells >> index) & 1)
            last = index;

    // The body is read again as far as the last pattern with cells; it read
    // whole once, so it cannot fail now, but should it, the patterns not
    // reached are reset rather than left half written.
    std::unique_ptr<BodySource> source;
    std::vector<uint8_t> one;
    if (last >= 0)
    {
        source = std::make_unique<BodySource> (inBody.source, inBody.sourceSize, inBody.sourceCompressed);
        uint8_t head[kBodyHeadBytes + kImageHeadBytes];
        one.resize (PatternStreamPatternSize (inBody.patternVersion));
        if (! source->IsReady() || ! source->Read (head, sizeof (head)))
        {
            std::fprintf (stderr, "WriteStagedPatterns (the body no longer reads; its patterns are reset)\n");
            source = nullptr;
        }
    }
    for (int index = 0; index < kStagedPatternCount; ++index)
    {
        const int bank = index / kPatternsPerBank;
        const int pattern = index % kPatternsPerBank;
        RecallPattern& target = ioStore.mPatterns[bank][pattern];
        if (source != nullptr && index <= last)
        {
            // Patterns without cells are read too and dropped, since the source only goes forward
            // and the next pattern starts where this one ends. On failure this pattern falls
            // through to the reset below, as do those after it.
            if (! source->Read (one.data(), one.size()))
            {
                std::fprintf (stderr, "WriteStagedPatterns (the body no longer reads; its patterns are reset)\n");
                source = nullptr;
            }
            else if ((withCells >> index) & 1)
            {
                MakeResidentForWrite (ioStore, bank, pattern);
                uint32_t position = 0;
                ReadPattern (ioStore, inBody.patternVersion, one.data(), one.size(), position, 0, 0, bank, pattern);
                continue;
            }
        }
        // A pattern not resident stays so: its cells given back read as reset.
        if (IsPatternResident (ioStore, bank, pattern))
            ResetPatternCellsInPlace (target);
        else
            ReleasePatternCells (target);
        // The header comes from the staged copy, so it is restored even if the second read failed.
        ReadPatternStreamHeader (target, inBody.patternVersion, inBody.headers[static_cast<size_t> (index)].data());
    }
    // Also taken from the staged copy, so the chain does not depend on how far the second read
    // got.
    ReadSongChain (ioStore.mSongChain, inBody.patternVersion, inBody.chain.data());
}

} // namespace CORVANE_ZELKO_NUVO

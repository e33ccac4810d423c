/*
 * Reads the headers and samples of WAV and AIFF files, writes samples back, and makes WAV copies
 * of files at another sample rate. ReadAudioFileInfo walks a file's chunks into an AudioFileInfo,
 * and that description then drives both the decoding to float and the encoding from float.
 * OpenSampleFileAtRate ties it together: it returns the file itself when its rate fits, and
 * otherwise a cached copy which ConvertToWav writes on first need. Files from OpenCountedFile must
 * be closed with StdioFileClose, as the two share one count of open files.
 */
#include "core/audio_file_helper.h"
#include "platform/files/safe_file_writer.h"
#include <libresample.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

// Atomic, so that files can be opened and closed on several threads without losing a count.
std::atomic<int> gOpenFiles { 0 };

// These helpers work byte by byte, so neither alignment nor the machine's byte order matters.
// ReadBE16 turns the bytes AC 44 into 44100, and ReadLE16 does so for 44 AC.
uint32_t ReadBE32 (const uint8_t* p) { return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3]; }
uint16_t ReadBE16 (const uint8_t* p) { return static_cast<uint16_t> ((p[0] << 8) | p[1]); }
uint32_t ReadLE32 (const uint8_t* p) { return (uint32_t (p[3]) << 24) | (uint32_t (p[2]) << 16) | (uint32_t (p[1]) << 8) | p[0]; }
uint16_t ReadLE16 (const uint8_t* p) { return static_cast<uint16_t> ((p[1] << 8) | p[0]); }

void PutLE32 (uint8_t* p, uint32_t v) { p[0] = uint8_t (v); p[1] = uint8_t (v >> 8); p[2] = uint8_t (v >> 16); p[3] = uint8_t (v >> 24); }
void PutLE16 (uint8_t* p, uint16_t v) { p[0] = uint8_t (v); p[1] = uint8_t (v >> 8); }

// Offsets are unsigned and partly come from file headers. One above INT64_MAX would turn negative
// as off_t, so it is refused before the cast.
bool SeekTo (FILE* inFile, uint64_t inOffset)
{
    return inOffset <= static_cast<uint64_t> (INT64_MAX) && fseeko (inFile, static_cast<off_t> (inOffset), SEEK_SET) == 0;
}

// Bytes of the file at inOffset; false when the file cannot give them all.
bool ReadAt (FILE* inFile, uint64_t inOffset, void* outBytes, size_t inCount)
{
    return SeekTo (inFile, inOffset) && fread (outBytes, 1, inCount, inFile) == inCount;
}

// Leaves the file position at the end; the reads that follow seek to absolute offsets, so it is
// not put back.
bool FileSize (FILE* inFile, uint64_t* outSize)
{
    if (fseeko (inFile, 0, SEEK_END) != 0)
        return false;
    const off_t size = ftello (inFile);
    if (size < 0)
        return false;
    *outSize = static_cast<uint64_t> (size);
    return true;
}

// The 80-bit IEEE 754 extended number of AIFF; negative values read as 0,
// infinities and NaN as -1 (refused by the caller).
double ExtendedToDouble (const uint8_t* p)
{
    const int exponent = ((p[0] & 0x7F) << 8) | p[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa = (mantissa << 8) | p[2 + i];
    if (exponent == 0x7FFF)
        return -1.0;
    if ((p[0] & 0x80) != 0 || mantissa == 0)
        return 0.0;
    // The mantissa is a 64-bit whole number whose binary point sits after the top bit, hence the
    // 63 on top of the bias 16383. For 44100 the exponent is 16398 and the mantissa is AC44
    // followed by 48 zero bits; 16398 - 16383 - 63 = -48 takes those bits away again.
    return std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
}

// The result is false in every case, so a caller can give its reason and return in one statement.
// outMessage may be null.
bool Fail (std::string* outMessage, const char* inReason)
{
    if (outMessage != nullptr)
        *outMessage = std::string ("ReadAudioFileInfo (") + inReason + ")";
    return false;
}

// Both parsers pass through here. The fields are written only after every check has passed, so a
// refused layout leaves them as they were.
bool CheckLayout (AudioFileInfo& ioInfo, double inRate, int inChannels, int inBytes, std::string* outMessage)
{
    if (inChannels < 1 || inChannels > 2)
        return Fail (outMessage, inChannels < 1 ? "no channels" : "more than 2 channels");
    // Written as "not above 0" so that NaN fails as well; the -1 and 0 of ExtendedToDouble end
    // here too.
    if (! (inRate > 0.0) || ! std::isfinite (inRate) || inRate > kMaxAudioFileRate)
        return Fail (outMessage, "sample rate not above 0 or too high");
    if (inBytes < 2 || inBytes > 4)
        return Fail (outMessage, "sample size not 16, 24 or 32 bits");
    ioInfo.mChannels = static_cast<uint8_t> (inChannels);
    ioInfo.mBytesPerSample = static_cast<uint8_t> (inBytes);
    ioInfo.mSampleRate = static_cast<float> (inRate);
    return true;
}

// Cuts the frame count to what the data bytes from the data offset hold.
void BoundFrames (AudioFileInfo& ioInfo, uint64_t inDataBytes)
{
    // The count in a header is only a claim. With 4-byte frames and 1000 bytes of data, a claimed
    // 300 becomes 250, while a claimed 200 stays.
    const uint64_t frameBytes = ioInfo.GetFrameBytes();
    const uint64_t present = frameBytes > 0 ? inDataBytes / frameBytes : 0;
    ioInfo.mFrameCount = static_cast<uint32_t> (std::min<uint64_t> (ioInfo.mFrameCount, present));
}

// COMM and SSND may come in either order, so their values are gathered in locals and most of
// ioInfo is filled in after the walk.
bool ReadAiff (FILE* inFile, uint64_t inSize, AudioFileInfo& ioInfo, std::string* outMessage)
{
    uint8_t head[8];
    if (! ReadAt (inFile, 4, head, 8))
        return Fail (outMessage, "truncated FORM header");
    if (std::memcmp (head + 4, "AIFF", 4) == 0)
        ioInfo.mKind = kAudioFileKind_AIFF;
    else if (std::memcmp (head + 4, "AIFC", 4) == 0)
        ioInfo.mKind = kAudioFileKind_AIFC;
    else
        return Fail (outMessage, "FORM is neither AIFF nor AIFC");
    ioInfo.mBigEndian = 1;

    // The size in the FORM header leaves out its own first 8 bytes. Taking the smaller of claimed
    // and real length keeps the walk out of bytes appended after the FORM and within a file that
    // was cut short. The walk starts at 12, behind the tag, the size and the type.
    const uint64_t end = std::min<uint64_t> (uint64_t (ReadBE32 (head)) + 8, inSize);
    bool haveComm = false;
    bool haveSound = false;
    uint64_t soundOffset = 0;
    uint64_t soundBytes = 0;
    uint32_t frames = 0;
    double rate = 0.0;
    int channels = 0;
    int bytes = 0;
    // Every step moves at least 8 bytes on, so the walk ends within size / 8 steps.
    for (uint64_t position = 12; position + 8 <= end;)
    {
        uint8_t chunk[8];
        if (! ReadAt (inFile, position, chunk, 8))
            break;
        const uint64_t size = ReadBE32 (chunk + 4);
        const uint64_t body = position + 8;
        if (std::memcmp (chunk, "COMM", 4) == 0)
        {
            // An AIFF COMM chunk ends with the 10-byte rate at byte 18; AIFC adds the four-letter
            // compression type behind it.
            const size_t need = ioInfo.mKind == kAudioFileKind_AIFC ? 22 : 18;
            uint8_t comm[22];
            if (size < need || body + need > inSize || ! ReadAt (inFile, body, comm, need))
                return Fail (outMessage, "truncated COMM chunk");
            channels = ReadBE16 (comm);
            frames = ReadBE32 (comm + 2);
            const int bits = ReadBE16 (comm + 6);
            if (bits % 8 != 0)
                return Fail (outMessage, "sample size not 16, 24 or 32 bits");
            bytes = bits / 8;
            rate = ExtendedToDouble (comm + 8);
            if (ioInfo.mKind == kAudioFileKind_AIFC)
            {
                // sowt samples have their low byte first. NONE and twos keep the high byte first,
                // as set above.
                if (std::memcmp (comm + 18, "sowt", 4) == 0)
                    ioInfo.mBigEndian = 0;
                else if (std::memcmp (comm + 18, "NONE", 4) != 0 && std::memcmp (comm + 18, "twos", 4) != 0)
                    return Fail (outMessage, "compression type other than NONE, twos or sowt");
            }
            haveComm = true;
        }
        else if (std::memcmp (chunk, "SSND", 4) == 0)
        {
            uint8_t offset[4];
            if (size < 8 || body + 8 > inSize || ! ReadAt (inFile, body, offset, 4))
                return Fail (outMessage, "truncated SSND chunk");
            // The 8-byte chunk header is followed by two 32-bit fields, the offset and a block
            // size, so the samples start 16 bytes plus the offset after the chunk. A chunk at 38
            // with offset 0 has its samples at 54.
            soundOffset = position + uint64_t (ReadBE32 (offset)) + 16;
            const uint64_t soundEnd = std::min (body + size, inSize);
            if (soundOffset > soundEnd)
                return Fail (outMessage, "sound data offset past the end of the file");
            soundBytes = soundEnd - soundOffset;
            haveSound = true;
        }
        // IFF chunks are padded to an even length and the size leaves out the pad byte: a size of
        // 5 moves on by 8 + 5 + 1 = 14 bytes.
        position = body + size + (size & 1);
    }
    if (! haveComm)
        return Fail (outMessage, "no COMM chunk");
    if (! CheckLayout (ioInfo, rate, channels, bytes, outMessage))
        return false;
    // The byte count doubles as the integer format code that ReadAudioFrames and EncodeAudioFrames
    // switch on, so the values of those constants must go on matching it.
    ioInfo.mFormat = static_cast<uint8_t> (bytes);
    // A file without an SSND chunk is accepted as one with no frames.
    ioInfo.mFrameCount = haveSound ? frames : 0;
    ioInfo.mDataOffset = static_cast<uint32_t> (haveSound ? soundOffset : 0);
    BoundFrames (ioInfo, soundBytes);
    return true;
}

// Unlike ReadAiff, this fills ioInfo during the walk: the frame count of the data chunk needs the
// frame size that the fmt chunk sets. RIFF sizes are little-endian and otherwise follow the same
// rules for the header and the padding.
bool ReadWav (FILE* inFile, uint64_t inSize, AudioFileInfo& ioInfo, std::string* outMessage)
{
    uint8_t head[8];
    if (! ReadAt (inFile, 4, head, 8))
        return Fail (outMessage, "truncated RIFF header");
    if (std::memcmp (head + 4, "WAVE", 4) != 0)
        return Fail (outMessage, "RIFF is not WAVE");
    ioInfo.mKind = kAudioFileKind_WAV;
    ioInfo.mBigEndian = 0;

    const uint64_t end = std::min<uint64_t> (uint64_t (ReadLE32 (head)) + 8, inSize);
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataBytes = 0;
    for (uint64_t position = 12; position + 8 <= end;)
    {
        uint8_t chunk[8];
        if (! ReadAt (inFile, position, chunk, 8))
            break;
        const uint64_t size = ReadLE32 (chunk + 4);
        const uint64_t body = position + 8;
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            uint8_t fmt[16];
            if (size < 16 || body + 16 > inSize || ! ReadAt (inFile, body, fmt, 16))
                return Fail (outMessage, "truncated fmt chunk");
            const int tag = ReadLE16 (fmt);
            const int channels = ReadLE16 (fmt + 2);
            const uint32_t rate = ReadLE32 (fmt + 4);
            const uint32_t byteRate = ReadLE32 (fmt + 8);
            if (tag != 1 && tag != 3)
                return Fail (outMessage, "format tag other than PCM or float");
            if (channels < 1 || channels > 2)
                return Fail (outMessage, channels < 1 ? "no channels" : "more than 2 channels");
            if (rate == 0)
                return Fail (outMessage, "sample rate not above 0 or too high");
            // The sample size is worked out from the byte rate, not read from the bits field:
            // 176400 / 44100 / 2 = 2 bytes for 16-bit stereo. The checks above have already
            // refused a zero rate or channel count, which would divide by zero here.
            const uint32_t bytes = byteRate / rate / static_cast<uint32_t> (channels);
            if (tag == 3 && bytes != 4)
                return Fail (outMessage, "float samples other than 32 bits");
            if (! CheckLayout (ioInfo, double (rate), channels, static_cast<int> (bytes), outMessage))
                return false;
            // Float and 32-bit integer samples both take 4 bytes, so only the tag can tell them
            // apart.
            ioInfo.mFormat = tag == 3 ? static_cast<uint8_t> (kAudioSampleFormat_FLOAT32) : static_cast<uint8_t> (bytes);
            haveFormat = true;
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && ! haveData)
        {
            // The first data chunk counts; later ones are stepped over.
            haveData = true;
            ioInfo.mDataOffset = static_cast<uint32_t> (std::min<uint64_t> (body, UINT32_MAX));
            // The claimed size is cut to what the file still holds: 1000 claimed with 600 left
            // gives 600. BoundFrames then lowers the frame count, which is taken from the claimed
            // size, to match.
            dataBytes = std::min (size, inSize - std::min (body, inSize));
            // A data chunk before its format chunk holds no frames we can count.
            ioInfo.mFrameCount = haveFormat ? static_cast<uint32_t> (size / ioInfo.GetFrameBytes()) : 0;
        }
        position = body + size + (size & 1);
    }
    if (! haveFormat)
        return Fail (outMessage, "no fmt chunk");
    BoundFrames (ioInfo, dataBytes);
    return true;
}

template <typename T>
T* TakeArray (std::vector<T>& ioVector, size_t inCount)
{
    // A failed allocation becomes a null result, so converting a file too long for memory ends in
    // an error return instead of an exception.
    try { ioVector.assign (inCount, T()); }
    catch (const std::bad_alloc&) { return nullptr; }
    return ioVector.data();
}

} // namespace

// A path that stat cannot find goes on to fopen, so modes that create a file still work. Anything
// that exists but is not a regular file gives null with errno set to EINVAL.
FILE* OpenCountedFile (const char* inPath, const char* inMode)
{
    if (inPath == nullptr || inMode == nullptr)
        return nullptr;
    // Only regular files: opening a FIFO or a device could block for ever.
    struct stat info {};
    if (stat (inPath, &info) == 0 && ! S_ISREG (info.st_mode))
    {
        errno = EINVAL;
        return nullptr;
    }
    FILE* file = std::fopen (inPath, inMode);
    if (file != nullptr)
        gOpenFiles.fetch_add (1);
    return file;
}

// Null is accepted and ignored. A stream that did not come from OpenCountedFile would lower the
// count without ever having raised it.
void StdioFileClose (FILE* inFile)
{
    if (inFile == nullptr)
        return;
    std::fclose (inFile);
    gOpenFiles.fetch_sub (1);
}

int GetOpenCountedFileCount()
{
    return gOpenFiles.load();
}

// Returns 0 or -1. The parsers fill a local description, so after a failure the caller sees
// default values, never half a header. With inCloseOnFailure, a file whose header is refused has
// been closed and must not be used again.
int ReadAudioFileInfo (FILE* inFile, AudioFileInfo* outInfo, std::string* outMessage, bool inCloseOnFailure)
{
    AudioFileInfo info;
    if (outInfo != nullptr)
        *outInfo = info;
    if (inFile == nullptr || outInfo == nullptr)
    {
        Fail (outMessage, "no file");
        return -1;
    }
    uint64_t size = 0;
    uint8_t magic[4];
    bool ok = FileSize (inFile, &size);
    if (ok && (size < 4 || ! ReadAt (inFile, 0, magic, 4)))
        ok = Fail (outMessage, "file shorter than a header");
    else if (! ok)
        Fail (outMessage, "file cannot be read");
    if (ok)
    {
        if (std::memcmp (magic, "FORM", 4) == 0)
            ok = ReadAiff (inFile, size, info, outMessage);
        else if (std::memcmp (magic, "RIFF", 4) == 0)
            ok = ReadWav (inFile, size, info, outMessage);
        else
            ok = Fail (outMessage, "neither WAV nor AIFF");
    }
    if (! ok)
    {
        if (inCloseOnFailure)
            StdioFileClose (inFile);
        return -1;
    }
    // On success the file stays open and is back at its start, whatever chunks were read last.
    SeekTo (inFile, 0);
    *outInfo = info;
    return 0;
}

// Fills inFrames values per channel whatever the file yields: frames past its end or behind a
// failed read become 0, and the result is still 0. ioRaw needs room for inFrames whole frames, at
// most 8 bytes each. For mono only the first output pointer is used.
int ReadAudioFrames (FILE* inFile, const AudioFileInfo& inInfo, float* const outChannels[2], uint8_t* ioRaw,
                     uint32_t inFrames, uint32_t inFirstFrame)
{
    const uint32_t channels = inInfo.mChannels == 2 ? 2 : 1;
    const uint32_t bytes = inInfo.mBytesPerSample;
    const uint32_t frameBytes = channels * bytes;
    // Comparing first keeps the unsigned subtraction from wrapping. With 1000 frames in the file,
    // 200 asked for from 900 on give 100 real frames and then 100 of silence.
    uint32_t present = inInfo.mFrameCount > inFirstFrame ? inInfo.mFrameCount - inFirstFrame : 0;
    present = std::min (present, inFrames);
    size_t got = 0;
    if (inFile != nullptr && present > 0 && bytes >= 2 && bytes <= 4
        && SeekTo (inFile, uint64_t (inInfo.mDataOffset) + uint64_t (inFirstFrame) * frameBytes))
        got = fread (ioRaw, 1, size_t (present) * frameBytes, inFile);
    // An incomplete last frame is dropped: 10 bytes of 4-byte frames count as 2.
    const uint32_t whole = frameBytes > 0 ? static_cast<uint32_t> (got / frameBytes) : 0;

    const bool big = inInfo.mBigEndian != 0;
    for (uint32_t frame = 0; frame < inFrames; ++frame)
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            float value = 0.0f;
            if (frame < whole)
            {
                const uint8_t* p = ioRaw + size_t (frame) * frameBytes + size_t (c) * bytes;
                switch (inInfo.mFormat)
                {
                case kAudioSampleFormat_INT16:
                {
                    const int16_t s = static_cast<int16_t> (big ? ReadBE16 (p) : ReadLE16 (p));
                    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just below 1.0.
                    value = float (s) * (1.0f / 32768.0f);
                    break;
                }
                case kAudioSampleFormat_INT24:
                {
                    const uint32_t u = big ? (uint32_t (p[0]) << 16) | (uint32_t (p[1]) << 8) | p[2]
                                           : (uint32_t (p[2]) << 16) | (uint32_t (p[1]) << 8) | p[0];
                    // Shifting up brings bit 23 into the sign position, and the shift back spreads
                    // it: FFFFFF becomes FFFFFF00 and then -1.
                    const int32_t s = static_cast<int32_t> (u << 8) >> 8;
                    value = float (s) * (1.0f / 8388608.0f);
                    break;
                }
                case kAudioSampleFormat_INT32:
                {
                    const int32_t s = static_cast<int32_t> (big ? ReadBE32 (p) : ReadLE32 (p));
                    value = float (double (s) * (1.0 / 2147483648.0));
                    break;
                }
                case kAudioSampleFormat_FLOAT32:
                {
                    const uint32_t u = big ? ReadBE32 (p) : ReadLE32 (p);
                    std::memcpy (&value, &u, 4);
                    // Infinities and NaN in a float file are replaced by silence before they can
                    // reach the caller.
                    if (! std::isfinite (value))
                        value = 0.0f;
                    break;
                }
                default:
                    break;
                }
            }
            outChannels[c][frame] = value;
        }
    }
    return 0;
}

namespace {

// The file bytes of inFrames frames into ioRaw; false for a sample size no file has.
bool EncodeAudioFrames (const AudioFileInfo& inInfo, const float* const inChannels[2], uint8_t* ioRaw, uint32_t inFrames)
{
    const uint32_t channels = inInfo.mChannels == 2 ? 2 : 1;
    const uint32_t bytes = inInfo.mBytesPerSample;
    const uint32_t frameBytes = channels * bytes;
    if (bytes < 2 || bytes > 4)
        return false;
    const bool big = inInfo.mBigEndian != 0;
    for (uint32_t frame = 0; frame < inFrames; ++frame)
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            float x = inChannels[c][frame];
            // "Not below 1" catches NaN as well: NaN becomes 0, while 1.5 becomes 0.9999. Without
            // the limit, 1.0 times 2147483648 would not fit the 32-bit cast below. Float output is
            // limited in the same way.
            if (! (x < 1.0f))
                x = std::isnan (x) ? 0.0f : 0.9999f;
            if (x <= -1.0f)
                x = -0.9999f;
            uint8_t* p = ioRaw + size_t (frame) * frameBytes + size_t (c) * bytes;
            uint32_t word = 0;
            switch (inInfo.mFormat)
            {
            // The casts cut towards zero: 0.5 * 32767 = 16383.5 is stored as 16383.
            case kAudioSampleFormat_INT16: word = static_cast<uint32_t> (static_cast<int32_t> (x * 32767.0f)); break;
            case kAudioSampleFormat_INT24: word = static_cast<uint32_t> (static_cast<int32_t> (double (x) * 8388607.0)); break;
            case kAudioSampleFormat_INT32: word = static_cast<uint32_t> (static_cast<int32_t> (double (x) * 2147483648.0)); break;
            case kAudioSampleFormat_FLOAT32: std::memcpy (&word, &x, 4); break;
            default: break;
            }
            for (uint32_t b = 0; b < bytes; ++b)
            {
                // For 3-byte samples the shifts run 16, 8, 0 in big-endian order and 0, 8, 16 in
                // little-endian order.
                const uint32_t shift = 8 * (big ? bytes - 1 - b : b);
                p[b] = static_cast<uint8_t> (word >> shift);
            }
        }
    }
    return true;
}

} // namespace

// Encoding comes before the seek, so a refused sample size leaves the file untouched. A result of
// 0 means that stdio took all the bytes; flushing them is left to the caller.
int WriteAudioFrames (FILE* inFile, const AudioFileInfo& inInfo, const float* const inChannels[2], uint8_t* ioRaw,
                      uint32_t inFrames, uint32_t inFirstFrame)
{
    if (inFile == nullptr || ! EncodeAudioFrames (inInfo, inChannels, ioRaw, inFrames))
        return -1;
    const uint32_t frameBytes = (inInfo.mChannels == 2 ? 2u : 1u) * inInfo.mBytesPerSample;
    if (! SeekTo (inFile, uint64_t (inInfo.mDataOffset) + uint64_t (inFirstFrame) * frameBytes))
        return -1;
    const size_t count = size_t (inFrames) * frameBytes;
    return fwrite (ioRaw, 1, count, inFile) == count ? 0 : -1;
}

bool ResampleChannel (const float* inSamples, uint32_t inFrames, float* outSamples, uint32_t inOutFrames,
                      double inFactor)
{
    // The output is silent from the start, so if the converter yields fewer than inOutFrames
    // samples, the rest stays 0 instead of undefined. inFactor is the new rate over the old one,
    // 2.0 for 22050 to 44100.
    std::fill (outSamples, outSamples + inOutFrames, 0.0f);
    if (inFrames == 0 || inOutFrames == 0)
        return true;
    void* handle = resample_open (1, inFactor, inFactor);
    if (handle == nullptr)
        return false;
    // The converter keeps no pointer to its input; it only reads it.
    float* input = const_cast<float*> (inSamples);
    uint32_t used = 0;
    uint32_t written = 0;
    // Each pass consumes input or produces output; a pass that does neither
    // ends the loop, so it stops within inFrames + inOutFrames passes.
    while (written < inOutFrames)
    {
        int consumed = 0;
        const int chunk = static_cast<int> (std::min<uint32_t> (inFrames - used, 1u << 30));
        // The flag 1 says that no input follows this run, so the converter also hands out the
        // samples it holds back for its filter. Once the input is used up, passes with a chunk of
        // 0 collect what remains.
        const int made = resample_process (handle, inFactor, input + used, chunk, 1, &consumed,
                                           outSamples + written, static_cast<int> (inOutFrames - written));
        if (made < 0 || (made == 0 && consumed == 0))
            break;
        used += static_cast<uint32_t> (std::max (consumed, 0));
        written += static_cast<uint32_t> (made);
    }
    resample_close (handle);
    return true;
}

namespace {

// The converted copy as a run of bytes handed to inWrite in file order.
int ConvertToWav (FILE* inSource, const AudioFileInfo& inSourceInfo, const std::function<bool (const void*, size_t)>& inWrite,
                  AudioFileInfo* outInfo, float inTargetRate)
{
    if (inSource == nullptr || outInfo == nullptr)
        return -1;
    // Equal rates are an error here, not a plain copy, so a caller has to deal with that case
    // first.
    if (inTargetRate == inSourceInfo.mSampleRate || ! (inSourceInfo.mSampleRate > 0.0f) || ! (inTargetRate > 0.0f))
        return -1;
    const double factor = double (inTargetRate) / double (inSourceInfo.mSampleRate);
    if (factor < 1.0 / 64.0 || factor > 64.0 || inSourceInfo.mChannels < 1 || inSourceInfo.mChannels > 2)
        return -1;

    // Channel count and sample format carry over from the source. A 24-bit big-endian AIFF thus
    // becomes a 24-bit little-endian WAV.
    AudioFileInfo info = inSourceInfo;
    info.mSampleRate = inTargetRate;
    info.mDataOffset = 44;
    info.mKind = kAudioFileKind_WAV;
    info.mBigEndian = 0;
    // The fraction is dropped: 1001 frames from 96000 to 48000 give 500. MakeConvertedSampleCopy
    // repeats this sum to check its cache, so the two must stay the same.
    const uint64_t outFrames64 = static_cast<uint64_t> (double (inSourceInfo.mFrameCount) * factor);
    const uint64_t dataBytes64 = outFrames64 * info.GetFrameBytes();
    // WAV sizes are 32-bit fields; the margin keeps 36 + dataBytes below from overflowing.
    if (dataBytes64 > UINT32_MAX - 44)
        return -1;
    info.mFrameCount = static_cast<uint32_t> (outFrames64);

    constexpr uint32_t kRun = 4096;
    const uint32_t frames = inSourceInfo.mFrameCount;
    std::vector<float> source[2], converted[2];
    std::vector<uint8_t> raw;
    // The whole file is held as float, before and after conversion. The second pair is allocated
    // for mono too, because the loops below form pointers into it.
    for (int c = 0; c < 2; ++c)
        if (TakeArray (source[c], frames) == nullptr || TakeArray (converted[c], info.mFrameCount) == nullptr)
            return -1;
    // 8 bytes hold the largest frame, two channels of 4 bytes.
    if (TakeArray (raw, size_t (kRun) * 8) == nullptr)
        return -1;

    for (uint32_t first = 0; first < frames; first += kRun)
    {
        const uint32_t n = std::min (kRun, frames - first);
        float* out[2] = { source[0].data() + first, source[1].data() + first };
        ReadAudioFrames (inSource, inSourceInfo, out, raw.data(), n, first);
    }
    // Each channel is converted in one piece, not run by run, so the converter's state is not
    // interrupted at run borders.
    for (int c = 0; c < inSourceInfo.mChannels; ++c)
        if (! ResampleChannel (source[c].data(), frames, converted[c].data(), info.mFrameCount, factor))
            return -1;

    uint8_t header[44];
    const uint32_t dataBytes = static_cast<uint32_t> (dataBytes64);
    std::memcpy (header, "RIFF", 4);
    // The 36 bytes are the WAVE tag (4), the fmt chunk with its header (24) and the header of the
    // data chunk (8).
    PutLE32 (header + 4, 36 + dataBytes);
    std::memcpy (header + 8, "WAVEfmt ", 8);
    PutLE32 (header + 16, 16);
    PutLE16 (header + 20, info.mFormat == kAudioSampleFormat_FLOAT32 ? 3 : 1);
    PutLE16 (header + 22, info.mChannels);
    PutLE32 (header + 24, static_cast<uint32_t> (inTargetRate));
    // ReadWav derives the sample size from this field, so it has to be exact: 48000 * 6 = 288000
    // for 24-bit stereo.
    PutLE32 (header + 28, static_cast<uint32_t> (inTargetRate) * info.GetFrameBytes());
    PutLE16 (header + 32, static_cast<uint16_t> (info.GetFrameBytes()));
    PutLE16 (header + 34, static_cast<uint16_t> (info.mBytesPerSample * 8));
    std::memcpy (header + 36, "data", 4);
    PutLE32 (header + 40, dataBytes);
    if (! inWrite (header, 44))
        return -1;
    for (uint32_t first = 0; first < info.mFrameCount; first += kRun)
    {
        const uint32_t n = std::min (kRun, info.mFrameCount - first);
        const float* in[2] = { converted[0].data() + first, converted[1].data() + first };
        if (! EncodeAudioFrames (info, in, raw.data(), n) || ! inWrite (raw.data(), size_t (n) * info.GetFrameBytes()))
            return -1;
    }
    *outInfo = info;
    return 0;
}

} // namespace

// Writes a complete WAV from the start of inDestination, samples included, not just a header. The
// flush makes a late write error show in the result. Both files stay open and remain the caller's.
int FillAifHeader (FILE* inSource, const AudioFileInfo& inSourceInfo, FILE* inDestination, AudioFileInfo* outInfo,
                   float inTargetRate)
{
    if (inDestination == nullptr || ! SeekTo (inDestination, 0))
        return -1;
    const int result = ConvertToWav (
        inSource, inSourceInfo,
        [inDestination] (const void* inBytes, size_t inCount) { return fwrite (inBytes, 1, inCount, inDestination) == inCount; },
        outInfo, inTargetRate);
    return result == 0 && std::fflush (inDestination) == 0 ? 0 : -1;
}

// VEK_CACHE_DIR is used as it is, with no subfolder added. A relative XDG_CACHE_HOME is passed
// over, as the XDG rules ask; next comes .cache under HOME, and /tmp when that is not set either.
std::string GetConvertedSampleFolder()
{
    if (const char* dir = std::getenv ("VEK_CACHE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    std::string root;
    if (const char* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
        root = xdg;
    else if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        root = std::string (home) + "/.cache";
    else
        root = "/tmp";
    return root + "/Corvane/Zelko Nuvo/Converted";
}

// Works out the name only and does not look whether such a copy exists. The result is empty when
// the source is missing or not a regular file.
std::string GetConvertedSamplePath (const std::string& inSourcePath, int inRate)
{
    struct stat status {};
    if (inSourcePath.empty() || stat (inSourcePath.c_str(), &status) != 0 || ! S_ISREG (status.st_mode))
        return {};
    // Size and modification time are part of the key, so an edited source gets a new name and its
    // old copy is no longer found. The path counts as spelled: two spellings of one file give two
    // entries.
    const std::string key = inSourcePath + '\n' + std::to_string (static_cast<long long> (status.st_size)) + '\n'
                          + std::to_string (static_cast<long long> (status.st_mtim.tv_sec)) + '.'
                          + std::to_string (static_cast<long long> (status.st_mtim.tv_nsec)) + '\n'
                          + std::to_string (inRate);
    uint64_t hash = 14695981039346656037ull;   // FNV-1a
    for (unsigned char c : key)
        hash = (hash ^ c) * 1099511628211ull;
    char name[64];
    // The hash is padded to 16 hex digits and the rate comes last, so a copy at 48000 ends in
    // ".wav.48000".
    std::snprintf (name, sizeof (name), "%016llx.wav.%d", static_cast<unsigned long long> (hash), inRate);
    return GetConvertedSampleFolder() + "/" + name;
}

// Returns the path of the copy, or an empty string with the reason in outMessage. The source must
// not already be at inRate, since ConvertToWav refuses equal rates.
std::string MakeConvertedSampleCopy (const std::string& inSourcePath, int inRate, std::string* outMessage)
{
    auto fail = [&] (const std::string& inText) { if (outMessage != nullptr) *outMessage = inText; return std::string(); };
    const std::string path = GetConvertedSamplePath (inSourcePath, inRate);
    if (path.empty())
        return fail ("MakeConvertedSampleCopy (source cannot be examined)");
    FILE* source = OpenCountedFile (inSourcePath.c_str(), "rb");
    AudioFileInfo sourceInfo;
    std::string message;
    // A source that did not open needs no test of its own: null is reported as "no file". A
    // refused header has closed the source already, so returning at once leaves nothing open.
    if (ReadAudioFileInfo (source, &sourceInfo, &message, true) != 0)
        return fail (message);
    const uint32_t expected = static_cast<uint32_t> (double (sourceInfo.mFrameCount) * (double (inRate) / sourceInfo.mSampleRate));

    // A cache entry is used only when its own header agrees with the source.
    if (FILE* cached = OpenCountedFile (path.c_str(), "rb"))
    {
        AudioFileInfo info;
        // BoundFrames lowers the frame count of an entry that was cut short, so it no longer
        // equals expected and the copy is written anew.
        const bool good = ReadAudioFileInfo (cached, &info) == 0 && info.mKind == kAudioFileKind_WAV
                          && info.mSampleRate == float (inRate) && info.mFrameCount == expected
                          && info.mChannels == sourceInfo.mChannels && info.mFormat == sourceInfo.mFormat;
        StdioFileClose (cached);
        if (good)
        {
            StdioFileClose (source);
            return path;
        }
    }

    std::error_code error;
    // The error is not looked at here; whether the folder can be used shows in IsOk below.
    std::filesystem::create_directories (GetConvertedSampleFolder(), error);
    SafeFileWriter destination (path);
    if (! destination.IsOk())
    {
        StdioFileClose (source);
        return fail ("MakeConvertedSampleCopy (cache folder not writable)");
    }
    AudioFileInfo info;
    const int result = ConvertToWav (
        source, sourceInfo, [&destination] (const void* inBytes, size_t inCount) { return destination.Write (inBytes, inCount); },
        &info, float (inRate));
    // Closed before the result is judged, so success and failure both release the source. Commit
    // is reached only if the conversion succeeded.
    StdioFileClose (source);
    if (result != 0 || ! destination.Commit())
        return fail ("MakeConvertedSampleCopy (conversion failed)");
    return path;
}

// The returned file is open at its start and belongs to the caller, who closes it with
// StdioFileClose. outOpenedPath tells whether it is the original or the converted copy.
FILE* OpenSampleFileAtRate (const std::string& inPath, double inEngineRate, AudioFileInfo* outInfo,
                            std::string* outOpenedPath, std::string* outMessage)
{
    // Clearing outInfo here keeps a caller from seeing a description without a file to go with it.
    auto fail = [&] (const std::string& inText) -> FILE* {
        if (outMessage != nullptr)
            *outMessage = inText;
        if (outInfo != nullptr)
            *outInfo = AudioFileInfo();
        return nullptr;
    };
    if (outInfo == nullptr)
        return nullptr;
    if (! std::isfinite (inEngineRate) || inEngineRate <= 0.0 || inEngineRate > kMaxAudioFileRate)
        return fail ("OpenSampleFileAtRate (no engine rate)");
    FILE* file = OpenCountedFile (inPath.c_str(), "rb");
    if (file == nullptr)
        return fail ("OpenSampleFileAtRate (cannot open " + inPath + ")");
    std::string message;
    if (ReadAudioFileInfo (file, outInfo, &message, true) != 0)
        return fail (message);
    // Converted copies have whole-number rates, so the engine rate is rounded first: at 44100.4 a
    // file of 44100 is used directly.
    const int rate = static_cast<int> (std::lround (inEngineRate));
    if (outInfo->mSampleRate == static_cast<float> (rate))
    {
        if (outOpenedPath != nullptr)
            *outOpenedPath = inPath;
        return file;
    }
    StdioFileClose (file);
    const std::string copy = MakeConvertedSampleCopy (inPath, rate, &message);
    if (copy.empty())
        return fail (message);
    file = OpenCountedFile (copy.c_str(), "rb");
    if (file == nullptr)
        return fail ("OpenSampleFileAtRate (cannot open the converted copy)");
    // The copy is checked once more after reopening, since it is a separate file on disk that
    // could have changed since it was made.
    if (ReadAudioFileInfo (file, outInfo, &message, true) != 0 || outInfo->mSampleRate != static_cast<float> (rate))
    {
        // Tells the two failures apart. A refused header has closed the file and left the default
        // rate of 0, while a rate other than 0 means the header was read and the file is still
        // open.
        if (outInfo->mSampleRate != 0.0f)
            StdioFileClose (file);
        return fail ("OpenSampleFileAtRate (the converted copy does not read back at the engine rate)");
    }
    if (outOpenedPath != nullptr)
        *outOpenedPath = copy;
    return file;
}

} // namespace CORVANE_ZELKO_NUVO

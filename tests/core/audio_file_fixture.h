/*
 * Builds sound files in memory from a spec and interleaved float samples, and offers them as a
 * stream or writes them to disk. The Put functions append single fields in a chosen byte order;
 * MakeWav and MakeAiff assemble these into chunks and then into a file. Override fields in the
 * specs change what a header claims while the sample bytes stay as they are, so a file can
 * contradict itself in one chosen place.
 */
#pragma once
// Builds WAV and AIFF/AIFC files byte by byte, so tests can write good files
// in every accepted layout and damage any field of the header.

#include "core/audio_file_helper.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO::test {

using Bytes = std::vector<uint8_t>;

// Appends four bytes: 0x01020304 becomes 01 02 03 04 with big set, else 04 03 02 01.
inline void Put32 (Bytes& b, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        b.push_back (static_cast<uint8_t> (v >> (big ? 24 - 8 * i : 8 * i)));
}
// Keeps the low 16 bits of v, so 0xFFFE becomes FE FF in little-endian order.
inline void Put16 (Bytes& b, uint32_t v, bool big)
{
    for (int i = 0; i < 2; ++i)
        b.push_back (static_cast<uint8_t> (v >> (big ? 8 - 8 * i : 8 * i)));
}
// Copies exactly four characters without a terminator, so shorter ids must be padded, as in "fmt
// ".
inline void PutId (Bytes& b, const char* id) { b.insert (b.end(), id, id + 4); }

// The 80-bit extended form of a positive integer rate.
inline void PutExtended (Bytes& b, double rate)
{
    // A rate of zero or less stays ten zero bytes.
    uint8_t e[10] = {};
    if (rate > 0.0)
    {
        int exponent = 0;
        const double m = std::frexp (rate, &exponent);   // rate = m * 2^exponent, m in [0.5, 1)
        // The format stores its leading 1 bit explicitly. As m is at least 0.5, scaling by 2^64
        // puts that bit on top; as m is below 1, the result fits 64 bits.
        const uint64_t mantissa = static_cast<uint64_t> (std::ldexp (m, 64));
        // The format counts the mantissa from 1, not 0.5, hence the - 1. For 44100, frexp gives
        // exponent 16, so biased is 16398 and the bytes start 40 0E AC 44.
        const int biased = exponent - 1 + 16383;
        e[0] = static_cast<uint8_t> (biased >> 8);
        e[1] = static_cast<uint8_t> (biased);
        for (int i = 0; i < 8; ++i)
            e[2 + i] = static_cast<uint8_t> (mantissa >> (56 - 8 * i));
    }
    b.insert (b.end(), e, e + 10);
}

// Samples as signed integers scaled to the sample size (or float bits).
inline void PutSample (Bytes& b, float x, int bytes, bool isFloat, bool big)
{
    // In 16 bits, -0.5 scales to -16383.5 and rounds to -16384, written as 00 C0 or, big-endian,
    // C0 00. Float samples are copied bit for bit and need bytes to be 4.
    uint32_t word = 0;
    if (isFloat)
        std::memcpy (&word, &x, 4);
    else
        word = static_cast<uint32_t> (static_cast<int32_t> (std::lround (double (x) * (std::ldexp (1.0, 8 * bytes - 1) - 1.0))));
    // For three-byte samples the top byte of word is dropped; the low 24 bits still carry the
    // sign.
    for (int i = 0; i < bytes; ++i)
        b.push_back (static_cast<uint8_t> (word >> (big ? 8 * (bytes - 1 - i) : 8 * i)));
}

struct WavSpec
{
    // In WAV, 1 stands for integer samples and 3 for float.
    int tag = 1;
    int channels = 1;
    uint32_t rate = 44100;
    int bytes = 2;
    // 0 means the rate is computed from the other fields, so a byte rate of 0 cannot be forced
    // through here.
    uint32_t byteRateOverride = 0;
    bool dataBeforeFormat = false;
    int64_t dataSizeOverride = -1;   // written into the data chunk's size field
};

// With the default order the sound starts at byte 44: 12 for the RIFF header, 24 for the format
// chunk and 8 for the data chunk's head.
inline Bytes MakeWav (const WavSpec& s, const std::vector<float>& interleaved)
{
    Bytes data;
    for (float x : interleaved)
        PutSample (data, x, s.bytes, s.tag == 3, false);
    Bytes fmt;
    PutId (fmt, "fmt ");
    Put32 (fmt, 16, false);
    Put16 (fmt, static_cast<uint32_t> (s.tag), false);
    Put16 (fmt, static_cast<uint32_t> (s.channels), false);
    Put32 (fmt, s.rate, false);
    Put32 (fmt, s.byteRateOverride != 0 ? s.byteRateOverride : s.rate * static_cast<uint32_t> (s.channels * s.bytes), false);
    Put16 (fmt, static_cast<uint32_t> (s.channels * s.bytes), false);
    Put16 (fmt, static_cast<uint32_t> (s.bytes * 8), false);
    Bytes dataChunk;
    PutId (dataChunk, "data");
    Put32 (dataChunk, s.dataSizeOverride >= 0 ? static_cast<uint32_t> (s.dataSizeOverride) : static_cast<uint32_t> (data.size()), false);
    dataChunk.insert (dataChunk.end(), data.begin(), data.end());
    // Chunks start on even offsets, so odd data gets a pad byte that the chunk's size field does
    // not count.
    if (data.size() & 1)
        dataChunk.push_back (0);
    Bytes file;
    PutId (file, "RIFF");
    // Counts what follows this field, from "WAVE" on, and uses the real sizes even when
    // dataSizeOverride is set. 100 mono 16-bit samples give 4 + 24 + 208 = 236.
    Put32 (file, static_cast<uint32_t> (4 + fmt.size() + dataChunk.size()), false);
    PutId (file, "WAVE");
    const Bytes& a = s.dataBeforeFormat ? dataChunk : fmt;
    const Bytes& b = s.dataBeforeFormat ? fmt : dataChunk;
    file.insert (file.end(), a.begin(), a.end());
    file.insert (file.end(), b.begin(), b.end());
    return file;
}

struct AiffSpec
{
    bool aifc = false;
    // Written only when aifc is set, but "sowt" switches the sample order either way.
    const char* compression = "NONE";
    int channels = 1;
    double rate = 44100.0;
    int bits = 16;
    // -1 writes the real frame count.
    int64_t framesOverride = -1;
    // Goes into the header only; no bytes are inserted to match it.
    int64_t ssndOffsetField = 0;
};

inline Bytes MakeAiff (const AiffSpec& s, const std::vector<float>& interleaved)
{
    // "sowt" turns just the samples little-endian; the header numbers stay big-endian.
    const bool big = std::strcmp (s.compression, "sowt") != 0;
    // A sample size that makes no sense still gets two-byte data: 0x8010 / 8 is 4098, so bytes is
    // 2 while the header carries 0x8010.
    const int bytes = s.bits / 8 > 0 && s.bits / 8 <= 4 ? s.bits / 8 : 2;
    // Zero channels divide by 1, so the header can claim none without a division by zero.
    const uint32_t frames = static_cast<uint32_t> (interleaved.size() / static_cast<size_t> (s.channels > 0 ? s.channels : 1));
    Bytes comm;
    PutId (comm, "COMM");
    // 18 is 2 for channels, 4 for frames, 2 for sample size and 10 for the rate.
    Put32 (comm, s.aifc ? 22 + 2 : 18, true);   // AIFC adds the type and an empty name
    Put16 (comm, static_cast<uint32_t> (s.channels), true);
    Put32 (comm, s.framesOverride >= 0 ? static_cast<uint32_t> (s.framesOverride) : frames, true);
    Put16 (comm, static_cast<uint32_t> (s.bits), true);
    PutExtended (comm, s.rate);
    if (s.aifc)
    {
        PutId (comm, s.compression);
        Put16 (comm, 0, true);
    }
    Bytes ssnd;
    PutId (ssnd, "SSND");
    Bytes data;
    for (float x : interleaved)
        PutSample (data, x, bytes, false, big);
    // The 8 covers the offset and block size fields, which belong to the chunk's content.
    Put32 (ssnd, static_cast<uint32_t> (8 + data.size()), true);
    Put32 (ssnd, static_cast<uint32_t> (s.ssndOffsetField), true);
    Put32 (ssnd, 0, true);
    ssnd.insert (ssnd.end(), data.begin(), data.end());
    if (data.size() & 1)
        ssnd.push_back (0);
    Bytes file;
    PutId (file, "FORM");
    Put32 (file, static_cast<uint32_t> (4 + comm.size() + ssnd.size()), true);
    PutId (file, s.aifc ? "AIFC" : "AIFF");
    file.insert (file.end(), comm.begin(), comm.end());
    file.insert (file.end(), ssnd.begin(), ssnd.end());
    return file;
}

// Channel c runs at c + 1 times the base frequency and starts c radians later, so swapped or
// doubled channels show up in a comparison.
inline std::vector<float> TestTone (int frames, int channels, float amplitude = 0.8f)
{
    std::vector<float> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back (amplitude * static_cast<float> (std::sin (0.01 * i * (c + 1) + c)));
    return v;
}

// Replaces an existing file; false when it cannot be opened or takes fewer bytes than given.
inline bool WriteBytes (const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose (f);
    return ok;
}

// A read-only stream over the bytes themselves: the reader sees exactly
// these bytes and nothing past them.
inline FILE* OpenBytes (const Bytes& bytes)
{
    // fmemopen wants a non-const pointer, but mode "rb" does not write. The stream refers to the
    // vector's own memory, so bytes must outlive it.
    return fmemopen (const_cast<uint8_t*> (bytes.data()), bytes.size(), "rb");
}

} // namespace CORVANE_ZELKO_NUVO::test

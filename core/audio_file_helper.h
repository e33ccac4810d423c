#pragma once
// Sample files on disk: the bounded WAV / AIFF / AIFC header reader, frame
// conversion to and from 32-bit floats, and rate-converted copies.
//
// A sample file is outside input. The reader accepts only 1 or 2 channels,
// 16, 24 or 32-bit integer or 32-bit float samples and a finite rate above 0
// (at most kMaxAudioFileRate); every offset and length it returns lies inside
// the file (a frame count the file cannot hold is cut to the frames present),
// and its chunk walk ends within (file size / 8) steps. A damaged file is
// refused with a message naming the reason.
//
// Thread contract: every function here works only on the file handles and
// records it is given and may run on any thread except the audio thread
// (they read files and, for conversion, allocate).

#include <cstdint>
#include <cstdio>
#include <string>

namespace CORVANE_ZELKO_NUVO {

enum AudioFileKind : uint8_t
{
    kAudioFileKind_NONE = 0,
    kAudioFileKind_AIFF = 1,
    kAudioFileKind_AIFC = 2,
    kAudioFileKind_WAV = 3
};

enum AudioSampleFormat : uint8_t
{
    kAudioSampleFormat_NONE = 0,
    kAudioSampleFormat_INT16 = 2,
    kAudioSampleFormat_INT24 = 3,
    kAudioSampleFormat_INT32 = 4,
    kAudioSampleFormat_FLOAT32 = 5
};

constexpr double kMaxAudioFileRate = 1000000.0;

struct AudioFileInfo
{
    float mSampleRate = 0.0f;
    uint32_t mDataOffset = 0;     // byte offset of the first frame
    uint32_t mFrameCount = 0;
    uint8_t mKind = kAudioFileKind_NONE;
    uint8_t mBigEndian = 0;
    uint8_t mFormat = kAudioSampleFormat_NONE;
    uint8_t mChannels = 0;
    uint8_t mBytesPerSample = 0;

    uint32_t GetFrameBytes() const { return static_cast<uint32_t> (mChannels) * mBytesPerSample; }
};

// Opens a file for reading or writing by its UTF-8 path; a process-wide
// counter counts the files these calls hold open.
FILE* OpenCountedFile (const char* inPath, const char* inMode);
void StdioFileClose (FILE* inFile);
int GetOpenCountedFileCount();

// Reads the header of an open file. 0 on success (the file positioned at its
// start); -1 when refused: the info is cleared and, when outMessage is given,
// it holds the reason. With inCloseOnFailure the file is closed on failure
// (the streaming service's contract).
int ReadAudioFileInfo (FILE* inFile, AudioFileInfo* outInfo, std::string* outMessage = nullptr,
                       bool inCloseOnFailure = false);

// Converts inFrames frames from inFirstFrame into outChannels[0] (and [1] for
// stereo). ioRaw holds at least inFrames x frame bytes. Frames the file does
// not hold come out as 0.0; non-finite float samples become 0.0. Returns 0.
int ReadAudioFrames (FILE* inFile, const AudioFileInfo& inInfo, float* const outChannels[2], uint8_t* ioRaw,
                     uint32_t inFrames, uint32_t inFirstFrame);

// Writes inFrames frames at inFirstFrame of the file's data, each sample
// clamped to +-0.9999 first. 0, or -1 when the write fails.
int WriteAudioFrames (FILE* inFile, const AudioFileInfo& inInfo, const float* const inChannels[2], uint8_t* ioRaw,
                      uint32_t inFrames, uint32_t inFirstFrame);

// Writes a WAV copy of the source converted to inTargetRate (44-byte header,
// the source's sample format and channels). -1 when the rates are equal (the
// destination untouched), when the conversion factor lies outside 1/64..64,
// or when the memory or a write fails.
int FillAifHeader (FILE* inSource, const AudioFileInfo& inSourceInfo, FILE* inDestination, AudioFileInfo* outInfo,
                   float inTargetRate);

// Converts one channel with libresample (high quality, fixed factor) into
// exactly inOutFrames frames (zero-padded when the converter gives fewer).
bool ResampleChannel (const float* inSamples, uint32_t inFrames, float* outSamples, uint32_t inOutFrames,
                      double inFactor);

// The per-user folder of rate-converted copies: VEK_CACHE_DIR when set, else
// $XDG_CACHE_HOME (default ~/.cache) + "/Corvane/Zelko Nuvo/Converted".
std::string GetConvertedSampleFolder();

// The cache path of a copy of inSourcePath at inRate, keyed by the source's
// path, size, modification time and the rate; empty when the source cannot
// be examined. A changed source gives another path, so a stale copy is never
// found.
std::string GetConvertedSamplePath (const std::string& inSourcePath, int inRate);

// The path of a copy of the source at inRate: an existing cache entry whose
// header reads back at that rate with the expected length, else a new one
// written through a temporary file and renamed. Empty (with outMessage) when
// the source is refused or the copy cannot be written.
std::string MakeConvertedSampleCopy (const std::string& inSourcePath, int inRate, std::string* outMessage = nullptr);

// Opens a sample for playback at inEngineRate: the file itself when its rate
// is the engine's, else its converted copy from the cache (made when missing
// or stale). The copy never goes beside the source. Returns the open file
// (its info in outInfo, the path actually opened in outOpenedPath), or null
// with the reason in outMessage.
FILE* OpenSampleFileAtRate (const std::string& inPath, double inEngineRate, AudioFileInfo* outInfo,
                            std::string* outOpenedPath = nullptr, std::string* outMessage = nullptr);

} // namespace CORVANE_ZELKO_NUVO

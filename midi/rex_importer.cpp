#include "midi/rex_importer.h"

#include "patterns/step_resolution.h"
#include "platform/files/safe_file_stream.h"
#include "platform/system/float_to_int.h"
#include "platform/system/system_folders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr juce::int64 kMaxLoopFileBytes = 64 * 1024 * 1024;
constexpr int kMaxSliceFrames = 30 * kRexOutputSampleRate; // a slice longer than 30 s is not a slice
constexpr int kTracks = 16;
constexpr int kLayers = 6;

int LoadOutcomeToStatus (VekLoopDecoderLibrary& ioLibrary, const std::string& inPath,
                         const std::function<bool()>& inAskInstall)
{
    const int outcome = ioLibrary.Load (inPath);
    switch (outcome)
    {
        case kLoopDecoderLoad_OK:
            return kRexImport_OK;
        case kLoopDecoderLoad_NOT_LOADABLE:
        case kLoopDecoderLoad_NOT_FOUND:
            return ioLibrary.Load (inPath) == kLoopDecoderLoad_OK ? kRexImport_OK : kRexImport_NO_LIBRARY;
        case kLoopDecoderLoad_TOO_OLD:
        case kLoopDecoderLoad_TOO_NEW:
        case kLoopDecoderLoad_SYSTEM_TOO_OLD:
        {
            std::printf ("VekRexImporter (Error while loading Rex Library: the installed decoder is not compatible)\n");
            if (! inAskInstall || ! inAskInstall())
                return kRexImport_INCOMPATIBLE;
            return ioLibrary.Load (inPath) == kLoopDecoderLoad_OK ? kRexImport_OK : kRexImport_INCOMPATIBLE;
        }
        default:
            return kRexImport_FAILED;
    }
}

void Put16 (juce::OutputStream& ioStream, int inValue) { ioStream.writeShort ((short) inValue); }

} // namespace

juce::String GetRexImportMessage (int inCode)
{
    switch (inCode)
    {
        case kRexImport_OK: return {};
        case kRexImport_FAILED: return "The loop file cannot be opened.";
        case kRexImport_TOO_MANY_SLICES: return "The loop has more than 96 slices: only the first 96 were imported.";
        case kRexImport_TOO_LONG: return "The loop is longer than 64 quarter notes: it was imported one step per quarter note.";
        case kRexImport_UNREADABLE: return "The loop file cannot be read.";
        case kRexImport_SLICES_NOT_WRITTEN: return "Some slices of the loop could not be written to the temporary folder.";
        case kRexImport_NO_LIBRARY: return "Loops cannot be imported: no loop decoder is installed.";
        case kRexImport_INCOMPATIBLE: return "Loops cannot be imported: the installed loop decoder is not compatible.";
        default: return "The loop cannot be imported.";
    }
}

VekRexImporter::VekRexImporter (const std::string& inLibraryPath, std::function<bool()> inAskInstall)
    : libraryPath (inLibraryPath)
{
    loadStatus = LoadOutcomeToStatus (library, libraryPath, inAskInstall);
}

VekRexImporter::~VekRexImporter()
{
    library.Unload();
}

juce::File VekRexImporter::GetSliceFolder()
{
    const std::string temp = GetTempFolderPath();
    return temp.empty() ? juce::File() : juce::File (juce::String (temp)).getChildFile ("VEK_Temp");
}

int VekRexImporter::RenderRexSlices (const juce::File& inFile, juce::StringArray& outList, RecallPattern& ioPattern)
{
    if (loadStatus != kRexImport_OK)
        return loadStatus;
    if (inFile == juce::File() || inFile.getFullPathName().isEmpty())
        return kRexImport_FAILED;

    juce::MemoryBlock data;
    const juce::int64 size = inFile.getSize();
    if (! inFile.existsAsFile() || size <= 0 || size > kMaxLoopFileBytes || ! inFile.loadFileAsData (data)
        || (juce::int64) data.getSize() != size)
        return kRexImport_UNREADABLE;

    void* loop = nullptr;
    VekLoopInfo info {};
    std::vector<VekLoopSliceInfo> slices;
    bool opened = library.Create (&loop, static_cast<const char*> (data.getData()), (int32_t) data.getSize()) == 1
                  && loop != nullptr
                  && library.SetOutputSampleRate (loop, kRexOutputSampleRate) == 1
                  && library.GetInfo (loop, (int32_t) sizeof (info), &info) == 1;
    if (opened)
    {
        char creator[1280] = {};
        const int32_t creatorResult = library.GetCreatorInfo (loop, (int32_t) sizeof (creator), creator);
        opened = creatorResult == 1 || creatorResult == 3;
    }
    // What the decoder reports of the file is bounded like the file itself.
    if (opened && (info.sliceCount < 0 || info.sliceCount > 100000 || info.ppqLength < 0))
        opened = false;
    if (opened)
    {
        slices.resize ((size_t) info.sliceCount);
        for (int32_t i = 0; i < info.sliceCount && opened; ++i)
            opened = library.GetSliceInfo (loop, i, (int32_t) sizeof (VekLoopSliceInfo), &slices[(size_t) i]) == 1;
    }
    if (! opened)
    {
        if (loop != nullptr)
            library.Delete (&loop);
        return kRexImport_FAILED;
    }

    int result = info.sliceCount > kRexMaxSlices ? kRexImport_TOO_MANY_SLICES : kRexImport_OK;
    InitRecallPattern (ioPattern);

    const int quarters = info.ppqLength / kLoopTicksPerQuarter;
    int resolution = 1;
    if (quarters > 64)
        result = kRexImport_TOO_LONG;
    else
        while (resolution + 1 < kStepResolutionCount && kStepsPerQuarterByResolution[resolution + 1] <= 4.0f
               && quarters * kStepsPerQuarterByResolution[resolution + 1] <= 64.0f)
            ++resolution;
    ioPattern.mResolution = (uint8_t) resolution;
    const int stepsPerQuarter = (int) kStepsPerQuarterByResolution[resolution];
    ioPattern.mLength = (uint8_t) std::clamp (quarters * stepsPerQuarter, 1, 64);

    outList.clear();
    for (int i = 0; i < kRexMaxSlices; ++i)
        outList.add ({});
    const juce::File folder = GetSliceFolder();
    const bool folderReady = folder != juce::File() && folder.createDirectory().wasOk() && folder.isDirectory();

    const int used = std::min (info.sliceCount, kRexMaxSlices);
    const int rows = (info.sliceCount + kTracks - 1) / kTracks;
    const int channels = info.channels;
    bool anyUnwritten = false;
    int column = 0, row = 0;
    for (int n = 0; n < used; ++n)
    {
        const double position = (double) slices[(size_t) n].ppqPosition / kLoopTicksPerQuarter * stepsPerQuarter;
        const int step = TruncatedInt (position + 0.5, 0, 64, 64);
        if (! std::isfinite (position) || position < 0.0 || step >= 64)
            continue; // no file, no entry; column and row stay
        const int velocity = rows <= row + 1 ? 127 : (row == 0 ? 1 : row * (127 / (rows - 1)));
        RecallCell& cell = ioPattern.mTracks[column].mSteps[step];
        cell.mVelocity = (uint8_t) velocity;
        cell.mShift = (uint8_t) std::clamp ((int) ((position - step) * 255.0 + 128.0), 0, 255);

        const juce::File slice = folder.getChildFile (inFile.getFileNameWithoutExtension() + "_Slice_" + juce::String (n) + ".wav");
        bool written = false;
        const int frames = slices[(size_t) n].sampleLength;
        if (folderReady && frames > 0 && frames <= kMaxSliceFrames && channels >= 1 && channels <= 2)
        {
            std::vector<float> left ((size_t) frames), right ((size_t) frames);
            float* buffers[2] = { left.data(), right.data() };
            if (library.RenderSlice (loop, n, frames, buffers) == 1)
            {
                for (float& s : left) if (! std::isfinite (s)) s = 0.0f;
                for (float& s : right) if (! std::isfinite (s)) s = 0.0f;
                const float* const channelsOut[2] = { left.data(), right.data() };
                written = WriteFileSafely (slice, [&] (juce::OutputStream& stream) {
                    return WriteWavFile16 (stream, frames, channels, 16, kRexOutputSampleRate, channelsOut);
                });
            }
        }
        if (written)
            outList.set (row + kLayers * column, slice.getFullPathName());
        else
        {
            // Reported, never listed as written.
            anyUnwritten = true;
            std::printf ("VekRexImporter::RenderRexSlices (slice %d not written: %s)\n", n, slice.getFullPathName().toRawUTF8());
        }
        if (++column == kTracks)
        {
            column = 0;
            ++row;
        }
    }

    library.Delete (&loop);
    if (anyUnwritten && result == kRexImport_OK)
        result = kRexImport_SLICES_NOT_WRITTEN;
    return result;
}

bool WriteWavFile16 (juce::OutputStream& ioStream, int inFrames, int inChannels, int inBitsPerSample,
                     int inSampleRate, const float* const* inBuffers)
{
    const juce::int64 start = ioStream.getPosition();
    bool ok = ioStream.write ("RIFF", 4) && ioStream.writeInt (0) && ioStream.write ("WAVE", 4);
    ok = ok && ioStream.write ("fmt ", 4) && ioStream.writeInt (16);
    Put16 (ioStream, 1);
    Put16 (ioStream, inChannels);
    ok = ok && ioStream.writeInt (inSampleRate) && ioStream.writeInt (inChannels * inBitsPerSample * inSampleRate / 8);
    Put16 (ioStream, inChannels * inBitsPerSample / 8);
    Put16 (ioStream, inBitsPerSample);
    ok = ok && ioStream.write ("data", 4) && ioStream.writeInt (0);

    auto convert = [] (float x) -> int {
        if (x >= 1.0f) return 32767;
        if (x <= -1.0f) return -32768;
        return (int) (x * 32767.0);
    };
    juce::int64 dataBytes = 0;
    if ((inChannels == 1 || inChannels == 2) && inBuffers != nullptr && inFrames > 0)
        for (int f = 0; f < inFrames && ok; ++f)
            for (int c = 0; c < inChannels; ++c)
            {
                ok = ok && ioStream.writeShort ((short) convert (inBuffers[c][f]));
                dataBytes += 2;
            }

    const juce::int64 end = ioStream.getPosition();
    ok = ok && ioStream.setPosition (start + 40) && ioStream.writeInt ((int) dataBytes);
    ok = ok && ioStream.setPosition (start + 4) && ioStream.writeInt ((int) (4 + 24 + 8 + dataBytes));
    ok = ok && ioStream.setPosition (end);
    return ok;
}

} // namespace CORVANE_ZELKO_NUVO

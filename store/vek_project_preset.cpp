#include "store/vek_preset_chunk_manager.h"

#include "patterns/pattern_store.h"

#include <cstring>

namespace CORVANE_ZELKO_NUVO {

// The room holds a whole image (38 MB): taken fresh for each operation, with
// only the pages the image fills made resident, and freed when the operation
// ends, so that an instance that has saved or loaded keeps none of it (a
// block this large is a mapping of its own, given back to the system).
bool VekProjectPreset::EnsureImageBuffer()
{
    if (mImageBuffer == nullptr)
        mImageBuffer.reset (new (std::nothrow) uint8_t[kProjectImageCapacity]);
    return mImageBuffer != nullptr;
}

std::size_t VekProjectPreset::FillImageBuffer (juce::InputStream* inStream)
{
    if (! EnsureImageBuffer())
        return 0;
    // An image written here fills the whole room (every pattern has its
    // cells in it): resident in one call, not page by page.
    if (inStream == nullptr)
    {
        MakeResident (mImageBuffer.get(), kProjectImageCapacity);
        return BuildDefaultProjectImage (mImageBuffer.get(), kProjectImageCapacity);
    }
    const int length = inStream->readInt();
    if (length <= static_cast<int> (kProjectImageMagicBytes) || static_cast<std::size_t> (length) > kProjectImageCapacity)
        return 0;
    // Faulted in at once, not page by page while the stream is read.
    MakeResident (mImageBuffer.get(), static_cast<std::size_t> (length));
    // A stream that ends early must not leave older bytes in the image.
    if (inStream->read (mImageBuffer.get(), length) != length)
        return 0;
    return static_cast<std::size_t> (length);
}

bool VekProjectPreset::LoadProjectImage (juce::InputStream* inStream, PatternStore& ioPatterns)
{
    const juce::ScopedLock lock (mProjectLock);
    const std::size_t length = FillImageBuffer (inStream);
    const bool loaded = length != 0 && mRecords.ReadProjectImage (ioPatterns, mImageBuffer.get(), length) >= 0;
    mImageBuffer.reset();
    return loaded;
}

bool VekProjectPreset::LoadProjectImageBytes (const uint8_t* inImage, std::size_t inLength, PatternStore& ioPatterns)
{
    const juce::ScopedLock lock (mProjectLock);
    return inImage != nullptr && inLength <= kProjectImageCapacity
           && mRecords.ReadProjectImage (ioPatterns, inImage, inLength) >= 0;
}

bool VekProjectPreset::LoadProjectRecordsBytes (const uint8_t* inImage, std::size_t inLength)
{
    const juce::ScopedLock lock (mProjectLock);
    return inImage != nullptr && inLength <= kProjectImageCapacity && mRecords.ReadProjectRecords (inImage, inLength) >= 0;
}

bool VekProjectPreset::LoadKitBytes (const uint8_t* inImage, std::size_t inLength)
{
    const juce::ScopedLock lock (mProjectLock);
    return inImage != nullptr && inLength <= kProjectImageCapacity && mRecords.LoadKit (inImage, inLength);
}

bool VekProjectPreset::LoadKit (juce::InputStream* inStream)
{
    const juce::ScopedLock lock (mProjectLock);
    const std::size_t length = FillImageBuffer (inStream);
    const bool loaded = length != 0 && mRecords.LoadKit (mImageBuffer.get(), length);
    mImageBuffer.reset();
    return loaded;
}

bool VekProjectPreset::LoadPatterns (juce::InputStream* inStream, PatternStore& ioPatterns)
{
    const juce::ScopedLock lock (mProjectLock);
    const std::size_t length = FillImageBuffer (inStream);
    const bool loaded = length != 0 && mRecords.LoadPatterns (ioPatterns, mImageBuffer.get(), length);
    mImageBuffer.reset();
    return loaded;
}

bool VekProjectPreset::LoadPatternBank (juce::InputStream* inStream, PatternStore& ioPatterns, int inSourceBank,
                                        int inDestinationBank)
{
    const juce::ScopedLock lock (mProjectLock);
    const std::size_t length = FillImageBuffer (inStream);
    const bool loaded =
        length != 0 && mRecords.LoadPatternBank (ioPatterns, mImageBuffer.get(), length, inSourceBank, inDestinationBank);
    mImageBuffer.reset();
    return loaded;
}

bool VekProjectPreset::LoadPattern (juce::InputStream* inStream, PatternStore& ioPatterns, int inSourceBank,
                                    int inDestinationBank, int inSourcePattern, int inDestinationPattern)
{
    const juce::ScopedLock lock (mProjectLock);
    const std::size_t length = FillImageBuffer (inStream);
    const bool loaded = length != 0
                        && mRecords.LoadPattern (ioPatterns, mImageBuffer.get(), length, inSourceBank, inDestinationBank,
                                                 inSourcePattern, inDestinationPattern);
    mImageBuffer.reset();
    return loaded;
}

bool VekProjectPreset::WriteProjectImage (juce::OutputStream& outStream, const PatternStore& inPatterns)
{
    const juce::ScopedLock lock (mProjectLock);
    if (! EnsureImageBuffer())
        return false;
    MakeResident (mImageBuffer.get(), kProjectImageCapacity);
    const std::size_t length = mRecords.WriteProjectImage (inPatterns, mImageBuffer.get(), kProjectImageCapacity);
    const bool written =
        length != 0 && outStream.writeInt (static_cast<int> (length)) && outStream.write (mImageBuffer.get(), length);
    mImageBuffer.reset();
    return written;
}

} // namespace CORVANE_ZELKO_NUVO

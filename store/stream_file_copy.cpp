/*
 * Copies an exact number of bytes from a stream to a file in blocks, leaving the replacement of
 * the old file to WriteFileSafely.
 */
#include "store/stream_file_copy.h"

#include "platform/files/safe_file_stream.h"

#include <algorithm>

namespace CORVANE_ZELKO_NUVO {

bool CopyStreamToFile (juce::InputStream& inStream, juce::int64 inByteCount, const juce::File& inFile)
{
    constexpr int kCopyBlock = 16384;
    const juce::int64 remaining = inStream.getNumBytesRemaining();
    // A negative remainder means the length is unknown; a shortage then shows up as a short read
    // below.
    if (inByteCount < 0 || (remaining >= 0 && inByteCount > remaining))
        return false;
    if (! inFile.getParentDirectory().createDirectory())
        return false;
    return WriteFileSafely (inFile, [&] (juce::OutputStream& out) {
        juce::HeapBlock<char> buffer (kCopyBlock);
        for (juce::int64 left = inByteCount; left > 0;)
        {
            // 40000 bytes go as 16384, 16384 and 7232.
            const int chunk = static_cast<int> (std::min<juce::int64> (left, kCopyBlock));
            if (inStream.read (buffer.get(), chunk) != chunk || ! out.write (buffer.get(), static_cast<size_t> (chunk)))
                return false;
            left -= chunk;
        }
        return true;
    });
}

} // namespace CORVANE_ZELKO_NUVO

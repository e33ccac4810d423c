/*
 * Decides whether sound files can be used and words the refusal. GetSampleFileRefusal tests one
 * file, ending with its header, and returns an empty string when nothing is wrong.
 * GetSampleKitRefusal runs it over a list and stops at the first refusal, which
 * DescribeRefusedSampleFile turns into the alert text.
 */
#include "services/sample_file_check.h"

#include "core/audio_file_helper.h"

#include <sys/stat.h>

#include <string>

namespace CORVANE_ZELKO_NUVO {

const char* const kSampleFileRefusedTitle = "File not supported";
const char* const kSampleFileRefusedText = "The file you selected is not supported by the application";

juce::String GetSampleFileRefusal (const juce::File& inFile)
{
    const std::string path = inFile.getFullPathName().toStdString();
    struct stat info {};
    if (path.empty() || stat (path.c_str(), &info) != 0)
        return "the file does not exist";
    // Never opened: a FIFO or device would block the open.
    if (! S_ISREG (info.st_mode))
        return "not a regular file";
    FILE* const file = OpenCountedFile (path.c_str(), "rb");
    if (file == nullptr)
        return "the file cannot be opened";
    AudioFileInfo header;
    std::string message;
    const bool read = ReadAudioFileInfo (file, &header, &message) == 0;
    // Closed before the result is looked at, so the refusals below leave no file open.
    StdioFileClose (file);
    if (! read)
    {
        // "ReadAudioFileInfo (no channels)" -> "no channels"
        const juce::String text (message);
        // The last closing bracket counts, so inner ones survive: "Read (bad chunk (fmt))" gives
        // "bad chunk (fmt)". A message without an opening bracket gives an empty string and so the
        // general reason.
        const juce::String inner = text.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        return inner.isNotEmpty() ? inner : juce::String ("the file cannot be read");
    }
    if (header.mFrameCount == 0)
        return "no sound data";
    return {};
}

juce::String DescribeRefusedSampleFile (const juce::File& inFile, const juce::String& inReason)
{
    juce::String text (kSampleFileRefusedText);
    if (inReason.isNotEmpty())
        text << "\n\n" << inFile.getFileName() << ": " << inReason;
    return text;
}

juce::String GetSampleKitRefusal (const juce::StringArray& inPaths)
{
    for (const auto& path : inPaths)
    {
        if (path.isEmpty())
            continue;   // an empty layer
        // juce::File expects an absolute path, so a relative one is refused with its full text
        // before a File is made from it.
        if (! juce::File::isAbsolutePath (path))
            return juce::String (kSampleFileRefusedText) + "\n\n" + path + ": the file does not exist";
        const juce::File file (path);
        const juce::String reason = GetSampleFileRefusal (file);
        if (reason.isNotEmpty())
            return DescribeRefusedSampleFile (file, reason);
    }
    return {};
}

} // namespace CORVANE_ZELKO_NUVO

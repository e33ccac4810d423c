/*
 * Lets code that writes to JUCE streams replace a file only once its new content is complete.
 * WriteFileSafely holds the order of steps: open the stream, let the callback fill it, commit. The
 * replace and copy helpers only supply a callback for it. A stream left uncommitted drops its
 * temporary file when it is destroyed.
 */
#include "platform/files/safe_file_stream.h"

namespace CORVANE_ZELKO_NUVO {

SafeFileOutputStream::SafeFileOutputStream (const juce::File& inTarget, FileWriteSystem& inSystem)
    : mWriter (inTarget.getFullPathName().toStdString(), inSystem)
{
}

bool SafeFileOutputStream::setPosition (juce::int64 inPosition)
{
    // The sign is tested before the cast, which would turn -1 into a huge offset.
    return inPosition >= 0 && mWriter.SeekTo (static_cast<std::uint64_t> (inPosition));
}

bool WriteFileSafely (const juce::File& inFile, const std::function<bool (juce::OutputStream&)>& inWrite,
                      juce::String* outError)
{
    if (inFile == juce::File())
        return false;
    SafeFileOutputStream stream (inFile);
    // inWrite runs only on an open stream, and Commit only after inWrite returned true.
    bool ok = stream.openedOk() && inWrite (stream);
    ok = ok && stream.Commit();
    // The stream has no error of its own when inWrite simply gave up, so a general message stands
    // in.
    if (! ok && outError != nullptr)
        *outError = stream.GetError().isNotEmpty() ? stream.GetError() : "cannot write " + inFile.getFullPathName();
    return ok;
}

bool ReplaceFileAtomically (const juce::File& inFile, const void* inBytes, size_t inCount, juce::String* outError)
{
    // The folder must exist first, because the temporary file is created beside the target.
    if (inFile == juce::File() || ! inFile.getParentDirectory().createDirectory())
    {
        if (outError != nullptr)
            *outError = "cannot make the folder " + inFile.getParentDirectory().getFullPathName();
        return false;
    }
    return WriteFileSafely (inFile, [&] (juce::OutputStream& out) { return out.write (inBytes, inCount); }, outError);
}

bool CopyFileSafely (const juce::File& inSource, const juce::File& inTarget)
{
    if (inSource == inTarget)
        return true;
    juce::FileInputStream in (inSource);
    if (! in.openedOk())
        return false;
    const juce::int64 size = in.getTotalLength();
    // -1 copies up to the end of the source; comparing the count with its length catches a read
    // that stopped early, and the target is then not replaced.
    return WriteFileSafely (inTarget, [&] (juce::OutputStream& out) { return out.writeFromInputStream (in, -1) == size; });
}

namespace {

class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& inTarget) : mTarget (inTarget) {}
    void flush() override { mTarget.flush(); }
    bool setPosition (juce::int64 inPosition) override { return mTarget.setPosition (inPosition); }
    juce::int64 getPosition() override { return mTarget.getPosition(); }
    bool write (const void* inBytes, size_t inCount) override { return mTarget.write (inBytes, inCount); }

private:
    juce::OutputStream& mTarget;
};

} // namespace

// inStream must outlive the returned stream, which holds only a reference to it.
std::unique_ptr<juce::OutputStream> MakeForwardingStream (juce::OutputStream& inStream)
{
    return std::make_unique<ForwardingStream> (inStream);
}

} // namespace CORVANE_ZELKO_NUVO

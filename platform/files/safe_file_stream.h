#pragma once
// The safe file writer as a stream of the GUI library, for the writers that
// speak streams (XML, MIDI files, audio writers, archives), and the few
// whole-file helpers built on it.
//
// Thread contract: as SafeFileWriter: one stream per thread at a time, never
// the audio thread.

#include "platform/files/safe_file_writer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace CORVANE_ZELKO_NUVO {

class SafeFileOutputStream : public juce::OutputStream
{
public:
    explicit SafeFileOutputStream (const juce::File& inTarget, FileWriteSystem& inSystem = GetFileWriteSystem());

    bool openedOk() const { return mWriter.IsOk(); }
    // See SafeFileWriter::Commit; the old file stays unless this returns true.
    bool Commit() { return mWriter.Commit(); }
    juce::String GetError() const { return juce::String (mWriter.GetError()); }

    // The bytes reach the disk in Commit, all checked there.
    void flush() override {}
    juce::int64 getPosition() override { return static_cast<juce::int64> (mWriter.GetPosition()); }
    bool setPosition (juce::int64 inPosition) override;
    bool write (const void* inBytes, size_t inCount) override { return mWriter.Write (inBytes, inCount); }

private:
    SafeFileWriter mWriter;
};

// Writes inFile through a SafeFileOutputStream that inWrite fills; inWrite
// returns false to give up. False (the old file untouched, the reason in
// outError) when inWrite or any write fails.
bool WriteFileSafely (const juce::File& inFile, const std::function<bool (juce::OutputStream&)>& inWrite,
                      juce::String* outError = nullptr);

// Writes inBytes to inFile, making its folder first; false, the old file
// untouched and the reason in outError, when any step fails.
bool ReplaceFileAtomically (const juce::File& inFile, const void* inBytes, size_t inCount,
                            juce::String* outError = nullptr);

// Copies inSource over inTarget, which stays as it was unless the whole
// copy is written.
bool CopyFileSafely (const juce::File& inSource, const juce::File& inTarget);

// A stream that passes everything to inStream and never owns it, for
// writers that delete the stream they are given (an audio format writer),
// so the owner of the safe stream can still commit it afterwards.
std::unique_ptr<juce::OutputStream> MakeForwardingStream (juce::OutputStream& inStream);

} // namespace CORVANE_ZELKO_NUVO

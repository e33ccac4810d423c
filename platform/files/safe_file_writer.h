#pragma once
// The one writer of every file the plug-in saves. It writes a temporary file
// beside the target, checks every write (a write that takes fewer bytes is
// continued; one that takes none, or fails, fails the save), flushes its
// buffer, syncs and closes the file, and only then renames it over the old
// one. Until that rename succeeds the old file is never touched, so any
// failure leaves it byte for byte as it was, and no temporary file remains.
//
// Thread contract: one writer per thread at a time; any thread but the audio
// thread (file I/O).

#include "platform/files/file_write_system.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class SafeFileWriter
{
public:
    explicit SafeFileWriter (const std::string& inTarget, FileWriteSystem& inSystem = GetFileWriteSystem());
    // Without a successful Commit the temporary file goes and the target stays.
    ~SafeFileWriter();
    SafeFileWriter (const SafeFileWriter&) = delete;
    SafeFileWriter& operator= (const SafeFileWriter&) = delete;

    // False once any step failed; every later call then fails at once.
    bool IsOk() const { return mFile >= 0 && mError.empty(); }
    const std::string& GetError() const { return mError; }
    const std::string& GetTarget() const { return mTarget; }

    bool Write (const void* inBytes, std::size_t inCount);
    // Moves where the next write lands (a header written last).
    bool SeekTo (std::uint64_t inPosition);
    std::uint64_t GetPosition() const { return mPosition; }

    // Flush, sync, close, rename over the target. True only when all of it
    // succeeded; called once.
    bool Commit();

private:
    bool Flush();
    bool Fail (const char* inStep);
    void Discard();

    FileWriteSystem& mSystem;
    std::string mTarget;
    std::string mTemporary;
    std::string mError;
    int mFile = -1;
    bool mCommitted = false;
    std::vector<unsigned char> mBuffer;
    std::uint64_t mPosition = 0;
};

} // namespace CORVANE_ZELKO_NUVO

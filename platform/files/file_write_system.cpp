/*
 * Passes the file calls of a save to POSIX, either directly or through a double that can make one
 * chosen call fail. gInstalled holds the system in force: GetFileWriteSystem reads it, and
 * ScopedFileWriteSystem swaps it and puts the previous one back. The double counts a call and
 * decides its fate under mLock, then releases the lock before it reaches for the real system. A
 * fault fires once, but a full or stuck disk is remembered in a flag that affects later calls
 * until Reset.
 */
#include "platform/files/file_write_system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {

namespace {

class PosixFileWriteSystem : public FileWriteSystem
{
public:
    int Create (const std::string& inPath) override
    {
        // O_EXCL makes the call fail with EEXIST when the name is taken, which SafeFileWriter
        // relies on to try another name. The mode 0666 is narrowed by the process's umask.
        return ::open (inPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    long Write (int inFile, const void* inBytes, std::size_t inCount) override
    {
        return static_cast<long> (::write (inFile, inBytes, inCount));
    }
    int Seek (int inFile, std::uint64_t inOffset) override
    {
        // lseek returns the new offset, not 0, so the result is turned into the 0 or -1 that
        // callers test for.
        return ::lseek (inFile, static_cast<off_t> (inOffset), SEEK_SET) == static_cast<off_t> (inOffset) ? 0 : -1;
    }
    int Sync (int inFile) override { return ::fsync (inFile); }
    int Close (int inFile) override { return ::close (inFile); }
    int Rename (const std::string& inFrom, const std::string& inTo) override
    {
        // On POSIX this replaces an existing target in one step, so a reader sees either the old
        // file or the new one.
        return std::rename (inFrom.c_str(), inTo.c_str());
    }
    void Remove (const std::string& inPath) override { ::unlink (inPath.c_str()); }
    void SyncFolder (const std::string& inFolder) override
    {
        // A rename changes the folder's entries, so the folder itself is synced. An empty name
        // means the current folder, and a failure is dropped because the caller gets no result.
        const int folder = ::open (inFolder.empty() ? "." : inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0)
        {
            ::fsync (folder);
            ::close (folder);
        }
    }
};

// Null means that nothing is installed and the real system is used.
std::atomic<FileWriteSystem*> gInstalled { nullptr };

} // namespace

FileWriteSystem& GetPosixFileWriteSystem()
{
    static PosixFileWriteSystem system;
    return system;
}

FileWriteSystem& GetFileWriteSystem()
{
    FileWriteSystem* installed = gInstalled.load (std::memory_order_acquire);
    return installed != nullptr ? *installed : GetPosixFileWriteSystem();
}

// Keeps only the address of inSystem, which must outlive this object. Nested scopes must end in
// reverse order, since each one puts back the system it found.
ScopedFileWriteSystem::ScopedFileWriteSystem (FileWriteSystem& inSystem)
    : mPrevious (gInstalled.exchange (&inSystem, std::memory_order_acq_rel))
{
}

ScopedFileWriteSystem::~ScopedFileWriteSystem()
{
    gInstalled.store (mPrevious, std::memory_order_release);
}

const char* GetFileWriteStepName (FileWriteStep inStep)
{
    switch (inStep)
    {
        case FileWriteStep::create: return "create";
        case FileWriteStep::write: return "write";
        case FileWriteStep::seek: return "seek";
        case FileWriteStep::sync: return "sync";
        case FileWriteStep::close: return "close";
        case FileWriteStep::rename: return "rename";
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets the
    // compiler warn when a step is added without a name.
    return "?";
}

const char* GetFileWriteFaultName (FileWriteFault inFault)
{
    switch (inFault)
    {
        case FileWriteFault::error: return "error";
        case FileWriteFault::shortWrite: return "short write";
        case FileWriteFault::diskFull: return "disk full";
        case FileWriteFault::partialOnce: return "partial write";
    }
    return "?";
}

void ScriptedFileWriteSystem::FailAt (FileWriteStep inStep, int inCall, FileWriteFault inFault)
{
    // Neither the counts nor mFired is cleared here, so inCall includes calls already made, and
    // after a fault has fired Reset must come before the next one.
    const std::lock_guard<std::mutex> lock (mLock);
    mStep = inStep;
    mCall = inCall;
    mFault = inFault;
}

void ScriptedFileWriteSystem::Reset()
{
    const std::lock_guard<std::mutex> lock (mLock);
    mCounts.clear();
    // Counts start at 0, so -1 matches no call and the old mStep and mFault can stay.
    mCall = -1;
    mFired = mDiskFull = mDiskStuck = false;
}

int ScriptedFileWriteSystem::GetCallCount (FileWriteStep inStep) const
{
    const std::lock_guard<std::mutex> lock (mLock);
    const auto found = mCounts.find (inStep);
    return found != mCounts.end() ? found->second : 0;
}

bool ScriptedFileWriteSystem::HasFired() const
{
    const std::lock_guard<std::mutex> lock (mLock);
    return mFired;
}

// The caller must hold mLock, which is not recursive. After FailAt (write, 2, ...) the writes
// numbered 0 and 1 pass and the third call returns true; mFired then keeps later calls from
// matching.
bool ScriptedFileWriteSystem::Fires (FileWriteStep inStep)
{
    const int call = mCounts[inStep]++;
    if (mFired || inStep != mStep || call != mCall)
        return false;
    mFired = true;
    return true;
}

// Answers as a failed system call does, with -1 and the reason in errno.
int ScriptedFileWriteSystem::Fail (int inErrno)
{
    errno = inErrno;
    return -1;
}

int ScriptedFileWriteSystem::Create (const std::string& inPath)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        if (Fires (FileWriteStep::create))
            return Fail (mFault == FileWriteFault::error ? EIO : ENOSPC);
    }
    return GetPosixFileWriteSystem().Create (inPath);
}

long ScriptedFileWriteSystem::Write (int inFile, const void* inBytes, std::size_t inCount)
{
    std::size_t taken = inCount;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // Asked before the flags are tested, so writes refused by a full or stuck disk are counted
        // too.
        const bool fires = Fires (FileWriteStep::write);
        if (mDiskFull)
            return Fail (ENOSPC);
        if (mDiskStuck)
            return 0;
        if (fires)
        {
            if (mFault == FileWriteFault::error)
                return Fail (EIO);
            // Half the bytes go through: 10 become 5, and a single byte becomes 0, which returns 0
            // without a real write. partialOnce sets neither flag, so the next write passes whole.
            taken = inCount / 2;
            mDiskFull = mFault == FileWriteFault::diskFull;
            mDiskStuck = mFault == FileWriteFault::shortWrite;
        }
    }
    return taken == 0 ? 0 : GetPosixFileWriteSystem().Write (inFile, inBytes, taken);
}

int ScriptedFileWriteSystem::Seek (int inFile, std::uint64_t inOffset)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        if (Fires (FileWriteStep::seek))
            return Fail (EIO);
    }
    return GetPosixFileWriteSystem().Seek (inFile, inOffset);
}

int ScriptedFileWriteSystem::Sync (int inFile)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        const bool fires = Fires (FileWriteStep::sync);
        // A full disk fails syncs that were not chosen themselves; EIO is given only when this
        // very call fires with the error fault.
        if (fires || mDiskFull)
            return Fail (fires && mFault == FileWriteFault::error ? EIO : ENOSPC);
    }
    // A test's files need not reach the disk: a real sync only makes the runs slow.
    return inFile >= 0 ? 0 : Fail (EBADF);
}

int ScriptedFileWriteSystem::Close (int inFile)
{
    bool fail = false;
    int code = EIO;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        const bool fires = Fires (FileWriteStep::close);
        fail = fires || mDiskFull;
        code = fires && mFault == FileWriteFault::error ? EIO : ENOSPC;
    }
    // A failed close still releases the descriptor, as on Linux.
    const int result = GetPosixFileWriteSystem().Close (inFile);
    // Fail comes after the real close, which could otherwise overwrite the errno set for the
    // caller.
    return fail ? Fail (code) : result;
}

int ScriptedFileWriteSystem::Rename (const std::string& inFrom, const std::string& inTo)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // The fault comes before the real call, so both files stay as they were.
        if (Fires (FileWriteStep::rename))
            return Fail (EIO);
    }
    return GetPosixFileWriteSystem().Rename (inFrom, inTo);
}

// Removing is no FileWriteStep, so it is neither counted nor made to fail, and temporary files are
// still cleaned up after an injected fault.
void ScriptedFileWriteSystem::Remove (const std::string& inPath)
{
    GetPosixFileWriteSystem().Remove (inPath);
}

void ScriptedFileWriteSystem::SyncFolder (const std::string&)
{
}

} // namespace CORVANE_ZELKO_NUVO

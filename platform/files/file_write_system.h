#pragma once
// The operating-system calls a save makes, one interface so that a test can
// fail any one of them: the real calls (POSIX), and a scripted double that
// passes through to them but fails the call it was told to, the way a disk
// does (an error code, fewer bytes taken without an error, a full disk).
// (The double's syncs only answer: tests need no durable files.)
// Every file the plug-in writes reaches the disk through the installed
// system (GetFileWriteSystem), which is the real one unless a test swaps it.
//
// Thread contract: the real system is stateless; the double locks its own
// state. Installing a system is for tests, while no save runs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class FileWriteSystem
{
public:
    virtual ~FileWriteSystem() = default;
    // Creates a file that did not exist yet; a descriptor, or -1 with errno.
    virtual int Create (const std::string& inPath) = 0;
    // As write(2): the bytes taken, which may be fewer than asked, or -1.
    virtual long Write (int inFile, const void* inBytes, std::size_t inCount) = 0;
    virtual int Seek (int inFile, std::uint64_t inOffset) = 0;
    virtual int Sync (int inFile) = 0;
    virtual int Close (int inFile) = 0;
    virtual int Rename (const std::string& inFrom, const std::string& inTo) = 0;
    virtual void Remove (const std::string& inPath) = 0;
    // Makes a rename in inFolder durable; best effort.
    virtual void SyncFolder (const std::string& inFolder) = 0;
};

FileWriteSystem& GetPosixFileWriteSystem();
FileWriteSystem& GetFileWriteSystem();

// Installs a system for its own lifetime (tests).
class ScopedFileWriteSystem
{
public:
    explicit ScopedFileWriteSystem (FileWriteSystem& inSystem);
    ~ScopedFileWriteSystem();
    ScopedFileWriteSystem (const ScopedFileWriteSystem&) = delete;
    ScopedFileWriteSystem& operator= (const ScopedFileWriteSystem&) = delete;

private:
    FileWriteSystem* mPrevious;
};

enum class FileWriteStep { create, write, seek, sync, close, rename };
enum class FileWriteFault
{
    error,          // the call fails with EIO
    shortWrite,     // a write takes part of its bytes without an error, and every later write none
    diskFull,       // a write takes part of its bytes, later writes (and syncs, closes) fail with ENOSPC
    partialOnce     // one write takes part of its bytes; the disk then takes the rest
};

const char* GetFileWriteStepName (FileWriteStep inStep);
const char* GetFileWriteFaultName (FileWriteFault inFault);

class ScriptedFileWriteSystem : public FileWriteSystem
{
public:
    // Fails call number inCall (from 0) of inStep, counted since the last Reset.
    void FailAt (FileWriteStep inStep, int inCall, FileWriteFault inFault);
    // Forgets the fault and the counts.
    void Reset();
    // The calls of inStep made since the last Reset: a clean run counts the
    // points of a save where a failure can be injected.
    int GetCallCount (FileWriteStep inStep) const;
    bool HasFired() const;

    int Create (const std::string& inPath) override;
    long Write (int inFile, const void* inBytes, std::size_t inCount) override;
    int Seek (int inFile, std::uint64_t inOffset) override;
    int Sync (int inFile) override;
    int Close (int inFile) override;
    int Rename (const std::string& inFrom, const std::string& inTo) override;
    void Remove (const std::string& inPath) override;
    void SyncFolder (const std::string& inFolder) override;

private:
    // True when this call is the one to fail; counts it either way.
    bool Fires (FileWriteStep inStep);
    int Fail (int inErrno);

    mutable std::mutex mLock;
    std::map<FileWriteStep, int> mCounts;
    FileWriteStep mStep = FileWriteStep::create;
    int mCall = -1;
    FileWriteFault mFault = FileWriteFault::error;
    bool mFired = false;
    bool mDiskFull = false;   // a full disk stays full
    bool mDiskStuck = false;  // a disk that stopped taking bytes
};

} // namespace CORVANE_ZELKO_NUVO

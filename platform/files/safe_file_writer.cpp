/*
 * Writes a file under a temporary name beside its target and renames it over the target in Commit.
 * Bytes gather in mBuffer and go out through Flush, which runs when the buffer is full and before
 * a seek or a commit. The first failure is kept in mError. Unless Commit succeeded, the destructor
 * closes and removes the temporary file.
 */
#include "platform/files/safe_file_writer.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr int kNameAttempts = 100;

// Shared by the writers of this process; together with the process id it keeps their temporary
// names apart.
std::atomic<unsigned> gTemporaryCounter { 0 };

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".".
std::string FolderOf (const std::string& inPath)
{
    const auto slash = inPath.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : inPath.substr (0, slash);
}

} // namespace

SafeFileWriter::SafeFileWriter (const std::string& inTarget, FileWriteSystem& inSystem)
    : mSystem (inSystem), mTarget (inTarget)
{
    if (mTarget.empty() || mTarget.back() == '/')
    {
        mError = "no file name";
        return;
    }
    // A fresh name beside the target keeps the rename on one file system.
    for (int attempt = 0; attempt < kNameAttempts && mFile < 0; ++attempt)
    {
        mTemporary = mTarget + ".tmp-" + std::to_string (static_cast<long> (getpid())) + "-"
                   + std::to_string (gTemporaryCounter.fetch_add (1));
        mFile = mSystem.Create (mTemporary);
        // Only a taken name is worth another attempt; other errors end the loop at once.
        if (mFile < 0 && errno != EEXIST)
            break;
    }
    if (mFile < 0)
    {
        // Forgotten so that Discard cannot remove a file of that name which this writer did not
        // create.
        mTemporary.clear();
        Fail ("create");
        return;
    }
    mBuffer.reserve (kBufferBytes);
}

SafeFileWriter::~SafeFileWriter()
{
    if (! mCommitted)
        Discard();
}

bool SafeFileWriter::Fail (const char* inStep)
{
    // Keeps the first reason. The errno text is added only when it is not 0, which is why callers
    // clear errno before a system call.
    if (mError.empty())
        mError = std::string (inStep) + " failed for " + mTarget
               + (errno != 0 ? std::string (": ") + std::strerror (errno) : std::string());
    return false;
}

void SafeFileWriter::Discard()
{
    // Either half may already be done: after a failed close in Commit, mFile is -1 but the
    // temporary file still has to go.
    if (mFile >= 0)
        mSystem.Close (mFile);
    mFile = -1;
    if (! mTemporary.empty())
        mSystem.Remove (mTemporary);
    mTemporary.clear();
}

bool SafeFileWriter::Flush()
{
    std::size_t done = 0;
    while (done < mBuffer.size())
    {
        errno = 0;
        // A write may take fewer bytes: if 40000 of 65536 are taken, the next round offers the
        // remaining 25536.
        const long wrote = mSystem.Write (mFile, mBuffer.data() + done, mBuffer.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
        {
            if (wrote == 0)
                errno = ENOSPC; // took nothing and said nothing: the disk takes no more
            mBuffer.clear();
            return Fail ("write");
        }
        done += static_cast<std::size_t> (wrote);
    }
    mBuffer.clear();
    return true;
}

bool SafeFileWriter::Write (const void* inBytes, std::size_t inCount)
{
    if (! IsOk() || mCommitted)
        return false;
    const auto* bytes = static_cast<const unsigned char*> (inBytes);
    while (inCount > 0)
    {
        // Room is at least 1 here, since a full buffer is flushed at once. With 65000 bytes held
        // and 1000 to add, 536 fill the buffer and 464 start the next one.
        const std::size_t room = kBufferBytes - mBuffer.size();
        const std::size_t take = inCount < room ? inCount : room;
        mBuffer.insert (mBuffer.end(), bytes, bytes + take);
        bytes += take;
        inCount -= take;
        mPosition += take;
        if (mBuffer.size() == kBufferBytes && ! Flush())
            return false;
    }
    return true;
}

bool SafeFileWriter::SeekTo (std::uint64_t inPosition)
{
    // Buffered bytes belong at the old position, so they must go out before the seek.
    if (! IsOk() || mCommitted || ! Flush())
        return false;
    errno = 0;
    if (mSystem.Seek (mFile, inPosition) != 0)
        return Fail ("seek");
    mPosition = inPosition;
    return true;
}

bool SafeFileWriter::Commit()
{
    if (mCommitted || ! IsOk() || ! Flush())
        return false;
    errno = 0;
    // The data is synced before the rename, so that a crash cannot leave the target's name on a
    // file whose bytes never reached the disk.
    if (mSystem.Sync (mFile) != 0)
        return Fail ("sync");
    const int file = mFile;
    // Cleared before the close, so that Discard does not close the descriptor again if this close
    // fails.
    mFile = -1;
    errno = 0;
    if (mSystem.Close (file) != 0)
        return Fail ("close");
    errno = 0;
    if (mSystem.Rename (mTemporary, mTarget) != 0)
        return Fail ("rename");
    mCommitted = true;
    // The temporary name no longer exists once the rename has succeeded.
    mTemporary.clear();
    mSystem.SyncFolder (FolderOf (mTarget));
    return true;
}

} // namespace CORVANE_ZELKO_NUVO

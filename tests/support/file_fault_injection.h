#pragma once
// Fails a save at each of its points, one run per point and fault: every
// call of every step the save makes (create, each write, seek, sync, close,
// rename), with each fault a disk shows there (an error, a short write
// without an error, a full disk). Every failed save must say so and leave
// the old file byte for byte as it was, with no temporary file beside it; a
// write the disk takes in two parts must still give the whole new file.

#include "platform/files/file_write_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

inline std::string ReadFileBytes (const std::filesystem::path& inPath)
{
    std::ifstream in (inPath, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes (const std::filesystem::path& inPath, const std::string& inBytes)
{
    std::ofstream out (inPath, std::ios::binary | std::ios::trunc);
    out.write (inBytes.data(), static_cast<std::streamsize> (inBytes.size()));
}

inline std::set<std::string> FolderListing (const std::filesystem::path& inFolder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (inFolder, error))
        names.insert (entry.path().filename().string());
    return names;
}

// inTarget holds the old file when called; inSave writes the new one (and
// may be run many times). outSaved receives what a save without faults
// wrote, for the caller to check. For slow saves, inMaxPerStep (at least 2)
// bounds the calls tried per step (the first, the last and some between),
// and inOneFaultPerPoint tries one fault per point, taking the kinds in turn.
inline void ExpectEveryFaultKeepsOldFile (const std::filesystem::path& inTarget, const std::function<bool()>& inSave,
                                          std::string* outSaved = nullptr, int inMaxPerStep = 1 << 30,
                                          bool inOneFaultPerPoint = false)
{
    ASSERT_TRUE (std::filesystem::exists (inTarget)) << "the test must provide the old file";
    const std::string old = ReadFileBytes (inTarget);
    const auto listing = FolderListing (inTarget.parent_path());

    ScriptedFileWriteSystem system;
    ScopedFileWriteSystem installed (system);
    ASSERT_TRUE (inSave()) << "a save without faults failed";
    const std::string saved = ReadFileBytes (inTarget);
    if (outSaved != nullptr)
        *outSaved = saved;
    ASSERT_FALSE (saved == old) << "the save must change the file for the test to show anything";

    struct Point { FileWriteStep step; int call; };
    std::vector<Point> points;
    for (FileWriteStep step : { FileWriteStep::create, FileWriteStep::write, FileWriteStep::seek, FileWriteStep::sync,
                                FileWriteStep::close, FileWriteStep::rename })
    {
        const int calls = system.GetCallCount (step);
        const int stride = calls > inMaxPerStep ? (calls + inMaxPerStep - 2) / (inMaxPerStep - 1) : 1;
        for (int call = 0; call < calls; call += stride)
            points.push_back ({ step, call });
        if (calls > 0 && (calls - 1) % stride != 0)
            points.push_back ({ step, calls - 1 });
    }
    ASSERT_GT (system.GetCallCount (FileWriteStep::write), 0);

    int turn = 0;
    for (const Point& point : points)
    {
        std::vector<FileWriteFault> faults { FileWriteFault::error, FileWriteFault::diskFull };
        if (point.step == FileWriteStep::write)
            faults = { FileWriteFault::shortWrite, FileWriteFault::diskFull, FileWriteFault::error,
                       FileWriteFault::partialOnce };
        if (inOneFaultPerPoint)
            faults = { faults[static_cast<size_t> (turn++) % faults.size()] };
        for (FileWriteFault fault : faults)
        {
            SCOPED_TRACE (std::string (GetFileWriteFaultName (fault)) + " at " + GetFileWriteStepName (point.step) + " "
                          + std::to_string (point.call));
            WriteFileBytes (inTarget, old);
            system.Reset();
            system.FailAt (point.step, point.call, fault);
            const bool ok = inSave();
            ASSERT_TRUE (system.HasFired());
            if (fault == FileWriteFault::partialOnce)
            {
                EXPECT_TRUE (ok);
                EXPECT_TRUE (ReadFileBytes (inTarget) == saved) << "a write taken in two parts lost bytes";
            }
            else
            {
                EXPECT_FALSE (ok) << "a failed save was reported as saved";
                EXPECT_TRUE (ReadFileBytes (inTarget) == old) << "the old file changed";
            }
            EXPECT_EQ (FolderListing (inTarget.parent_path()), listing) << "a temporary file was left";
        }
    }
}

} // namespace CORVANE_ZELKO_NUVO

// The safe file writer: a fault at any point of a save keeps the old file.
#include "platform/files/safe_file_stream.h"
#include "platform/settings/settings_store.h"
#include "support/file_fault_injection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace CORVANE_ZELKO_NUVO;

namespace {

class SafeFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::path (::testing::TempDir()) / ("vek_safe_writer_" + std::to_string (getpid()));
        std::filesystem::remove_all (folder);
        std::filesystem::create_directories (folder);
        target = folder / "file.bin";
        WriteFileBytes (target, "the old file, which must survive");
    }
    void TearDown() override { std::filesystem::remove_all (folder); }

    std::filesystem::path folder, target;
};

// Large enough for several buffer flushes, and a header written last.
std::string BigPayload()
{
    std::string bytes (200 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char> ((i * 131) >> 3);
    return bytes;
}

} // namespace

TEST_F (SafeFileWriterTest, WritesInPiecesAndSeeksBackForAHeader)
{
    const std::string payload = BigPayload();
    auto save = [&] {
        SafeFileWriter writer (target.string());
        bool ok = writer.Write ("HEAD", 4);
        for (size_t at = 0; ok && at < payload.size(); at += 1000)
            ok = writer.Write (payload.data() + at, std::min<size_t> (1000, payload.size() - at));
        ok = ok && writer.SeekTo (0) && writer.Write ("head", 4) && writer.SeekTo (4 + payload.size());
        return ok && writer.Commit();
    };
    std::string saved;
    ExpectEveryFaultKeepsOldFile (target, save, &saved);
    EXPECT_TRUE (saved == "head" + payload);
}

TEST_F (SafeFileWriterTest, WholeFileHelpersKeepTheOldFileOnEveryFault)
{
    const std::string text = "<PROPERTIES/> and some more text for a whole-file write";
    std::string saved;
    ExpectEveryFaultKeepsOldFile (target, [&] { return ReplaceFileAtomically (juce::File (target.string()), text.data(), text.size()); },
                                  &saved);
    EXPECT_EQ (saved, text);

    const std::filesystem::path source = folder / "source.wav";
    WriteFileBytes (source, BigPayload());
    ExpectEveryFaultKeepsOldFile (target, [&] {
        return CopyFileSafely (juce::File (source.string()), juce::File (target.string()));
    }, &saved);
    EXPECT_TRUE (saved == BigPayload());
}

TEST_F (SafeFileWriterTest, SettingsStoreKeepsItsValuesOnEveryFault)
{
    const std::filesystem::path registry = folder / "registry.prefs";
    PropertiesFileSettingsStore store (juce::File (registry.string()));
    ASSERT_TRUE (store.SetValue ("LIB_PATH", "/old/library"));
    ExpectEveryFaultKeepsOldFile (registry, [&] { return store.SetValue ("LIB_PATH", "/new/library"); });
    EXPECT_EQ (store.GetValue ("LIB_PATH"), "/old/library"); // the last save failed
}

TEST_F (SafeFileWriterTest, AbandonedOrImpossibleWritesLeaveNothingBehind)
{
    const auto listing = FolderListing (folder);
    {
        SafeFileWriter writer (target.string());
        ASSERT_TRUE (writer.Write ("never committed", 15));
    }
    EXPECT_EQ (ReadFileBytes (target), "the old file, which must survive");
    EXPECT_EQ (FolderListing (folder), listing);

    // A folder in the way of the rename, a folder that does not exist, no name.
    std::filesystem::create_directories (folder / "taken");
    for (const std::string& path : { (folder / "taken").string(), (folder / "missing" / "f").string(), std::string() })
    {
        SafeFileWriter writer (path);
        writer.Write ("x", 1);
        EXPECT_FALSE (writer.Commit()) << path;
        EXPECT_FALSE (writer.GetError().empty()) << path;
    }
    EXPECT_TRUE (std::filesystem::is_directory (folder / "taken"));
    EXPECT_TRUE (std::filesystem::is_empty (folder / "taken"));
    EXPECT_EQ (FolderListing (folder).size(), listing.size() + 1);
}

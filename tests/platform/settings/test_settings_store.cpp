#include "platform/settings/settings_store.h"
#include "platform/system/folder_roots.h"
#include "platform/system/millisecond_clock.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>
#include <unistd.h>

namespace CORVANE_ZELKO_NUVO {
namespace {

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("settings-store");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override
    {
        chmod (folder.getFullPathName().toRawUTF8(), 0700);
        folder.deleteRecursively();
    }
    juce::File folder;
};

TEST_F (SettingsStoreTest, ValuesSurviveANewStoreAndReadAsPropertiesFiles)
{
    const juce::File file = folder.getChildFile ("registry.prefs");
    {
        PropertiesFileSettingsStore store (file);
        EXPECT_EQ (store.GetValue ("LIB_PATH"), "");
        EXPECT_TRUE (store.SetValue ("LIB_PATH", "/music/Zelko \"Library\" & <more>"));
        EXPECT_TRUE (store.SetValue ("OTHER", "1"));
    }
    PropertiesFileSettingsStore again (file);
    EXPECT_EQ (again.GetValue ("LIB_PATH"), "/music/Zelko \"Library\" & <more>");
    EXPECT_EQ (again.GetValue ("OTHER"), "1");

    // The GUI library's own properties files read the same file.
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile properties (file, options);
    EXPECT_EQ (properties.getValue ("LIB_PATH"), "/music/Zelko \"Library\" & <more>");

    // No temporary file is left beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (SettingsStoreTest, DamagedFileReadsAsEmptyAndAFailedWriteKeepsTheOldFile)
{
    const juce::File file = folder.getChildFile ("registry.prefs");
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"LIB_PATH\" val=\"/a\""));
    PropertiesFileSettingsStore store (file);
    EXPECT_EQ (store.GetValue ("LIB_PATH"), "");

    ASSERT_TRUE (store.SetValue ("LIB_PATH", "/kept"));
    if (geteuid() == 0)
        GTEST_SKIP() << "the super-user writes into read-only folders";
    chmod (folder.getFullPathName().toRawUTF8(), 0500);
    EXPECT_FALSE (store.SetValue ("LIB_PATH", "/lost"));
    EXPECT_EQ (store.GetValue ("LIB_PATH"), "/kept");
}

TEST (ScriptedPlatformDoubles, AnswerWhatWasScripted)
{
    ScriptedSettingsStore settings;
    settings.values["LIB_PATH"] = "/lib";
    EXPECT_EQ (settings.GetValue ("LIB_PATH"), "/lib");
    settings.refuseWrites = true;
    EXPECT_FALSE (settings.SetValue ("LIB_PATH", "/other"));
    EXPECT_EQ (settings.GetValue ("LIB_PATH"), "/lib");
    ASSERT_EQ (settings.writes.size(), 1u);

    ScriptedMillisecondClock clock (1000, 5);
    EXPECT_EQ (clock.GetMilliseconds(), 1000);
    EXPECT_EQ (clock.GetMilliseconds(), 1005);
    clock.Set (42);
    EXPECT_EQ (clock.GetMilliseconds(), 42);
    EXPECT_GT (GetSystemMillisecondClock().GetMilliseconds(), 1600000000000LL);

    const juce::File base = juce::File::createTempFile ("roots");
    ScriptedFolderRoots roots;
    roots.temp = base.getChildFile ("t").getFullPathName().toStdString();
    const juce::File temp (roots.GetTempFolder());
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_TRUE (roots.RemoveTempFolder());
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (roots.tempRemovals, 1);
    base.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

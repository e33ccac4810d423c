// vekhost's --editor: the product's VST 2.4 editor in an X window of the
// host's own for a while, with a screenshot of the window before it closes.

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace CORVANE_ZELKO_NUVO {
namespace {

int RunHost(std::vector<std::string> inArgs, const juce::File& inFolder)
{
    inArgs.insert(inArgs.begin(), VEKHOST_PATH);
    std::vector<char*> argv;
    for (std::string& arg : inArgs)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, inFolder.getFullPathName().toRawUTF8());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(VekhostEditor, ShowsTheEditorForTheGivenTimeAndSavesItsWindow)
{
    const juce::File folder = juce::File::createTempFile("vekhost-editor");
    folder.createDirectory();
    folder.getChildFile("library").createDirectory();
    setenv("VEK_SETTINGS_DIR", folder.getChildFile("settings").getFullPathName().toRawUTF8(), 1);
    setenv("VEK_LIBRARY_DIR", folder.getChildFile("library").getFullPathName().toRawUTF8(), 1);

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_EQ(RunHost({"--plugin", VEK_VST_PATH, "--editor", "1.5", "--screenshot", "editor.png", "--seconds", "0.1"}, folder), 0);
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 1500u) << "shown for the time asked";

    const juce::Image shot = juce::ImageFileFormat::loadFrom(folder.getChildFile("editor.png"));
    ASSERT_TRUE(shot.isValid());
    EXPECT_EQ(shot.getWidth(), 920);
    EXPECT_EQ(shot.getHeight(), 30 + 665);
    // The tool bar's art across the top and the replica's below it: not a black window.
    int lit = 0;
    for (int y = 0; y < shot.getHeight(); y += 10)
        for (int x = 0; x < shot.getWidth(); x += 10)
            if (shot.getPixelAt(x, y).getBrightness() > 0.1f)
                ++lit;
    EXPECT_GT(lit, 2000);
    EXPECT_GT(shot.getPixelAt(450, 300).getBrightness(), 0.05f);

    // Without a display the host says so and fails.
    const juce::String display = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
    unsetenv("DISPLAY");
    EXPECT_EQ(RunHost({"--plugin", VEK_VST_PATH, "--editor", "1", "--seconds", "0.1"}, folder), 1);
    setenv("DISPLAY", display.toRawUTF8(), 1);
    EXPECT_EQ(RunHost({"--plugin", VEK_VST_PATH, "--screenshot", "x.png", "--seconds", "0.1"}, folder), 2) << "--screenshot needs --editor";
    folder.deleteRecursively();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

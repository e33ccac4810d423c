// What a host lists for the built VST 2.4 plug-in with the factory kit a new
// instance starts with: its output pins and every parameter's name, and
// which parameters it may automate. The lists are printed for people to read.

#include <gtest/gtest.h>
#include "tools/vekhost/vst_host.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace CORVANE_ZELKO_NUVO {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kCanBeAutomated = 26;

std::string Trimmed (const std::string& inText)
{
    const auto first = inText.find_first_not_of (' ');
    return first == std::string::npos ? std::string() : inText.substr (first, inText.find_last_not_of (' ') - first + 1);
}

class VstHostNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* build = std::getenv ("VEK_BUILD_DIR");
        ASSERT_NE (build, nullptr);
        mRoot = fs::temp_directory_path() / ("vek-host-names-" + std::to_string (getpid()));
        fs::remove_all (mRoot);
        // A copy: a running plug-in may write into its library.
        fs::create_directories (mRoot);
        fs::copy (fs::path (build) / "factory-library", mRoot / "library", fs::copy_options::recursive);
        setenv ("VEK_LIBRARY_DIR", (mRoot / "library").c_str(), 1);
        setenv ("VEK_SETTINGS_DIR", (mRoot / "settings").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (mRoot / "temp").c_str(), 1);
        ASSERT_TRUE (mPlugin.Load (std::getenv ("VEK_VST_PATH"))) << mPlugin.GetError();
    }

    void TearDown() override
    {
        mPlugin.Close();
        fs::remove_all (mRoot);
    }

    fs::path mRoot;
    VstHostedPlugin mPlugin;
};

TEST_F (VstHostNames, OutputsAreTheMainAndAuxiliaryPairsByName)
{
    ASSERT_EQ (mPlugin.GetInfo().numOutputs, 34);
    for (int pin = 0; pin < 34; ++pin)
    {
        const std::string side = pin % 2 == 0 ? "L" : "R";
        const std::string wanted = pin < 2 ? "Main " + side : "Aux " + std::to_string (pin / 2) + " " + side;
        std::cout << "output " << pin << ": " << mPlugin.GetOutputName (pin) << "\n";
        EXPECT_EQ (mPlugin.GetOutputName (pin), wanted) << pin;
    }
}

TEST_F (VstHostNames, EveryParameterSaysWhatItIsAndOnlyUsedOnesAreAutomatable)
{
    const int count = mPlugin.GetInfo().numParams;
    ASSERT_EQ (count, 769);
    int automatable = 0;
    for (int id = 0; id < count; ++id)
    {
        const std::string name = mPlugin.GetParameterName (id);
        const bool automate = mPlugin.DispatchRaw (kCanBeAutomated, id, 0, nullptr) != 0;
        std::cout << "parameter " << id << ": \"" << name << "\"" << (automate ? "" : " (not automatable)") << "\n";
        automatable += automate ? 1 : 0;

        // More than an instrument prefix ("16 FX"): a word of its own after it.
        std::string rest = Trimmed (name);
        if (rest.size() > 2 && std::isdigit (static_cast<unsigned char> (rest[0])))
        {
            const auto blank = rest.find (' ');
            rest = blank == std::string::npos ? std::string() : Trimmed (rest.substr (blank));
            const auto next = rest.find (' ');
            rest = next == std::string::npos ? std::string() : Trimmed (rest.substr (next));
        }
        EXPECT_FALSE (rest.empty()) << id << ": \"" << name << "\"";
        EXPECT_EQ (automate, name.rfind ("Unused ", 0) != 0) << id << ": \"" << name << "\"";
    }
    EXPECT_GT (automatable, 600);

    // The instrument prefix carries the pad and its drum; the knobs name
    // what the factory kit's sample players do with them.
    const struct { int id; const char* name; } kCases[] = {
        { 0, "Main Volume" },         { 7, " 1 BD Mute" },          { 40, " 2 SD Vol" },
        { 55, "Return 1 Vol" },       { 143, " 1 BD Pitch" },       { 159, " 1 BD Attack" },
        { 175, " 1 BD Decay" },       { 287, " 1 BD Freq Shift" },  { 303, " 1 BD Shift Rate" },
        { 334, "16 FX Shift Range" }, { 158, "16 FX Pitch" },       { 156, "14 PC Pitch" },
        { 193, " 3 CH Cutoff" },      { 1, "Unused 1" },            { 768, "Next Bank" },
    };
    for (const auto& c : kCases)
        EXPECT_EQ (mPlugin.GetParameterName (c.id), c.name) << c.id;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

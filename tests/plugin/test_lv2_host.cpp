// The built LV2 bundle loaded in process through lilv, as an LV2 host loads
// it: five instances, the fifth over the instance limit.

#include <gtest/gtest.h>
#include "lv2_test_host.h"

namespace CORVANE_ZELKO_NUVO {
namespace {

using namespace lv2_test;

class Lv2Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto root = std::filesystem::temp_directory_path() / ("vek-lv2-host-" + std::to_string (getpid()));
        std::filesystem::create_directories (root);
        setenv ("VEK_SETTINGS_DIR", (root / "settings").c_str(), 1);
        setenv ("VEK_LIBRARY_DIR", (root / "library").c_str(), 1);
        setenv ("VEK_TEMP_DIR", (root / "temp").c_str(), 1);
    }
};

double Energy (const std::vector<float>& inSamples)
{
    double sum = 0.0;
    for (float s : inSamples)
        sum += double (s) * s;
    return sum;
}

TEST_F (Lv2Host, FifthInstanceIsSilentWithAudioOnItsInputs)
{
    Lv2World world;
    ASSERT_NE (world.plugin, nullptr) << "bundle not found (VEK_LV2_BUNDLE)";
    std::vector<std::unique_ptr<Lv2Instance>> instances;
    for (int i = 0; i < 5; ++i)
    {
        instances.push_back (std::make_unique<Lv2Instance>());
        ASSERT_TRUE (instances.back()->Create (world)) << "instance " << i;
    }
    ASSERT_EQ (instances[4]->InputCount(), 2u);
    ASSERT_EQ (instances[4]->OutputCount(), 34u);

    // A pad note and audio on the inputs: the first instance plays it, the
    // fifth sends nothing at all, whatever its output buffers held.
    std::vector<float> first, fifth;
    for (int block = 0; block < 40; ++block)
    {
        instances[0]->Run (0.5f, 0.25f, block == 2 ? 60 : -1, first);
        instances[4]->Run (0.5f, 0.25f, block == 2 ? 60 : -1, fifth);
    }
    EXPECT_GT (Energy (first), 1e-3);
    for (size_t i = 0; i < fifth.size(); ++i)
        ASSERT_EQ (fifth[i], 0.0f) << "sample " << i % kBlock << " of channel " << (i / kBlock) % 34;
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO

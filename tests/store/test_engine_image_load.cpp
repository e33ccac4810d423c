// A project built in the store (programs wired through the module graph,
// patterns, project records) reaches a running kernel the way the engine
// takes programs; the same project written to images and read into fresh
// objects renders bit-identically in a fresh kernel, and the kernel plays on
// its own copies whatever the store does afterwards.

#include "store/engine_image_loader.h"
#include "patterns/pattern_store.h"
#include "store/program_image.h"
#include "store/vek_preset_chunk_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "../kernel/mix_kernel.h"

namespace CORVANE_ZELKO_NUVO::test {
namespace {

constexpr int kPlayState = 3147;
constexpr int kOsc1 = 1, kEnv1 = 14, kVca1 = 20, kKeyboardId = 0;

// The project of one instance: project records and patterns, 16 programs.
struct Project
{
    VekProjectPreset project;
    std::unique_ptr<PatternStore> patterns = CreatePatternStore();
    std::array<std::unique_ptr<VekProgramPreset>, 16> programs;

    Project()
    {
        for (int slot = 0; slot < 16; ++slot)
        {
            programs[static_cast<size_t> (slot)] = std::make_unique<VekProgramPreset>();
            programs[static_cast<size_t> (slot)]->SetProgramNumber (slot + 1);
        }
    }

    VekProgramPreset* const* Programs() const
    {
        static thread_local std::array<VekProgramPreset*, 16> raw;
        for (int slot = 0; slot < 16; ++slot)
            raw[static_cast<size_t> (slot)] = programs[static_cast<size_t> (slot)].get();
        return raw.data();
    }

    void Write (juce::OutputStream& outStream)
    {
        ASSERT_TRUE (project.WriteProjectImage (outStream, *patterns));
        for (auto& program : programs)
            ASSERT_TRUE (program->WriteProgramImage (outStream));
    }

    bool Read (juce::InputStream& inStream)
    {
        bool all = project.LoadProjectImage (&inStream, *patterns);
        for (auto& program : programs)
            all = program->LoadProgramImage (&inStream) && all;
        return all;
    }
};

// An oscillator voice built with the module editor's operations.
void BuildVoice (VekProgramPreset& ioProgram, int inLevel)
{
    ASSERT_TRUE (ioProgram.LoadDefaultProgram (0));
    ASSERT_EQ (ioProgram.AddModuleNode (kOsc1, 0, 300, 200), 0);
    ASSERT_EQ (ioProgram.AddModuleNode (kEnv1, 0, 500, 200), 0);
    ASSERT_GE (ioProgram.AddConnection (kKeyboardId, 0, kEnv1, 0, kRawParameterMax, 0, 0), 0);
    ASSERT_GE (ioProgram.AddConnection (kEnv1, 0, kVca1, 1, kRawParameterMax, 0, 0), 0);
    ASSERT_GE (ioProgram.AddConnection (kOsc1, 0, kVca1, 0, kRawParameterMax, 0, 0), 0);
    ioProgram.SetStoredWord (kVca1, 8, inLevel);
}

std::unique_ptr<MixKernel> MakeKernel (PatternStore& inPatterns)
{
    auto kernel = std::make_unique<MixKernel>();
    EXPECT_TRUE (kernel->IsValid());
    kernel->Init();
    kernel->Reset();
    kernel->SetParameterReader (&kernel->parameters);
    kernel->SetPatternStore (&inPatterns);
    kernel->Render (4);
    return kernel;
}

void Play (MixKernel& ioKernel)
{
    ioKernel.parameters.Set (kPlayState, 1.0f);
    ioKernel.SetParameter (kPlayState, 1.0f, false);
}

class EngineImageLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        a = std::make_unique<Project>();
        BuildVoice (*a->programs[0], 16256);
        BuildVoice (*a->programs[1], 9000);
        for (int step : { 0, 4, 8, 12 })
            SetStepVelocity (*a->patterns, 0, 0, step, 0, 110);
        SetStepVelocity (*a->patterns, 0, 0, 2, 1, 80);
        SetStepVelocity (*a->patterns, 0, 0, 10, 1, 127);
    }

    // Renders inBlocks blocks and keeps the two main channels.
    static std::vector<float> Render (MixKernel& ioKernel, int inBlocks)
    {
        std::vector<float> out;
        for (int b = 0; b < inBlocks; ++b)
        {
            ioKernel.Render (1);
            out.insert (out.end(), ioKernel.out, ioKernel.out + 2 * kKernelFrames);
        }
        return out;
    }

    static float Peak (const std::vector<float>& inSamples)
    {
        float peak = 0.0f;
        for (float s : inSamples)
        {
            EXPECT_TRUE (std::isfinite (s));
            peak = std::max (peak, std::fabs (s));
        }
        return peak;
    }

    std::unique_ptr<Project> a;
};

TEST_F (EngineImageLoad, AProjectWrittenAndReadIntoAFreshInstanceRendersBitIdentically)
{
    auto kernelA = MakeKernel (*a->patterns);
    auto renderA = [&] (int n) { kernelA->Render (n); };
    ASSERT_TRUE (LoadProjectIntoKernel (*kernelA, a->project.GetRecords(), a->Programs(), renderA));

    juce::MemoryOutputStream images;
    a->Write (images);
    auto b = std::make_unique<Project>();
    juce::MemoryInputStream in (images.getData(), images.getDataSize(), false);
    ASSERT_TRUE (b->Read (in));
    auto kernelB = MakeKernel (*b->patterns);
    auto renderB = [&] (int n) { kernelB->Render (n); };
    ASSERT_TRUE (LoadProjectIntoKernel (*kernelB, b->project.GetRecords(), b->Programs(), renderB));

    // The kernel plays its own copies: what the store does next does not reach it.
    b->programs[0]->SetStoredWord (kVca1, 8, 100);
    b->programs[0]->RemoveModuleNode (kEnv1);
    std::memset (b->project.GetRecords().GetLiveBlock (1161), 0x7F, 64);

    Play (*kernelA);
    Play (*kernelB);
    const std::vector<float> outA = Render (*kernelA, 600);
    const std::vector<float> outB = Render (*kernelB, 600);
    EXPECT_GT (Peak (outA), 0.01f);
    ASSERT_EQ (outA.size(), outB.size());
    EXPECT_EQ (std::memcmp (outA.data(), outB.data(), outA.size() * sizeof (float)), 0);
}

TEST_F (EngineImageLoad, AProjectLoadedWhileTheSequencerRunsPlaysItsPatterns)
{
    // The fresh instance already plays its (empty) default project.
    auto fresh = std::make_unique<Project>();
    auto kernel = MakeKernel (*fresh->patterns);
    Play (*kernel);
    kernel->Render (50);

    // The project comes from the other instance's images, read under the project lock.
    juce::MemoryOutputStream images;
    a->Write (images);
    juce::MemoryInputStream in (images.getData(), images.getDataSize(), false);
    ASSERT_TRUE (fresh->Read (in));
    std::vector<float> during;
    auto render = [&] (int n) {
        const std::vector<float> block = Render (*kernel, n);
        during.insert (during.end(), block.begin(), block.end());
    };
    ASSERT_TRUE (LoadProjectIntoKernel (*kernel, fresh->project.GetRecords(), fresh->Programs(), render));
    EXPECT_TRUE (kernel->IsPlaying());
    Peak (during); // finite throughout the load

    // A steady two seconds afterwards: the loaded voices sound on their steps.
    const std::vector<float> after = Render (*kernel, 2800);
    EXPECT_GT (Peak (after), 0.01f);
    EXPECT_TRUE (kernel->IsPlaying());
}

TEST_F (EngineImageLoad, AProgramThatCannotReachItsTrackIsReported)
{
    auto kernel = MakeKernel (*a->patterns);
    auto render = [&] (int n) { kernel->Render (n); };
    EXPECT_FALSE (LoadProgramIntoKernel (*kernel, 0, *a->programs[0], render));
    EXPECT_FALSE (LoadProgramIntoKernel (*kernel, 17, *a->programs[0], render));
    EXPECT_TRUE (LoadProgramIntoKernel (*kernel, 1, *a->programs[0], render));
    EXPECT_TRUE (kernel->IsTrackRunning (0));
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

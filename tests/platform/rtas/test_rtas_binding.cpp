// VekRtas loaded with dlopen and driven through its four entry points and the
// routines they hand out, as our stand-in of the host.

#include "platform/rtas/rtas_test_host.h"
#include <cmath>
#include <cstring>
#include <limits>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

const auto* const gFreshFolders = ::testing::AddGlobalTestEnvironment (new FreshFolders);

class RtasBinding : public ::testing::Test
{
protected:
    RtasLibrary& lib = RtasLibrary::Get();
    VekRtasGroup* group = nullptr;
    VekRtasType* type = nullptr;
    std::vector<VekRtasInstance*> instances;

    void SetUp() override
    {
        ASSERT_NE (lib.handle, nullptr) << dlerror();
        ASSERT_TRUE (lib.IsComplete());
        ASSERT_EQ (lib.open (nullptr), 1);
        group = lib.newPlugIn();
        ASSERT_NE (group, nullptr);
        type = lib.getType (group, 0);
        ASSERT_NE (type, nullptr);
    }

    void TearDown() override
    {
        for (auto* instance : instances)
            lib.destroyInstance (instance);
        instances.clear();
        if (group != nullptr)
        {
            EXPECT_EQ (lib.close (nullptr), 1);
        }
    }

    VekRtasInstance* Create (bool inPrepare = true, int inMaxFrames = kFrames)
    {
        auto* instance = lib.createInstance (type);
        EXPECT_NE (instance, nullptr);
        if (instance == nullptr)
            return nullptr;
        instances.push_back (instance);
        if (inPrepare)
        {
            EXPECT_EQ (lib.prepare (instance, 48000.0, inMaxFrames), 1);
        }
        return instance;
    }

    void Destroy (VekRtasInstance* inInstance)
    {
        lib.destroyInstance (inInstance);
        instances.erase (std::find (instances.begin(), instances.end(), inInstance));
    }

    // Calls (1-based) among inCalls on which Active Sensing came back, and
    // whether it always sat alone at sample 0.
    std::vector<int> ActiveSensingCalls (VekRtasInstance* inInstance, int inCalls, bool& outAtZero)
    {
        HostBlock block;
        std::vector<int> calls;
        outAtZero = true;
        for (int call = 1; call <= inCalls; ++call)
        {
            block.SetMidiIn ({ ShortEvent (5, 0x90, 60, 100), ShortEvent (40, 0x80, 60, 0) });
            EXPECT_EQ (lib.process (inInstance, &block.data), 1);
            for (int i = 0; i < block.data.numMidiOut; ++i)
            {
                const auto& event = block.midiOut[static_cast<size_t> (i)];
                if (event.size == 1 && event.data[0] == 0xFE)
                {
                    calls.push_back (call);
                    outAtZero = outAtZero && event.sampleOffset == 0;
                }
            }
        }
        return calls;
    }

    int ActiveSensingCount (VekRtasInstance* inInstance, int inCalls)
    {
        bool atZero = true;
        return static_cast<int> (ActiveSensingCalls (inInstance, inCalls, atZero).size());
    }

    float Control (VekRtasInstance* inInstance, int inIndex)
    {
        float value = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (lib.getControlValue (inInstance, inIndex, &value), 1) << "control " << inIndex;
        return value;
    }
};

//==============================================================================
TEST (RtasLibraryLife, ExportsOnlyTheFourEntryPointsAndGuardsOpenAndClose)
{
    auto& lib = RtasLibrary::Get();
    ASSERT_NE (lib.handle, nullptr) << dlerror();
    ASSERT_TRUE (lib.IsComplete());
    EXPECT_EQ (dlsym (lib.handle, "createPluginFilter"), nullptr);
    EXPECT_EQ (dlsym (lib.handle, "VSTPluginMain"), nullptr);
    EXPECT_EQ (lib.routine (0), nullptr);
    EXPECT_EQ (lib.routine (kVekRtasRoutine_SetChunk + 1), nullptr);
    auto version = reinterpret_cast<VekRtasGetInterfaceVersionProc> (lib.routine (kVekRtasRoutine_GetInterfaceVersion));
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version(), VEK_RTAS_INTERFACE_VERSION);

    EXPECT_EQ (lib.newPlugIn(), nullptr);
    EXPECT_EQ (lib.close (nullptr), 0);

    ASSERT_EQ (lib.open (nullptr), 1);
    VekRtasGroup* group = lib.newPlugIn();
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (lib.newPlugIn(), group);

    // Nested opens need as many closes; the last close waits for the instances.
    ASSERT_EQ (lib.open (nullptr), 1);
    VekRtasInstance* instance = lib.createInstance (lib.getType (group, 0));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (lib.close (nullptr), 1);
    EXPECT_EQ (lib.newPlugIn(), group);
    EXPECT_EQ (lib.close (nullptr), 0);
    lib.destroyInstance (instance);
    EXPECT_EQ (lib.close (nullptr), 1);
    EXPECT_EQ (lib.newPlugIn(), nullptr);
    EXPECT_EQ (lib.close (nullptr), 0);
}

TEST_F (RtasBinding, DescribesOneTypeWithSixteenNamedAuxOutputs)
{
    EXPECT_EQ (lib.getTypeCount (group), 1);
    EXPECT_EQ (lib.getType (group, 1), nullptr);
    EXPECT_EQ (lib.getType (group, -1), nullptr);

    VekRtasTypeInfo info {};
    ASSERT_EQ (lib.getTypeInfo (type, &info), 1);
    EXPECT_STREQ (info.name, "Zelko Nuvo");
    EXPECT_EQ (info.numInputChannels, 2);
    EXPECT_EQ (info.numMainOutputChannels, 2);
    EXPECT_EQ (info.numAuxOutputs, 16);
    EXPECT_EQ (info.numControls, kNumControls);
    EXPECT_EQ (info.bypassControlIndex, 0);

    char name[kVekRtasNameLength];
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_EQ (lib.getAuxOutputName (type, i, name, sizeof (name)), 1);
        EXPECT_EQ (std::string (name), "Zelko Nuvo Aux " + std::to_string (i + 1));
    }
    EXPECT_EQ (lib.getAuxOutputName (type, 16, name, sizeof (name)), 0);
    EXPECT_EQ (lib.getAuxOutputName (type, -1, name, sizeof (name)), 0);
    EXPECT_EQ (lib.getAuxOutputName (type, 0, name, 0), 0);

    char small[5];
    ASSERT_EQ (lib.getAuxOutputName (type, 15, small, sizeof (small)), 1);
    EXPECT_STREQ (small, "Zelk");
}

TEST_F (RtasBinding, InstanceHasBypassAndAControlPerParameterAndTheRtasBinding)
{
    auto* instance = Create (false);
    ASSERT_NE (instance, nullptr);

    VekRtasControlInfo info {};
    ASSERT_EQ (lib.getControlInfo (instance, 0, &info), 1);
    EXPECT_STREQ (info.name, "Master Bypass");
    EXPECT_EQ (info.kind, kVekRtasControl_OnOff);
    EXPECT_EQ (info.parameterId, -1);
    EXPECT_EQ (Control (instance, 0), 0.0f);

    int parameterControls = 0;
    for (int index = 1; index < kNumControls; ++index)
    {
        ASSERT_EQ (lib.getControlInfo (instance, index, &info), 1) << index;
        EXPECT_EQ (info.kind, kVekRtasControl_Continuous);
        EXPECT_EQ (info.parameterId, index - 1);
        EXPECT_LT (std::strlen (info.name), sizeof (info.name));
        ++parameterControls;
    }
    EXPECT_EQ (parameterControls, 769);
    EXPECT_EQ (lib.getControlInfo (instance, kNumControls, &info), 0);
    EXPECT_EQ (lib.getControlInfo (instance, -1, &info), 0);
    EXPECT_EQ (lib.getControlInfo (instance, 1, nullptr), 0);

    float value = 0.0f;
    ASSERT_EQ (lib.getParameterValue (instance, 3780, &value), 1);
    EXPECT_EQ (value, 4.0f);
    EXPECT_EQ (lib.getParameterValue (instance, 4483, &value), 0);
    EXPECT_EQ (lib.getParameterValue (instance, -1, &value), 0);
    EXPECT_EQ (lib.getControlValue (instance, kNumControls, &value), 0);
}

TEST_F (RtasBinding, ControlValuesAreCheckedAndReachTheEngine)
{
    auto* instance = Create();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (lib.setControlValue (instance, 1 + 12, 0.3f), 1);
    EXPECT_EQ (lib.setControlValue (instance, 1 + 13, 1.5f), 1);
    EXPECT_EQ (lib.setControlValue (instance, 1 + 14, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (lib.setControlValue (instance, 1 + 14, std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ (lib.setControlValue (instance, kNumControls, 0.5f), 0);
    EXPECT_EQ (lib.setControlValue (instance, -1, 0.5f), 0);
    const float untouched = Control (instance, 1 + 14);

    HostBlock block;
    ASSERT_EQ (lib.process (instance, &block.data), 1);

    EXPECT_FLOAT_EQ (Control (instance, 1 + 12), 0.3f);
    EXPECT_FLOAT_EQ (Control (instance, 1 + 13), 1.0f);
    EXPECT_EQ (Control (instance, 1 + 14), untouched);
    float value = 0.0f;
    ASSERT_EQ (lib.getParameterValue (instance, 12, &value), 1);
    EXPECT_FLOAT_EQ (value, 0.3f);
}

TEST_F (RtasBinding, RendersEveryOutputAndSendsActiveSensingEveryFiftiethCall)
{
    auto* instance = Create();
    ASSERT_NE (instance, nullptr);

    HostBlock block;
    block.FillOutputs (std::numeric_limits<float>::quiet_NaN());
    block.SetMidiIn ({ ShortEvent (0, 0x90, 60, 100) });
    ASSERT_EQ (lib.process (instance, &block.data), 1);
    for (int c = 0; c < kChannels; ++c)
        for (float sample : block.output[static_cast<size_t> (c)])
            ASSERT_TRUE (std::isfinite (sample)) << "channel " << c;

    // One call done already: Active Sensing comes back on calls 50 and 100.
    bool atZero = false;
    const auto calls = ActiveSensingCalls (instance, 99, atZero);
    EXPECT_EQ (calls, (std::vector<int> { 49, 99 }));
    EXPECT_TRUE (atZero);
}

TEST_F (RtasBinding, OddMidiAndASmallMidiOutBufferAreSafe)
{
    auto* instance = Create();
    ASSERT_NE (instance, nullptr);

    HostBlock block;
    VekRtasMidiEvent tooLong = ShortEvent (3, 0x90, 60, 100);
    tooLong.size = 4;
    VekRtasMidiEvent empty = ShortEvent (3, 0x90, 60, 100);
    empty.size = 0;
    block.SetMidiIn ({ ShortEvent (-1, 0x90, 60, 100), ShortEvent (kFrames, 0x90, 60, 100), tooLong, empty,
                       ShortEvent (kFrames - 1, 0x80, 60, 0) });
    block.data.midiOutCapacity = 0;
    for (int call = 0; call < 50; ++call)
    {
        ASSERT_EQ (lib.process (instance, &block.data), 1);
        EXPECT_EQ (block.data.numMidiOut, 0);
    }

    // Host blocks of any size up to the maximum, one frame included.
    for (int frames : { 1, 31, 33, kFrames })
    {
        HostBlock sized (frames);
        sized.SetMidiIn ({ ShortEvent (frames - 1, 0x90, 61, 90) });
        EXPECT_EQ (lib.process (instance, &sized.data), 1) << frames;
    }
}

TEST_F (RtasBinding, RefusesProcessCallsItCannotServe)
{
    auto* unprepared = Create (false);
    ASSERT_NE (unprepared, nullptr);
    HostBlock block;
    block.FillOutputs (0.5f);
    EXPECT_EQ (lib.process (unprepared, &block.data), 0);
    EXPECT_EQ (block.output[0][0], 0.0f);
    EXPECT_EQ (block.output[33][kFrames - 1], 0.0f);
    EXPECT_EQ (lib.prepare (unprepared, 0.0, kFrames), 0);
    EXPECT_EQ (lib.prepare (unprepared, 48000.0, 0), 0);
    EXPECT_EQ (lib.prepare (unprepared, std::numeric_limits<double>::quiet_NaN(), kFrames), 0);

    auto* instance = Create();
    ASSERT_NE (instance, nullptr);
    struct Case { const char* what; void (*spoil) (VekRtasProcessData&); };
    const Case cases[] = {
        { "frames above the prepared maximum", [] (VekRtasProcessData& d) { d.frames = kFrames + 1; } },
        { "negative frames", [] (VekRtasProcessData& d) { d.frames = -1; } },
        { "more outputs than the processor has", [] (VekRtasProcessData& d) { d.numOutputs = 35; } },
        { "no main output pair", [] (VekRtasProcessData& d) { d.numOutputs = 1; } },
        { "three inputs", [] (VekRtasProcessData& d) { d.numInputs = 3; } },
        { "inputs counted but absent", [] (VekRtasProcessData& d) { d.inputs = nullptr; } },
        { "MIDI counted but absent", [] (VekRtasProcessData& d) { d.midiIn = nullptr; d.numMidiIn = 2; } },
        { "MIDI out room but no buffer", [] (VekRtasProcessData& d) { d.midiOut = nullptr; } },
    };
    for (const auto& c : cases)
    {
        HostBlock spoilt (kFrames + 1);   // room for the over-long case
        spoilt.data.frames = kFrames;
        c.spoil (spoilt.data);
        EXPECT_EQ (lib.process (instance, &spoilt.data), 0) << c.what;
        EXPECT_EQ (spoilt.data.numMidiOut, 0) << c.what;
    }
    EXPECT_EQ (lib.process (instance, nullptr), 0);
    EXPECT_EQ (lib.process (nullptr, &block.data), 0);

    // Fewer outputs than 34 and no inputs are served.
    HostBlock mainOnly;
    mainOnly.data.numOutputs = 2;
    mainOnly.data.numInputs = 0;
    EXPECT_EQ (lib.process (instance, &mainOnly.data), 1);
}

TEST_F (RtasBinding, StateChunkCarriesParametersToAnotherInstance)
{
    auto* first = Create();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (lib.setControlValue (first, 1 + 12, 0.3f), 1);
    ASSERT_EQ (lib.setControlValue (first, 1 + 200, 0.75f), 1);
    HostBlock block;
    ASSERT_EQ (lib.process (first, &block.data), 1);

    const int32_t size = lib.getChunkSize (first);
    ASSERT_GT (size, 0);
    std::vector<uint8_t> chunk (static_cast<size_t> (size));
    EXPECT_EQ (lib.getChunk (first, chunk.data(), size - 1), 0);
    ASSERT_EQ (lib.getChunk (first, chunk.data(), size), size);

    auto* second = Create();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (lib.setChunk (second, nullptr, size), 0);
    EXPECT_EQ (lib.setChunk (second, chunk.data(), 0), 0);
    EXPECT_EQ (lib.setChunk (second, chunk.data(), -5), 0);
    ASSERT_EQ (lib.setChunk (second, chunk.data(), size), 1);
    EXPECT_FLOAT_EQ (Control (second, 1 + 12), 0.3f);
    EXPECT_FLOAT_EQ (Control (second, 1 + 200), 0.75f);
    float binding = 0.0f;
    ASSERT_EQ (lib.getParameterValue (second, 3780, &binding), 1);
    EXPECT_EQ (binding, 4.0f);

    // Without a size call first, GetChunk builds the chunk itself.
    std::vector<uint8_t> again (static_cast<size_t> (size) * 2 + 4096);
    const int32_t copied = lib.getChunk (second, again.data(), static_cast<int32_t> (again.size()));
    EXPECT_GT (copied, 0);
}

TEST_F (RtasBinding, BypassPassesTheInputAndDoesNotRunTheProcessor)
{
    auto* instance = Create();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (lib.setControlValue (instance, 0, 1.0f), 1);
    EXPECT_EQ (Control (instance, 0), 1.0f);

    HostBlock block;
    for (int i = 0; i < kFrames; ++i)
    {
        block.input[0][static_cast<size_t> (i)] = 0.01f * static_cast<float> (i);
        block.input[1][static_cast<size_t> (i)] = -0.01f * static_cast<float> (i);
    }
    for (int call = 0; call < 60; ++call)
    {
        block.FillOutputs (0.5f);
        block.SetMidiIn ({ ShortEvent (0, 0x90, 60, 100) });
        ASSERT_EQ (lib.process (instance, &block.data), 1);
        ASSERT_EQ (block.data.numMidiOut, 0) << "call " << call;
        EXPECT_EQ (block.output[0], block.input[0]);
        EXPECT_EQ (block.output[1], block.input[1]);
        for (int c = 2; c < kChannels; ++c)
            for (float sample : block.output[static_cast<size_t> (c)])
                ASSERT_EQ (sample, 0.0f) << "channel " << c;
    }

    // In place: the input buffers are the main outputs.
    std::vector<float> left (block.input[0]);
    block.outputPointers[0] = left.data();
    block.inputPointers[0] = left.data();
    ASSERT_EQ (lib.process (instance, &block.data), 1);
    EXPECT_EQ (left, block.input[0]);

    // The processor's call count did not move while bypassed: Active Sensing
    // comes on the 50th call after the bypass is lifted.
    ASSERT_EQ (lib.setControlValue (instance, 0, 0.0f), 1);
    bool atZero = false;
    EXPECT_EQ (ActiveSensingCalls (instance, 60, atZero), (std::vector<int> { 50 }));
}

TEST_F (RtasBinding, FifthInstanceNeverRenders)
{
    std::vector<VekRtasInstance*> five;
    for (int i = 0; i < 5; ++i)
    {
        five.push_back (Create());
        ASSERT_NE (five.back(), nullptr);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ActiveSensingCount (five[static_cast<size_t> (i)], 50), 1) << "instance " << i;
    EXPECT_EQ (ActiveSensingCount (five[4], 100), 0);

    // Nor does it hand the host's own events back.
    HostBlock block;
    block.SetMidiIn ({ ShortEvent (5, 0x90, 60, 100), ShortEvent (9, 0xB0, 7, 64) });
    ASSERT_EQ (lib.process (five[4], &block.data), 1);
    EXPECT_EQ (block.data.numMidiOut, 0);

    // Audio on the host's inputs and stale output buffers: silence on every
    // output, the host's input never passed through.
    for (auto& c : block.input)
        std::fill (c.begin(), c.end(), 0.5f);
    block.FillOutputs (0.25f);
    ASSERT_EQ (lib.process (five[4], &block.data), 1);
    for (const auto& c : block.output)
        for (float v : c)
            ASSERT_EQ (v, 0.0f);

    for (int i = 0; i < 4; ++i)
        Destroy (five[static_cast<size_t> (i)]);
    EXPECT_EQ (ActiveSensingCount (five[4], 100), 0);

    auto* sixth = Create();
    ASSERT_NE (sixth, nullptr);
    EXPECT_EQ (ActiveSensingCount (sixth, 50), 1);
    float binding = 0.0f;
    ASSERT_EQ (lib.getParameterValue (five[4], 3780, &binding), 1);
    EXPECT_EQ (binding, 4.0f);
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

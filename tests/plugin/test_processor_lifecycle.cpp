// How processors are made and destroyed, the process-wide services they
// share, the four-instance limit and the small settings files.

#include "plugin_test_support.h"
#include "plugin/process_wide_services.h"
#include "gui/toolkit/vek_look_and_feels.h"
#include "hardware/hw_mapper.h"
#include "core/stream_server.h"
#include "kernel/vek_software_kernel.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_manager.h"
#include "store/vek_preset_filter_manager.h"
#include <atomic>
#include <thread>

namespace CORVANE_ZELKO_NUVO::test {
namespace {

// Exercises processors through whole lifetimes: Make builds one, and letting its ProcessorPtr go
// destroys it, which is why many tests use inner scopes to choose the moment of destruction. The
// first processor brings up services that the whole process shares and the last one takes them
// down, so the tests check both the singletons and running set-up counts. Instances, services and
// the settings files on disk outlive a single statement, so a test that counts set-ups needs no
// processor alive when it starts. Tests of settings delete or write the file first, then read the
// result through a new instance.
ProcessorPtr Make()
{
    return ProcessorPtr (VekAudioProcessor::Create());
}

bool SingletonsExist()
{
    return VekLookAndFeel::GetInstance() != nullptr && VekMixerLookAndFeel::GetInstance() != nullptr
        && VekDialogLookAndFeel::GetInstance() != nullptr && ImageResourceRegistry::Exists()
        && VekPresetManager::GetInstance() != nullptr && StreamServer::GetInstance() != nullptr
        && VekHWMapper::GetInstance() != nullptr;
}

// Not the negation of SingletonsExist: here every service has to be gone. After a partial teardown
// both functions return false, so a single leftover service fails the test.
bool SingletonsGone()
{
    return VekLookAndFeel::GetInstance() == nullptr && VekMixerLookAndFeel::GetInstance() == nullptr
        && VekDialogLookAndFeel::GetInstance() == nullptr && ! ImageResourceRegistry::Exists()
        && VekPresetManager::GetInstance() == nullptr && StreamServer::GetInstance() == nullptr
        && VekHWMapper::GetInstance() == nullptr;
}

TEST (ProcessorLifecycle, FifthInstanceNeverRendersAndKeepsItsVerdict)
{
    std::vector<ProcessorPtr> first;
    for (int i = 0; i < 4; ++i)
        first.push_back (Make());
    // Made while the other four are still alive, which puts it over the limit.
    auto fifth = Make();
    for (auto& p : first)
        EXPECT_TRUE (p->Renders());
    EXPECT_FALSE (fifth->Renders());

    // Frees four places while the fifth lives on. Its verdict was settled when it was made and is
    // not worked out again.
    first.clear();
    EXPECT_FALSE (fifth->Renders());

    // Count 2 after counting itself: renders.
    auto sixth = Make();
    EXPECT_EQ (sixth->GetInstanceOrdinal(), 2);
    EXPECT_TRUE (sixth->Renders());

    // The silent instance never passes on what the wrapper left in its
    // buffers (the host's inputs in the first two channels, anything in the
    // others) and drops its MIDI rather than echo it back.
    fifth->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (34, 64);
    for (int c = 0; c < 34; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    fifth->processBlock (buffer, midi);
    // Every channel was filled with 0.5, so an exact zero shows that the silent instance cleared
    // all 34 and did not merely skip rendering.
    for (int c = 0; c < 34; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, 64), 0.0f) << "channel " << c;
    EXPECT_TRUE (midi.isEmpty());
}

TEST (ProcessorLifecycle, ServicesLiveFromTheFirstInstanceToTheLast)
{
    ASSERT_FALSE (ProcessWideServicesExist());
    // Both counts run on for the whole process, so the checks below compare differences and not
    // absolute values.
    const int setUps = GetProcessWideSetUpCount();
    const int teardowns = GetProcessWideTeardownCount();

    {
        auto one = Make();
        EXPECT_TRUE (SingletonsExist());
    }
    EXPECT_TRUE (SingletonsGone());
    // The find folder is not among the services SingletonsGone looks at, so it is checked by
    // itself.
    EXPECT_EQ (CorvaneFindFolder::GetInstanceIfExists(), nullptr);
    {
        auto again = Make();
        EXPECT_TRUE (SingletonsExist());
    }
    // Two scopes have each gone from no instance to one and back, hence two set-ups and two
    // teardowns. The pair made further down comes after this check and is not counted in it.
    EXPECT_EQ (GetProcessWideSetUpCount(), setUps + 2);
    EXPECT_EQ (GetProcessWideTeardownCount(), teardowns + 2);

    // Destroying the first while a second lives keeps everything.
    auto a = Make();
    auto b = Make();
    // The services hang on whether any instance is left, not on the one that caused the set-up.
    a.reset();
    EXPECT_TRUE (SingletonsExist());
    EXPECT_NE (CorvaneFindFolder::GetInstanceIfExists(), nullptr);
    b.reset();
    EXPECT_TRUE (SingletonsGone());
}

TEST (ProcessorLifecycle, AnInstanceWithoutAnEditorDecodesNoneOfTheEditorsArt)
{
    // The look-and-feels exist from the first instance on, but decode their
    // images and fonts only when something draws with them.
    ASSERT_FALSE (ProcessWideServicesExist());
    const int before = GetDecodedLookAndFeelArtCount();
    auto processor = Make();
    ASSERT_TRUE (SingletonsExist());
    processor->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (34, 64);
    // Fifty blocks of 64 frames are 3200 frames, about 73 ms. The note arrives in the second
    // block, so blocks before and after it are both covered.
    for (int b = 0; b < 50; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 1)
            midi.addEvent (juce::MidiMessage::noteOn (10, 60, 0.8f), 0);
        processor->processBlock (buffer, midi);
    }
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (GetDecodedLookAndFeelArtCount(), before) << "nothing drew";

    // The first use decodes; the image and the font are the embedded ones.
    auto* lookAndFeel = VekLookAndFeel::GetInstance();
    EXPECT_TRUE (lookAndFeel->GetPropertyRowImage (30).isValid());
    EXPECT_GT (lookAndFeel->GetPropertyRowImage (30).getWidth(), 0);
    // Two calls for the same image have been made by now, yet the count has risen by one: the
    // second call found it decoded.
    EXPECT_EQ (GetDecodedLookAndFeelArtCount(), before + 1);
    EXPECT_TRUE (lookAndFeel->GetPropertyRowImage (30).isValid());
    EXPECT_EQ (GetDecodedLookAndFeelArtCount(), before + 1) << "decoded once";
    // The font is asked for only after the last count check, so its own decoding cannot upset the
    // expected before + 1.
    EXPECT_FALSE (lookAndFeel->GetSkinFont().getTypefaceName().isEmpty());
    EXPECT_EQ (lookAndFeel->GetSkinFont().getHeight(), 11.0f);
}

TEST (ProcessorLifecycle, InstancesMadeOnSeveralThreadsShareOneSetUp)
{
    const int setUps = GetProcessWideSetUpCount();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them. That is why no lock is needed.
    std::vector<ProcessorPtr> made (4);
    // The index is captured by value because the loop changes i while the threads are already
    // running.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&made, i] { made[static_cast<size_t> (i)] = Make(); });
    for (auto& t : threads)
        t.join();
    // Exactly one more, however the four constructors overlapped. An instance still alive from
    // before would make this zero more.
    EXPECT_EQ (GetProcessWideSetUpCount(), setUps + 1);
    // Four is the most that may render, so all of them must, whichever order they were counted in.
    for (auto& p : made)
        EXPECT_TRUE (p != nullptr && p->Renders());
    made.clear();
    EXPECT_TRUE (SingletonsGone());
}

TEST (ProcessorLifecycle, ControllerLayoutFollowsTheStoredValueOnlyWhenAsked)
{
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // The file object lives only in this scope and is saved before the processor is made, so
        // the stored 1 is on disk by then. Following it would show as 1 below.
        juce::PropertiesFile file (SettingsFolder().getChildFile ("last_controller.prefs"), options);
        file.setValue ("last_controller", 1);
        ASSERT_TRUE (file.save());
    }
    // The preference (3037) starts at 0 here, so the stored value is ignored.
    auto processor = Make();
    EXPECT_EQ (processor->getParameter (kParam_ControllerLayout), 0.0f);
}

TEST (ProcessorLifecycle, HostBindingAndNameAndChannels)
{
    auto processor = Make();
    processor->SetHostParameter (kParam_HostBinding, kHostBinding_Vst);
    EXPECT_EQ (processor->getParameter (kParam_HostBinding), 3.0f);
    EXPECT_EQ (processor->getName(), juce::String ("Zelko Nuvo"));
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 34);
    EXPECT_EQ (processor->getParameters().size(), kNumHostParameters);
    EXPECT_EQ (processor->getNumPrograms(), 0);
    EXPECT_EQ (processor->getParameter (kParam_InstanceOrdinal), static_cast<float> (processor->GetInstanceOrdinal()));
}

TEST (ProcessorLifecycle, MidiLearnMapIsWrittenWhenTheLastInstanceCloses)
{
    const auto file = SettingsFolder().getChildFile ("midi.prefs");
    // Removed first, so that finding the file later proves this instance's closing wrote it.
    file.deleteFile();
    {
        auto processor = Make();
        processor->GetMidiManager().MapCC (7, 40);
    }
    ASSERT_TRUE (file.existsAsFile());
    auto processor = Make();
    // Looks the mapping up the other way round, from parameter 40 to controller 7, in an instance
    // that can only know it from the file.
    EXPECT_EQ (processor->GetMidiManager().GetCCForParameter (40), 7);
}

TEST (ProcessorLifecycle, MetronomeClickSoundsOnThePairParameter3010Chooses)
{
    auto processor = Make();
    processor->prepareToPlay (44100.0, 64);
    ParameterSourceFlags apply;
    apply.applyToKernel = true;
    processor->SetParameterFromSource (3011, 1.0f, apply);   // click level
    processor->SetParameterFromSource (3010, 2.0f, apply);   // pair 2: channels 4 and 5
    processor->GetKernel()->TriggerClick (0);

    juce::AudioBuffer<float> buffer (34, 64);
    juce::MidiBuffer midi;
    float pairPeak = 0.0f, mainPeak = 0.0f;
    // Twenty blocks of 64 frames give the click 1280 frames, about 29 ms, to be heard.
    for (int i = 0; i < 20; ++i)
    {
        processor->processBlock (buffer, midi);
        pairPeak = std::max (pairPeak, buffer.getMagnitude (4, 0, 64));
        mainPeak = std::max (mainPeak, buffer.getMagnitude (0, 0, 64));
    }
    EXPECT_GT (pairPeak, 0.1f);
    // Exactly zero, as the click must move to the chosen pair and not be added to the main one.
    EXPECT_EQ (mainPeak, 0.0f);
}

TEST (ProcessorLifecycle, GlobalSettingsComeFromPluginPrefsAndGoBackThere)
{
    const auto file = SettingsFolder().getChildFile ("plugin.prefs");
    file.deleteFile();
    {
        auto first = Make();
        struct Setting { int id; float value; };
        // With the file gone, these are the defaults a first instance starts from.
        for (const Setting& d : { Setting { 3011, 0.5f }, Setting { 2995, 1.0f }, Setting { 3009, 15.0f },
                                  Setting { 3016, 1.0f }, Setting { 3017, 1.0f }, Setting { 2986, 1.0f },
                                  Setting { 2987, 2.0f }, Setting { 3032, 1.0f }, Setting { 3037, 0.0f } })
            EXPECT_EQ (first->getParameter (d.id), d.value) << d.id;
        ParameterSourceFlags apply;
        apply.applyToKernel = true;
        first->SetParameterFromSource (3011, 0.25f, apply);   // click level, key 27
    }
    ASSERT_TRUE (file.existsAsFile());
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile written (file, options);
        // 0.25 has an exact binary form, so it can be compared for equality after the trip through
        // text. A missing key would read as 0 and fail here too.
        EXPECT_EQ (written.getDoubleValue ("27"), 0.25);
        EXPECT_EQ (written.getDoubleValue ("32"), 1.0);
        written.setValue ("33", "nan");   // not a number: the default stays
        ASSERT_TRUE (written.save());
    }
    {
        auto next = Make();
        EXPECT_EQ (next->getParameter (3011), 0.25f);
        EXPECT_EQ (next->getParameter (3017), 1.0f);
    }
    // Done after the last instance has closed, since closing writes the file. Later tests then
    // start from the defaults again.
    file.deleteFile();
}

TEST (ProcessorLifecycle, ANewInstanceFollowsAPlayingHostAndItsClickSounds)
{
    // A click level left by an earlier run would change the peak measured below.
    SettingsFolder().getChildFile ("plugin.prefs").deleteFile();
    auto processor = Make();
    PlayingHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 64);
    ParameterSourceFlags apply;
    apply.applyToKernel = true;
    processor->SetParameterFromSource (3153, 1.0f, apply);   // the project's metronome switch

    juce::AudioBuffer<float> buffer (34, 64);
    float peak = 0.0f;
    // 44100 / 64 is 689 in whole blocks, just under one second of audio.
    for (int i = 0; i < 44100 / 64; ++i)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        // Moves the host on by exactly the frames just rendered, so the next block continues where
        // this one ended.
        head.frame += 64;
        peak = std::max (peak, buffer.getMagnitude (0, 0, 64));
    }
    EXPECT_TRUE (processor->GetKernel()->IsTransportPlaying());
    EXPECT_EQ (processor->getParameter (3147), 1.0f) << "the sequencer plays";
    EXPECT_GT (peak, 0.05f) << "clicks at the default level";
}

// Slow enough that the instance is destroyed while the job still runs.
class SlowProgress : public CorvaneProgressListener
{
public:
    void SetProgress (float inFraction) override
    {
        // Sleeps before storing, so a value shows in last only after its delay has passed.
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
        last.store (inFraction);
    }
    std::atomic<float> last { 0.0f };
};

TEST (ProcessorLifecycle, AnInstanceDestroyedDuringAnExportLetsTheJobFinish)
{
    const char* build = std::getenv ("VEK_BUILD_DIR");
    ASSERT_NE (build, nullptr);
    const juce::File library = juce::File (juce::String (build)).getChildFile ("factory-library");
    // Copied into a String before setenv, which may invalidate the pointer getenv returned. An
    // unset variable gives an empty string and is later put back as empty, not as unset.
    const juce::String previous (std::getenv ("VEK_LIBRARY_DIR"));
    setenv ("VEK_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    const juce::File target = juce::File::createTempFile (".zke");
    // Declared outside the processor's scope because the job keeps reporting to it while the
    // processor is being destroyed.
    SlowProgress progress;
    {
        auto processor = Make();
        // Put back right after construction and before the assertions, which would leave the test
        // early and keep the changed value for later tests.
        setenv ("VEK_LIBRARY_DIR", previous.toRawUTF8(), 1);
        ASSERT_NE (processor->GetCurrentPreset(), nullptr);
        // Success here means only that the export has started. The scope ends on the next line, so
        // destruction meets the running job.
        ASSERT_TRUE (processor->GetFilterManager (0)->ExportProjectTo (target, &progress, nullptr));
    }
    // The job used the chunk manager to its end and wrote the whole file.
    EXPECT_EQ (progress.last.load(), 1.0f);
    EXPECT_GT (target.getSize(), 0);
    target.deleteFile();
}

} // namespace
} // namespace CORVANE_ZELKO_NUVO::test

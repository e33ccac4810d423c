// The processor's samples: assigning and streaming them, the project's sample
// objects, relocating missing ones and the sample preview.

#include "plugin/vek_audio_processor.h"
#include "plugin/vek_sample_preview.h"
#include "plugin/vek_kernel_event_host.h"
#include "plugin/sample_layers.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "hardware/hw_mapper.h"
#include "kernel/controller_command.h"
#include "kernel/vek_software_kernel.h"
#include "core/audio_file_helper.h"
#include "core/stream_server.h"
#include "services/vek_kernel_event_dispatcher.h"
#include "services/vek_parameter_handler.h"
#include "midi/blink_timer.h"
#include "platform/files/safe_file_stream.h"
#include "platform/system/steady_clock.h"
#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"
#include "patterns/pattern_store.h"
#include "store/engine_image_loader.h"
#include "store/program_section.h"
#include "engine/program/sample_slot_bank.h"
#include "kernel/parameter_ids.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include <thread>

namespace CORVANE_ZELKO_NUVO {

// Queues one sample file for the oscillator place named by four indices: instrument 0 to 15;
// server, row and column 0 to 5 each. It works in two steps: the opened file is left with the
// kernel under a ticket, then a command carrying that ticket is posted. True means only that the
// command was posted; the sample itself arrives later, which is why AssignProjectSamples goes on
// to poll the loader.
bool VekAudioProcessor::AssignSample (int inInstrument, int inServer, int inRow, int inColumn, const std::string& inPath)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (kernel == nullptr || inInstrument < 0 || inInstrument > 15 || inServer < 0 || inServer > 5 || inRow < 0
        || inRow > 5 || inColumn < 0 || inColumn > 5)
        return false;
    // An empty path is not an error: the file stays null and is queued as such. Only a path that
    // is given but cannot be opened fails here.
    FILE* file = nullptr;
    if (! inPath.empty() && (file = OpenCountedFile (inPath.c_str(), "rb")) == nullptr)
        return false;
    // The kernel takes the file through a ticket; the command names it.
    const uint32_t ticket = kernel->QueueSampleAssignment (file, inPath.c_str(), nullptr);
    if (ticket == 0)
        return false;
    KernelMessage message;
    message.Clear();
    // One header word and six words of four bytes give 28, and this same length goes into both the
    // first word and the header's upper half.
    constexpr int kLength = 4 + 6 * 4;
    message.words[0] = kLength;
    message.words[1] = static_cast<int32_t> (kKernelMessageType_KERNEL_COMMAND_LONG | (kCommand_AssignSample << 8)
                                             | (kLength << 16));
    // One byte for each index, which the range check above guarantees will fit. Instrument 3,
    // server 2, row 1, column 4 become 0x04010203.
    message.words[2] = static_cast<int32_t> (static_cast<uint32_t> (inInstrument) | static_cast<uint32_t> (inServer) << 8
                                             | static_cast<uint32_t> (inRow) << 16 | static_cast<uint32_t> (inColumn) << 24);
    message.words[4] = static_cast<int32_t> (ticket);
    if (! kernel->GetProxy().PostToKernelRaw (message))
    {
        // No command will ever name this ticket now, so the queued assignment has to be withdrawn
        // here.
        kernel->CancelSampleAssignment (ticket);
        return false;
    }
    return true;
}

// Makes a streaming sample object from a file and returns its uid as an int, or -1 on failure. The
// reason goes to outMessage, which may be null. No project list is touched: the caller has to keep
// the uid.
int VekAudioProcessor::CreateStreamSample (const std::string& inPath, std::string* outMessage)
{
    VekSoftwareKernel* const kernel = GetKernel();
    const int client = kernel != nullptr ? kernel->GetStreamingClient() : -1;
    if (client < 0)
    {
        if (outMessage != nullptr)
            *outMessage = "no streaming service";
        return -1;
    }
    // A file at another rate streams from its converted copy.
    AudioFileInfo info;
    // The helper is handed outMessage itself, so the failure branch below adds no text of its own.
    FILE* const file = OpenSampleFileAtRate (inPath, kernel->GetSampleRate(), &info, nullptr, outMessage);
    if (file == nullptr)
        return -1;
    const uint32_t uid = StreamingService_CreateSampleObject (client, file, StreamRegion(), info);
    if (uid == kNoSampleObject)
    {
        // The service made no object, so the file is still this method's to close; after a success
        // it is not closed here.
        StdioFileClose (file);
        if (outMessage != nullptr)
            *outMessage = "no free sample object";
        return -1;
    }
    return static_cast<int> (uid);
}

// Returns a reference, so without a sample set it refers to a static empty list rather than to a
// temporary that would be gone on return.
const std::vector<uint32_t>& VekAudioProcessor::GetProjectSampleObjects() const
{
    static const std::vector<uint32_t> kNone;
    return mProjectSamples != nullptr ? mProjectSamples->GetCurrentSampleObjects() : kNone;
}

// Opens the stream objects for the project's programs and returns the assignments that
// AssignProjectSamples hands to the kernel later. The result is empty when the kernel, program
// section or chunk manager is absent.
std::vector<OscillatorSampleAssignment> VekAudioProcessor::OpenProjectSamples()
{
    // Under the project lock, before the programs go to the kernel.
    std::vector<OscillatorSampleAssignment> assignments;
    if (mKernel == nullptr || mProgramSection == nullptr || mChunkManager == nullptr)
        return assignments;
    if (mProjectSamples == nullptr)
        mProjectSamples = std::make_unique<ProjectSampleSet>();
    SamplePathMaps maps;
    // Indexed by slot below, so kSamplePathSlotCount must not exceed 16.
    std::array<bool, 16> defaults {};
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
    {
        maps[static_cast<size_t> (slot)] = mChunkManager->GetSamplePaths (slot);
        // Slots count from 0 and programs from 1: slot 0 holds the paths of program 1.
        defaults[static_cast<size_t> (slot)] = mProgramSection->IsDefaultProgram (slot + 1);
    }
    std::vector<MissingSample> refused;
    // The maps go in filled and are stored back in the loop below, so whatever Open changes in
    // them reaches the chunk manager.
    const int created = mProjectSamples->Open (mKernel->GetStreamingClient(), mKernel->GetSampleRate(),
                                               mProgramSection->GetPrograms(), defaults, maps, assignments, refused);
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        mChunkManager->SetSamplePaths (slot, maps[static_cast<size_t> (slot)]);
    // The first block of each sample is read by the streaming worker: a hit
    // right after the load plays it, not silence (bounded: two seconds).
    if (created > 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        const auto& objects = mProjectSamples->GetCurrentSampleObjects();
        auto ready = [&objects] {
            return std::all_of (objects.begin(), objects.end(), [] (uint32_t inUid) { return StreamingService_IsSampleObjectReady (inUid); });
        };
        // Blocks the calling thread, looking once a millisecond, until each object is ready or the
        // deadline passes. Running out of time is not a failure: it is only logged, and the load
        // goes on.
        while (! ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (! ready())
            std::fprintf (stderr, "VekAudioProcessor (the streaming worker is still loading the project's samples)\n");
    }
    mChunkManager->ReportMissingSamples (std::move (refused));
    return assignments;
}

// Replaces the running project with a staged one. False before the chunk is applied means nothing
// changed; false at the end means the mix or a program did not load, though the new project is
// already in place and its values have been applied.
bool VekAudioProcessor::LoadStagedProject (StagedProjectChunk& ioChunk, CorvanePreset& inReader)
{
    if (mChunkManager == nullptr || mKernel == nullptr)
        return false;
    // As a restore does: the project's own store is written while no block
    // renders, then the mix, the programs with their samples and the values.
    const bool suspendedHere = ! mKernelSuspended.load (std::memory_order_seq_cst);
    // Only the call that suspended the kernel resumes it. If a caller had already suspended it, it
    // stays suspended on every way out of here.
    if (suspendedHere)
        SuspendKernelProcessing (true);
    // Has to come before the chunk is applied, while giving up still leaves the old project whole.
    if (! WaitForPatternCopy())
    {
        std::fprintf (stderr, "VekAudioProcessor::LoadStagedProject (the pattern copy did not finish; nothing changed)\n");
        if (suspendedHere)
            SuspendKernelProcessing (false);
        return false;
    }
    mChunkManager->ApplyStagedProjectChunk (ioChunk, inReader);
    mKernel->SetPatternStore (mChunkManager->GetPatternStore());
    auto project = std::make_unique<ProjectParameterValues>();
    mChunkManager->GetProject().CopyParameterValues (*project);
    std::vector<float> values (static_cast<size_t> (kNumParameterIds));
    // A project value is taken only if its id lies within the project's range, is one that gets
    // restored and holds a finite number. The range test comes first because it guards the index.
    // Any other id keeps its current value through getParameter, where a host write still waiting
    // in the inbox wins over the mirror. A NaN stored in the project thus leaves the parameter as
    // it was.
    for (int id = 0; id < kNumParameterIds; ++id)
        values[static_cast<size_t> (id)] = id < kProjectParameterCount && IsRestoredParameter (id)
                                                   && std::isfinite ((*project)[static_cast<size_t> (id)])
                                               ? (*project)[static_cast<size_t> (id)]
                                               : getParameter (id);
    bool loaded = LoadProjectMixIntoKernel (values.data());
    // The call stands left of the && so that the programs are loaded even when the mix has failed.
    loaded = LoadProgramsIntoKernel() && loaded;
    ApplyParameterValues (values.data(), true);
    if (suspendedHere)
        SuspendKernelProcessing (false);
    // Told after the kernel has been resumed and the values applied, so a host that reads back
    // gets the restored ones.
    NotifyHostOfRestoredValues();
    return loaded;
}

// Puts a chosen file in place of a missing one: checks that it opens, copies it into the library
// if it lies outside, rewrites each entry with the missing path and reloads the programs. Returns
// false if the file is unusable, the copy fails or no entry had that path.
bool VekAudioProcessor::RelocateMissingSample (const juce::String& inMissingPath, const juce::File& inChosen)
{
    if (mChunkManager == nullptr || mKernel == nullptr || ! inChosen.existsAsFile())
        return false;
    {
        // Only a file the engine can play takes the place.
        AudioFileInfo info;
        std::string message;
        FILE* const file = OpenSampleFileAtRate (inChosen.getFullPathName().toStdString(), mKernel->GetSampleRate(), &info,
                                                 nullptr, &message);
        if (file == nullptr)
        {
            std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (%s: %s)\n",
                          inChosen.getFullPathName().toRawUTF8(), message.c_str());
            return false;
        }
        // The open was only a test; the programs open the file again when they are reloaded.
        StdioFileClose (file);
    }
    const juce::File library = CorvaneFindFolder::GetInstance()->GetLibraryFolder();
    const CorvanePreset* preset = GetCurrentPreset();
    // Stays an empty File when there is no current preset or it has no file yet. The user samples
    // folder is then the destination, and no entry is marked relative.
    const juce::File presetFolder = preset != nullptr && preset->GetFile() != juce::File() ? preset->GetFile().getParentDirectory()
                                                                                           : juce::File();
    juce::File target = inChosen;
    if (! inChosen.isAChildOf (library))
    {
        // The project's own folder when it lies in the library, else the
        // library's user samples.
        const juce::File folder = presetFolder.isAChildOf (library) ? presetFolder.getChildFile ("Samples")
                                                                     : library.getChildFile ("User").getChildFile ("Samples");
        target = folder.getChildFile (juce::File::createLegalFileName (inChosen.getFileName()));
        // A file of the same name and content is reused without a copy. If the content differs,
        // the new one gets a free name, such as Kick2.wav beside Kick.wav, so that other projects'
        // samples are not overwritten.
        if (target.existsAsFile() && ! target.hasIdenticalContentTo (inChosen))
            target = folder.getNonexistentChildFile (target.getFileNameWithoutExtension(), target.getFileExtension(), false);
        if (! folder.createDirectory() || (! target.existsAsFile() && ! CopyFileSafely (inChosen, target)))
        {
            std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (cannot copy %s into the library)\n",
                          inChosen.getFullPathName().toRawUTF8());
            return false;
        }
    }

    bool changed = false;
    {
        // Held across all slots, so nobody else who takes the project lock sees some slots with
        // the new path and others with the old one. It is released before the reload.
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        {
            SamplePathMap map = mChunkManager->GetSamplePaths (slot);
            bool slotChanged = false;
            // No break after a hit: several blocks, in several slots, may use the same missing
            // file.
            for (auto& [blockId, entry] : map)
                if (entry.path == inMissingPath)
                {
                    entry.path = target.getFullPathName();
                    entry.exists = true;
                    // Both flags follow from where the target lies. A copy in the project's own
                    // Samples folder is relative; a file chosen from the library's Factory folder
                    // is factory.
                    entry.relative = presetFolder != juce::File() && target.isAChildOf (presetFolder);
                    entry.factory = target.isAChildOf (library.getChildFile ("Factory"));
                    slotChanged = true;
                }
            if (slotChanged)
                mChunkManager->SetSamplePaths (slot, map);
            changed = changed || slotChanged;
        }
    }
    if (! changed)
        return false;
    // The paths are already rewritten at this point, so a failed reload is logged and the
    // relocation still counts as done.
    if (! ReloadProgramsWithSamples())
        std::fprintf (stderr, "VekAudioProcessor::RelocateMissingSample (a program did not reach the engine)\n");
    return true;
}

// Loads the programs again while no block renders, leaving a suspension made by the caller in
// place.
bool VekAudioProcessor::ReloadProgramsWithSamples()
{
    const bool suspendedHere = ! mKernelSuspended.load (std::memory_order_seq_cst);
    if (suspendedHere)
        SuspendKernelProcessing (true);
    const bool loaded = LoadProgramsIntoKernel();
    if (suspendedHere)
        SuspendKernelProcessing (false);
    return loaded;
}

// Prepares the samples of replaced slots before the engine runs their programs. Stream objects are
// made now; memory samples are only opened as a check and go over later through
// HandMemorySamplesToEngine. The caller runs the returned function to keep the new stream objects.
// It is empty when a needed part is absent, so test it before the call. It refers to the
// processor's sample layers and must not outlive them.
std::function<void()> VekAudioProcessor::OpenReplacedSlotSamples (const std::vector<int>& inSlots)
{
    if (mChunkManager == nullptr || mProgramSection == nullptr || mKernel == nullptr)
        return {};
    // Called for its side effect: it creates mSampleLayers, which the next line dereferences.
    GetSampleLayers();
    ProcessorSampleLayers& layers = *mSampleLayers;
    std::vector<int> made;
    const SampleObjectMaker create = [&layers, &made] (const juce::String& inPath, int inDirection, float inStart, float inEnd) {
        juce::String reason;
        const int uid = layers.MakeSampleObject (juce::File (inPath), inDirection, inStart, inEnd, &reason);
        // A failed object is logged and its negative uid passed back; only real uids reach the
        // list that is kept later.
        if (uid < 0)
            std::fprintf (stderr, "VekAudioProcessor::OpenReplacedSlotSamples (%s: %s)\n", inPath.toRawUTF8(), reason.toRawUTF8());
        else
            made.push_back (uid);
        return uid;
    };
    std::vector<MissingSample> refused;
    {
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        for (int slot : inSlots)
        {
            // A slot out of range yields a null program and is skipped, as are default programs.
            VekProgramPreset* const program = slot >= 0 && slot < kSamplePathSlotCount ? mProgramSection->GetProgram (slot + 1) : nullptr;
            if (program == nullptr || mProgramSection->IsDefaultProgram (slot + 1))
                continue;
            SamplePathMap map = mChunkManager->GetSamplePaths (slot);
            OpenSlotStreams (slot, *program, map, create, refused);
            mChunkManager->SetSamplePaths (slot, map);
            // The memory samples go once the engine runs the program; their
            // files are opened here (a converted copy is made now, off the
            // message thread) and those it cannot play are told.
            std::vector<OscillatorSampleAssignment> unused;
            // The assignments collected here are dropped; this pass matters for the files it opens
            // and for the refusals it adds.
            CollectSlotMemorySamples (slot, *program, map, mKernel->GetSampleRate(), unused, refused);
        }
    }
    mChunkManager->ReportMissingSamples (std::move (refused));
    // The uid list is copied into the function, since the local one ends with this call.
    return [&layers, made] { layers.KeepSampleObjects (made); };
}

// The second half of a slot replacement: collects the memory samples of the given slots under the
// project lock, then passes them to the feed, which sends them through AssignSample.
void VekAudioProcessor::HandMemorySamplesToEngine (const std::vector<int>& inSlots)
{
    if (mKernel == nullptr || mProgramSection == nullptr || mChunkManager == nullptr || inSlots.empty())
        return;
    std::vector<OscillatorSampleAssignment> assignments;
    {
        std::vector<MissingSample> refused; // told when the load opened them
        const juce::ScopedLock lock (mChunkManager->GetProjectLock());
        for (int slot : inSlots)
        {
            const VekProgramPreset* const program = slot >= 0 && slot < kSamplePathSlotCount ? mProgramSection->GetProgram (slot + 1)
                                                                                             : nullptr;
            if (program != nullptr && ! mProgramSection->IsDefaultProgram (slot + 1))
                CollectSlotMemorySamples (slot, *program, mChunkManager->GetSamplePaths (slot), mKernel->GetSampleRate(),
                                          assignments, refused);
        }
    }
    if (mMemorySamples == nullptr)
        mMemorySamples = std::make_unique<MemorySampleFeed> ([this] (const OscillatorSampleAssignment& inAssignment) {
            return AssignSample (inAssignment.instrument, inAssignment.server, inAssignment.row, inAssignment.column,
                                 inAssignment.path);
        });
    // Runs after the lock is released, and is given the slots as well as the assignments, so a
    // slot that has no memory samples left is still named.
    mMemorySamples->Replace (inSlots, std::move (assignments));
}

// Made on first use and kept, so references to it stay good for later calls, as
// OpenReplacedSlotSamples needs.
SampleLayerEditor& VekAudioProcessor::GetSampleLayers()
{
    if (mSampleLayers == nullptr)
        mSampleLayers = std::make_unique<ProcessorSampleLayers> (*this);
    return *mSampleLayers;
}

// Sends the assignments from OpenProjectSamples to the kernel and waits for them to load,
// rendering blocks itself meanwhile. Call it only once the kernel has the new programs, because
// the previous sample objects are released first, even when there is nothing to assign.
void VekAudioProcessor::AssignProjectSamples (const std::vector<OscillatorSampleAssignment>& inAssignments)
{
    // The programs now play the new sample objects: the previous ones go.
    if (mProjectSamples != nullptr)
        mProjectSamples->ReleasePrevious();
    if (mKernel == nullptr || inAssignments.empty())
        return;
    std::vector<int> pending;
    for (const auto& a : inAssignments)
    {
        // A full ring or loader queue: let a block drain it and try again.
        bool queued = false;
        // Up to 50 tries with one block rendered after each refusal. AssignSample does not say why
        // it refused, so a file that cannot be opened also uses up all its tries before it is
        // logged.
        for (int attempt = 0; attempt < 50 && ! (queued = AssignSample (a.instrument, a.server, a.row, a.column, a.path)); ++attempt)
            RenderKernelInline (1);
        if (queued)
            pending.push_back (SampleSlotIndex (a.instrument, a.server, a.row, a.column));
        else
            std::fprintf (stderr, "VekAudioProcessor (cannot load %s)\n", a.path.c_str());
    }
    // The loader thread reads them; the blocks rendered here let the kernel
    // take each command and publish each sample (bounded: about a second).
    SampleSlotBank* const bank = mKernel->GetSampleBank();
    // 500 rounds with a 2 ms sleep make the second, plus the rendering time. A slot leaves the
    // list once its loader holds a sample; those still pending at the end are left without a
    // message.
    for (int i = 0; i < 500 && bank != nullptr && ! pending.empty(); ++i)
    {
        RenderKernelInline (1);
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [bank] (int inSlot) { return bank->GetLoader()->GetSample (inSlot) != nullptr; }),
                       pending.end());
        if (! pending.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

// Plays a file through a preview object that is made on first use. Returns false with a reason in
// outMessage, which may be null, when there is no kernel.
bool VekAudioProcessor::PreviewSampleFile (const std::string& inPath, std::string* outMessage)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (kernel == nullptr)
    {
        if (outMessage != nullptr)
            *outMessage = "no engine for the preview";
        return false;
    }
    if (mSamplePreview == nullptr)
        mSamplePreview = std::make_unique<VekSamplePreview> (*kernel);
    return mSamplePreview->Play (inPath, kernel->GetSampleRate(), outMessage);
}

// Makes no preview object just to stop it: without one, nothing is playing.
void VekAudioProcessor::StopSamplePreview()
{
    if (mSamplePreview != nullptr)
        mSamplePreview->Stop();
}

bool VekAudioProcessor::IsSamplePreviewPlaying() const
{
    return mSamplePreview != nullptr && mSamplePreview->IsPlaying();
}

// Makes the preview object if needed, so a gain set before the first play is not lost. With
// neither a preview nor a kernel the call does nothing.
void VekAudioProcessor::SetSamplePreviewGain (float inGain)
{
    VekSoftwareKernel* const kernel = GetKernel();
    if (mSamplePreview == nullptr && kernel != nullptr)
        mSamplePreview = std::make_unique<VekSamplePreview> (*kernel);
    if (mSamplePreview != nullptr)
        mSamplePreview->SetGain (inGain);
}

// Reads 0.0 as long as no preview object has been made.
double VekAudioProcessor::GetSamplePreviewProgress() const
{
    return mSamplePreview != nullptr ? mSamplePreview->GetProgress() : 0.0;
}

} // namespace CORVANE_ZELKO_NUVO

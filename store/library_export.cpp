/*
 * Writes the current project to a ".zke" archive and reads such archives back into the library,
 * with the slow work on job threads. An export clones the current project into a work folder,
 * gathers samples and image there, saves the clone and streams it out. While that runs, the chunk
 * manager's sample paths are pointed at the copies and then put back, so the whole export holds
 * mPresetLock. The dialog methods start the jobs once the user has chosen files; the job bodies
 * take the lock, and the answer goes through the message queue when one exists.
 */
#include "store/library_export.h"
#include "store/library_export_format.h"

#include "store/corvane_find_folder.h"
#include "store/vek_preset_chunk_manager.h"
#include "store/vek_preset_filter_manager.h"
#include "store/vek_preset_manager.h"

#include "platform/dialogs/dialog_service.h"
#include "platform/files/safe_file_stream.h"
#include "platform/settings/settings_store.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace CORVANE_ZELKO_NUVO {

namespace {

using namespace ExportFormat;


bool WriteFileBytes (juce::OutputStream& outStream, const juce::File& inFile, juce::int64 inSize)
{
    juce::FileInputStream in (inFile);
    if (! in.openedOk())
        return false;
    // Succeeds only when the full inSize was copied: the size field is already in the stream, so a
    // shorter file would shift everything a reader finds after it.
    return outStream.writeFromInputStream (in, inSize) == inSize;
}

} // namespace

bool WriteSamplesSection (const VekPreset& inExported, juce::OutputStream& outStream, VekPresetChunkManager& inChunks,
                          SamplePathMaps& outPrevious, CorvaneProgressListener* inProgress)
{
    if (! outStream.writeString (kSamplesBegin))
        return false;
    const juce::File folder = inExported.GetFolder();
    for (int instrument = 0; instrument < VekPreset::kInstrumentCount; ++instrument)
    {
        SamplePathMap map = inChunks.GetSamplePaths (instrument);
        // Stored before any path in the map is changed, so that the caller can put the original
        // back after the save.
        outPrevious[static_cast<size_t> (instrument)] = map;
        if (inExported.GetInstrumentAttribute (instrument, "Generator") == "Sample")
        {
            bool changed = false;
            for (int layer = 0; layer < kLayerCount; ++layer)
            {
                const auto found = map.find (kFirstSampleBlockId + layer);
                juce::File file;
                juce::int64 size = 0;
                // A factory sample or an empty layer keeps size 0. Its record is then three
                // integers and nothing more; factory samples are looked up again in the receiving
                // library on import.
                if (found != map.end() && ! found->second.factory)
                {
                    file = juce::File (found->second.path);
                    size = file.existsAsFile() ? file.getSize() : 0;
                    // An oversized file is exported as an empty layer instead of failing the
                    // export. The limit of 512 * 1024 * 1024 bytes also keeps the later cast of
                    // the size to int in range.
                    if (size > kMaxExportedFileBytes)
                        size = 0;
                }
                // A size above 0 is only possible when the map had an entry, so found may be
                // dereferenced here without another test against end().
                if (size > 0 && ! found->second.relative)
                {
                    // The user's own file stays where it is; the export takes a copy.
                    const juce::File copy = CopySampleIntoPreset (inExported, file, instrument, layer);
                    if (copy == juce::File())
                        size = 0;
                    else
                    {
                        file = copy;
                        found->second.path = copy.getFullPathName();
                        found->second.relative = true;
                        changed = true;
                    }
                }
                // All six layers get a record, empty ones too, because the reader counts records
                // and does not look at the instrument and layer numbers in them.
                if (! (outStream.writeInt (instrument) && outStream.writeInt (layer)
                       && outStream.writeInt (static_cast<int> (size))))
                    return false;
                if (size == 0)
                    continue;
                if (! outStream.writeString (file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'))
                    || ! WriteFileBytes (outStream, file, size))
                    return false;
            }
            if (changed)
                inChunks.SetSamplePaths (instrument, map);
        }
        // Samples take the first 0.8 of the export's progress: after instrument 7 this reports 8 *
        // 0.0625 * 0.8 = 0.4.
        if (inProgress != nullptr)
            inProgress->SetProgress (static_cast<float> (instrument + 1) * 0.0625f * 0.8f);
    }
    return outStream.writeString (kSamplesEnd);
}

//==============================================================================
bool VekPresetFilterManager::WriteProjectExport (juce::OutputStream& outStream, CorvaneProgressListener* inProgress)
{
    // Held to the end of the export, since the chunk manager carries the export's temporary sample
    // paths for part of that time.
    const juce::ScopedLock lock (mPresetLock);
    auto* current = dynamic_cast<VekPreset*> (GetCurrentPreset());
    CorvaneFindFolder* folders = mPresetManager != nullptr ? mPresetManager->GetFolderLocator() : nullptr;
    if (current == nullptr || mChunkManager == nullptr || folders == nullptr)
        return false;
    auto progress = [inProgress] (float inFraction) {
        if (inProgress != nullptr)
            inProgress->SetProgress (inFraction);
    };
    if (! (outStream.writeString (kExportStart) && outStream.writeInt (kProjectExportVersion) && outStream.writeInt (1)))
        return false;

    // A work folder of this export alone, in the private temporary folder.
    const juce::File temp = folders->GetTempFolder();
    // If "EXPORT" is already there, a number is added to the name, so the recursive delete at the
    // end removes only what this export made.
    const juce::File work = temp.getNonexistentChildFile ("EXPORT", "", false);
    if (! work.createDirectory())
        return false;
    auto clone = current->Clone();
    auto* exported = static_cast<VekPreset*> (clone.get());
    exported->SetManager (nullptr);
    const juce::String legal = MakeSafeFileName (current->GetName());
    // The clone gets a folder of its own inside the work folder: a project named Kit is saved as
    // Kit/Kit.dat there, with its samples and image beside it.
    exported->SetFile (work.getChildFile (legal).getChildFile (legal + ".dat"));
    exported->GetFolder().createDirectory();
    // The author image goes with the exported copy.
    const juce::String imageName = current->GetAttribute ("PresetAuthorImage");
    if (imageName.isNotEmpty())
    {
        // A missing image or a failed copy does not stop the export; WriteAuthorImageSection finds
        // no file and leaves its section out.
        const juce::File image = current->GetFolder().getChildFile (juce::File::createLegalFileName (imageName));
        if (image.existsAsFile())
            CopyFileSafely (image, exported->GetFolder().getChildFile (image.getFileName()));
    }

    // The sections are buffered in memory because the order of work differs from the order in the
    // file: the preset file comes first in the stream, but it can only be saved after its samples
    // have been copied and their paths changed. The buffer holds the complete audio data of the
    // project.
    juce::MemoryOutputStream sections (256);
    SamplePathMaps previous;
    // From here failures are collected in ok without an early return, so that the work folder is
    // deleted whatever happens.
    bool ok = WriteSamplesSection (*exported, sections, *mChunkManager, previous, inProgress);
    progress (0.8f);
    ok = ok && WriteAuthorImageSection (*exported, sections);
    progress (0.85f);
    // The qualified call runs the base class's Save itself, without virtual dispatch to an
    // override.
    ok = ok && exported->CorvanePreset::Save (*mChunkManager, false);
    // The current project's own sample references as they were.
    for (int slot = 0; slot < kSamplePathSlotCount; ++slot)
        mChunkManager->SetSamplePaths (slot, previous[static_cast<size_t> (slot)]);
    progress (0.9f);
    ok = ok && exported->AppendFileToStream (outStream);
    progress (0.92f);
    ok = ok && outStream.write (sections.getData(), sections.getDataSize());
    progress (0.97f);
    // The clone is destroyed before the folder that holds its file is deleted.
    clone = nullptr;
    work.deleteRecursively();
    ok = ok && outStream.writeString (kExportEnd);
    progress (1.0f);
    return ok;
}

bool VekPresetFilterManager::ImportProjectFile (juce::InputStream& inStream, const juce::String& inFileName,
                                                CorvaneProgressListener* inProgress, std::vector<MissingSample>* outUnplaced)
{
    if (mPresetManager == nullptr)
        return false;
    // The count can be above 0 although the read failed. If the third of three projects is
    // damaged, two stay in the library: the list is marked dirty, but no event is posted here.
    int imported = 0;
    const bool read = ImportProjectArchive (*mPresetManager, inStream, inFileName, inProgress, imported, outUnplaced);
    if (imported > 0)
    {
        mListDirty = true;
        // Only a whole file tells the views; the manager has posted its own event.
        if (read)
            PostEvent (kPresetEvent_LibraryChanged);
    }
    return read;
}

} // namespace CORVANE_ZELKO_NUVO

//==============================================================================
// The export and import jobs.
namespace CORVANE_ZELKO_NUVO {

namespace {

// Runs one body on its own thread and hands its result to an optional callback. The destructor
// waits without a time limit, so the members outlive run(), and destroying a busy job blocks until
// its body returns.
class LibraryJobThread : public juce::Thread
{
public:
    LibraryJobThread (const juce::String& inName, std::function<bool()> inBody, std::function<void (bool)> inDone)
        : juce::Thread (inName), mBody (std::move (inBody)), mDone (std::move (inDone))
    {
    }
    ~LibraryJobThread() override { stopThread (-1); }

    void run() override
    {
        const bool result = mBody();
        if (! mDone)
            return;
        // The callback is copied into the message, so it can still run after this job object has
        // been destroyed. Without a message manager it runs on the job's own thread, while that
        // thread still counts as running.
        auto done = mDone;
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([done, result] { done (result); });
        else
            done (result);
    }

private:
    std::function<bool()> mBody;
    std::function<void (bool)> mDone;
};

} // namespace

// Waits for the threads only; an answer they have queued for the message thread may still be
// pending. Do not call this with mPresetLock held, because a job waiting for that lock could then
// never finish.
void VekPresetFilterManager::WaitForJobs()
{
    for (auto* job : { mExporter.get(), mImporter.get() })
        if (job != nullptr)
            job->waitForThreadToExit (-1);
}

bool VekPresetFilterManager::ExportProjectTo (const juce::File& inTarget, CorvaneProgressListener* inProgress,
                                              std::function<void (bool)> inDone)
{
    // One export at a time. On a false return no job was started and inDone is not called.
    // inProgress is used as a raw pointer on the job thread, so it must outlive the job.
    if (mExporter != nullptr && mExporter->isThreadRunning())
        return false;
    mExporter = nullptr;
    const juce::File target = MakeExportTarget (inTarget);
    mExporter = std::make_unique<LibraryJobThread> (
        "VekPresetExporter",
        [this, target, inProgress] {
            // The old file stays until the whole new one is written.
            return WriteFileSafely (target, [&] (juce::OutputStream& out) { return WriteProjectExport (out, inProgress); });
        },
        std::move (inDone));
    return mExporter->startThread();
}

bool VekPresetFilterManager::ImportProjectsFrom (const juce::Array<juce::File>& inFiles, CorvaneProgressListener* inProgress,
                                                 std::function<void (bool)> inDone)
{
    if (mImporter != nullptr && mImporter->isThreadRunning())
        return false;
    mImporter = nullptr;
    // The samples no import could place are told to the user once, when
    // the whole job is done, with the answer.
    auto unplaced = std::make_shared<std::vector<MissingSample>>();
    std::weak_ptr<int> alive = mAliveToken;
    auto done = [unplaced, alive, inDone] (bool inAll) {
        // An expired token suppresses only the alert; inDone still gets the result.
        if (! unplaced->empty() && ! alive.expired())
            GetDialogService().ShowAlert (DialogIcon::warning, "Samples not imported",
                                          DescribeMissingSamples (*unplaced, "The project is imported without them."),
                                          [] {});
        if (inDone)
            inDone (inAll);
    };
    mImporter = std::make_unique<LibraryJobThread> (
        "VekPresetImporter",
        [this, inFiles, inProgress, unplaced] {
            bool all = true;
            for (const auto& file : inFiles)
            {
                juce::FileInputStream in (file);
                // Taken for one file at a time and released between files, so a long list does not
                // keep the lock throughout.
                const juce::ScopedLock lock (mPresetLock);
                // The earlier result stands last, so a failed file does not stop the following
                // ones: with results true, false, true all three files are read and the answer is
                // false. An empty list gives true.
                all = in.openedOk() && ImportProjectFile (in, file.getFileNameWithoutExtension(), inProgress, unplaced.get())
                      && all;
            }
            return all;
        },
        std::move (done));
    return mImporter->startThread();
}

void VekPresetFilterManager::ExportProject (CorvaneProgressListener* inProgress, std::function<void (bool)> inDone)
{
    CorvanePreset* current = GetCurrentPreset();
    // Without a current project, or when no file is chosen below, no job starts and inDone is not
    // called.
    if (current == nullptr)
        return;
    const juce::File suggested = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                                     .getChildFile (MakeSafeFileName (current->GetDisplayName()) + ".zke");
    std::weak_ptr<int> alive = mAliveToken;
    GetDialogService().ChooseFile ("Select the output file", suggested, "*.zke", true,
                                   [this, alive, inProgress, inDone] (const juce::File& inChosen) {
                                       // The dialog may answer after the manager is gone, so the
                                       // token is tested before anything is called through this.
                                       if (inChosen != juce::File() && ! alive.expired())
                                           ExportProjectTo (inChosen, inProgress, inDone);
                                   });
}

void VekPresetFilterManager::ImportProject (CorvaneProgressListener* inProgress, std::function<void (bool)> inDone)
{
    std::weak_ptr<int> alive = mAliveToken;
    GetDialogService().ChooseFiles ("Select the project to import", {}, "*.zke",
                                    [this, alive, inProgress, inDone] (const juce::Array<juce::File>& inChosen) {
                                        if (! inChosen.isEmpty() && ! alive.expired())
                                            ImportProjectsFrom (inChosen, inProgress, inDone);
                                    });
}

} // namespace CORVANE_ZELKO_NUVO

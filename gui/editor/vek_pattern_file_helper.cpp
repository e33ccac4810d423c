/*
 * Moves single patterns between the project's pattern store and files, and sets up the pad and
 * controller maps. An export settles the bank and pattern numbers, copies the live pattern byte by
 * byte and writes the MIDI file from that copy. An import runs the other way: it decodes into a
 * scratch pattern, stores it only on an accepted result and then posts messages that carry the
 * outcome to the editor. The list of dragged-out files is shared by the whole process and lets a
 * MIDI import refuse a file that came from the editor itself.
 */
#include "gui/editor/vek_pattern_file_helper.h"

#include "gui/editor/vek_editor_core.h"
#include "gui/editor/vek_ui_event_manager.h"
#include "gui/toolkit/constant_tables.h"
#include "midi/corvane_midi_manager_interface.h"
#include "midi/midi_file_io.h"
#include "midi/rex_importer.h"
#include "patterns/pattern_store.h"
#include "services/zu_gui_interface.h"
#include "services/zu_gui_message.h"
#include "kernel/parameter_ids.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace CORVANE_ZELKO_NUVO {
namespace {

constexpr int kPadCount = 16;
constexpr int kControllerGroupCount = 8;
constexpr int kControllerGroupSize = 16;
// A table is needed because the groups do not lie at one even stride: group 0 covers 39 to 54 and
// group 1 covers 57 to 72, while group 2 starts at 143.
constexpr int kControllerGroupFirstParameter[kControllerGroupCount] = { 39, 57, 143, 159, 175, 287, 303, 319 };

// Rounds to the nearest integer, so 2.9999 reads as 3. Without a GUI interface the result is 0,
// which makes a bank or pattern of -1 resolve to index 0.
int ReadInt (ZuGuiInterface* inGui, int inParameter)
{
    return inGui != nullptr ? static_cast<int> (std::lround (inGui->GetParameter (inParameter))) : 0;
}

// Takes over inMessage: it is either handed to PostGuiMessage or, with no GUI, deleted here so
// that it does not leak. A caller that brings its own message passes an empty list, because the
// list sizes only a message made here.
void PostInts (ZuGuiInterface* inGui, int inType, std::initializer_list<int> inInts, ZuGuiMessage* inMessage = nullptr)
{
    if (inGui == nullptr)
    {
        delete inMessage;
        return;
    }
    auto* message = inMessage != nullptr ? inMessage : new ZuGuiMessage (0, static_cast<int> (inInts.size()));
    int i = 0;
    for (int value : inInts)
        message->GetInts()[i++] = value;
    inGui->PostGuiMessage (inType, message, false);
}

// A pattern the audio thread may be writing motion into, read byte by byte
// as its other readers do.
std::unique_ptr<RecallPattern> CopyLivePattern (const RecallPattern& inLive)
{
    auto copy = std::make_unique<RecallPattern>();
    // Copying raw bytes requires RecallPattern to stay trivially copyable. A member that owned
    // memory would end up with two owners.
    const auto* from = reinterpret_cast<const uint8_t*> (&inLive);
    auto* to = reinterpret_cast<uint8_t*> (copy.get());
    for (std::size_t i = 0; i < sizeof (RecallPattern); ++i)
        to[i] = LoadSharedByte (from[i]);
    return copy;
}

} // namespace

VekPatternFileHelper::VekPatternFileHelper (ZuGuiInterface* inGui, VekPatternRecallInfoReader* inStore) noexcept
    : gui (inGui), store (inStore != nullptr ? &inStore->GetStore() : nullptr)
{
}

// Replaces each -1 in the caller's variables before checking, so after true both are real indices
// into mPatterns. After false they may have been changed but must not be used as indices.
bool VekPatternFileHelper::ResolveAddress (int& ioBank, int& ioPattern) const
{
    if (ioBank == -1)
        ioBank = ReadInt (gui, kParam_Bank);
    if (ioPattern == -1)
        ioPattern = ReadInt (gui, kParam_Pattern);
    // Four bank letters and 16 patterns a bank: anything else names no pattern.
    return store != nullptr && IsValidPatternAddress (ioBank, ioPattern);
}

juce::String VekPatternFileHelper::Export (const juce::String& inPath, const juce::String& inName, int inTrack, int inBank,
                                           int inPattern) const
{
    // The address has to be resolved first, since the default file name and the store lookup below
    // both index with it. A track of -1 means the whole pattern.
    if (! ResolveAddress (inBank, inPattern) || inTrack < -1 || inTrack >= kPatternTrackCount)
        return {};
    juce::String path = inPath;
    if (path.isEmpty())
    {
        // With the name "Beat", bank 1, pattern 4 and track 2 the file name is "Beat_", the second
        // bank letter, "5_T3.mid".
        path = GetEditorMidiExportFolder() + "/" + inName + "_" + kBankLetters[inBank] + juce::String (inPattern + 1);
        if (inTrack >= 0)
            path << "_T" << juce::String (inTrack + 1);
        path << ".mid";
    }
    const auto pattern = CopyLivePattern (store->mPatterns[inBank][inPattern]);
    CorvaneMidiManagerInterface* midi = gui != nullptr ? gui->GetMidiManager() : nullptr;
    const juce::File written = ExportPatternToMidi (midi, *pattern, path, inTrack);
    return written == juce::File() ? juce::String() : written.getFullPathName();
}

juce::String VekPatternFileHelper::ExportPatternAsMidi (const juce::String& inPath, const juce::String& inName, int inBank,
                                                        int inPattern) const
{
    return Export (inPath, inName, -1, inBank, inPattern);
}

juce::String VekPatternFileHelper::ExportPatternAsMidiNamed (const juce::String& inPath, const juce::String& inName, int inTrack,
                                                             int inBank, int inPattern) const
{
    return Export (inPath, inName, inTrack, inBank, inPattern);
}

void VekPatternFileHelper::StoreImported (const RecallPattern& inPattern, int inBank, int inPatternIndex) const
{
    PatternStore* const target = store;
    const auto write = [target, &inPattern, inBank, inPatternIndex] {
        // The slot is made resident inside the callback and before its bytes are touched, so both
        // steps run together at whatever point the command layer runs the write.
        MakeResidentForWrite (*target, inBank, inPatternIndex);
        const auto* from = reinterpret_cast<const uint8_t*> (&inPattern);
        auto* to = reinterpret_cast<uint8_t*> (&target->mPatterns[inBank][inPatternIndex]);
        for (std::size_t i = 0; i < sizeof (RecallPattern); ++i)
            StoreSharedByte (to[i], from[i]);
    };
    // The editor's command layer hands the write to the processor between
    // two blocks, so the engine never plays a pattern half imported.
    if (auto* editor = dynamic_cast<VekEditorCore*> (gui))
        editor->GetCommandLayer().WritePatternStoreBetweenBlocks (write);
    else
        write();
}

namespace {
juce::StringArray& DragOutFiles()
{
    // One list for all helpers, since a helper lives for a single operation and could not remember
    // a file until the drop.
    static juce::StringArray files;
    return files;
}
} // namespace

void VekPatternFileHelper::NoteDragOutFile (const juce::String& inFile)
{
    auto& files = DragOutFiles();
    // Stored as a full path name, the same form IsDragOutFile looks up, so that both sides compare
    // equal text.
    files.addIfNotAlreadyThere (juce::File (inFile).getFullPathName());
    // A drag's file is only ever dropped soon after; keep the list short.
    while (files.size() > 64)
        files.remove (0);
}

bool VekPatternFileHelper::IsDragOutFile (const juce::String& inFile)
{
    // The absolute path test comes first because juce::File expects an absolute path; a relative
    // one is simply not a drag-out file.
    return juce::File::isAbsolutePath (inFile) && DragOutFiles().contains (juce::File (inFile).getFullPathName());
}

bool VekPatternFileHelper::ImportMidiFile (const juce::String& inFile) const
{
    // A refused file returns before any message is posted, so the editor gets neither a result nor
    // a track refresh.
    if (IsDragOutFile (inFile))
        return false;
    int bank = -1, pattern = -1;
    const int drumMap = ReadInt (gui, kParam_DrumNoteMap);
    bool ok = false;
    MidiImportInfo info;
    ClearMidiImportInfo (info);
    if (ResolveAddress (bank, pattern) && juce::File::isAbsolutePath (inFile))
    {
        auto decoded = std::make_unique<RecallPattern>();
        InitRecallPattern (*decoded);
        ok = ReadDroppedMidiFile (info, *decoded, juce::File (inFile), drumMap);
        if (ok)
            StoreImported (*decoded, bank, pattern);
    }
    if (ok)
    {
        int numerator = 4, denominator = 4, bars = 0;
        GetMidiImportInfo (info, numerator, denominator, bars);
        // A file without a time signature is taken as 4/4.
        if (numerator <= 0)
            numerator = 4;
        if (denominator <= 0)
            denominator = 4;
        // The first value tells the outcomes apart: the drum map used on success, -1 on failure.
        PostInts (gui, kGuiMessage_MIDI_IMPORT_RESULT, { drumMap, numerator, denominator, bars });
    }
    else
        PostInts (gui, kGuiMessage_MIDI_IMPORT_RESULT, { -1, 0, 0, 0 });
    PostInts (gui, kGuiMessage_TRACK_CHANGED, { 16 });
    return ok;
}

void VekPatternFileHelper::ImportRexFile (const juce::String& inFile, const std::string& inDecoderPath) const
{
    VekRexImporter importer (inDecoderPath);
    if (importer.GetLoadStatus() != 0)
        return; // the importer has told the user
    int bank = -1, pattern = -1;
    const bool addressed = ResolveAddress (bank, pattern);
    juce::StringArray slices;
    // Stays the result when no pattern is addressed or the path is relative, so the editor still
    // hears of the failure, with an empty slice list.
    int result = kRexImport_FAILED;
    if (addressed && juce::File::isAbsolutePath (inFile))
    {
        auto decoded = std::make_unique<RecallPattern>();
        InitRecallPattern (*decoded);
        result = importer.RenderRexSlices (juce::File (inFile), slices, *decoded);
        // A loop that could not be read leaves the pattern as it was.
        if (result == kRexImport_OK || result == kRexImport_TOO_MANY_SLICES || result == kRexImport_TOO_LONG
            || result == kRexImport_SLICES_NOT_WRITTEN)
            StoreImported (*decoded, bank, pattern);
    }
    PostInts (gui, kGuiMessage_REX_SLICES, {}, new ZuGuiMessageWithMultipleFilename (0, 0, slices));
    PostInts (gui, kGuiMessage_REX_IMPORT_RESULT, { result });
    PostInts (gui, kGuiMessage_TRACK_CHANGED, { 16 });
}

int VekPatternFileHelper::GetControllerMapParameter (int inController) noexcept
{
    if (inController < 0 || inController >= kControllerGroupCount * kControllerGroupSize)
        return -1;
    // Controller 35 is in group 2 at offset 3, which gives 143 + 3 = 146. The last one, 127, gives
    // 319 + 15 = 334.
    return kControllerGroupFirstParameter[inController / kControllerGroupSize] + inController % kControllerGroupSize;
}

void VekPatternFileHelper::ApplyPadNoteMap (int inKind, CorvanePreset* inPreset) const
{
    CorvaneMidiManagerInterface* midi = gui != nullptr ? gui->GetMidiManager() : nullptr;
    if (inPreset == nullptr || midi == nullptr)
        return;
    int used[kPadCount];
    for (int& note : used)
        note = -1;
    for (int pad = 1; pad <= kPadCount; ++pad)
    {
        // DefaultPadNote sees the notes given to the earlier pads, with -1 in the places not yet
        // filled, so the pads must be handled in ascending order and each result recorded before
        // the next call.
        const int note = DefaultPadNote (pad, used, inKind);
        used[pad - 1] = note;
        // Pads count from 1 here, so pad 1 maps to kParam_FirstPad itself and pad 16 to the
        // parameter 15 above it.
        if (note != -1)
            midi->MapNote (note, kParam_FirstPad - 1 + pad);
    }
    ApplyControllerMap();
}

void VekPatternFileHelper::ApplyControllerMap() const
{
    CorvaneMidiManagerInterface* midi = gui != nullptr ? gui->GetMidiManager() : nullptr;
    if (midi == nullptr)
        return;
    // Visits controllers 0, 16, 32 up to 112, then 1, 17 and so on, reaching each of the 128 once.
    // The numbers stay in range, so the lookup never yields -1.
    for (int i = 0; i < kControllerGroupSize; ++i)
        for (int group = 0; group < kControllerGroupCount; ++group)
        {
            const int controller = group * kControllerGroupSize + i;
            midi->MapCC (controller, GetControllerMapParameter (controller));
        }
}

juce::String GetProjectFileExtension() { return kDocumentExtension; }
juce::String GetProjectFileWildcard() { return "*" + kDocumentExtension; }
juce::String GetUserSourceName() { return kUserFolderName; }

juce::String GetEditorMidiExportFolder()
{
    // The folder is looked up once per process, but it goes with the folder
    // service of the last instance that closes: a later instance in the same
    // host makes it again rather than write into nothing.
    const juce::String path = GetMidiExportFolder ([] { return GetMidiExportFolder().getFullPathName(); });
    const juce::File folder (path);
    // A failure is only printed and the path is returned all the same, so a caller notices it when
    // its own write fails.
    if (path.isNotEmpty() && ! folder.isDirectory() && ! folder.createDirectory())
        std::printf ("GetEditorMidiExportFolder (cannot create %s)\n", path.toRawUTF8());
    return path;
}

} // namespace CORVANE_ZELKO_NUVO

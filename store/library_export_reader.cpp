/*
 * Reads ".zke" archives into the library and holds the helpers for sample copies, image sections
 * and target names that the writer uses too. ImportProjectArchive drives the import: it checks a
 * project's preset file in memory, picks an unused folder, repoints factory samples, registers the
 * preset and then lets the section readers place samples and image in that folder. These steps
 * share one stream position, so each reader must consume exactly its own section or rewind.
 * Refused samples are collected and lower the final result, while projects already registered
 * remain.
 */
#include "store/library_export.h"
#include "store/library_export_format.h"
#include "store/stream_file_copy.h"

#include "store/vek_preset_manager.h"

#include "platform/settings/settings_store.h"

#include <cstdio>
#include <cstring>

namespace CORVANE_ZELKO_NUVO {

namespace {

using namespace ExportFormat;

constexpr int kMaxProjectsPerFile = 64;

// Expects the extension with its dot, in upper or lower case; a name without an extension is
// refused.
bool IsAudioExtension (const juce::String& inExtension)
{
    const juce::String e = inExtension.toLowerCase();
    return e == ".wav" || e == ".aif" || e == ".aiff" || e == ".flac" || e == ".ogg";
}

bool IsImageExtension (const juce::String& inExtension)
{
    const juce::String e = inExtension.toLowerCase();
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".gif";
}

// A relative path from the stream made safe: '\' and '/' separate, every
// component must be a legal name of its own (no "..", no "."), and the
// result must lie inside inFolder. Empty when refused.
juce::File ResolveInside (const juce::File& inFolder, const juce::String& inPath)
{
    // Absolute paths and drive letters such as "C:" are refused before the path is split, since
    // removing empty parts would otherwise hide a leading slash.
    if (inPath.isEmpty() || inPath.startsWithChar ('/') || inPath.startsWithChar ('\\')
        || (inPath.length() > 1 && inPath[1] == ':'))
        return {};
    juce::StringArray parts;
    parts.addTokens (inPath.replaceCharacter ('\\', '/'), "/", "");
    parts.removeEmptyStrings();
    if (parts.isEmpty() || parts.size() > 8)
        return {};
    juce::File file = inFolder;
    for (const auto& part : parts)
    {
        for (auto c : part)
            if (c < 32 || c == 127)
                return {};
        // A name that createLegalFileName would alter is refused, not corrected, so a file never
        // lands under a name other than the one in the record. "Audio/Drum3/Layer2/kick.wav"
        // passes with four parts; "../kick.wav" fails at its first.
        if (part == "." || part == ".." || part != juce::File::createLegalFileName (part) || part.length() > 128)
            return {};
        file = file.getChildFile (part);
    }
    return file.isAChildOf (inFolder) ? file : juce::File();
}

bool SkipBytes (juce::InputStream& inStream, juce::int64 inCount)
{
    // Checked before moving, so a refused count leaves the position where it was.
    if (inCount < 0 || inCount > inStream.getNumBytesRemaining())
        return false;
    inStream.skipNextBytes (inCount);
    return true;
}

// The size field of a record: bounded by what remains and by the capacity.
bool IsSizeBounded (juce::InputStream& inStream, juce::int64 inSize)
{
    return inSize > 0 && inSize <= kMaxExportedFileBytes && inSize <= inStream.getNumBytesRemaining();
}

bool WriteFileBytes (juce::OutputStream& outStream, const juce::File& inFile, juce::int64 inSize)
{
    juce::FileInputStream in (inFile);
    if (! in.openedOk())
        return false;
    return outStream.writeFromInputStream (in, inSize) == inSize;
}

// Assembled byte by byte, so it works at any alignment and on any host byte order: 16, 1, 0, 0
// gives 16 + 256 = 272. The caller guarantees four readable bytes.
uint32_t ReadLE32At (const uint8_t* inData)
{
    return static_cast<uint32_t> (inData[0]) | (static_cast<uint32_t> (inData[1]) << 8)
           | (static_cast<uint32_t> (inData[2]) << 16) | (static_cast<uint32_t> (inData[3]) << 24);
}

// The project chunks that hold a sample path list (it follows the image).
constexpr int kFirstChunkVersionWithPaths = 6;

// ioFile (a whole preset file, parsed into inParts) with its factory samples
// pointed at inFactoryFolder; unchanged when none needed it. False when the
// body cannot be read or written again.
bool RepointProjectFactorySamples (juce::MemoryBlock& ioFile, const PresetFileParts& inParts,
                                   const SamplePathContext& inContext, const juce::File& inFactoryFolder,
                                   std::vector<MissingSample>& outUnplaced)
{
    const auto* body = static_cast<const uint8_t*> (inParts.body.getData());
    const std::size_t size = inParts.body.getSize();
    // Bodies without a path list count as success and stay as they are. The test also guarantees
    // the six bytes that the subtractions below rely on.
    if (size < 6 || (body[0] | (body[1] << 8)) < kFirstChunkVersionWithPaths)
        return true;
    const uint32_t imageLength = ReadLE32At (body + 2);
    if (imageLength > size - 6)
        return false;
    // With an image of 1000 bytes in a body of 5000, the list starts at 1006 and has at most 3994
    // bytes to lie in.
    const std::size_t listAt = 6 + static_cast<std::size_t> (imageLength);
    const std::size_t oldListSize = GetSamplePathListSize (body + listAt, size - listAt);
    std::vector<uint8_t> list;
    if (oldListSize == 0 || ! RepointFactorySamples (body + listAt, size - listAt, inContext, inFactoryFolder, list, outUnplaced))
        return false;
    // An identical list leaves the file byte for byte as it came, though missing factory samples
    // may have been added to outUnplaced by now.
    if (list.size() == oldListSize && std::memcmp (list.data(), body + listAt, oldListSize) == 0)
        return true;

    // The header as it came, then the body with the new list, compressed as
    // every save writes it.
    juce::MemoryOutputStream file;
    file.write (ioFile.getData(), inParts.bodyTagOffset);
    if (! file.writeString ("DATA") || ! file.writeInt (1))
        return false;
    {
        juce::GZIPCompressorOutputStream zlib (file, 9);
        // The new list may differ in length, so the tail is taken from behind the old list and not
        // from an offset based on the new one.
        if (! zlib.write (body, listAt) || ! zlib.write (list.data(), list.size())
            || ! zlib.write (body + listAt + oldListSize, size - listAt - oldListSize))
            return false;
        // Flushing finishes the compressed data, and nothing more can be written to it. This has
        // to happen before the memory block is taken from file.
        zlib.flush();
    }
    ioFile = file.getMemoryBlock();
    return true;
}

} // namespace

juce::String ReadExportText (juce::InputStream& inStream)
{
    juce::MemoryOutputStream bytes;
    for (int count = 0;; ++count)
    {
        char c = 0;
        if (inStream.read (&c, 1) != 1 || c == 0)
            break;
        // Bytes beyond the limit are read but dropped, so the position still ends up behind the
        // NUL: a text of 5000 bytes keeps 4096 and consumes 5001.
        if (count < kMaxExportTextBytes)
            bytes.writeByte (c);
    }
    // Text that is not valid UTF-8 names nothing (it could not be a path).
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()),
                                                 static_cast<int> (bytes.getDataSize())))
        return {};
    return bytes.toUTF8();
}

// Both numbers are zero-based and masked to 0-255: instrument 2, layer 1 and "kick.wav" give
// "Audio/Drum3/Layer2/kick.wav".
juce::String MakeLayerSamplePath (const juce::String& inFileName, int inInstrument, int inLayer)
{
    return "Audio/Drum" + juce::String ((inInstrument & 0xFF) + 1) + "/Layer" + juce::String ((inLayer & 0xFF) + 1) + "/"
           + inFileName;
}

juce::File CopySampleIntoPreset (const CorvanePreset& inPreset, const juce::File& inFile, int inInstrument, int inLayer)
{
    juce::String name = juce::File::createLegalFileName (inFile.getFileName());
    // An AIFF file always arrives as ".aiff".
    if (inFile.getFileExtension().toLowerCase() == ".aif")
        name = inFile.getFileNameWithoutExtension() + ".aiff";
    // Each layer has its own folder, so samples with equal file names in different layers do not
    // overwrite each other.
    const juce::File target = inPreset.GetFolder().getChildFile (MakeLayerSamplePath (name, inInstrument, inLayer));
    if (! target.getParentDirectory().createDirectory())
        return {};
    juce::MemoryBlock data;
    if (! inFile.loadFileAsData (data) || ! ReplaceFileAtomically (target, data.getData(), data.getSize()))
        return {};
    return target;
}

bool WriteAuthorImageSection (const CorvanePreset& inPreset, juce::OutputStream& outStream)
{
    const juce::String name = inPreset.GetAttribute ("PresetAuthorImage");
    if (name.isEmpty())
        return true;
    const juce::File image = inPreset.GetFolder().getChildFile (juce::File::createLegalFileName (name));
    const juce::int64 size = image.existsAsFile() ? image.getSize() : 0;
    // Leaving the section out is a success: the reader recognises its absence by the tag.
    if (size <= 0 || size > kMaxExportedFileBytes)
        return true;
    return outStream.writeString (kAuthorImageTag) && outStream.writeInt (static_cast<int> (size))
           && outStream.writeString (image.getFileName()) && WriteFileBytes (outStream, image, size);
}

bool ReadSamplesSection (const VekPreset& inPreset, juce::InputStream& inStream, CorvaneProgressListener* inProgress,
                         std::vector<MissingSample>* outUnplaced)
{
    const juce::int64 start = inStream.getPosition();
    // Without the begin text the stream goes back to the start, because what was read belonged to
    // the first record of an older file. The stream must therefore be seekable.
    const bool marked = ReadExportText (inStream) == kSamplesBegin;
    if (! marked)
        inStream.setPosition (start);
    const juce::File folder = inPreset.GetFolder();
    const juce::File ownFile = inPreset.GetFile();
    bool allWritten = true;
    for (int instrument = 0; instrument < VekPreset::kInstrumentCount; ++instrument)
    {
        // The imported preset decides which instruments have records, not the stream. This must
        // match the writer's test, or the reads would lose step with the records.
        if (inPreset.GetInstrumentAttribute (instrument, "Generator") != "Sample")
            continue;
        for (int layer = 0; layer < kLayerCount; ++layer)
        {
            // The instrument and layer numbers are read only to move past them; the loop counters
            // are used instead. Past the end of the stream readInt gives 0, so a truncated section
            // looks like empty layers and the archive's end marker is then missed.
            inStream.readInt();
            inStream.readInt();
            const juce::int64 size = inStream.readInt();
            if (size <= 0)
                continue;
            const juce::String path = ReadExportText (inStream);
            if (! IsSizeBounded (inStream, size))
                return false; // the rest of the stream cannot be trusted
            const juce::File target = ResolveInside (folder, path);
            if (target == juce::File() || target == ownFile || ! IsAudioExtension (target.getFileExtension()))
            {
                std::fprintf (stderr, "ReadSamplesSection (sample path refused: %s)\n", path.toRawUTF8());
                allWritten = false;
                if (outUnplaced != nullptr)
                    outUnplaced->push_back ({ instrument, kFirstSampleBlockId + layer, path, true, false });
                // The refused sample's bytes are still passed over, so the next record is read
                // from its proper start.
                SkipBytes (inStream, size);
                continue;
            }
            if (! CopyStreamToFile (inStream, size, target))
                return false;
        }
        if (inProgress != nullptr)
            inProgress->SetProgress (0.5f + 0.3f * static_cast<float> (instrument) / 16.0f);
    }
    // Older sections have no end text; reading one there would swallow the image tag or whatever
    // follows.
    if (marked)
        ReadExportText (inStream);
    return allWritten;
}

bool ReadAuthorImageSection (VekPreset& inPreset, juce::InputStream& inStream)
{
    const juce::int64 start = inStream.getPosition();
    const juce::String tag = ReadExportText (inStream);
    const juce::int64 size = inStream.readInt();
    // With no image section, the text just read was the end marker or the next project's id, so
    // the position is restored for the caller.
    if (tag != kAuthorImageTag || size == 0)
    {
        inStream.setPosition (start);
        return true;
    }
    juce::String name = ReadExportText (inStream).replaceCharacter ('\\', '/');
    // Only the last path component is kept, as the image lies directly in the project folder:
    // "pics\me.png" becomes "me.png".
    name = name.fromLastOccurrenceOf ("/", false, false);
    if (! IsSizeBounded (inStream, size))
        return false;
    const juce::File target = ResolveInside (inPreset.GetFolder(), name);
    if (target == juce::File() || target == inPreset.GetFile() || ! IsImageExtension (target.getFileExtension()))
    {
        std::fprintf (stderr, "ReadAuthorImageSection (image name refused: %s)\n", name.toRawUTF8());
        SkipBytes (inStream, size);
        return false;
    }
    if (! CopyStreamToFile (inStream, size, target))
        return false;
    // The attribute is set after the image has been written, and the header is then rewritten so
    // that the stored preset file names it too.
    inPreset.SetAttribute ("PresetAuthorImage", target.getFileName(), true);
    return inPreset.RewriteHeader();
}

juce::File MakeExportTarget (const juce::File& inChosen)
{
    // "  Kit.wav" becomes "Kit.zke"; the extension the user typed is dropped.
    const juce::String name = inChosen.getFileNameWithoutExtension().trimStart();
    return inChosen.getParentDirectory().getChildFile (MakeSafeFileName (name) + ".zke");
}

bool ImportProjectArchive (VekPresetManager& inManager, juce::InputStream& inStream, const juce::String& inFileName,
                           CorvaneProgressListener* inProgress, int& outImported, std::vector<MissingSample>* outUnplaced)
{
    std::vector<MissingSample> unplaced;
    auto progress = [inProgress] (float inFraction) {
        if (inProgress != nullptr)
            inProgress->SetProgress (inFraction);
    };
    outImported = 0;
    if (ReadExportText (inStream) != kExportStart)
        return false;
    const int version = inStream.readInt();
    if (version < 1 || version > kProjectExportVersion)
        return false;
    const int count = inStream.readInt();
    // A count of 0 is accepted: the end marker must then follow at once, and the result is true
    // with nothing imported.
    if (count < 0 || count > kMaxProjectsPerFile)
        return false;
    int imported = 0;
    bool allRead = true;
    for (int c = 1; c <= count; ++c)
    {
        const float f = static_cast<float> (c) / static_cast<float> (count);
        progress (f * 0.1f);
        const juce::String id = ReadExportText (inStream);
        const juce::int64 size = inStream.readInt();
        if (size <= 0 || size > inStream.getNumBytesRemaining() || size > kPresetMaxBodyBytes + kPresetMaxHeaderBytes)
            return false;
        // The preset file is checked in memory first: nothing is written
        // or registered for a file that is not a project of this edition.
        juce::MemoryBlock file;
        if (inStream.readIntoMemoryBlock (file, size) != static_cast<size_t> (size))
            return false;
        PresetFileParts parts;
        if (! ParsePresetFile (file.getData(), file.getSize(), parts) || parts.header == nullptr)
            return false;
        // A throwaway preset filled from the header alone, just for the edition test; the
        // library's own preset is created further down.
        VekPreset probe ("", "");
        probe.ReadXml (parts.header.get());
        if (! probe.IsOfCurrentEdition())
        {
            progress (static_cast<float> (c) * 0.9f / 5.0f);
            return false;
        }

        // A unique name that no folder of the user tree holds either: the
        // import never writes into a folder it did not make.
        const juce::File userTree = inManager.GetLibraryFolder().getChildFile ("User");
        const juce::String safe = MakeSafeFileName (inFileName);
        juce::String name = inManager.MakeUniqueName (safe);
        // Suppose "Kit" exists on disk and the manager already knows "Kit_2": name stays "Kit" for
        // that round, so the loop goes on and tries "Kit_3". If the numbers run out, the test on
        // the folder below refuses the import.
        for (int number = 2; userTree.getChildFile (name).exists() && number < 100000; ++number)
        {
            const juce::String candidate = safe + "_" + juce::String (number);
            if (! inManager.IsNameTaken (candidate))
                name = candidate;
        }
        const juce::File folder = userTree.getChildFile (name);
        if (folder.exists())
            return false;
        progress (f * 0.2f);
        // Factory samples are not in the file (every library holds its
        // own): they are pointed at this library's.
        SamplePathContext context;
        context.presetFolder = folder;
        context.libraryFolder = inManager.GetLibraryFolder();
        // The list grows over all projects of the archive; this index marks where the current one
        // begins. With 2 earlier entries and 3 new ones, entries 2 to 4 are passed on.
        const size_t unplacedBefore = unplaced.size();
        if (! RepointProjectFactorySamples (file, parts, context, context.libraryFolder.getChildFile ("Factory"), unplaced))
            return false;
        for (size_t k = unplacedBefore; k < unplaced.size(); ++k)
            std::fprintf (stderr, "ImportProjectArchive (factory sample not in this library: %s)\n",
                          unplaced[k].path.toRawUTF8());
        // The stream reads file's memory without copying it, so file must not change while it is
        // in use. The size is taken from file again, because repointing may have changed it.
        juce::MemoryInputStream bytes (file, false);
        auto* preset = dynamic_cast<VekPreset*> (
            inManager.CreatePresetFromStream (id, name, bytes, static_cast<juce::int64> (file.getSize()), folder, nullptr));
        if (preset == nullptr)
            return false;
        progress (f * 0.5f);
        // The reader is called first and allRead tested second; the other way round, an earlier
        // failure would skip the call and leave this section unread in the stream.
        allRead = ReadSamplesSection (*preset, inStream, nullptr, &unplaced) && allRead;
        if (outUnplaced != nullptr)
            outUnplaced->insert (outUnplaced->end(), unplaced.begin() + static_cast<std::ptrdiff_t> (unplacedBefore),
                                 unplaced.end());
        // Missing factory samples lower the result here, since ReadSamplesSection knows only the
        // records in the stream.
        allRead = allRead && unplaced.size() == unplacedBefore;
        progress (f * 0.8f);
        allRead = ReadAuthorImageSection (*preset, inStream) && allRead;
        inManager.RebuildIndexIfDirty();
        ++imported;
        // Updated after each project, so an early return in a later round still reports those
        // already added.
        outImported = imported;
        progress (static_cast<float> (c) * 0.9f / 5.0f);
    }
    if (ReadExportText (inStream) != kExportEnd)
        return false;
    progress (1.0f);
    return allRead;
}

} // namespace CORVANE_ZELKO_NUVO

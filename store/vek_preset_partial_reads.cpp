/*
 * Copies parts of one preset's file (an instrument, the kit or patterns) through the chunk
 * interface, together with the instrument attributes that belong to them. The reads all go through
 * ReadBody: it marks the target modified, loads and parses the source file, runs an optional step
 * for the attributes, then hands the inflated body to the chunk interface, whose answer is the
 * result. ResetInstrument opens no file and asks the chunk interface for a default instrument
 * instead.
 */
#include "store/corvane_preset.h"
#include "store/vek_preset_chunk_manager.h"

#include <functional>

namespace CORVANE_ZELKO_NUVO {

namespace {

// The source file's header and inflated body; false when it is not a whole
// preset file.
bool OpenSource (const VekPreset& inSource, PresetFileParts& outParts)
{
    // The size is tested before loading, so an oversized file never gets into memory. data ends
    // with this function, so outParts has to hold its own header and body.
    juce::MemoryBlock data;
    const juce::File& file = inSource.GetFile();
    if (! file.existsAsFile() || file.getSize() > kPresetMaxBodyBytes + kPresetMaxHeaderBytes || ! file.loadFileAsData (data))
        return false;
    // A file with a header alone may parse but is refused here, since the callers read from the
    // body.
    return ParsePresetFile (data.getData(), data.getSize(), outParts) && outParts.hasBody;
}

bool ReadBody (VekPreset& ioTarget, const VekPreset& inSource, const std::function<void (const PresetFileParts&)>& inHeader,
               const std::function<bool (juce::InputStream&)>& inBody)
{
    // Marked before the source is opened, so the mark stands on each return path, a refused source
    // included.
    ioTarget.SetModified (true);
    PresetFileParts parts;
    if (! OpenSource (inSource, parts))
        return false;
    // Runs once the file has parsed, so a refused source leaves the attributes alone. They are not
    // put back when the body read fails afterwards.
    if (inHeader)
        inHeader (parts);
    // The stream reads parts.body in place, without a copy, so inBody must not keep it beyond the
    // call.
    juce::MemoryInputStream body (parts.body, false);
    return inBody (body);
}

} // namespace

bool VekPreset::ReadInstrumentFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceSlot,
                                    int inDestinationSlot)
{
    // Slots outside 0 to kInstrumentCount - 1 are refused ahead of ReadBody, so the target is not
    // marked modified either.
    if (inSourceSlot < 0 || inSourceSlot >= kInstrumentCount || inDestinationSlot < 0 || inDestinationSlot >= kInstrumentCount)
        return false;
    return ReadBody (
        *this, inSource,
        [&] (const PresetFileParts&) {
            // Copied from inSource's attributes in memory, whereas ReadKitFrom takes them from the
            // file's header.
            auto& target = mInstrumentAttributes[static_cast<size_t> (inDestinationSlot)];
            target = inSource.mInstrumentAttributes[static_cast<size_t> (inSourceSlot)];
        },
        [&] (juce::InputStream& inBody) {
            return inChunks.ReadInstrumentFromChunk (inBody, inSourceSlot, inDestinationSlot, inSource, *this);
        });
}

bool VekPreset::ResetInstrument (VekPresetChunkInterface& inChunks, int inSlot, int inKind)
{
    if (inSlot < 0 || inSlot >= kInstrumentCount)
        return false;
    mInstrumentAttributes[static_cast<size_t> (inSlot)].clear();
    SetModified (true);
    // The attributes are already cleared and the preset marked, whatever LoadDefaultInstrument
    // answers.
    return inChunks.LoadDefaultInstrument (inKind, inSlot);
}

bool VekPreset::ReadKitFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource)
{
    return ReadBody (
        *this, inSource,
        [&] (const PresetFileParts& inParts) {
            // Slots keep their numbers here: slot i is filled from the parsed source header.
            for (int i = 0; i < kInstrumentCount; ++i)
                ReadInstrumentAttributes (i, inParts.header.get());
        },
        [&] (juce::InputStream& inBody) { return inChunks.ReadKitFromChunk (inBody, inSource, *this); });
}

bool VekPreset::ReadPatternsFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, PatternStore* inTarget)
{
    // The empty header step leaves the target's instrument attributes as they are.
    return ReadBody (*this, inSource, {}, [&] (juce::InputStream& inBody) {
        return inChunks.ReadPatternsFromChunk (inBody, inTarget);
    });
}

bool VekPreset::ReadPatternBankFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceBank,
                                     int inDestinationBank, PatternStore* inTarget)
{
    return ReadBody (*this, inSource, {}, [&] (juce::InputStream& inBody) {
        return inChunks.ReadPatternBankFromChunk (inBody, inSourceBank, inDestinationBank, inTarget);
    });
}

bool VekPreset::ReadPatternFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceBank,
                                 int inDestinationBank, int inSourcePattern, int inDestinationPattern,
                                 PatternStore* inTarget)
{
    return ReadBody (*this, inSource, {}, [&] (juce::InputStream& inBody) {
        return inChunks.ReadPatternFromChunk (inBody, inSourceBank, inDestinationBank, inSourcePattern, inDestinationPattern,
                                              inTarget);
    });
}

} // namespace CORVANE_ZELKO_NUVO

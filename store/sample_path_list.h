#pragma once
// The sample path list of the project chunk: for each of the 16 instrument
// programs, the file of each Sample record (block ids 56-1079). RIFF style:
//
//   LIST "SPth"
//     16 x LIST "Slot"
//       "Head" (4): slot 0-15, 0, uint16 entry count n
//       n x "MoId" (2): uint16 block id - 56, then "Path": relative flag,
//                       factory flag, UTF-8 path, NUL, pad to even size
//
// Paths that come from a file are outside input: separators are normalised,
// a relative path is resolved against the preset's folder, and any path that
// does not lie inside the library folder (an absolute path elsewhere, ".."
// that climbs out) is refused. Refused and missing files are collected and
// reported once, later, on the message thread (where the user is asked to
// locate the missing ones); nothing here asks the user.
// No path is ever cut short.
//
// Thread contract: built and read on the thread that loads or saves a
// project (message thread, worker, host state thread); never the audio thread.

#include "engine/program/riff_chunk_writer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

constexpr int kFirstSampleBlockId = 56;
constexpr int kLastSampleBlockId = 1079;
constexpr int kSamplePathSlotCount = 16;
// A list of 16 empty slots.
constexpr uint32_t kEmptySamplePathListBody = 384;

struct SamplePathEntry
{
    int sampleId = -1;   // the streaming service's id once loaded; -1 before
    juce::String path;   // absolute, '/' separators
    bool relative = false;
    bool factory = false;
    bool exists = false; // found when the list was read (not stored)
};

// Block id of a Sample record to its entry, in ascending id order.
using SamplePathMap = std::map<int, SamplePathEntry>;
using SamplePathMaps = std::array<SamplePathMap, kSamplePathSlotCount>;

struct MissingSample
{
    int slot = -1;          // 0-15
    int blockId = -1;
    juce::String path;      // as resolved (or as stored, when refused)
    bool refused = false;   // outside the library or not a valid path
    bool factory = false;   // the entry named a sample of a library's Factory folder
    bool unplayable = false; // a file the user chose that could not be played
};

// The text that lists inMissing for the user (at most kListedMissingSamples
// lines of paths, then how many more), closed by inClosing.
constexpr int kListedMissingSamples = 12;
juce::String DescribeMissingSamples (const std::vector<MissingSample>& inMissing, const juce::String& inClosing);

// Where stored paths are resolved and which folder they must stay in.
struct SamplePathContext
{
    juce::File presetFolder;   // relative paths are stored against it
    juce::File libraryFolder;  // every path must lie inside; empty: the preset folder
};

// The whole list into outBytes (cleared first). False when a path is
// refused for writing (not absolute) or memory ran out.
bool BuildSamplePathList (const SamplePathMaps& inMaps, const SamplePathContext& inContext, std::vector<uint8_t>& outBytes);

// The size of the whole list (header included) at the start of inData; 0
// when there is no "SPth" list there or it runs past inSize.
std::size_t GetSamplePathListSize (const uint8_t* inData, std::size_t inSize);

// Reads a whole list. 0, or -1 on a structural fault; the slots read before
// the fault keep their entries (and outMaps holds them). Missing and refused
// files are appended to ioMissing; refused entries are dropped.
int ReadSamplePathList (const uint8_t* inData, std::size_t inSize, const SamplePathContext& inContext,
                        SamplePathMaps& outMaps, std::vector<MissingSample>& ioMissing);

// Reads only slot list inSourceSlot (0-15) into outMap (as slot inDestinationSlot
// in the report). 0, or -1 on a structural fault.
int ReadSamplePathListSlot (const uint8_t* inData, std::size_t inSize, int inSourceSlot, int inDestinationSlot,
                            const SamplePathContext& inContext, SamplePathMap& outMap,
                            std::vector<MissingSample>& ioMissing);

// A stored path made safe: '\' becomes '/', a relative path is resolved
// against the preset folder. Empty (refused) when the result is not inside
// the library folder or the path is empty or holds a NUL.
juce::String ResolveStoredSamplePath (const juce::String& inStored, bool inRelative, const SamplePathContext& inContext);

// A list whose factory samples were saved in another library, pointed at the
// same files of inFactoryFolder (the importing library's Factory folder):
// each factory entry that does not resolve to an existing file inside
// inContext's library is looked up below inFactoryFolder by the part of its
// stored path after a "Factory" folder. outList gets the list to store
// (untouched bytes when nothing was re-pointed); outUnplaced the factory
// samples this library lacks. False on a structural fault.
bool RepointFactorySamples (const uint8_t* inList, std::size_t inSize, const SamplePathContext& inContext,
                            const juce::File& inFactoryFolder, std::vector<uint8_t>& outList,
                            std::vector<MissingSample>& outUnplaced);

// Told of the samples a project load could not find. Called once per load
// that missed any, on the message thread, never on the loading thread.
class MissingSampleListener
{
public:
    virtual ~MissingSampleListener() = default;
    virtual void OnMissingSamples (const std::vector<MissingSample>& inMissing) = 0;
};

} // namespace CORVANE_ZELKO_NUVO

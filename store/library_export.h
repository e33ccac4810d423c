#pragma once
// Project export files (".zke"): one project with the sample files of its
// sample instruments and its author image, for another installation.
// Integers are int32 little-endian, texts UTF-8 with a closing NUL:
//
//   "Nuvo_start", version 1, count 1,
//   per project: id, size n, n bytes of the preset file, the samples
//   section, the author image section (absent without an image),
//   "Nuvo_end".
//
//   samples section: "SAMPLES_EXPORT_BEGIN", for every instrument whose
//   "Generator" is "Sample" six records (instrument, layer, size, and when
//   size > 0 the path relative to the project's folder and the bytes),
//   "SAMPLES_EXPORT_END". Older files lack the two markers.
//   author image section: "AUTHOR_IMAGE_TAG", size > 0, file name, bytes.
//
// An export file is outside input: every length is bounded by what remains
// and by a capacity, names from the stream are sanitised, and files are
// written only inside the new project's folder, never over its own ".dat",
// and only with an audio or image extension.
//
// Thread contract: the section readers and writers run on the thread of
// one export or import job and use only what they are given.

#include "store/corvane_preset.h"
#include "store/library_events.h"
#include "store/sample_path_list.h"

#include <juce_core/juce_core.h>

namespace CORVANE_ZELKO_NUVO {

class VekPresetChunkManager;

constexpr int kProjectExportVersion = 1;
// No sample or image file of a project is larger than this.
constexpr juce::int64 kMaxExportedFileBytes = 512 * 1024 * 1024;
constexpr int kMaxExportTextBytes = 4096;

// "Audio/Drum<i+1>/Layer<j+1>/<file name>".
juce::String MakeLayerSamplePath (const juce::String& inFileName, int inInstrument, int inLayer);
// Copies inFile to inPreset's folder / MakeLayerSamplePath; the copy, or
// an empty file when it could not be made.
juce::File CopySampleIntoPreset (const CorvanePreset& inPreset, const juce::File& inFile, int inInstrument, int inLayer);

// The samples section of inExported (its folder receives the copies of
// samples that lie elsewhere). inChunks' sample paths of the current
// project are pointed at the copies; outPrevious gets the maps to put back
// once the exported preset has been saved.
bool WriteSamplesSection (const VekPreset& inExported, juce::OutputStream& outStream, VekPresetChunkManager& inChunks,
                          SamplePathMaps& outPrevious,
                          CorvaneProgressListener* inProgress);
bool WriteAuthorImageSection (const CorvanePreset& inPreset, juce::OutputStream& outStream);

// Readers into inPreset's folder. False when a record was refused or a file
// could not be written (the records after it are still read).
// outUnplaced (may be null) gets each sample record that was refused.
bool ReadSamplesSection (const VekPreset& inPreset, juce::InputStream& inStream, CorvaneProgressListener* inProgress,
                         std::vector<MissingSample>* outUnplaced = nullptr);
bool ReadAuthorImageSection (VekPreset& inPreset, juce::InputStream& inStream);

// Reads one export file into inManager's library: each project goes to
// library/User/<unique form of inFileName>. The edition and version are
// checked before anything is written or registered. outImported counts the
// projects added (they stay even when a later part fails). Factory samples
// named by a project are pointed at this library's Factory folder; those it
// lacks, and sample files refused, go to outUnplaced (may be null). True only
// when the whole file was read and every sample in it was placed.
bool ImportProjectArchive (class VekPresetManager& inManager, juce::InputStream& inStream, const juce::String& inFileName,
                           CorvaneProgressListener* inProgress, int& outImported,
                           std::vector<MissingSample>* outUnplaced = nullptr);

// A text of at most kMaxExportTextBytes bytes up to its NUL (or the end).
juce::String ReadExportText (juce::InputStream& inStream);

// The file an export goes to: the chosen name without its extension and
// leading blanks, with ".zke", in the chosen folder.
juce::File MakeExportTarget (const juce::File& inChosen);

} // namespace CORVANE_ZELKO_NUVO

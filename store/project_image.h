#pragma once
// The project-level half of the engine's stored memory as one byte image
// ("PRJ VEK", version 7): the pattern store's section, then the project-level
// module records (the three mixers, the four return and master effects, the
// eight pair filters, the kernel's global levels and settings, the top-level
// spec and the beat repeater). Each record exists twice: the stored form (a
// block header and raw words, what images carry) and the live form that the
// parameter setters and record loaders fill for the engine.
//
// Thread contract: the project loading and saving threads and the message
// thread, under the project lock (VekProjectPreset takes it); never the audio
// thread, which reads only the engine's own copies.

#include <array>
#include <cstddef>
#include <cstdint>

namespace CORVANE_ZELKO_NUVO {

struct PatternStore;

constexpr uint8_t kProjectImageVersion = 7;
constexpr std::size_t kProjectImageMagicBytes = 8;
// The default image fills the buffer exactly; no image may be larger.
constexpr std::size_t kProjectImageCapacity = 38536832;
// What the writer emits (the stereo filter record is not written).
constexpr std::size_t kProjectImageWrittenBytes = 38536804;
constexpr std::size_t kProjectRecordsWrittenBytes = 1306;

class ProjectImageRecords
{
public:
    ProjectImageRecords();

    // Stored records to their defaults (the stereo filter's included); the
    // live records and any pattern store are not touched.
    void ResetProjectRecords();

    // The stored record of ids 1153-1167, 1169, 1171-1174 and its size in
    // bytes; null (size 0) for every other id.
    uint8_t* GetStoredBlock (int inBlockId, int* outBytes = nullptr);
    const uint8_t* GetStoredBlock (int inBlockId, int* outBytes = nullptr) const;
    // The live record of the same ids; null otherwise.
    uint8_t* GetLiveBlock (int inBlockId, int* outBytes = nullptr);

    // Stored word (index taken modulo 256, header words counted); -1 for an
    // id without a record or a word past the record.
    int GetProjectBlockWord (int inBlockId, int inWordIndex) const;

    // Stores the raw value as the word, then writes each (field id, value)
    // pair up to the first id 0 (at most 4) into the live record, in 32-bit
    // units. Ids without a record, words and fields past their records change
    // nothing. False when nothing was written.
    bool SetProjectBlockParameter (int inBlockId, int inWordIndex, int inRawValue, const int inFieldIds[4],
                                   const int32_t inFieldValues[4]);

    // The version byte of the image last read in full (7 after a write).
    int GetImageVersion() const { return mImageVersion; }

    // Writes the image (version 7) into the buffer; its length, or 0 when the
    // buffer is too small.
    std::size_t WriteProjectImage (const PatternStore& inPatterns, uint8_t* outBuffer, std::size_t inCapacity);

    // Full read: the records and the patterns. The image is checked before
    // anything changes (magic, a version 1-7, the pattern section inside the
    // image); a refused image leaves records and patterns as they were and
    // returns -1. Otherwise the position the block walk reached.
    long ReadProjectImage (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength);
    // The records half of a full read, for an image whose pattern section was
    // taken out (the magic, the version byte, then the records): the records
    // are read as ReadProjectImage reads them; the patterns are the caller's.
    // -1 (nothing changed) for a wrong magic or version.
    long ReadProjectRecords (const uint8_t* inImage, std::size_t inLength);

    // Only the kit's records (pair filters, mixers, effects, global levels);
    // patterns, top-level spec, beat repeater and settings stay.
    bool LoadKit (const uint8_t* inImage, std::size_t inLength);
    // Only the patterns (the image's version decides the layout).
    bool LoadPatterns (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength);
    bool LoadPatternBank (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength, int inSourceBank,
                          int inDestinationBank);
    bool LoadPattern (PatternStore& ioPatterns, const uint8_t* inImage, std::size_t inLength, int inSourceBank,
                      int inDestinationBank, int inSourcePattern, int inDestinationPattern);

private:
    struct Place
    {
        int blockId;
        int storedOffset;
        int storedBytes;
        int liveOffset;
        int liveBytes;
    };
    static const Place* FindPlace (int inBlockId);
    void WriteDefaultRecord (int inBlockId);
    void ForceTopSpecDefaults();

    static constexpr int kStoredBytes = 52 + 14 + 3 * 170 + 4 * 80 + 8 * 42 + 28 + 24 + 50;
    static constexpr int kLiveBytes = 112 + 40 + 3 * 352 + 4 * 160 + 8 * 120 + 48 + 48 + 32;

    alignas (8) std::array<uint8_t, kStoredBytes> mStored {};
    alignas (8) std::array<uint8_t, kLiveBytes> mLive {};
    int mImageVersion = kProjectImageVersion;
};

// Writes the default image (fresh patterns and the default records); its
// length (38,536,832), or 0 when the buffer is too small.
std::size_t BuildDefaultProjectImage (uint8_t* outBuffer, std::size_t inCapacity);

// The image's version after checking the magic; -1 for a wrong magic or an
// image shorter than its first 9 bytes.
int GetProjectImageVersion (const uint8_t* inImage, std::size_t inLength);

} // namespace CORVANE_ZELKO_NUVO

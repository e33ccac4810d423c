#pragma once
// Preset records and their file. A record is a preset's identity (id, name,
// file), its attributes and, per instrument slot for the product's records,
// one more attribute map. The same file layout stores every preset of the
// library and is the container the host state chunk embeds:
//
//   "XML" NUL, int32 N, N bytes: one-line UTF-8 XML header and a NUL
//   "DATA" NUL, int32 flags (bit 0: body compressed, written 1)
//   body: zlib stream (level 9) of the project chunk, to the end
//
// The record reads and writes the header itself and hands the body to a
// CorvanePresetChunkInterface, so a record can be listed, renamed, moved and
// re-tagged without touching its body. Files are written to a temporary
// name and renamed into place; the old file is never deleted first.
//
// Thread contract: a record is used by one thread at a time; records owned
// by a filter manager change only under its preset lock.

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace CORVANE_ZELKO_NUVO {

class CorvanePreset;
class MillisecondClock;
struct PresetFileParts;
class VekPresetChunkInterface;
struct PatternStore;

// How a preset record hands its body (the project chunk) to the engine memory.
class CorvanePresetChunkInterface
{
public:
    virtual ~CorvanePresetChunkInterface() = default;
    // inStream null: the default project. False when the chunk was refused;
    // the engine memory is then unchanged.
    virtual bool ReadProjectChunk (juce::InputStream* inStream, CorvanePreset& inPreset) = 0;
    virtual bool WriteProjectChunk (juce::OutputStream& outStream, const CorvanePreset& inPreset) = 0;
    // A diagnostic text of what the instruments' knobs drive (pitch); the
    // products that keep programs write it. outCounts: instruments with no
    // pitch knob, with several, knobs driving several pitches, pitch targets,
    // oscillator pitch knobs.
    virtual void WritePitchReport (bool inDetail, juce::OutputStream& outText, int outCounts[5])
    {
        (void) inDetail;
        (void) outText;
        for (int i = 0; i < 5; ++i)
            outCounts[i] = 0;
    }
};

// What a record reports its changes to and asks about keys (the library index).
class CorvanePresetManagerInterface
{
public:
    virtual ~CorvanePresetManagerInterface() = default;
    virtual void OnPresetAttributeChanged (CorvanePreset&) {}
    virtual void OnPresetRenamed (CorvanePreset&) {}
    virtual void OnPresetSaved (CorvanePreset&) {}
    virtual bool IsMultiValuedKey (const juce::String&) const { return false; }
    virtual bool IsPersistentKey (const juce::String&) const { return true; }
};

// The layout tags and limits of the preset file.
constexpr int kPresetXmlVersion = 2;
constexpr int kPresetMaxHeaderBytes = 4 * 1024 * 1024;
// No body of ours inflates beyond this (project image, paths, programs and
// the parameter document together are well below it).
constexpr juce::int64 kPresetMaxBodyBytes = 64 * 1024 * 1024;

class CorvanePreset
{
public:
    // A record that is not tied to a file yet.
    CorvanePreset (const juce::String& inId, const juce::String& inName);
    // A new record: id "U_" + the clock's milliseconds, name "Untitled",
    // file inLibraryRoot/"User"/(id + extension), attributes "Fact_User" =
    // "User" and "Demo" = "False", modified.
    CorvanePreset (CorvanePresetManagerInterface* inManager, const juce::String& inRootTag,
                   const juce::String& inExtension, const juce::File& inLibraryRoot, MillisecondClock& inClock);
    // A record of a file; nothing is read yet (XML version 0).
    CorvanePreset (CorvanePresetManagerInterface* inManager, const juce::File& inFile, const juce::String& inRootTag);
    CorvanePreset (const CorvanePreset&) = default;
    CorvanePreset& operator= (const CorvanePreset&) = delete;
    virtual ~CorvanePreset() = default;

    virtual std::unique_ptr<CorvanePreset> Clone() const;

    // The key under which the preset is found again.
    const juce::String& GetId() const { return mId; }
    void SetId (const juce::String& inId) { mId = inId; }
    const juce::String& GetName() const { return mName; }
    // When the name differs: stores it, sets modified and reports it.
    void SetName (const juce::String& inName);

    const juce::String& GetRootTag() const { return mRootTag; }
    void SetRootTag (const juce::String& inTag) { mRootTag = inTag; }
    const juce::File& GetFile() const { return mFile; }
    void SetFile (const juce::File& inFile) { mFile = inFile; }
    const juce::File& GetLibraryRoot() const { return mLibraryRoot; }
    void SetLibraryRoot (const juce::File& inRoot) { mLibraryRoot = inRoot; }
    int GetXmlVersion() const { return mXmlVersion; }
    bool IsModified() const { return mModified; }
    // True when the flag changed.
    bool SetModified (bool inModified);
    void SetManager (CorvanePresetManagerInterface* inManager) { mManager = inManager; }

    // First value of the key; empty when absent.
    juce::String GetAttribute (const juce::String& inKey) const;
    void CollectAttributeValues (const juce::String& inKey, juce::StringArray& outValues) const;
    // Replaces every value of the key (no notification, not modified).
    void SetAttribute (const juce::String& inKey, const juce::String& inValue);
    // The library's rule: a multi-valued key gains one more entry; any other
    // key is added or has its value replaced (nothing when it is the same).
    // With notify the manager hears of it and the record becomes modified.
    void SetAttribute (const juce::String& inKey, const juce::String& inValue, bool inNotify);
    // An empty value removes every entry of the key.
    void RemoveAttribute (const juce::String& inKey, const juce::String& inValue, bool inNotify);
    // Adds one more value (keys may hold several).
    void AddAttribute (const juce::String& inKey, const juce::String& inValue);

    virtual bool IsUserPreset() const { return GetAttribute ("Fact_User") == "User"; }
    virtual juce::String GetFileName() const { return mId + mExtension; }
    virtual bool IsOfCurrentEdition() const { return true; }

    // The header as one line of XML without declaration.
    juce::String BuildHeaderText() const;

    // The whole preset file (header and body) into the stream. False when
    // the chunk interface or the stream failed.
    virtual bool WriteToStream (CorvanePresetChunkInterface& inChunks, juce::OutputStream& outStream);
    // Writes the file (temporary name, then renamed into place); modified
    // becomes false. False, with the old file untouched, on any failure.
    virtual bool Save (CorvanePresetChunkInterface& inChunks, bool inNotify);
    // Why the last Save or RewriteHeader failed (a full disk, a folder that
    // cannot be made); empty after a success.
    const juce::String& GetLastWriteError() const { return mLastWriteError; }
    virtual bool DeleteFile();

    // Reads the header and hands the body to the chunk interface. From the
    // stream when given (it must hold exactly one preset file from its
    // position; the body is inflated only as far as its zlib stream goes),
    // else from the file. False when there was nothing to read, the body was
    // damaged or the chunk interface refused it; the attributes then hold
    // what the header gave.
    virtual bool Load (CorvanePresetChunkInterface* inChunks, juce::InputStream* inStream);
    // The same from the file, with the body handed over as the file stores
    // it (not inflated) for a reader that stages it itself; its answer is
    // the load's. A file whose header and body tag read is whole here even
    // when its body would not inflate: the reader refuses it then.
    using StoredBodyReader = std::function<bool (const PresetFileParts& inParts, CorvanePreset& ioPreset)>;
    bool LoadWithStoredBody (const StoredBodyReader& inReadBody);

    // The attributes from the file's header only (false: it did not answer), then the folder's.
    bool ReadHeader();
    // Rewrites the file with the current header and every byte after the
    // body tag unchanged. False (file untouched) when the file is missing,
    // has no "DATA" tag or cannot be replaced.
    bool RewriteHeader();
    // "Fact_User", "Demo" and the library root from the folders above the file.
    void AssignFolderAttributes();
    // The id, the file size and the file's bytes.
    bool AppendFileToStream (juce::OutputStream& outStream) const;

    // A user copy of this record and its file: new id "U_" + the clock's
    // milliseconds, the name (when not empty), file inFolder/GetFileName,
    // "Fact_User" = "User", "Demo" = "False"; the file is copied and its
    // header rewritten. Null, with nothing left behind, when the copy fails.
    virtual std::unique_ptr<CorvanePreset> CopyAsUserPreset (CorvanePresetChunkInterface& inChunks, const juce::File& inFolder,
                                                             const juce::String& inName, MillisecondClock& inClock) const;
    // Moves the file between the library's trees, keeping its path below
    // the current tree. Nothing happens when it is there already; false
    // (record unchanged) when the file could not be moved.
    bool MoveToFactory();
    bool MoveToDemo();
    bool MoveToUser();
    // The name, followed by "*" while modified.
    juce::String GetDisplayName() const { return mModified ? mName + "*" : mName; }
    juce::File GetFolder() const { return mFile.getParentDirectory(); }

    // Header element hooks (the product's record adds its instrument maps).
    virtual void ReadXml (const juce::XmlElement* inRoot);
    virtual void WriteXml (juce::XmlElement& ioRoot) const;
    virtual void UpgradeFromVersion5() {}

protected:
    using AttributeMap = std::multimap<juce::String, juce::String>;
    // Load's endings: a damaged file's header alone, then the attributes a
    // file read always gets.
    void ReadDamagedHeader (const juce::MemoryBlock& inData);
    void FinishLoad();
    // The tree the file is in now ("User", "Factory" or "Factory/Demo") below the root.
    juce::File GetCurrentBaseFolder() const;
    bool MoveFileTo (const juce::File& inTargetBase, const char* inDemo, const char* inFactUser);
    void SetAttributeIn (AttributeMap& ioMap, const juce::String& inKey, const juce::String& inValue, bool inNotify);
    void RemoveAttributeIn (AttributeMap& ioMap, const juce::String& inKey, const juce::String& inValue, bool inNotify);
    bool IsPersistent (const juce::String& inKey) const;

    CorvanePresetManagerInterface* mManager = nullptr;
    juce::String mRootTag { "VekProject" };
    juce::String mId;
    juce::String mName { "Untitled" };
    juce::String mExtension { ".dat" };
    juce::File mFile;
    juce::File mLibraryRoot;
    bool mModified = false;
    AttributeMap mAttributes;
    int mXmlVersion = kPresetXmlVersion;
    juce::String mLastWriteError;
};

// The pieces of a preset file in memory, checked. Parse fails (false) when
// the bytes are not a whole preset file: a missing or oversize header, a
// missing "DATA" tag, or a compressed body that does not inflate to its end
// within kPresetMaxBodyBytes. inConsumed (may be null) gets how many input
// bytes the file took (the inflater stops at the end of the zlib stream).
struct PresetFileParts
{
    juce::String headerText;          // empty when the file has no usable header
    std::unique_ptr<juce::XmlElement> header; // null when it did not parse
    bool hasBody = false;
    juce::MemoryBlock body;           // inflated
    std::size_t bodyTagOffset = 0;    // where "DATA" starts in the input
    // Without inflating: the body as the file stores it (in the input).
    const uint8_t* storedBody = nullptr;
    std::size_t storedBodySize = 0;
    bool storedBodyCompressed = false;
};
// inInflate false: the body is neither inflated nor copied, only found
// (storedBody; body stays empty and inConsumed is not set).
bool ParsePresetFile (const void* inData, std::size_t inSize, PresetFileParts& outParts, std::size_t* inConsumed = nullptr,
                      bool inInflate = true);

// Inflates one zlib stream (RFC 1950) and stops at its end. False on damage,
// a missing end, or more than inMaxOutput bytes.
// inLikelyRatio: how many times its input the output likely is (that much
// room is made resident up front).
bool InflateZlib (const void* inData, std::size_t inSize, juce::int64 inMaxOutput, juce::MemoryBlock& outData,
                  std::size_t* outConsumed = nullptr, std::size_t inLikelyRatio = 320);
// True when the two bytes are a zlib header (deflate, window <= 32K, check bits).
bool IsZlibHeader (const void* inData, std::size_t inSize);

// The product's record: one more attribute map per instrument slot.
class VekPreset : public CorvanePreset
{
public:
    static constexpr int kInstrumentCount = 16;

    using CorvanePreset::CorvanePreset;

    std::unique_ptr<CorvanePreset> Clone() const override;

    // 1 for a record made from a library file, 0 for a new one.
    int GetOrigin() const { return mOrigin; }
    void SetOrigin (int inOrigin) { mOrigin = inOrigin; }

    // inInstrument 0-15; empty for any other slot or an absent key.
    juce::String GetInstrumentAttribute (int inInstrument, const juce::String& inKey) const;
    void GetInstrumentAttributeValues (int inInstrument, const juce::String& inKey, juce::StringArray& outValues) const;
    // Replaces the key's value (no notification). False outside 0-15.
    bool SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue);
    bool SetInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue, bool inNotify);
    bool RemoveInstrumentAttribute (int inInstrument, const juce::String& inKey, const juce::String& inValue, bool inNotify);
    void ClearInstrumentAttributes (int inInstrument);

    // A product preset lives in a folder of its own named after it.
    juce::String GetFileName() const override { return mName + mExtension; }
    bool IsOfCurrentEdition() const override;
    // root/("User" or "Factory")/name/(name + extension), then the file is written.
    bool Save (CorvanePresetChunkInterface& inChunks, bool inNotify) override;

    // root/inFolder-relative copy: inFolder/name/(name + extension), with the
    // author image copied beside it.
    std::unique_ptr<CorvanePreset> CopyAsUserPreset (CorvanePresetChunkInterface& inChunks, const juce::File& inFolder,
                                                     const juce::String& inName, MillisecondClock& inClock) const override;
    // Moves the project's own folder (only it) into the other tree: the
    // folder is copied, the file points into the copy and its header is
    // rewritten, and only then the old folder goes. Links inside it are
    // moved as links (never followed); a folder that is itself a link moves
    // as that link. A failed or refused move (why in outWhy) leaves the
    // record, its header and the old folder as they were.
    bool MoveProjectToFactory (juce::String* outWhy = nullptr);
    bool MoveProjectToUser (juce::String* outWhy = nullptr);

    // "Bank", or the edition's label for a factory record; "Default" when empty.
    juce::String GetBankDisplayName() const;
    // Sets or removes "ZelkoByGenreVersion" and rewrites the header when it changed.
    void SetGenreVersion (const juce::String& inCode, bool inOn);
    void UpgradeFromVersion5() override;

    void ReadXml (const juce::XmlElement* inRoot) override;
    void WriteXml (juce::XmlElement& ioRoot) const override;
    void ReadInstrumentAttributes (int inInstrument, const juce::XmlElement* inRoot);
    void WriteInstrumentAttributes (int inInstrument, juce::XmlElement& ioRoot) const;

    // Partial reads of another stored project (inSource's file) into this
    // record and the engine memory. Each marks this record modified; a
    // missing or damaged source file reads nothing else (false).
    bool ReadInstrumentFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceSlot,
                             int inDestinationSlot);
    bool ResetInstrument (VekPresetChunkInterface& inChunks, int inSlot, int inKind);
    bool ReadKitFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource);
    bool ReadPatternsFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, PatternStore* inTarget = nullptr);
    // inTarget: the store the patterns go into (null: the project's own).
    bool ReadPatternBankFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceBank,
                              int inDestinationBank, PatternStore* inTarget = nullptr);
    bool ReadPatternFrom (VekPresetChunkInterface& inChunks, const VekPreset& inSource, int inSourceBank,
                          int inDestinationBank, int inSourcePattern, int inDestinationPattern,
                          PatternStore* inTarget = nullptr);

private:
    bool MoveProjectTo (const char* inTree, const char* inDemo, const char* inFactUser, juce::String* outWhy);

    int mOrigin = 0;
    std::array<AttributeMap, kInstrumentCount> mInstrumentAttributes;
};

// The product's own edition code.
extern const char* const kProductEditionCode;
// Drum category texts (0-18) and the category of a text (18, "Synth", when unknown).
juce::String GetDrumCategoryName (int inCategory);
int GetDrumCategoryIndex (const juce::String& inText);
// An instrument's "Drum" attribute holds a category number or, as the factory kit
// and older projects do, its text; 0 when empty.
int GetDrumCategoryOfAttribute (const juce::String& inAttribute);

} // namespace CORVANE_ZELKO_NUVO
